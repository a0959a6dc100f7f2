#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <clocale>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// Tests run under a German locale on purpose: Qt applies the user's locale to the C library
// at start-up, and any file, URL or protocol number written with a decimal comma is a bug.
int main(int argc, char **argv)
{
    // Where a test may mount file systems (root), the program takes a mount namespace of its own
    // before any thread starts (a namespace is per thread), so that the volumes it mounts never
    // show up as drives in a test that runs beside it, nor theirs in it.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("FQ_TEST_DATA"))
        qputenv("FQ_TEST_DATA", FQ_TEST_DATA_DIR);
    qputenv("LC_ALL", "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("com.fernquarry.app-tests");
    QCoreApplication::setApplicationName("fernquarry-tests");
    {
        // Tests that drive a main window start as a returning user: the first-run sheets (key
        // onboarding, task launcher) would sit over every window. Tests of those sheets remove these.
        QSettings settings;
        settings.setValue("didShowKeyOnboarding", true);
        settings.setValue("hideTaskLauncherOnStart", true);
        // Every map a test shows asks a closed port on this machine for its tiles: no test
        // reaches a real tile server, and none waits on one. Tests of tiles serve their own.
        settings.setValue("mapTileURLTemplate", "http://127.0.0.1:9/{z}/{x}/{y}.png");
        settings.setValue("maptilerBaseURL", "http://127.0.0.1:9");
    }
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
