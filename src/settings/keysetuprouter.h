#pragma once

// Asks the main window to show the service-key onboarding sheet (the Help menu's "Set Up Optional
// Features…" item, and the first launch). The sheet itself belongs to the onboarding code.

#include <QObject>

namespace fq {

class KeySetupRouter : public QObject
{
    Q_OBJECT
public:
    static KeySetupRouter &shared();

    bool showOnboarding() const { return m_showOnboarding; }
    // Announces only real changes: setting it true again while it is true is silent.
    void setShowOnboarding(bool show)
    {
        if (m_showOnboarding == show)
            return;
        m_showOnboarding = show;
        Q_EMIT showOnboardingChanged(show);
    }

Q_SIGNALS:
    void showOnboardingChanged(bool show);

private:
    bool m_showOnboarding = false;
};

} // namespace fq
