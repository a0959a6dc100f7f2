#pragma once

// Asks the main window to show the service-key onboarding sheet (the Help menu's "Set Up Optional
// Features…" item, and the first launch). The sheet itself belongs to the onboarding code.

#include "preferences/apikeyfile.h"

#include <QObject>

#include <optional>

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

    // Which key row the Settings window should scroll to and focus when it next shows; the window
    // consumes it (sets it back to none).
    const std::optional<APIKeyKind> &focusRequest() const { return m_focusRequest; }
    void setFocusRequest(std::optional<APIKeyKind> kind)
    {
        if (m_focusRequest == kind)
            return;
        m_focusRequest = kind;
        Q_EMIT focusRequestChanged();
    }

Q_SIGNALS:
    void showOnboardingChanged(bool show);
    void focusRequestChanged();

private:
    bool m_showOnboarding = false;
    std::optional<APIKeyKind> m_focusRequest;
};

} // namespace fq
