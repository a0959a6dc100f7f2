#include "settings/keyonboarding.h"

#include "widgets/appcolors.h"
#include "preferences/keysetuprouter.h"
#include "preferences/preferences.h"
#include "settings/apikeyrow.h"
#include "widgets/sheetpresentation.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace fq {

namespace {

const QString seenKey = QStringLiteral("didShowKeyOnboarding");

// Every living presenter, oldest first: the router is shared, and only one window shows the sheet.
QList<KeyOnboardingPresenter *> &livingPresenters()
{
    static QList<KeyOnboardingPresenter *> presenters;
    return presenters;
}

} // namespace

KeyOnboardingSheet::KeyOnboardingSheet(APIKeyFile &keys, KeyValidation::Fetch fetch, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("keyOnboarding"));
    setWindowTitle(tr("Optional features"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto *title = new QLabel(tr("Optional features"), this);
    QFont titleFont = AppFonts::title2();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto *intro =
        new QLabel(tr("Fernquarry works without any keys. Two free services add extras. You can add "
                      "keys now, or later in Settings."),
                   this);
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(intro);
    for (APIKeyKind kind : allAPIKeyKinds()) {
        auto *box = new QGroupBox(this);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(4, 4, 4, 4);
        auto *row = new APIKeyRow(kind, keys, fetch, box);
        boxLayout->addWidget(row);
        m_rows.append(row);
        layout->addWidget(box);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_skip = new QPushButton(tr("Skip"), this);
    m_skip->setAutoDefault(false);
    // Escape rejects the dialog, which is what Skip does.
    connect(m_skip, &QPushButton::clicked, this, &QDialog::reject);
    m_done = new QPushButton(tr("Done"), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_skip);
    buttons->addWidget(m_done);
    layout->addLayout(buttons);
}

APIKeyRow *KeyOnboardingSheet::keyRow(APIKeyKind kind) const
{
    for (APIKeyRow *row : m_rows) {
        if (row->kind() == kind)
            return row;
    }
    return nullptr;
}

KeyOnboardingPresenter::KeyOnboardingPresenter(QWidget &content,
                                               std::function<void(const QString &)> markLaunch,
                                               APIKeyFile &keys, KeyValidation::Fetch fetch)
    : QObject(&content), m_content(content), m_markLaunch(std::move(markLaunch)), m_keys(keys),
      m_fetch(std::move(fetch))
{
    setObjectName(QStringLiteral("keyOnboardingPresenter"));
    livingPresenters().append(this);
    connect(&KeySetupRouter::shared(), &KeySetupRouter::showOnboardingChanged, this,
            &KeyOnboardingPresenter::routerChanged);
}

KeyOnboardingPresenter::~KeyOnboardingPresenter()
{
    livingPresenters().removeAll(this);
    if (m_sheet) {
        // The window goes away with its sheet: the rows save what is pending, and the router
        // must not stay up with no sheet to show it.
        delete m_sheet.data();
        KeySetupRouter::shared().setShowOnboarding(false);
    }
}

void KeyOnboardingPresenter::contentShown()
{
    if (Preferences::boolean(seenKey, false))
        return;
    if (!m_keys.key(APIKeyKind::openRouteService).isEmpty() && !m_keys.key(APIKeyKind::mapTiler).isEmpty())
        return;
    if (KeySetupRouter::shared().showOnboarding())
        return; // already up, in this window or another
    KeySetupRouter::shared().setShowOnboarding(true);
    if (m_markLaunch)
        m_markLaunch(QStringLiteral("Onboarding sheet shown"));
}

bool KeyOnboardingPresenter::answersForRouter() const
{
    // The window in front answers; without one, the first main window on screen.
    if (!m_content.isVisible())
        return false;
    const QWidget *active = QApplication::activeWindow();
    for (KeyOnboardingPresenter *presenter : livingPresenters()) {
        if (presenter->m_content.isVisible() && presenter->m_content.window() == active)
            return presenter == this;
    }
    for (KeyOnboardingPresenter *presenter : livingPresenters()) {
        if (presenter->m_content.isVisible())
            return presenter == this;
    }
    return false;
}

void KeyOnboardingPresenter::routerChanged(bool show)
{
    if (!show) {
        if (m_sheet)
            m_sheet->close();
        return;
    }
    if (!m_sheet && answersForRouter())
        present();
}

void KeyOnboardingPresenter::present()
{
    m_sheet = new KeyOnboardingSheet(m_keys, m_fetch, m_content.window());
    connect(m_sheet, &QDialog::finished, this, &KeyOnboardingPresenter::sheetClosed);
    // Asked for while the window is still being shown (the first launch): on screen after it.
    openSheetWhenShown(*m_sheet);
}

void KeyOnboardingPresenter::sheetClosed()
{
    // However it closed, the sheet counts as seen and no longer shows.
    Preferences::setBoolean(seenKey, true);
    if (m_sheet)
        m_sheet->deleteLater(); // its rows save an edit still waiting for its pause
    m_sheet = nullptr;
    KeySetupRouter::shared().setShowOnboarding(false);
}

} // namespace fq
