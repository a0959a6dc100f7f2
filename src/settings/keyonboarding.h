#pragma once

// The "Optional features" sheet that offers new users the two free service keys once, and the
// presenter that shows it over a main window: by itself when the window first comes on screen
// while a key is missing and the sheet was never dismissed, and whenever the shared router asks
// (Help > Set Up Optional Features…).

#include "preferences/apikeyfile.h"
#include "settings/keyvalidation.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QPushButton;

namespace fq {

class APIKeyRow;

class KeyOnboardingSheet : public QDialog
{
    Q_OBJECT
public:
    KeyOnboardingSheet(APIKeyFile &keys, KeyValidation::Fetch fetch, QWidget *parent = nullptr);

    APIKeyRow *keyRow(APIKeyKind kind) const;
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *doneButton() const { return m_done; }

private:
    QList<APIKeyRow *> m_rows;
    QPushButton *m_skip;
    QPushButton *m_done;
};

class KeyOnboardingPresenter : public QObject
{
    Q_OBJECT
public:
    // `content` is the main window's content; `markLaunch` writes a line to the launch log.
    KeyOnboardingPresenter(QWidget &content, std::function<void(const QString &)> markLaunch,
                           APIKeyFile &keys = APIKeyFile::shared(),
                           KeyValidation::Fetch fetch = KeyValidation::defaultFetch());
    ~KeyOnboardingPresenter() override;

    // The start-up check, run when the content comes on screen.
    void contentShown();
    KeyOnboardingSheet *sheet() const { return m_sheet; }

private:
    void routerChanged(bool show);
    bool answersForRouter() const;
    void present();
    void sheetClosed();

    QWidget &m_content;
    std::function<void(const QString &)> m_markLaunch;
    APIKeyFile &m_keys;
    KeyValidation::Fetch m_fetch;
    QPointer<KeyOnboardingSheet> m_sheet;
};

} // namespace fq
