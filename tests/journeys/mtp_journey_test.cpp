// A Garmin that speaks MTP over USB (the scripted device behind the MTP pipe): a route sent to it
// from the route's row shows up among the device's files; a device that stops answering halfway
// through a send gives the stall message, and the window keeps answering all the while; a device
// this user may not open says which command lets them.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "common/fakemtpdevice.h"
#include "mtp/usbmtpdevicewatcher.h"
#include "platform/usbhostmtppipe.h"
#include "sidebar/devicesendresultspanel.h"
#include "sidebar/devicessection.h"
#include "sidebar/sidebarview.h"
#include "state/appstate.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <libusb.h>

using namespace fq;
using namespace fq::journey;

namespace {

// Plays a scripted device into the application's own MTP watcher and follows a send from the
// sidebar menu to the alerts, the results panel and the device's stored files. plugIn replaces the
// watcher's scanning and opening hooks and then reports a USB event, so the rest of the path is
// the application's own. It has to come before sendTheRoute, whose menu entry needs the device,
// and the route has to be imported by then. The stall journey also runs a timer beside the send,
// to measure whether the window's event loop keeps turning.
constexpr quint16 sendObjectOperation = 0x100D;

// This file is on the device before any send. It is compared byte for byte afterwards, to show
// that sending a route leaves its neighbour alone.
const QByteArray morningTrack =
    "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"eTrex\" "
    "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Morning</name><trkseg>"
    "<trkpt lat=\"46.5\" lon=\"8.1\"/><trkpt lat=\"46.6\" lon=\"8.2\"/></trkseg></trk></gpx>";

// Holds the scripted device for one test. The tests use it directly, to look into its files or to
// arm a fault, while the watcher reaches the same object through the opener.
class MTPJourney : public Journey
{
protected:
    void TearDown() override
    {
        // A transfer still held by a stall is let go, so its worker ends before the device goes.
        if (device)
            device->releaseStall();
        Journey::TearDown();
    }

    // Gives null when the state has no watcher or one of another type. plugIn asserts on this
    // first, so the later steps use the result without checking.
    USBMTPDeviceWatcher *watcher() const
    {
        return qobject_cast<USBMTPDeviceWatcher *>(state()->mtpWatcher());
    }

    DevicesSection *devicesSection() const
    {
        return window()->sidebarColumn()->findChild<DevicesSection *>();
    }

    // Without a Devices section the list is simply empty, so the failure messages that print the
    // rows can call this at any point.
    QStringList deviceRows() const
    {
        DevicesSection *section = devicesSection();
        return section ? section->model().texts() : QStringList();
    }

    // The scripted eTrex on the USB bus: the watcher hears it arrive, scans, and opens it through
    // the MTP pipe (or through `opener` when given).
    void plugIn(std::function<std::shared_ptr<MTPPipe>(const USBInterfaceSummary &)> opener = {},
                const QString &row = QStringLiteral("eTrex 32x"))
    {
        device = std::make_shared<FakeMTPDevice>();
        device->addFile(QStringLiteral("Garmin/GPX/Track_001.gpx"), morningTrack);
        USBMTPDeviceWatcher *mtp = watcher();
        ASSERT_NE(mtp, nullptr) << "the application has no MTP watcher";
        const USBInterfaceSummary interface {
            7ull << 8, 0, 6, 1, 1, QStringLiteral("MTP"), std::nullopt
        };
        const USBGarminCandidate candidate{7,           0x091E,      0x4F42, QStringLiteral("eTrex"),
                                           {interface}, std::nullopt};
        // The opener captures this copy and not the fixture, so the device stays alive for as long
        // as the watcher keeps the hook.
        std::shared_ptr<FakeMTPDevice> pipe = device;
        mtp->opener = opener ? opener : [pipe](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> {
            return pipe;
        };
        // The scan finds nothing and the next hook ignores its result, so USB devices attached to
        // the computer running the test play no part.
        mtp->usbScan = [] { return QList<USBDeviceSummary>{}; };
        mtp->findCandidates = [candidate](const QList<USBDeviceSummary> &) {
            return QList<USBGarminCandidate>{candidate};
        };
        // The event comes after all three hooks are in place, since it is what makes the watcher
        // scan and open the device.
        mtp->handleUSBEvent();
        // The candidate is called just "eTrex", so a row "eTrex 32x" shows more than the scan
        // provided. A caller whose opener fails passes the row it expects instead.
        ASSERT_TRUE(waitFor([&] { return sidebarRow(row).isValid(); }, 10000))
            << "no row for the MTP device; the Devices rows: " << deviceRows().join(" | ").toStdString();
    }

    void importOuting() { importFile("journeys/outing.gpx", "Valley road"); }

    // "Send to eTrex 32x" on the route's row, then Continue on the first-send backup note.
    void sendTheRoute()
    {
        ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("Valley road"), "Send to eTrex 32x"));
        // The note is required and not merely closed if present, so this helper fits the first
        // send of a test.
        QMessageBox *note = waitForAlert("backupNoteAlert");
        ASSERT_NE(note, nullptr) << "no backup note before the first send to an MTP device";
        ASSERT_TRUE(pressButton(note, "Continue"));
    }

    // Null until plugIn has run, which is why TearDown tests it: a journey may stop before that.
    std::shared_ptr<FakeMTPDevice> device;
};

} // namespace

TEST_F(MTPJourney, SendARouteToAnMTPGarminAndSeeItAmongItsFiles)
{
    step("a GPX file with a route is imported");
    ASSERT_NO_FATAL_FAILURE(importOuting());

    step("an MTP Garmin is plugged in");
    ASSERT_NO_FATAL_FAILURE(plugIn());

    step("Send to eTrex 32x on the route's menu, past the backup note");
    ASSERT_NO_FATAL_FAILURE(sendTheRoute());

    step("the \"Sent to eTrex 32x\" alert names the file");
    QMessageBox *sent = waitForAlert("sentToAlert", 10000);
    ASSERT_NE(sent, nullptr) << "no alert after the send; the Devices rows: "
                             << deviceRows().join(" | ").toStdString();
    EXPECT_EQ(sent->text(), "Sent to eTrex 32x");
    EXPECT_TRUE(sent->informativeText().startsWith("Sent: Valley road.gpx"))
        << sent->informativeText().toStdString();
    screenshot("5-sent-to-mtp", sent);
    ASSERT_TRUE(pressButton(sent, "OK"));

    step("the route is on the device, whole, beside its own track");
    const std::optional<quint32> handle = device->find("Garmin/GPX/Valley road.gpx");
    ASSERT_TRUE(handle.has_value()) << "the device has no Garmin/GPX/Valley road.gpx";
    const QByteArray bytes = device->object(*handle)->bytes;
    // A route point's name from inside the file and the closing tag at its end together show that
    // the content arrived and was not cut off. trimmed allows for a final line break.
    EXPECT_TRUE(bytes.contains("<name>Bridge</name>")) << bytes.toStdString();
    EXPECT_TRUE(bytes.trimmed().endsWith("</gpx>"));
    EXPECT_EQ(device->object(*device->find("Garmin/GPX/Track_001.gpx"))->bytes, morningTrack);

    step("the results panel says it was sent and checked");
    auto *results = window()->findChild<DeviceSendResultsPanel *>();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(waitFor([&] { return results->isVisible(); })) << "no send results shown";
    EXPECT_EQ(results->titleText(), "Sent and checked");
    EXPECT_TRUE(results->lines().join("\n").contains("Valley road.gpx"))
        << results->lines().join(" | ").toStdString();

    step("the device's row lists the sent file among its files");
    // Exactly one row must match: none would mean the new file was not listed, two that it was
    // listed twice.
    EXPECT_TRUE(waitFor([&] { return deviceRows().filter("Valley road").size() == 1; }, 10000))
        << "the Devices rows: " << deviceRows().join(" | ").toStdString();
    QTest::qWait(50);
    screenshot("5-mtp-files");
}

TEST_F(MTPJourney, AnMTPGarminThatStallsMidSendGivesTheStallMessageWhileTheWindowAnswers)
{
    step("a GPX file with a route is imported and an MTP Garmin plugged in");
    ASSERT_NO_FATAL_FAILURE(importOuting());
    ASSERT_NO_FATAL_FAILURE(plugIn());

    step("the device will stop answering in the middle of the file");
    // Armed after the device's row has appeared and before the send, so the fault strikes the
    // transfer and not the plugging in.
    device->faultAt(FakeMTPDevice::Fault::stall, sendObjectOperation, 40);
    // The deadline of a step, minutes on a real device, made short so the journey takes seconds.
    watcher()->sendDeadline = [](qint64) { return 2.5; };

    step("the window's clock ticks on");
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    // The timer lives on the window's thread and can tick only while that thread's event loop
    // runs, so gaps between ticks show how long the window was held up.
    QTimer clock;
    clock.setInterval(20);
    QObject::connect(&clock, &QTimer::timeout, [&] {
        // The first tick has no predecessor to measure from and only starts the stopwatch. Ticks
        // at 20, 40 and 340 ms would give a longest gap of 300 ms.
        if (ticks++ > 0)
            longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.start();
    });
    clock.start();

    step("Send to eTrex 32x on the route's menu, past the backup note");
    ASSERT_NO_FATAL_FAILURE(sendTheRoute());
    // The label stands for a running transfer. Waiting for it makes sure the click below falls
    // within the send and not before it.
    ASSERT_TRUE(waitFor([&] { return watcher()->transferLabel().has_value(); }, 5000))
        << "the send never began";

    step("while the device is silent, a click on another row selects it");
    std::optional<ObjectId> hut;
    // The selection is a set of ids, so the id behind the name is looked up for the comparison
    // below.
    for (const LibraryItem &item : state()->libraryItems())
        if (item.name() == "Hut")
            hut = item.id();
    ASSERT_TRUE(hut.has_value());
    ASSERT_TRUE(clickSidebarRow("Hut"));
    // The limit of 1 second is shorter than the 2.5 second deadline, so a window that answers only
    // after the stall is given up would fail here.
    EXPECT_TRUE(waitFor([&] { return state()->selectedItems() == QSet<ObjectId>{*hut}; }, 1000))
        << "the click on a row was not answered during the send";
    // Checked after the click was answered: if the transfer had already ended, the answer would
    // prove nothing about a busy device.
    EXPECT_TRUE(watcher()->transferLabel().has_value()) << "the send had already ended";

    step("the Device error alert gives the stall message");
    QMessageBox *alert = waitForAlert("deviceErrorAlert", 10000);
    ASSERT_NE(alert, nullptr) << "no error for a device that stopped answering";
    EXPECT_EQ(alert->text(), "The device stopped responding after 0 of 1 file. Unplug the device, plug it in "
                             "again, then check what arrived before sending again.");
    screenshot("5-mtp-stalled", alert);
    clock.stop();
    // A window held up by the device would miss its ticks for the whole 2.5 s.
    EXPECT_GT(ticks, 25) << "the window's timer hardly ran during the send";
    // A window blocked for the whole stall would show a gap of about 2500 ms, roughly twice this
    // limit.
    EXPECT_LT(longestGap, 1200) << "the window froze for " << longestGap << " ms during the send";
    ASSERT_TRUE(pressButton(alert, "OK"));

    step("the device is let go; the watcher takes work again");
    device->releaseStall();
    // The alert ends the send for the user, but the held step is still counted. It ends after the
    // device is released, and the count must return to zero.
    EXPECT_TRUE(waitFor([&] { return watcher()->stalledWork() == 0; }, 5000))
        << "the stalled step never ended";
}

TEST_F(MTPJourney, AnMTPGarminThisUserMayNotOpenNamesTheCommandThatLetsThem)
{
    step("an MTP Garmin is plugged in on a computer without the udev rule: opening it is refused");
    ASSERT_NO_FATAL_FAILURE(plugIn(
        [](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> {
            // The error is built from libusb's access code by the application's own function, so
            // the message checked below is the one its error mapping gives.
            throw mtpErrorFromLibUSB(LIBUSB_ERROR_ACCESS, QStringLiteral("LIBUSB_ERROR_ACCESS"), false);
        },
        QStringLiteral("Try again")));

    step("the problem row says so and names the one command that mends it, in its text and its help");
    const QStringList rows = deviceRows();
    const QStringList errors = rows.filter("no permission to use this USB device");
    // One match exactly: the refusal must be reported, and not repeated in a second row.
    ASSERT_EQ(errors.size(), 1) << rows.join(" | ").toStdString();
    // The command as the user would paste it: the install script of this very tree, run as root.
    static const QRegularExpression command(QStringLiteral("“sudo (/\\S+/scripts/install-udev-rule\\.sh)”"));
    // The first capture is the script's absolute path, without spaces; capture 0 is the whole
    // match with its quotation marks and "sudo".
    const QRegularExpressionMatch named = command.match(errors.first());
    ASSERT_TRUE(named.hasMatch()) << errors.first().toStdString();
    // The path has to lead to a real file on this computer, so a command with the right form but a
    // wrong folder fails.
    EXPECT_TRUE(QFileInfo(named.captured(1)).isFile()) << named.captured(1).toStdString();
    const QModelIndex problem = sidebarRow("eTrex");
    ASSERT_TRUE(problem.isValid()) << rows.join(" | ").toStdString();
    const QString help = problem.data(Qt::ToolTipRole).toString();
    // The tooltip must contain the whole match from the row, so both places name the same command.
    EXPECT_TRUE(help.contains(named.captured(0))) << help.toStdString();
    QTest::qWait(50);
    screenshot("5-mtp-no-permission");
}
