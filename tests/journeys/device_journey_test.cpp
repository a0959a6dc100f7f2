// A Garmin drive plugged in while the window is open: its row comes up in the sidebar, and
// nothing on it is touched by being shown. A list sent to it from the list's row ("Send to
// <model>") lands in its GPX folder, is read back and checked, and the results panel says so; a
// drive whose writes fail gives the error alert and is left as it was. Eject on its row unmounts
// it, and a problem report made while it is plugged in names it and describes its volume.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "app/reportproblemmodifier.h"
#include "devicemaps/devicemapsmodel.h"
#include "devicemaps/ui/devicemapssheet.h"
#include "devices/bytecount.h"
#include "devices/devicesendchecks.h"
#include "devices/volumewatcher.h"
#include "diagnostics/reportproblemmodel.h"
#include "diagnostics/ui/reportproblemsheet.h"
#include "platform/mounttable.h"
#include "preferences/preferences.h"
#include "settings/appearanceapply.h"
#include "sidebar/devicesendresultspanel.h"
#include "sidebar/devicessection.h"
#include "sidebar/devicessectionmodel.h"
#include "sidebar/sidebarview.h"
#include "state/appstate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace fq;
using namespace fq::journey;

namespace {

// Plays a user with a Garmin drive against the whole running application: lay out a drive's
// folders, mount it, wait for its sidebar row, act through menus and alerts, then compare the
// drive's files with what the window says. The fixture supplies the window, the drives and the
// waiting helpers. The application notices drives and sends files in its own time, so most steps
// poll with waitFor and don't expect a result at once. Drives::real() tells whether a file system
// can really be mounted; tests that depend on one are skipped otherwise, and others leave out
// those parts.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under the drive with a digest of its bytes: what "the drive as it was" means.
QStringList driveState(const QString &root)
{
    // One line for each entry, so two states compare as plain lists and a failure shows which path
    // differs. Hidden entries are included, so a dot file left behind would show too.
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // The file system's own folder, not the drive's content: a real volume has one.
        if (relative == u"lost+found" || relative.startsWith(u"lost+found/"))
            continue;
        // Folders are listed as well, marked by a slash, so a new empty folder counts as a change.
        // A file that can't be opened has the same digest as an empty one, since contentsOf gives
        // no bytes for both.
        if (it.fileInfo().isDir())
            out << relative + QStringLiteral("/");
        else
            out << relative + QStringLiteral(" ") +
                       QString::fromLatin1(
                           QCryptographicHash::hash(contentsOf(path), QCryptographicHash::Sha256).toHex());
    }
    // QDirIterator promises no order, so without sorting two equal drives could compare as
    // different.
    out.sort();
    return out;
}

// Pictures of the window with an alert over it, in Light and then in Dark; the appearance goes
// back to the desktop's afterwards, as it is the whole process's.
void screenshotsInLightAndDark(const QString &name, QWidget *over,
                               const std::function<QString(const QString &, QWidget *)> &shoot)
{
    // The stored setting and the applied appearance are changed together, so that anything reading
    // either one agrees while the picture is taken. The short wait lets the windows repaint first.
    Preferences::setText(QStringLiteral("appAppearance"), QStringLiteral("light"));
    applyAppAppearance(AppAppearance::light);
    QTest::qWait(50);
    shoot(name + "-light", over);
    Preferences::setText(QStringLiteral("appAppearance"), QStringLiteral("dark"));
    applyAppAppearance(AppAppearance::dark);
    QTest::qWait(50);
    shoot(name + "-dark", over);
    // The setting is removed, not set to a value, so that later tests find none stored, and the
    // system appearance is applied to the process at once.
    Preferences::remove(QStringLiteral("appAppearance"));
    applyAppAppearance(AppAppearance::system);
}

} // namespace

TEST_F(Journey, PlugInAGarminDriveAndSeeItsRowInTheSidebar)
{
    step("a list is imported");
    ASSERT_TRUE(choose("File", "Import…"));
    ASSERT_TRUE(fillFileDialog(waitForFileDialog(), testData("journeys/outing.gpx")));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("outing").isValid(); }));

    step("a drive laid out as a Garmin is mounted");
    const QString drive = homeRoot() + "/media/GARMIN";
    // The drive's folders and files are laid out before mounting, so they are in place when the
    // application first sees the drive.
    ASSERT_TRUE(QDir().mkpath(drive + "/Garmin/GPX"));
    ASSERT_TRUE(QFile::copy(testData("devices/GarminDevice.xml"), drive + "/Garmin/GarminDevice.xml"));
    ASSERT_TRUE(QFile::copy(testData("devices/Contents.gpx"), drive + "/Garmin/GPX/Current.gpx"));
    QFile current(drive + "/Garmin/GPX/Current.gpx");
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    const QByteArray currentBefore = current.readAll();
    // Closed here so that the later comparison opens the path anew and reads what is there by
    // then.
    current.close();
    ASSERT_TRUE(drives.mount(drive));

    step("the sidebar's Devices shows the drive by its model name");
    if (Drives::real()) {
        // Found by the application's own volume notices, from the kernel's table.
        EXPECT_NE(dynamic_cast<MountTableVolumeSource *>(&VolumeNoticeSource::shared()), nullptr);
    }
    // Within the time a polled mount table takes, and the read of the drive's files.
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); }, 3000))
        << "no row for the drive under Devices";
    // The placeholder has to give way to the drive's row, not stay beside it.
    EXPECT_FALSE(sidebarRow("No device detected.").isValid());
    ASSERT_TRUE(clickSidebarRow("outing"));
    screenshot("4-drive");

    step("showing the drive left its files as they were");
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    EXPECT_EQ(current.readAll(), currentBefore) << "Current.gpx changed";
    // The folder must hold this one name and nothing else, so a side file written while reading
    // the drive would show even if Current.gpx kept its bytes.
    EXPECT_EQ(QDir(drive + "/Garmin/GPX").entryList(QDir::Files), QStringList{"Current.gpx"});

    step("unmounting takes the row away");
    ASSERT_TRUE(drives.unmount(drive));
    EXPECT_TRUE(waitFor([&] { return !sidebarRow("GPSMAP 66i").isValid(); })) << "the row stayed";
}

TEST_F(Journey, SendAListToTheGarminDriveAndSeeItCheckedThere)
{
    step("a list is imported");
    // An ASSERT inside a helper only leaves the helper. This wrapper ends the test as well, so
    // that nothing goes on without an imported list.
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "outing"));

    step("a Garmin drive is plugged in");
    const QString drive = homeRoot() + "/media/GARMIN";
    ASSERT_TRUE(layOutGarmin(drive));
    // Taken before the drive is mounted, so it shows the file as it was before the application
    // could reach it.
    const QByteArray currentBefore = contentsOf(drive + "/Garmin/GPX/Current.gpx");
    ASSERT_TRUE(drives.mount(drive));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";

    step("Send to GPSMAP 66i on the list's menu");
    QMenu *menu = openSidebarRowMenu("outing");
    ASSERT_NE(menu, nullptr) << "right-clicking the list's row opened no menu";
    ASSERT_TRUE(clickMenuItem(menu, "Send to GPSMAP 66i"));

    step("the results panel says the files were sent and checked");
    auto *results = window()->findChild<DeviceSendResultsPanel *>();
    ASSERT_NE(results, nullptr) << "no send results panel in the window";
    // Three lines are the least to expect, one each for the waypoints, the track and the route.
    // Waiting for the count and not only for the panel avoids reading it while the send is still
    // under way.
    ASSERT_TRUE(waitFor([&] { return results->isVisible() && results->lines().size() >= 3; }))
        << "the panel shows: " << results->lines().join(" | ").toStdString();
    EXPECT_EQ(results->titleText(), "Sent and checked");
    EXPECT_TRUE(results->warningLines().isEmpty()) << results->warningLines().join(" | ").toStdString();
    EXPECT_EQ(shownDialog<QMessageBox>("deviceErrorAlert"), nullptr) << "the send reported an error";

    step("at the smallest window the panel and its Close stay whole in the sidebar");
    // The smallest window is the hardest case for the layout: texts wrap into more lines while the
    // column has the least height to give them.
    window()->resize(window()->minimumSize());
    QWidget *column = window()->sidebarColumn();
    // The resize reaches the panel's layout over a few turns of the event loop.
    waitFor([&] {
        // Settled means that the panel lies within the column and each label lies visibly within
        // the panel. The outcome of this wait isn't asserted, as the checks that follow name the
        // part that doesn't fit.
        const auto lines = results->findChildren<QLabel *>();
        return column->rect().contains(QRect(results->mapTo(column, QPoint(0, 0)), results->size())) &&
               std::all_of(lines.begin(), lines.end(), [&](const QLabel *line) {
                   return line->isVisible() &&
                          results->rect().contains(QRect(line->mapTo(results, QPoint(0, 0)), line->size()));
               });
    });
    screenshot("send-results-smallest");
    auto *close = results->findChild<QPushButton *>("closeSendResults");
    ASSERT_NE(close, nullptr);
    // Child positions are relative to their parents, so each rectangle is mapped into the
    // coordinates of the widget that must contain it before the two are compared.
    const QRect panel(results->mapTo(column, QPoint(0, 0)), results->size());
    EXPECT_TRUE(column->rect().contains(panel)) << "the panel sticks out of the sidebar";
    EXPECT_TRUE(results->rect().contains(QRect(close->mapTo(results, QPoint(0, 0)), close->size())))
        << "Close sticks out of the panel";
    // Every line whole in sight, and no blank band under the last one.
    int linesEnd = 0;
    for (const QLabel *line : results->findChildren<QLabel *>()) {
        const QRect shown(line->mapTo(results, QPoint(0, 0)), line->size());
        EXPECT_TRUE(line->isVisible() && results->rect().contains(shown))
            << "cut off: " << line->text().toStdString();
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge
        // below it. What then remains down to the panel's height is the blank band.
        linesEnd = std::max(linesEnd, shown.bottom() + 1);
    }
    EXPECT_LE(results->height() - linesEnd, 16) << "blank space under the lines of a " << results->height()
                                                << "-point panel";

    step("the waypoints, the track and the route landed in GPX/, whole");
    const QString gpx = drive + "/Garmin/GPX";
    // The waypoint file is found by pattern because the rest of its name isn't fixed here. Exactly
    // one is required, so waypoints spread over several files would fail.
    const QStringList waypointFiles = QDir(gpx).entryList({"Waypoints-*.gpx"}, QDir::Files);
    ASSERT_EQ(waypointFiles.size(), 1) << QDir(gpx).entryList(QDir::Files).join(", ").toStdString();
    struct Landed
    {
        QString file;
        // A piece of content that proves the right data arrived. For the route it is the name of
        // one of its points, so a file with the route's name but no points would not pass.
        QByteArray mustHold;
    };
    const Landed landed[] = {
        {waypointFiles.value(0), "<name>Lake</name>"},
        {"Ridge walk.gpx", "<name>Ridge walk</name>"},
        {"Valley road.gpx", "<name>Bridge</name>"},
    };
    for (const Landed &l : landed) {
        SCOPED_TRACE(l.file.toStdString());
        // Read straight from the drive and not taken from the panel's word. The closing tag shows
        // that the end of the file arrived, and the file's name must also appear in the panel.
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
        // Four files are the three just sent and the device's own Current.gpx. The leading spaces
        // are part of the row's text, which is indented below the drive.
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
    // The refusal has to come from the system itself. Folder permissions would be no substitute,
    // as the alert expected below is about a write-protected volume.
    if (!Drives::real())
        GTEST_SKIP() << "this machine lets no test mount a file system ("
                     << Drives::whyNotReal().toStdString() << "): the read-only drive cannot be made";
    const QString drive = homeRoot() + "/media/LOCKED";
    // The files are laid out first because nothing can be added once the drive is mounted
    // read-only; the second argument of mount asks for that.
    ASSERT_TRUE(layOutGarmin(drive));

    step("a list is imported and the drive plugged in");
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "outing"));
    ASSERT_TRUE(drives.mount(drive, true));
    const QStringList before = driveState(drive);
    // Proves that the drive refuses writes before anything relies on it. On a writable drive the
    // send would succeed, and the test would then fail with a misleading message.
    ASSERT_FALSE(QFile(drive + "/Garmin/GPX/probe").open(QIODevice::WriteOnly))
        << "the drive is still writable";
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";

    step("Send to GPSMAP 66i on the list's menu");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("outing"), "Send to GPSMAP 66i"));

    step("the Device error alert says the drive is write-protected, not to try again");
    QMessageBox *alert = waitForAlert("deviceErrorAlert");
    ASSERT_NE(alert, nullptr) << "no error was shown for a drive that takes no writes";
    // The wording matters: trying again can't help with a locked card, so the text names the cause
    // and the switch. The panel, for the same reason, must not suggest another attempt.
    EXPECT_EQ(alert->text(), "This device or card is write-protected, so nothing can be sent to it. If it's an "
                             "SD card, slide its lock switch up, then insert it again.");
    QTest::qWait(50);
    screenshot("4-send-to-locked-drive", alert);

    step("no file was tried, so the results panel asks no one to send again");
    auto *results = window()->findChild<DeviceSendResultsPanel *>();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->lines().filter("try sending again").isEmpty()) << results->lines().join(" | ").toStdString();
    // The alert speaks to the user; the log has to keep the reason as well, for whoever reads a
    // report later.
    EXPECT_FALSE(DeviceSendChecks::shared().logLines().filter("read-only").isEmpty())
        << "the send log does not say why nothing was sent";

    step("the drive is as it was");
    // Compared while the alert is still open, so the state is that of the refused send itself and
    // not of anything done on closing it.
    EXPECT_EQ(driveState(drive), before);
    ASSERT_TRUE(pressButton(alert, "OK"));
    EXPECT_TRUE(waitFor([&] { return !shownDialog<QMessageBox>("deviceErrorAlert"); }))
        << "OK left the alert open";

    step("the library still holds the list");
    EXPECT_TRUE(sidebarRow("outing").isValid());
    ASSERT_TRUE(drives.unmount(drive));
    EXPECT_TRUE(waitFor([&] { return !sidebarRow("GPSMAP 66i").isValid(); }));
}

TEST_F(Journey, EjectTheGarminDriveFromItsRow)
{
    // Ejecting means unmounting, so without a mounted file system there would be nothing for the
    // application to undo.
    if (!Drives::real())
        GTEST_SKIP() << "this machine lets no test mount a file system ("
                     << Drives::whyNotReal().toStdString() << "): there is nothing to eject";
    step("a Garmin drive is plugged in");
    const QString drive = homeRoot() + "/media/GARMIN";
    ASSERT_TRUE(layOutGarmin(drive));
    ASSERT_TRUE(drives.mount(drive));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";

    step("Eject on the drive's menu");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("GPSMAP 66i"), "Eject"));

    step("the drive is unmounted and its row goes, with no error");
    EXPECT_TRUE(waitFor([&] { return !sidebarRow("GPSMAP 66i").isValid(); })) << "the row stayed";
    EXPECT_EQ(shownDialog<QMessageBox>("deviceErrorAlert"), nullptr) << "the eject reported an error";
    // The kernel's own table is asked, since a row that has gone only shows what the application
    // believes. It must first read as not empty, or a failed read would pass as proof that the
    // drive is unmounted.
    const std::optional<QList<MountTableEntry>> table = readMountTable();
    ASSERT_TRUE(table && !table->isEmpty()) << "the kernel's mount table read as empty";
    EXPECT_FALSE(mountEntryAt(*table, drive)) << "the drive is still mounted";
}

TEST_F(Journey, AProblemReportNamesThePluggedInDriveAndDescribesItsVolume)
{
    step("a Garmin drive is plugged in");
    const QString drive = homeRoot() + "/media/GARMIN";
    ASSERT_TRUE(layOutGarmin(drive));
    ASSERT_TRUE(drives.mount(drive));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";

    step("Help > Report a Problem… names the drive under \"Also included\"");
    ASSERT_TRUE(choose("Help", "Report a Problem…"));
    auto *modifier = content()->findChild<ReportProblemModifier *>();
    ASSERT_NE(modifier, nullptr);
    ReportProblemDialog *sheet = modifier->dialog();
    ASSERT_NE(sheet, nullptr) << "no report sheet";
    auto *also = sheet->findChild<QLabel *>("alsoIncluded");
    ASSERT_NE(also, nullptr);
    EXPECT_TRUE(also->isVisible());
    // The sheet names the device as soon as it opens, before the logs have been gathered, so this
    // needs no wait.
    EXPECT_TRUE(also->text().contains("device: GPSMAP 66i")) << also->text().toStdString();
    // The logs are gathered in the background and may take a while, hence the longer limit.
    // Reading the device log sooner could find it missing, which value_or turns into an empty
    // text.
    ASSERT_TRUE(waitFor([&] { return !modifier->model()->gathering(); }, 10000))
        << "the logs were never gathered";
    QTest::qWait(50);
    screenshot("4-report-with-drive", sheet);

    step("the device log names the drive, and the volume section describes it");
    const QString log = modifier->model()->deviceLog().value_or(QString());
    EXPECT_TRUE(log.contains("Garmin USB drives: GPSMAP 66i")) << log.toStdString();
    // The section on volumes describes what is really mounted, so its content is checked only when
    // the drive is a mounted file system.
    if (Drives::real()) {
        EXPECT_FALSE(log.contains("== Mounted volumes (0) ==")) << log.toStdString();
        EXPECT_TRUE(log.contains("Model: GPSMAP 66i")) << "the drive's volume is not described:\n"
                                                       << log.toStdString();
    }
    // Dismissed through its own modifier so that the sheet is not still open when the test ends.
    modifier->dismiss();
}

TEST_F(Journey, SendARouteAgainAndAnswerTheFileExistsQuestion)
{
    step("a list is imported and a Garmin drive plugged in");
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "outing"));
    const QString drive = homeRoot() + "/media/GARMIN";
    ASSERT_TRUE(layOutGarmin(drive));
    ASSERT_TRUE(drives.mount(drive));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";
    auto *results = window()->findChild<DeviceSendResultsPanel *>();
    ASSERT_NE(results, nullptr);
    const QString gpx = drive + "/Garmin/GPX";
    const QString routeFile = gpx + "/Valley road.gpx";
    // Counts result lines and doesn't just look for one, so that a second line for the same file
    // would be noticed after Replace.
    const auto linesNaming = [&](const QString &file) {
        return results->lines().filter("✓ " + file + " — ").size();
    };
    // Counts log lines that are both a send check and about this file. The log gathers lines from
    // earlier sends too, so callers compare counts from before and after.
    const auto checksLogged = [](const QString &file) {
        return DeviceSendChecks::shared().logLines().filter("Send check (").filter(file).size();
    };

    step("the route goes to the drive from its row's menu");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("Valley road"), "Send to GPSMAP 66i"));
    ASSERT_TRUE(waitFor([&] { return linesNaming("Valley road.gpx") == 1; }))
        << "the panel shows: " << results->lines().join(" | ").toStdString();
    const QByteArray sentBytes = contentsOf(routeFile);
    ASSERT_TRUE(sentBytes.contains("<name>Bridge</name>"));
    // The drive keeps an older version of the route, written at an old time: a Replace shows in
    // both, however coarse the volume's clock.
    QByteArray olderBytes = sentBytes;
    // The older version differs in content as well as in time. Sending an unchanged route writes
    // the same bytes again, so without this a Replace that did nothing would look like one that
    // worked.
    olderBytes.replace("<name>Bridge</name>", "<name>Old bridge</name>");
    const QDateTime old(QDate(2020, 1, 1), QTime(12, 0));
    {
        // The inner block closes the file before the next send, so the application finds the
        // finished older version and no handle of the test's stays open on the drive.
        QFile sent(routeFile);
        ASSERT_TRUE(sent.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(sent.write(olderBytes), olderBytes.size());
        ASSERT_TRUE(sent.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const int checksBefore = checksLogged("Valley road.gpx");

    step("the route is sent again: the drive already has it");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("Valley road"), "Send to GPSMAP 66i"));
    QMessageBox *clash = waitForAlert("fileExistsAlert");
    ASSERT_NE(clash, nullptr);
    // Title, question and detail are joined and compared in one go, so a failure shows the whole
    // alert as the user would read it.
    EXPECT_EQ(clash->windowTitle() + " / " + clash->text() + " / " + clash->informativeText(),
              "File already exists / Valley road.gpx already exists on the device. / Sending to GPSMAP 66i.");
    QTest::qWait(50);
    screenshot("4-file-exists", clash);

    step("Replace writes the new file over the old one, checked like any send, and listed once");
    ASSERT_TRUE(pressButton(clash, "Replace"));
    EXPECT_TRUE(waitFor([&] { return results->lines().contains("✓ Valley road.gpx — replaced, on device"); }))
        << "the panel shows: " << results->lines().join(" | ").toStdString();
    // The new verdict takes the place of the earlier one for that file; two lines would leave the
    // reader unsure which holds.
    EXPECT_EQ(linesNaming("Valley road.gpx"), 1) << results->lines().join(" | ").toStdString();
    const QByteArray replaced = contentsOf(routeFile);
    // Equal to the first send byte for byte, which also requires that sending the same route twice
    // gives the same file.
    EXPECT_EQ(replaced, sentBytes) << "Replace left the old file";
    EXPECT_GT(QFileInfo(routeFile).lastModified(), old) << "Replace left the old file's time";
    EXPECT_GT(checksLogged("Valley road.gpx"), checksBefore) << "no send check was logged";
    // The pattern would also catch a numbered copy, so this shows that Replace used the old name
    // and left nothing beside it.
    EXPECT_EQ(QDir(gpx).entryList({"Valley road*.gpx"}, QDir::Files), QStringList{"Valley road.gpx"});
    QTest::qWait(50);
    screenshot("4-after-replace");

    step("sent once more, Keep Both writes the next free name and leaves the first alone");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("Valley road"), "Send to GPSMAP 66i"));
    clash = waitForAlert("fileExistsAlert");
    ASSERT_NE(clash, nullptr);
    ASSERT_TRUE(pressButton(clash, "Keep Both"));
    // The first free name comes from adding a number before the extension: with "Valley road.gpx"
    // taken, the next is "Valley road-1.gpx". The route's name inside the file stays as it was;
    // only the file name changes.
    EXPECT_TRUE(waitFor([&] { return linesNaming("Valley road-1.gpx") == 1; }))
        << "the panel shows: " << results->lines().join(" | ").toStdString();
    EXPECT_EQ(contentsOf(routeFile), replaced);
    EXPECT_TRUE(contentsOf(gpx + "/Valley road-1.gpx").contains("<name>Valley road</name>"));
    EXPECT_GT(checksLogged("Valley road-1.gpx"), 0) << "no send check was logged";
    EXPECT_EQ(shownDialog<QMessageBox>("deviceErrorAlert"), nullptr) << "the send reported an error";
    QTest::qWait(50);
    screenshot("4-after-keep-both");

    step("and once more, Cancel leaves the drive byte for byte as it was");
    // Taken after both earlier sends, so it holds the replaced file and the numbered copy, and
    // Cancel has to leave the two alone.
    const QStringList before = driveState(drive);
    const QStringList linesBefore = results->lines();
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("Valley road"), "Send to GPSMAP 66i"));
    clash = waitForAlert("fileExistsAlert");
    ASSERT_NE(clash, nullptr);
    ASSERT_TRUE(pressButton(clash, "Cancel"));
    EXPECT_TRUE(waitFor([&] { return !shownDialog<QMessageBox>("fileExistsAlert"); }));
    // Nothing is expected to happen, so there is no event to wait for. The pause gives an unwanted
    // write or result line time to appear before the comparison.
    QTest::qWait(100);
    EXPECT_EQ(driveState(drive), before);
    EXPECT_EQ(results->lines(), linesBefore);

    if (!Drives::real())
        return; // without a real mount there is nothing to eject
    step("Eject on the drive's row at once: the verdicts about its files stay until Close");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("GPSMAP 66i"), "Eject"));
    ASSERT_TRUE(waitFor([&] { return !sidebarRow("GPSMAP 66i").isValid(); })) << "the row stayed";
    QTest::qWait(100);
    EXPECT_TRUE(results->isVisible());
    // The verdicts describe a finished send, so they stay after the drive has gone and are the
    // very lines shown before Eject.
    EXPECT_EQ(results->lines(), linesBefore);
}

// Two Garmins of one model plugged in together: the sidebar, the Send menu, the question about a
// name already there and the results panel all call each by its model and its volume. A drive
// pulled out keeps its verdicts under a heading that says it is gone, and another drive mounted
// where it was is another drive, with none of them.
TEST_F(Journey, TwoGarminsOfOneModelAreToldApartAndEachKeepsItsVerdicts)
{
    step("a list is imported and two GPSMAP 66i drives are plugged in");
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "outing"));
    const QString first = homeRoot() + "/media/GARMIN";
    // Both drives get the same layout and so report the same model. Only the last folder of the
    // mount path differs, and that is what the names in brackets are made of.
    const QString second = homeRoot() + "/media/GARMIN1";
    ASSERT_TRUE(layOutGarmin(first));
    ASSERT_TRUE(layOutGarmin(second));
    ASSERT_TRUE(drives.mount(first));
    ASSERT_TRUE(drives.mount(second));
    const QString firstName = "GPSMAP 66i (GARMIN)";
    const QString secondName = "GPSMAP 66i (GARMIN1)";
    ASSERT_TRUE(waitFor([&] { return sidebarRow(firstName).isValid() && sidebarRow(secondName).isValid(); }))
        << "the drives' rows are not told apart";
    // With two of a model present neither may go by the bare model name, as the user couldn't tell
    // which one it meant.
    EXPECT_FALSE(sidebarRow("GPSMAP 66i").isValid());

    step("the list's Send menu names each drive as its row does");
    QMenu *menu = openSidebarRowMenu("outing");
    ASSERT_NE(menu, nullptr);
    QStringList offered;
    for (const QAction *action : menu->actions())
        offered << action->text();
    // Exactly two entries, worded like the rows. An extra entry with the bare model name would be
    // caught here.
    EXPECT_EQ(offered.filter("Send to GPSMAP"),
              QStringList({"Send to " + firstName, "Send to " + secondName}));
    ASSERT_TRUE(clickMenuItem(menu, "Send to " + secondName));
    auto *results = window()->findChild<DeviceSendResultsPanel *>();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(waitFor([&] { return results->lines().size() >= 3; }))
        << results->lines().join(" | ").toStdString();
    // As long as results come from one drive only, no heading is needed to tell whose they are.
    EXPECT_TRUE(results->headings().isEmpty()) << results->headings().join(" | ").toStdString();
    // The file must be on the chosen drive and absent from the other. A send that picked its
    // target by model alone could land on the wrong one and still report success.
    EXPECT_TRUE(QFileInfo::exists(second + "/Garmin/GPX/Valley road.gpx"));
    EXPECT_FALSE(QFileInfo::exists(first + "/Garmin/GPX/Valley road.gpx"));

    step("sent again to that drive, the question says which drive the file is on");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("Valley road"), "Send to " + secondName));
    QMessageBox *clash = waitForAlert("fileExistsAlert");
    ASSERT_NE(clash, nullptr);
    EXPECT_EQ(clash->text(), "Valley road.gpx already exists on the device.");
    EXPECT_EQ(clash->informativeText(), "Sending to " + secondName + ".");
    screenshotsInLightAndDark("4-file-exists-on-one-of-two", clash,
                              [this](const QString &name, QWidget *over) { return screenshot(name, over); });
    // Cancelling leaves the results as they were, so the next step starts with the second drive's
    // verdicts alone.
    ASSERT_TRUE(pressButton(clash, "Cancel"));

    step("the route sent to the other drive stands under that drive's own heading");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("Valley road"), "Send to " + firstName));
    // Headings appear once a second drive has results, in the order in which the drives were first
    // sent to and not in sidebar order. That is why the second drive comes first.
    ASSERT_TRUE(waitFor([&] {
        return results->headings() == QStringList({secondName, firstName});
    })) << results->headings().join(" | ").toStdString();
    const QStringList lines = results->lines();
    // The same file name appears twice, once for each drive. Matching verdicts by file name alone
    // would have merged them into one line.
    EXPECT_EQ(lines.filter("Valley road.gpx").size(), 2) << lines.join(" | ").toStdString();

    step("the second drive pulled out: its lines stay under its name, which says it is not connected");
    ASSERT_TRUE(drives.unmount(second));
    // The drive that is left is the only one of its model again, so its row drops the volume from
    // its name. The wait covers both changes, since they follow from the same unplugging.
    ASSERT_TRUE(waitFor([&] {
        return !sidebarRow(secondName).isValid() && sidebarRow("GPSMAP 66i").isValid();
    })) << "the drive left is not called by its model alone";
    EXPECT_TRUE(waitFor([&] {
        // Both headings change, for different reasons: the absent drive keeps its full name and
        // gains the note, while the one still connected takes the short name its row now has.
        return results->headings() == QStringList({secondName + " \u2014 not connected", "GPSMAP 66i"});
    })) << results->headings().join(" | ").toStdString();
    EXPECT_EQ(results->lines(), lines);
    EXPECT_EQ(results->titleText(), "Sent and checked");

    if (Drives::real()) {
        step("another Garmin, which holds none of the files, is mounted where the second was");
        // The same folder is used again on purpose. A drive recognised by its path alone would
        // inherit the old verdicts and claim files that it doesn't hold.
        ASSERT_TRUE(drives.mount(second));
        ASSERT_TRUE(waitFor([&] { return sidebarRow(secondName).isValid(); })) << "no row for the new drive";
        QTest::qWait(100);
        // Two drives of the model are present again, so the first is back to its long name, while
        // the absent one's heading stays exactly as it was.
        EXPECT_EQ(results->headings(), QStringList({secondName + " \u2014 not connected", firstName}))
            << "the new drive took over the verdicts of the one that went";
        EXPECT_EQ(results->lines(), lines);
    }
    QTest::qWait(50);
    screenshotsInLightAndDark("4-send-results-drive-gone", nullptr,
                              [this](const QString &name, QWidget *over) { return screenshot(name, over); });

    step("Close forgets the verdicts of both");
    auto *close = results->findChild<QPushButton *>("closeSendResults");
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_TRUE(waitFor([&] { return !results->isVisible(); }));
}

TEST_F(Journey, InstallAndRemoveAMapAndSeeTheFreeSpaceFollow)
{
    // Each figure below comes from the volume's own free space. In a plain folder that would be
    // the free space of the whole machine, which other programs change at any time.
    if (!Drives::real())
        GTEST_SKIP() << "this machine lets no test mount a file system ("
                     << Drives::whyNotReal().toStdString() << "): the free space would be the host's";
    step("a Garmin drive is plugged in");
    const QString drive = homeRoot() + "/media/GARMIN";
    ASSERT_TRUE(layOutGarmin(drive));
    ASSERT_TRUE(drives.mount(drive));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";
    // What the kernel says is free on the volume, as the application words it.
    const auto volumeFree = [&]() -> QString {
        // f_bavail counts the blocks that an ordinary user may still take, in units of f_frsize.
        // The total number of free blocks can be larger, as some file systems hold part of it
        // back.
        struct statvfs figures{};
        // A failed call gives an empty text, which is ruled out below for the first reading;
        // otherwise a failure could be compared as though it were a size.
        if (::statvfs(QFile::encodeName(drive).constData(), &figures) != 0)
            return QString();
        return formatByteCount(qint64(figures.f_bavail) * qint64(figures.f_frsize)) + " free";
    };
    auto *section = window()->sidebarColumn()->findChild<DevicesSection *>();
    ASSERT_NE(section, nullptr);
    // The free space is the second line of the drive's row.
    const auto rowFree = [&] {
        return section->model()
            .findRow(DevicesSectionModel::RowKind::device)
            .data(DevicesSectionModel::SecondLineRole)
            .toString();
    };
    // Kept as formatted text, since that is what the row and the sheet show. All the comparisons
    // are therefore made at the precision the user sees.
    const QString freeAtFirst = volumeFree();
    ASSERT_FALSE(freeAtFirst.isEmpty());
    // Read with the drive's files, on a worker: it comes a moment after the row.
    EXPECT_TRUE(waitFor([&] { return rowFree() == freeAtFirst; }))
        << "the row says " << rowFree().toStdString() << ", the volume " << freeAtFirst.toStdString();

    step("Maps… on its row opens the maps sheet, which says what is free");
    ASSERT_TRUE(clickSidebarRow("Maps…"));
    DeviceMapsSheet *sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = shownDialog<DeviceMapsSheet>()) != nullptr; })) << shownWindows();
    auto *summary = sheet->findChild<QLabel *>("storageSummary");
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->text().endsWith(" · " + freeAtFirst)) << summary->text().toStdString();

    step("a map is chosen and copied to the drive");
    const QString downloads = homeRoot() + "/downloads";
    ASSERT_TRUE(QDir().mkpath(downloads));
    const auto putMap = [&](const QString &name, qsizetype size) {
        // The file is closed when the lambda returns, so the map is complete on disk before the
        // file dialog picks it.
        QFile file(downloads + "/" + name);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'm')) == size;
    };
    ASSERT_TRUE(putMap("alps.img", 600'000));
    ASSERT_TRUE(pressButton(sheet, "Choose Map…"));
    ASSERT_TRUE(fillFileDialog(waitForFileDialog(), downloads + "/alps.img"));
    const QString map = drive + "/Garmin/alps.img";
    // The size alone isn't enough, as the sheet may still be finishing its work once the last byte
    // is there. Waiting for the model to be idle as well means that the next step starts from a
    // settled sheet.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(map).size() == 600'000 && !sheet->model()->isWorking(); }, 10000))
        << "the map was not copied: " << QDir(drive + "/Garmin").entryList(QDir::Files).join(", ").toStdString();
    const QString freeAfterInstall = volumeFree();
    // Guards the comparisons after it: if the text for the free space had not changed, a sheet and
    // a row that were never refreshed would pass.
    ASSERT_NE(freeAfterInstall, freeAtFirst) << "the copy took no room on the volume";
    EXPECT_TRUE(waitFor([&] { return summary->text().endsWith(" · " + freeAfterInstall); }))
        << "the sheet says " << summary->text().toStdString() << ", the volume " << freeAfterInstall.toStdString();
    EXPECT_TRUE(waitFor([&] { return rowFree() == freeAfterInstall; }))
        << "the row says " << rowFree().toStdString() << ", the volume " << freeAfterInstall.toStdString();
    QTest::qWait(50);
    screenshot("4-maps-installed", sheet);

    step("a map bigger than what is left is refused, in red");
    // Far bigger than the first map, and more than the volume has left. The label in the sheet has
    // to explain the refusal.
    ASSERT_TRUE(putMap("world.img", 5'000'000));
    ASSERT_TRUE(pressButton(sheet, "Choose Map…"));
    ASSERT_TRUE(fillFileDialog(waitForFileDialog(), downloads + "/world.img"));
    auto *error = sheet->findChild<QLabel *>("mapsError");
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(waitFor([&] { return error->isVisible() && error->text().startsWith("Not enough space."); }))
        << "the sheet says: " << error->text().toStdString() << "; shown: " << shownWindows();

    step("the map is removed: the free space and the red line follow");
    ASSERT_TRUE(pressButton(sheet, "Remove…"));
    QMessageBox *question = waitForAlert("removeMapQuestion");
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(pressButton(question, "Remove from Device"));
    // Waits for the file itself to go before measuring, so that the figure read next belongs to
    // the volume without the map.
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(map); })) << "the map is still on the drive";
    const QString freeAfterRemoval = volumeFree();
    EXPECT_TRUE(waitFor([&] { return summary->text().endsWith(" · " + freeAfterRemoval); }))
        << "the sheet says " << summary->text().toStdString() << ", the volume " << freeAfterRemoval.toStdString();
    EXPECT_TRUE(waitFor([&] { return rowFree() == freeAfterRemoval; }))
        << "the row says " << rowFree().toStdString() << ", the volume " << freeAfterRemoval.toStdString();
    // The old refusal no longer applies once there is room again. A hidden label and an empty one
    // are both accepted, since neither shows anything.
    EXPECT_FALSE(error->isVisible() && !error->text().isEmpty()) << "still shown: " << error->text().toStdString();
    QTest::qWait(50);
    screenshot("4-maps-removed", sheet);
    ASSERT_TRUE(pressButton(sheet, "Done"));
}

// A Garmin pulled out in the middle of a send, and the same Garmin back: the file it was replacing
// is whole, nothing half-written hides on it, and the alert says what happened. What others left
// on it (the device, another program, someone by hand) is never touched by its being read, however
// much it looks like what an interrupted send would leave.
TEST_F(Journey, AGarminPulledOutMidSendKeepsItsOldFileAndHidesNothing)
{
    if (!Drives::real())
        GTEST_SKIP() << "this machine lets no test mount a file system ("
                     << Drives::whyNotReal().toStdString() << "): there is nothing to pull out";
    step("a Garmin drive holding an older Valley road, and files that Fernquarry never wrote");
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "outing"));
    const QString drive = homeRoot() + "/media/GARMIN";
    const QString gpx = drive + "/Garmin/GPX";
    ASSERT_TRUE(layOutGarmin(drive));
    // The older route has the same file name but another point, "Old bridge", so it can be told
    // from the one being sent, and it is what must survive.
    const QByteArray olderRoute = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"GPSMAP 66i\" "
                                  "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                                  "  <rte><name>Valley road</name><rtept lat=\"46.54\" lon=\"7.96\">"
                                  "<name>Old bridge</name></rtept></rte>\n</gpx>\n";
    const QByteArray olderTrack = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"GPSMAP 66i\" "
                                  "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                                  "  <trk><name>Ridge walk</name><trkseg><trkpt lat=\"46.55\" lon=\"7.98\"/>"
                                  "</trkseg></trk>\n</gpx>\n";
    // Makes the parent folder where needed and reports success only when all the bytes were taken,
    // so a layout that failed halfway stops the test here.
    const auto put = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
               file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(put(gpx + "/Valley road.gpx", olderRoute));
    // The device's own current track in its own folder, and side files beside the GPX files.
    ASSERT_TRUE(put(gpx + "/Current/Current.gpx", contentsOf(gpx + "/Current.gpx")));
    // These have the endings that a half-done replacement would have, yet belong to others. They
    // are here to catch any clean-up that goes by file name alone.
    ASSERT_TRUE(put(gpx + "/Current.gpx.old", contentsOf(gpx + "/Current.gpx")));
    ASSERT_TRUE(put(gpx + "/Trip.gpx.old", olderTrack));
    // A whole file of the device's, under its name and with ".part": the same root element.
    ASSERT_TRUE(put(gpx + "/Waypoints_18-DEC-26.gpx", olderTrack));
    // This one is harder to tell: a complete and valid GPX file under a temporary name. Neither
    // the ending nor the content says that it may be removed.
    ASSERT_TRUE(put(gpx + "/Waypoints_18-DEC-26.gpx.part", olderTrack));
    // Begun as Fernquarry begins a file, but not by this Fernquarry: an older version's, or
    // another user's.
    ASSERT_TRUE(put(gpx + "/Ridge walk.gpx.part",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" "
                    "creator=\"Fernquarry\" xmlns=\"http://www.topografix.com/GPX/1/1\""));
    ASSERT_TRUE(put(gpx + "/Download.gpx.part", "<?xml version=\"1.0\"?><gpx creator=\"Browser\">"));
    // Recorded before mounting, so that even the first reading of the drive by the application
    // falls between this and the comparison. driveState leaves out lost+found, which a mounted
    // volume may add by itself.
    const QStringList asLaidOut = driveState(drive);
    ASSERT_TRUE(drives.mount(drive));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";

    step("seen, the drive is byte for byte as it was");
    auto *section = window()->sidebarColumn()->findChild<DevicesSection *>();
    ASSERT_NE(section, nullptr);
    // Only three of the files laid out count as the drive's files, though its folders also hold
    // the .old and .part ones. Waiting for this row also means that the drive has been read before
    // its state is compared.
    EXPECT_TRUE(waitFor([&] { return section->model().texts().contains("    Files (3)"); }))
        << section->model().texts().join(" | ").toStdString();
    EXPECT_EQ(driveState(drive), asLaidOut);
    EXPECT_TRUE(DeviceSendChecks::shared().logLines().filter("left by").isEmpty())
        << DeviceSendChecks::shared().logLines().join("\n").toStdString();

    step("the device's own Current.gpx offers no Delete from Device…");
    QMenu *currentMenu = openSidebarRowMenu("Current");
    ASSERT_NE(currentMenu, nullptr) << "no menu on the Current file row";
    QStringList offered;
    for (const QAction *action : currentMenu->actions())
        offered << action->text();
    // Closed before the next menu is opened, as the test only needed to read its entries.
    currentMenu->close();
    EXPECT_TRUE(offered.contains("Preview")) << offered.join(", ").toStdString();
    EXPECT_FALSE(offered.contains("Delete from Device…")) << offered.join(", ").toStdString();

    step(
        "the route is sent again, Replace is chosen, and the drive is pulled out as the new file is written");
    test::LoopMount *volume = drives.volume(drive);
    ASSERT_NE(volume, nullptr);
    // Has to be armed before Replace is pressed, since the drive goes at the moment the new file's
    // temporary name is opened. That is the critical point of a replacement: writing has begun and
    // the old file must still be whole.
    if (!volume->pullOutAtOpenOf("/Valley road.gpx.part"))
        GTEST_SKIP() << "this machine lets no test watch the opening of files";
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("Valley road"), "Send to GPSMAP 66i"));
    QMessageBox *clash = waitForAlert("fileExistsAlert");
    ASSERT_NE(clash, nullptr);
    ASSERT_TRUE(pressButton(clash, "Replace"));

    step("the alert says the device went while sending");
    QMessageBox *alert = waitForAlert("deviceErrorAlert");
    ASSERT_NE(alert, nullptr) << "no error for a send cut off";
    // Shows that the alert came from the drive being pulled out as planned, and not from some
    // other failure that happened earlier.
    EXPECT_TRUE(volume->wasPulledOut());
    EXPECT_EQ(alert->text(), "The device was disconnected while sending. Connect it and try again.");
    screenshotsInLightAndDark("4-send-pulled-out", alert, [this](const QString &name, QWidget *over) { return screenshot(name, over); });
    ASSERT_TRUE(pressButton(alert, "OK"));
    EXPECT_TRUE(waitFor([&] { return !sidebarRow("GPSMAP 66i").isValid(); }))
        << "the row of the pulled drive stayed";
    // The alert gives the plain explanation, while the log has to keep the file's name and the
    // system's error number.
    EXPECT_FALSE(
        DeviceSendChecks::shared().logLines().filter("Couldn't write \"Valley road.gpx\": errno").isEmpty())
        << "the send log lacks the system's reason";

    step("plugged back in, the drive holds the old route, whole, nothing half-written, and the rest as it "
         "was");
    // Brings back the same volume, not a fresh one, so what is read next is what the interrupted
    // send really left on it.
    ASSERT_TRUE(drives.replug(drive));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive back";
    EXPECT_TRUE(waitFor([&] { return section->model().texts().contains("    Files (3)"); }));
    EXPECT_EQ(contentsOf(gpx + "/Valley road.gpx"), olderRoute);
    EXPECT_FALSE(QFileInfo::exists(gpx + "/Valley road.gpx.part"));
    // The full comparison covers more than the route: the .part and .old files of others must
    // still be there as well, so a clean-up after the return may take away only what this send had
    // begun.
    EXPECT_EQ(driveState(drive), asLaidOut);
    ASSERT_TRUE(drives.unmount(drive));
}

// A drive without room for what is sent: refused before anything is written, with the sizes, in
// the one "Device error" alert every device failure comes in.
TEST_F(Journey, ASendThatCannotFitIsRefusedWithTheSizes)
{
    if (!Drives::real())
        GTEST_SKIP() << "this machine lets no test mount a file system ("
                     << Drives::whyNotReal().toStdString() << "): the free space would be the host's";
    step("a list is imported and an almost full Garmin drive plugged in");
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "outing"));
    const QString drive = homeRoot() + "/media/GARMIN";
    ASSERT_TRUE(layOutGarmin(drive));
    ASSERT_TRUE(drives.mount(drive));
    {
        // Filled up, then a little room made again.
        QFile filler(drive + "/Garmin/filler.bin");
        // Writes until the volume refuses. The flush after each block matters, since QFile buffers
        // its writes and would report success for data that the volume has no room for.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        // Gives 1024 bytes back, so that the drive is nearly full but not entirely, and the size
        // in the alert is not simply zero.
        ASSERT_TRUE(filler.resize(filler.size() - 1024));
    }
    ::sync();
    const auto volumeFree = [&]() -> qint64 {
        struct statvfs figures
        {
        };
        if (::statvfs(QFile::encodeName(drive).constData(), &figures) != 0)
            return -1;
        // Kept in bytes here, with −1 for a failed call, because the figure is first compared as a
        // number and only later worded for the alert.
        return qint64(figures.f_bavail) * qint64(figures.f_frsize);
    };
    const qint64 free = volumeFree();
    ASSERT_GE(free, 0);
    // Makes sure that the filling worked. With more room than this the list might fit, and there
    // would be no refusal to look at.
    ASSERT_LT(free, 4096) << "the drive was not filled";
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";
    // Taken after the filling, so the filler file is part of the state that the refused send must
    // leave unchanged.
    const QStringList before = driveState(drive);

    step("Send to GPSMAP 66i on the list's menu");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("outing"), "Send to GPSMAP 66i"));

    step("the Device error alert gives the sizes, and offers a report as every device error does");
    QMessageBox *alert = waitForAlert("deviceErrorAlert");
    ASSERT_NE(alert, nullptr) << "a send that cannot fit was not refused";
    EXPECT_TRUE(alert->text().startsWith("Not enough space. The files need ")) << alert->text().toStdString();
    // Only the free space is compared in full, as the volume itself gives that number. How much
    // the files need depends on how they are written, so just the words around it are fixed.
    EXPECT_TRUE(alert->text().endsWith(", and only " + formatByteCount(free) + " is free."))
        << alert->text().toStdString();
    QStringList buttons;
    // Button texts can carry an ampersand that marks the shortcut key. It is taken out so that the
    // comparison is with the words the user reads.
    for (const QAbstractButton *button : alert->buttons())
        buttons << button->text().remove('&');
    // QMessageBox arranges its buttons by the platform's conventions, so they are sorted to make
    // the comparison independent of that order.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"OK", "Report This Problem…"}));
    screenshotsInLightAndDark("4-send-does-not-fit", alert, [this](const QString &name, QWidget *over) { return screenshot(name, over); });
    ASSERT_TRUE(pressButton(alert, "OK"));

    step("nothing was written, and no one is asked to send again");
    // The refusal has to come before any writing: no file may have been begun and no folder added.
    // As nothing was tried, the panel has nothing to suggest sending again.
    EXPECT_EQ(driveState(drive), before);
    auto *results = window()->findChild<DeviceSendResultsPanel *>();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->lines().filter("try sending again").isEmpty())
        << results->lines().join(" | ").toStdString();
    ASSERT_TRUE(drives.unmount(drive));
}
