// The menu bar's keys through the running application: the items that left the keys the desktops
// keep for themselves answer to their new keys and no longer to the old ones, File opens at the
// first Alt+F, and the View menu and the shortcut sheet searched for a new key, in the light and
// the dark appearance. Pictures go to $FQ_SCREENSHOT_DIR (else the temporary folder) to be looked at.

#include "app/contentview.h"
#include "app/fernquarryapp.h"
#include "app/fernquarrycommands.h"
#include "app/findmodifier.h"
#include "app/mainwindow.h"
#include "app/routeactions.h"
#include "app/testsupport/launchend.h"
#include "diagnostics/ui/shortcutssheet.h"
#include "places/ui/findsheet.h"
#include "preferences/preferences.h"
#include "settings/appearanceapply.h"
#include "state/appstate.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <functional>

using namespace fq;

namespace {

const char noLabelsKey[] = "mapTileURLTemplateNoLabels";

struct MenuKeysLaunch
{
    FernquarryApp app;
    MenuKeysLaunch()
    {
        // The Standard map offers its labels switch where its server has tiles without labels.
        Preferences::setText(QLatin1String(noLabelsKey),
                             QStringLiteral("http://127.0.0.1:9/bare/{z}/{x}/{y}.png"));
        app.delegate()->presentAlert = [](const AppDelegate::LaunchAlert &) {};
        app.delegate()->applicationDidFinishLaunching();
        QTest::qWait(50);
    }
    ~MenuKeysLaunch()
    {
        applyAppAppearance(AppAppearance::system);
        fq::testing::closeLaunchWindows(*app.delegate());
        Preferences::remove(QLatin1String(noLabelsKey));
    }
    MainWindow *window() const { return app.delegate()->mainWindow(); }
    bool activate() const
    {
        window()->activateWindow();
        return QTest::qWaitForWindowActive(window());
    }
};

QString menuKeysShot(const QString &name)
{
    const QString path =
        qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + QLatin1Char('/') + name;
    std::printf("screenshot: %s\n", qPrintable(path));
    return path;
}

// The menu the key opened, if one did.
QMenu *openMenu()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

} // namespace

TEST(MenuKeysThroughTheWindow, TheMovedItemsAnswerToTheirNewKeysOnly)
{
    MenuKeysLaunch launch;
    MainWindow *window = launch.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(launch.activate());
    AppState &state = *window->appState();
    auto *toolPicker = window->findChild<QToolBar *>(QStringLiteral("toolPicker"));
    ASSERT_NE(toolPicker, nullptr);

    // Alt+F opens File at the first press; the application's menu has a letter of its own.
    const std::pair<Qt::Key, const char *> menus[] = {{Qt::Key_F, "File"}, {Qt::Key_Q, "Fernquarry"}};
    for (const auto &[key, title] : menus) {
        ASSERT_TRUE(launch.activate());
        QTest::keyClick(window, key, Qt::AltModifier);
        QMenu *menu = openMenu();
        ASSERT_NE(menu, nullptr) << title;
        EXPECT_EQ(menu->title().remove(QLatin1Char('&')), QString::fromLatin1(title));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, Qt::Key_Escape);
        QTest::keyClick(window->menuBar(), Qt::Key_Escape);
        QTRY_VERIFY(openMenu() == nullptr);
    }

    const struct
    {
        const char *newKeys;
        const char *oldKeys;
        std::function<bool()> isOn;
    } switches[] = {
        {"Ctrl+Alt+Shift+T", "Ctrl+Alt+T", [&] { return state.hideToolbar() && !toolPicker->isVisible(); }},
        {"Ctrl+Alt+Shift+L", "Ctrl+Alt+L", [&] { return state.hideLabels(); }},
    };
    for (const auto &s : switches) {
        QTest::keySequence(window, QKeySequence(QString::fromLatin1(s.oldKeys)));
        EXPECT_FALSE(s.isOn()) << s.oldKeys;
        QTest::keySequence(window, QKeySequence(QString::fromLatin1(s.newKeys)));
        EXPECT_TRUE(s.isOn()) << s.newKeys;
        QTest::keySequence(window, QKeySequence(QString::fromLatin1(s.newKeys)));
        EXPECT_FALSE(s.isOn()) << s.newKeys << ", a second time";
    }
    EXPECT_TRUE(toolPicker->isVisible());

    // Find Near Selected… opens the Find sheet in its mode.
    auto *find = window->content()->findChild<FindModifier *>();
    ASSERT_NE(find, nullptr);
    QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Alt+F")));
    EXPECT_EQ(find->sheet(), nullptr);
    QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Alt+Shift+F")));
    ASSERT_NE(find->sheet(), nullptr);
    EXPECT_TRUE(find->sheet()->isVisible());
    EXPECT_EQ(find->mode(), FindMode::near);
    find->sheet()->reject();
    QTRY_VERIFY(find->sheet() == nullptr || !find->sheet()->isVisible());
}

TEST(MenuKeysThroughTheWindow, TheViewMenuAndTheSheetShowTheNewKeys)
{
    MenuKeysLaunch launch;
    MainWindow *window = launch.window();
    ASSERT_NE(window, nullptr);
    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        const QString look =
            appearance == AppAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        applyAppAppearance(appearance);
        ASSERT_TRUE(launch.activate());

        // The View menu, opened by its letter as a user would.
        QTest::keyClick(window, Qt::Key_V, Qt::AltModifier);
        QMenu *view = openMenu();
        ASSERT_NE(view, nullptr) << look.toStdString();
        EXPECT_EQ(view->title(), QStringLiteral("&View"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        EXPECT_TRUE(view->grab().save(menuKeysShot("menukeys-view-" + look + ".png")));
        QTest::keyClick(view, Qt::Key_Escape);
        QTest::keyClick(window->menuBar(), Qt::Key_Escape);
        QTRY_VERIFY(openMenu() == nullptr);

        // The sheet (Ctrl+/), searched for the Hide Labels key as the menu writes it.
        QTest::keyClick(window, Qt::Key_Slash, Qt::ControlModifier);
        auto *sheet = qobject_cast<ShortcutsSheet *>(window->content()->routeActions()->shortcutsSheet());
        ASSERT_NE(sheet, nullptr) << look.toStdString();
        const QString keys = window->commands()
                                 ->action(QStringLiteral("Hide Labels"))
                                 ->shortcut()
                                 .toString(QKeySequence::NativeText);
        EXPECT_EQ(keys, QStringLiteral("Ctrl+Alt+Shift+L"));
        QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("search")), keys);
        ASSERT_EQ(sheet->shownSections().size(), 1);
        ASSERT_EQ(sheet->shownSections().first().items.size(), 1);
        EXPECT_EQ(sheet->shownSections().first().items.first().action, QStringLiteral("Hide the labels"));
        QTest::qWait(20); // rows are shown on the next turn of the event loop
        EXPECT_TRUE(sheet->grab().save(menuKeysShot("menukeys-sheet-" + look + ".png")));
        sheet->accept();
        QTRY_VERIFY(window->content()->routeActions()->shortcutsSheet() == nullptr);
    }
}
