// The first launch on a real desktop: an X server of its own (Xvfb) with a plain window manager
// (openbox), which stacks and focuses windows as a user's would. The offered "Optional features"
// sheet must be the active window, above the main window it blocks, and once skipped the main
// window takes the keys. The journey itself runs as a child process on that display; this test
// starts the display, the window manager and the child, and takes them down again.
#include "journeys/testsupport/journey.h"

#include "app/mainwindow.h"
#include "preferences/preferences.h"
#include "settings/keyonboarding.h"

#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

using namespace fq;
using namespace fq::journey;

namespace {

// An X display of this test's own with openbox managing it; both end with the object.
class Desktop
{
public:
    ~Desktop()
    {
        for (QProcess *process : {&m_windowManager, &m_server}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }

    // Starts both; on failure says why.
    ::testing::AssertionResult start()
    {
        for (const char *program : {"Xvfb", "openbox", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return ::testing::AssertionFailure()
                       << program << " is not installed (scripts/install-deps.sh installs it)";
        }
        // Xvfb picks a free display and writes its number to the descriptor given, here its
        // standard output, once it accepts connections.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
        QByteArray number;
        QElapsedTimer timer;
        timer.start();
        while (!number.contains('\n') && timer.elapsed() < 10000 && m_server.state() != QProcess::NotRunning) {
            m_server.waitForReadyRead(200);
            number += m_server.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return ::testing::AssertionFailure() << "Xvfb gave no display: " << m_server.readAllStandardError().toStdString();
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

        m_windowManager.setProcessEnvironment(environment());
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // The window manager is in charge once it has announced itself on the root window.
        const bool managing = QTest::qWaitFor(
            [this] { return rootProperty("_NET_SUPPORTING_WM_CHECK").contains("window id"); }, 10000);
        if (!managing)
            return ::testing::AssertionFailure() << "openbox did not take the display";
        return ::testing::AssertionSuccess();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    QByteArray rootProperty(const char *name) const
    {
        QProcess xprop;
        xprop.setProcessEnvironment(environment());
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(name)});
        xprop.waitForFinished(3000);
        return xprop.readAllStandardOutput();
    }

private:
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
};

// The window ids in a root window property of windows ("_NET_ACTIVE_WINDOW(WINDOW): window id # 0x..."),
// in the order given (bottom first, for the stacking list).
QList<quint64> windowIds(const QByteArray &property)
{
    QList<quint64> ids;
    const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(QString::fromLatin1(property)); it.hasNext();)
        ids << it.next().captured().toULongLong(nullptr, 16);
    return ids;
}

QByteArray xprop(const char *name)
{
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(name)});
    process.waitForFinished(3000);
    return process.readAllStandardOutput();
}

// The window the window manager says is active, and whether `above` is stacked above `below`.
quint64 activeWindow()
{
    const QList<quint64> ids = windowIds(xprop("_NET_ACTIVE_WINDOW"));
    return ids.isEmpty() ? 0 : ids.first();
}

bool stackedAbove(const QWidget *above, const QWidget *below)
{
    const QList<quint64> stack = windowIds(xprop("_NET_CLIENT_LIST_STACKING"));
    const qsizetype a = stack.indexOf(quint64(above->winId()));
    const qsizetype b = stack.indexOf(quint64(below->winId()));
    return a >= 0 && b >= 0 && a > b;
}

// The whole X screen as the user sees it, window manager's frames and all.
void screenshotOfTheScreen(const QString &name)
{
    const QString path = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) +
                         QStringLiteral("/fernquarry-journey-") + name + QStringLiteral(".png");
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(path);
    std::printf("  screenshot: %s\n", qPrintable(path));
}

// A first launch: the onboarding sheet was never dismissed.
class FirstLaunchOnDesktop : public Journey
{
protected:
    void SetUp() override
    {
        Preferences::remove(QStringLiteral("didShowKeyOnboarding"));
        Preferences::store().sync();
        Journey::SetUp();
    }
};

} // namespace

TEST(DesktopJourney, TheFirstLaunchSheetIsTheActiveWindowUnderAWindowManager)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.start());
    QProcess launch;
    launch.setProcessEnvironment(desktop.environment());
    launch.setProcessChannelMode(QProcess::MergedChannels);
    launch.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=FirstLaunchOnDesktop.DISABLED_OnDesktop_*")});
    if (!launch.waitForFinished(60000)) {
        launch.kill();
        launch.waitForFinished();
    }
    const QString output = QString::fromUtf8(launch.readAll());
    EXPECT_EQ(launch.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(launch.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// Run by the test above on its display (a test of its own only there).
TEST_F(FirstLaunchOnDesktop, DISABLED_OnDesktop_TheSheetIsInFrontAndTheWindowUsableAfterIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on the display its parent starts";
    step("first launch: the optional features sheet is the active window, above the main window");
    KeyOnboardingSheet *sheet = nullptr;
    ASSERT_TRUE(waitFor([&] {
        sheet = shownDialog<KeyOnboardingSheet>();
        return sheet && activeWindow() == quint64(sheet->winId());
    })) << "active: " << activeWindow() << ", sheet: " << (sheet ? quint64(sheet->winId()) : 0)
        << ", windows: " << shownWindows();
    EXPECT_EQ(QApplication::activeWindow(), sheet);
    EXPECT_TRUE(stackedAbove(sheet, window()));
    EXPECT_EQ(sheet->parentWidget()->window(), window());
    QTest::qWait(200); // drawn
    screenshotOfTheScreen("desktop-first-launch");

    step("Skip: the main window is active and takes the keys");
    sheet->skipButton()->click();
    EXPECT_TRUE(waitFor([&] { return activeWindow() == quint64(window()->winId()); }))
        << "active: " << activeWindow() << ", main window: " << quint64(window()->winId());
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == window(); }));
    EXPECT_EQ(shownDialog<KeyOnboardingSheet>(), nullptr);
    QTest::qWait(200);
    screenshotOfTheScreen("desktop-after-skip");
}
