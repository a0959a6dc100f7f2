// A Garmin drive plugged in while the window is open: its row comes up in the sidebar, and
// nothing on it is touched by being shown. A list sent to it from the list's row ("Send to
// <model>") lands in its GPX folder, is read back and checked, and the results panel says so; a
// drive whose writes fail gives the error alert and is left as it was.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "devices/volumewatcher.h"
#include "sidebar/devicesendresultspanel.h"
#include "sidebar/devicessection.h"
#include "sidebar/sidebarview.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

using namespace fq;
using namespace fq::journey;

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under the drive with a digest of its bytes: what "the drive as it was" means.
QStringList driveState(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir())
            out << relative + QStringLiteral("/");
        else
            out << relative + QStringLiteral(" ") +
                       QString::fromLatin1(
                           QCryptographicHash::hash(contentsOf(path), QCryptographicHash::Sha256).toHex());
    }
    out.sort();
    return out;
}

// Lays out a Garmin drive at `drive`: its GarminDevice.xml and the device's own Current.gpx.
::testing::AssertionResult layOutGarmin(const QString &drive)
{
    if (!QDir().mkpath(drive + "/Garmin/GPX"))
        return ::testing::AssertionFailure() << "cannot make " << drive.toStdString();
    if (!QFile::copy(testData("devices/GarminDevice.xml"), drive + "/Garmin/GarminDevice.xml") ||
        !QFile::copy(testData("devices/Contents.gpx"), drive + "/Garmin/GPX/Current.gpx"))
        return ::testing::AssertionFailure() << "cannot copy the drive's files";
    return ::testing::AssertionSuccess();
}

// A tmpfs mounted over a folder for the life of this object, unmounted (lazily) at its end.
struct MountedTmpfs
{
    QString path;
    int error = 0;
    bool isMounted = false;
    explicit MountedTmpfs(const QString &where) : path(where)
    {
        QDir().mkpath(path);
        isMounted =
            ::mount("fq-journey", path.toLocal8Bit().constData(), "tmpfs", 0, "size=4m,mode=0755") == 0;
        if (!isMounted)
            error = errno;
    }
    bool mounted() const { return isMounted; }
    // From now on every write to it fails with "Read-only file system", whoever writes.
    bool makeReadOnly()
    {
        if (::mount(nullptr, path.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            error = errno;
            return false;
        }
        return true;
    }
    ~MountedTmpfs()
    {
        if (isMounted)
            ::umount2(path.toLocal8Bit().constData(), MNT_DETACH);
    }
};

} // namespace

TEST_F(Journey, PlugInAGarminDriveAndSeeItsRowInTheSidebar)
{
    step("a list is imported");
    ASSERT_TRUE(choose("File", "Import…"));
    ASSERT_TRUE(fillFileDialog(waitForFileDialog(), testData("journeys/outing.gpx")));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("outing").isValid(); }));

    step("a drive laid out as a Garmin is mounted");
    const QString drive = homeRoot() + "/media/GARMIN";
    ASSERT_TRUE(QDir().mkpath(drive + "/Garmin/GPX"));
    ASSERT_TRUE(QFile::copy(testData("devices/GarminDevice.xml"), drive + "/Garmin/GarminDevice.xml"));
    ASSERT_TRUE(QFile::copy(testData("devices/Contents.gpx"), drive + "/Garmin/GPX/Current.gpx"));
    QFile current(drive + "/Garmin/GPX/Current.gpx");
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    const QByteArray currentBefore = current.readAll();
    current.close();
    drives.mount(drive);

    step("the sidebar's Devices shows the drive by its model name");
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); }))
        << "no row for the drive under Devices";
    EXPECT_FALSE(sidebarRow("No device detected.").isValid());
    ASSERT_TRUE(clickSidebarRow("outing"));
    screenshot("4-drive");

    step("showing the drive left its files as they were");
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    EXPECT_EQ(current.readAll(), currentBefore) << "Current.gpx changed";
    EXPECT_EQ(QDir(drive + "/Garmin/GPX").entryList(QDir::Files), QStringList{"Current.gpx"});

    step("unmounting takes the row away");
    drives.unmount(drive);
    EXPECT_TRUE(waitFor([&] { return !sidebarRow("GPSMAP 66i").isValid(); })) << "the row stayed";
}

TEST_F(Journey, SendAListToTheGarminDriveAndSeeItCheckedThere)
{
    step("a list is imported");
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "outing"));

    step("a Garmin drive is plugged in");
    const QString drive = homeRoot() + "/media/GARMIN";
    ASSERT_TRUE(layOutGarmin(drive));
    const QByteArray currentBefore = contentsOf(drive + "/Garmin/GPX/Current.gpx");
    drives.mount(drive);
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";

    step("Send to GPSMAP 66i on the list's menu");
    QMenu *menu = openSidebarRowMenu("outing");
    ASSERT_NE(menu, nullptr) << "right-clicking the list's row opened no menu";
    ASSERT_TRUE(clickMenuItem(menu, "Send to GPSMAP 66i"));

    step("the results panel says the files were sent and checked");
    auto *results = window()->findChild<DeviceSendResultsPanel *>();
    ASSERT_NE(results, nullptr) << "no send results panel in the window";
    ASSERT_TRUE(waitFor([&] { return results->isVisible() && results->lines().size() >= 3; }))
        << "the panel shows: " << results->lines().join(" | ").toStdString();
    EXPECT_EQ(results->titleText(), "Sent and checked");
    EXPECT_TRUE(results->warningLines().isEmpty()) << results->warningLines().join(" | ").toStdString();
    EXPECT_EQ(shownDialog<QMessageBox>("deviceErrorAlert"), nullptr) << "the send reported an error";

    step("the waypoints, the track and the route landed in GPX/, whole");
    const QString gpx = drive + "/Garmin/GPX";
    const QStringList waypointFiles = QDir(gpx).entryList({"Waypoints-*.gpx"}, QDir::Files);
    ASSERT_EQ(waypointFiles.size(), 1) << QDir(gpx).entryList(QDir::Files).join(", ").toStdString();
    struct Landed
    {
        QString file;
        QByteArray mustHold;
    };
    const Landed landed[] = {
        {waypointFiles.value(0), "<name>Lake</name>"},
        {"Ridge walk.gpx", "<name>Ridge walk</name>"},
        {"Valley road.gpx", "<name>Bridge</name>"},
    };
    for (const Landed &l : landed) {
        SCOPED_TRACE(l.file.toStdString());
        const QByteArray bytes = contentsOf(gpx + "/" + l.file);
        EXPECT_TRUE(bytes.contains(l.mustHold)) << "the file on the drive lacks " << l.mustHold.toStdString();
        EXPECT_TRUE(bytes.trimmed().endsWith("</gpx>")) << "the file on the drive is cut short";
        EXPECT_TRUE(results->lines().join("\n").contains(l.file)) << "the panel does not list it";
    }
    // Nothing half-written stays behind.
    EXPECT_TRUE(QDir(gpx).entryList({"*.part", "*.old"}, QDir::Files).isEmpty());

    step("the device's own Current.gpx is untouched");
    EXPECT_EQ(contentsOf(gpx + "/Current.gpx"), currentBefore) << "Current.gpx changed";

    step("the drive's row lists the sent files");
    auto *section = window()->sidebarColumn()->findChild<DevicesSection *>();
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(waitFor([&] {
        const QStringList rows = section->model().texts();
        return rows.contains("    Files (4)") && !rows.filter("Valley road").isEmpty() &&
               !rows.filter("Ridge walk").isEmpty();
    })) << "the drive's rows: "
        << section->model().texts().join(" | ").toStdString();
    QTest::qWait(50);
    screenshot("4-send-to-drive");
}

TEST_F(Journey, ASendToADriveThatCannotBeWrittenSaysSoAndLeavesTheDriveAsItWas)
{
    step("a drive whose writes fail is laid out (a read-only file system)");
    const QString drive = homeRoot() + "/media/LOCKED";
    MountedTmpfs volume(drive);
    if (!volume.mounted())
        GTEST_SKIP() << "this machine lets no test mount a file system (" << std::strerror(volume.error)
                     << "): the read-only drive cannot be made";
    ASSERT_TRUE(layOutGarmin(drive));
    ASSERT_TRUE(volume.makeReadOnly()) << std::strerror(volume.error);
    const QStringList before = driveState(drive);
    ASSERT_FALSE(QFile(drive + "/Garmin/GPX/probe").open(QIODevice::WriteOnly))
        << "the drive is still writable";

    step("a list is imported and the drive plugged in");
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "outing"));
    drives.mount(drive);
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";

    step("Send to GPSMAP 66i on the list's menu");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("outing"), "Send to GPSMAP 66i"));

    step("the Device error alert says the file could not be written, and why");
    QMessageBox *alert = waitForAlert("deviceErrorAlert");
    ASSERT_NE(alert, nullptr) << "no error was shown for a drive that takes no writes";
    EXPECT_EQ(alert->text(), "Could not write file: Read-only file system");
    QTest::qWait(50);
    screenshot("4-send-to-locked-drive", alert);

    step("the results panel names the file that was not confirmed, its title whole");
    auto *results = window()->findChild<DeviceSendResultsPanel *>();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(waitFor([&] { return results->isVisible(); })) << "no send results shown";
    EXPECT_EQ(results->titleText(), "Some files weren't confirmed");
    ASSERT_EQ(results->warningLines().size(), 1) << results->lines().join(" | ").toStdString();
    EXPECT_TRUE(results->warningLines().first().contains("Waypoints-"))
        << results->warningLines().first().toStdString();
    for (QLabel *label : results->findChildren<QLabel *>()) {
        if (label->text() != results->titleText())
            continue;
        const bool fits = label->wordWrap()
                              ? label->height() >= label->heightForWidth(label->width())
                              : label->width() >= label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_TRUE(fits) << "the panel's title is cut off: " << label->width() << "x" << label->height()
                          << " for \"" << label->text().toStdString() << "\"";
    }

    step("the drive is as it was");
    EXPECT_EQ(driveState(drive), before);
    ASSERT_TRUE(pressButton(alert, "OK"));
    EXPECT_TRUE(waitFor([&] { return !shownDialog<QMessageBox>("deviceErrorAlert"); }))
        << "OK left the alert open";

    step("the library still holds the list");
    EXPECT_TRUE(sidebarRow("outing").isValid());
    drives.unmount(drive);
    EXPECT_TRUE(waitFor([&] { return !sidebarRow("GPSMAP 66i").isValid(); }));
}
