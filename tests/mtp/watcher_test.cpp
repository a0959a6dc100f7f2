// The device watcher with the USB scan, the probe and the opener injected: which results are
// problems, bursts of USB events, scans during a send, kept sessions and health data across
// unplugs, titles across rescans, and scans that never overlap.

#include "testsupport/mtptesting.h"
#include "testsupport/watchertesting.h"

#include <QSemaphore>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Drives the device watcher through a rig whose candidate list stands for what is plugged in and
// whose clock the tests advance by hand. A scan probes the candidates, applies the results, then
// reads titles and checks Current.gpx; the tests look at the state and traces this leaves behind.
// Work finishes through the event loop, so after moving the clock a test pumps events until a
// counter changes. Two waits recur: 1.5 seconds after a USB event, and 2 seconds before a scan
// that found the watcher busy tries again.
constexpr quint16 watcherGetObject = 0x1009;

const QByteArray trackGPX = "<?xml version=\"1.0\"?><gpx><trk><trkseg><trkpt lat=\"46\" lon=\"8\">"
                            "<time>2024-03-14T09:41:00Z</time></trkpt></trkseg></trk></gpx>";

// One file for each pass: Track.gpx has a start time to make a title from, and Current.gpx is what
// the health check reads.
void addGarminFiles(FakeMTPDevice &device)
{
    device.addFile("Garmin/GPX/Track.gpx", trackGPX);
    device.addFile("Garmin/GPX/Current/Current.gpx", "<?xml version=\"1.0\"?><gpx></gpx>");
}

} // namespace

TEST(MTPWatcher, MassStorageOnlyGarminIsNoProblem)
{
    WatcherRig rig;
    USBGarminCandidate massStorage = fakeCandidate(7, 8);
    USBGarminCandidate neither = fakeCandidate(9, 3);
    rig.candidates = {massStorage, neither};
    // Both candidates fail in the same way, so what keeps the first out of problems() is the
    // candidate itself and not its error.
    rig.watcher.probe = [](const USBGarminCandidate &c, const MTPPipeOpener &, PersistentMTPSession *) {
        return MTPProbeResult::failure(c, MTPError::noMTPInterface(), {"no MTP interface"});
    };
    rig.scan();
    // The filter applies to problems(); lastResults() still holds both.
    ASSERT_EQ(rig.watcher.lastResults().size(), 2);
    ASSERT_EQ(rig.watcher.problems().size(), 1);
    EXPECT_EQ(rig.watcher.problems().first().candidate.registryID, 9u);
    EXPECT_TRUE(rig.watcher.devices().isEmpty());
    EXPECT_EQ(rig.watcher.lastNameReadTrace(), QStringList{"GPX names: no MTP device to read"});
}

// Events come at 0, 0.5 and 1.0 s and each restarts the 1.5 s wait, so the scan is due at 2.5 s. A
// wait counted from the first event would end at 1.5 s.
TEST(MTPWatcher, BurstOfEventsGivesOneScanAfterTheLast)
{
    WatcherRig rig;
    rig.candidates.clear();
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            rig.clock.advance(0.5);
        rig.watcher.handleUSBEvent();
    }
    // Brings the clock to 2.45 s, just short of the scan.
    rig.clock.advance(1.45);
    EXPECT_EQ(rig.usbScans, 0);
    rig.clock.advance(0.05);
    ASSERT_TRUE(pumpUntil([&] { return rig.scansDone == 1; }));
    EXPECT_EQ(rig.usbScans, 1);
    EXPECT_EQ(rig.watcher.scansStarted(), 1);
    // Far beyond all three waits: the two earlier events must not bring scans of their own.
    rig.clock.advance(5);
    EXPECT_EQ(rig.usbScans, 1);
}

TEST(MTPWatcher, ScanWaitsWhileABatchRuns)
{
    WatcherRig rig;
    rig.candidates.clear();
    rig.watcher.setBatchesRunning(1);
    rig.watcher.handleUSBEvent();
    // Ends the wait after the event. The scan finds the batch running and puts itself off by 2 s,
    // as it does twice more below, which makes the three equal lines in the trace.
    rig.clock.advance(1.5);
    rig.clock.advance(2.0);
    rig.clock.advance(2.0);
    EXPECT_EQ(rig.usbScans, 0);
    QStringList texts;
    // Cuts the time stamp, 12 characters and a space, which differs on each run.
    for (const QString &line : rig.watcher.lastSendTrace())
        texts << line.mid(13);
    EXPECT_EQ(texts, (QStringList{"USB device event (plugged in, unplugged or re-enumerated)",
                                  "Rescan asked for during the send; waits until it ends",
                                  "Rescan asked for during the send; waits until it ends",
                                  "Rescan asked for during the send; waits until it ends"}));
    rig.watcher.setBatchesRunning(0);
    // The last postponed try is still pending, and this brings it due now that no batch runs.
    rig.clock.advance(2.0);
    ASSERT_TRUE(pumpUntil([&] { return rig.scansDone == 1; }));
    // Still four lines: the scan that goes ahead adds none to the send trace.
    EXPECT_EQ(rig.watcher.lastSendTrace().size(), 4);
}

// The steps build on each other: each scan starts from the sessions and health data the one before
// it left.
TEST(MTPWatcher, KeptSessionsAndHealthDataFollowThePlug)
{
    WatcherRig rig;
    addGarminFiles(*rig.device);
    rig.scan();
    ASSERT_EQ(rig.watcher.devices().size(), 1);
    EXPECT_EQ(rig.sessions.count(), 1);
    EXPECT_EQ(rig.watcher.healthChecked(), QSet<quint64>{7});
    EXPECT_EQ(rig.watcher.healthNotices().value(7), QStringList{});
    // Needed beside the line above: value() also gives an empty list for a missing key, so
    // contains() is what tells "checked, nothing found" from "not checked".
    EXPECT_TRUE(rig.watcher.healthNotices().contains(7));

    // Checked once per plug-in: the next scan does not read Current.gpx again.
    rig.scan();
    EXPECT_EQ(rig.watcher.healthTrace().count("Current.gpx check: started (1 file)"), 1);

    // Unplugged: its session closes, its health data goes, its titles stay.
    rig.candidates.clear();
    rig.scan();
    EXPECT_EQ(rig.sessions.count(), 0);
    EXPECT_TRUE(rig.watcher.healthChecked().isEmpty());
    EXPECT_TRUE(rig.watcher.healthNotices().isEmpty());
    EXPECT_FALSE(rig.watcher.fileNames().isEmpty());

    // With sending switched off, every scan closes every kept session.
    rig.candidates = {fakeCandidate()};
    // Plugged in again with sending still on, so that there is a kept session for the next scan to
    // close.
    rig.scan();
    EXPECT_EQ(rig.sessions.count(), 1);
    SendingSwitchedOff off;
    rig.scan();
    EXPECT_EQ(rig.sessions.count(), 0);
    // The device stays listed; what goes is its session.
    EXPECT_EQ(rig.watcher.devices().size(), 1);
}

TEST(MTPWatcher, TitlesSurviveARescan)
{
    WatcherRig rig;
    addGarminFiles(*rig.device);
    rig.scan();
    ASSERT_EQ(rig.watcher.devices().size(), 1);
    // A copy that must outlive the iterator below, which points into its file list while the
    // watcher's own list is replaced.
    const MTPDevice device = rig.firstDevice();
    const auto track = std::find_if(device.files.begin(), device.files.end(),
                                    [](const MTPFileEntry &e) { return e.filename == "Track.gpx"; });
    ASSERT_NE(track, device.files.end());
    EXPECT_EQ(track->title, QString("Track \u00B7 14. März 2024, 10:41"));
    EXPECT_EQ(rig.watcher.cachedTitle(*track, 7), track->title);

    QList<quint32> reads;
    rig.device->onCommand = [&reads](FakeMTPDevice &, const FakeMTPDevice::Command &c) {
        // GetObject's first parameter is the object's handle, so this lists which files were
        // fetched.
        if (c.code == watcherGetObject)
            reads << c.parameters.value(0);
    };
    // Titles are back as soon as the results are applied, before any pass has run.
    bool titledOnApply = false;
    QObject::connect(&rig.watcher, &USBMTPDeviceWatcher::devicesChanged, [&] {
        for (const MTPFileEntry &e : rig.firstDevice().files)
            if (e.handle == track->handle)
                titledOnApply = e.title == track->title;
    });
    // Empties the device list, so the next scan builds its entries afresh and the title has to
    // come from the cache.
    rig.watcher.applyScanResults({});
    rig.scan();
    rig.device->onCommand = nullptr;
    EXPECT_TRUE(titledOnApply);
    // Other fetches are allowed, such as Current.gpx for the health check.
    EXPECT_FALSE(reads.contains(track->handle));
    EXPECT_TRUE(
        rig.watcher.lastNameReadTrace().contains("GPX names: reading 0 of 2 files (GPX up to 512 KB)"))
        << rig.watcher.lastNameReadTrace().join('\n').toStdString();
}

TEST(MTPWatcher, ScansNeverOverlap)
{
    WatcherRig rig;
    // The probe counts itself in on one and blocks on the other, so the test decides how long a
    // scan lasts while the main thread goes on handling events.
    QSemaphore entered, release;
    rig.watcher.probe = [&](const USBGarminCandidate &c, const MTPPipeOpener &, PersistentMTPSession *) {
        entered.release();
        release.acquire();
        return MTPProbeResult::failure(c, MTPError::timeout(), {});
    };
    rig.watcher.scheduleScan(0);
    ASSERT_TRUE(pumpUntil([&] { return entered.available() == 1; }));
    EXPECT_TRUE(rig.watcher.isScanning());
    // A second scan while the first probes waits its turn, as a busy one does.
    rig.watcher.scheduleScan(0);
    // The request for 2.0 s is the sign that the second scan came up, found the first running and
    // put itself off.
    ASSERT_TRUE(pumpUntil([&] { return rig.clock.requested.contains(2.0); }));
    EXPECT_EQ(rig.watcher.scansStarted(), 1);
    // A transfer step is refused while the scan runs.
    auto step =
        launch(rig.watcher.runTransferStep<int>("s", "S", std::nullopt, [](const auto &) { return 1; }));
    ASSERT_TRUE(step.wait());
    EXPECT_EQ(step.error<MTPError>(), MTPError::busyInFernquarry());

    release.release();
    ASSERT_TRUE(pumpUntil([&] { return rig.scansDone == 1; }));
    EXPECT_FALSE(rig.watcher.isScanning());
    rig.clock.advance(2.0);
    ASSERT_TRUE(pumpUntil([&] { return entered.available() == 2; }));
    // Each probe uses up one permit; without this second one scansDone would stay at 1.
    release.release();
    ASSERT_TRUE(pumpUntil([&] { return rig.scansDone == 2; }));
    EXPECT_EQ(rig.watcher.scansStarted(), 2);
    // One problem after two failed scans: the later results replace the earlier ones.
    EXPECT_EQ(rig.watcher.problems().size(), 1);
}
