// Sending planned files to the fake device through the watcher: names that clash with nothing,
// stopping at the first failure, the one retry after a device that stopped answering, no half
// files, the verdicts, the counted read-back and the preferences read at each send.

#include "formats/gpxparser.h"
#include "mtp/mtpdelete.h"
#include "testsupport/mtptesting.h"
#include "testsupport/watchertesting.h"

#include <QDir>
#include <QSemaphore>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Drives USBMTPDeviceWatcher::sendBatch against a fake device and compares what the batch returns
// or throws with its log, its verdicts and the objects the device then holds. A test builds a
// BatchRig, calls listed() to get the target and to remember what the folder already held,
// launches the send and waits for it. Faults and command hooks are set on the fake before the send
// starts, since they act while its commands run. Results are read after wait(), which pumps the
// event loop the batch needs to finish. Deadlines run on a clock the tests move by hand, so a
// stall test passes no real time for its deadline.
constexpr quint16 sendInfoOp = 0x100C, sendObjectOp = 0x100D, sendDeleteOp = 0x100B, sendGetObjectOp = 0x1009,
                  sendGetInfoOp = 0x1008;

// Holds exactly one waypoint, matching the default count in planned(), so an unaltered file passes
// the content check.
QByteArray oneWaypointGPX()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"Fernquarry\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"46.5\" "
           "lon=\"8.25\"><name>Hut</name></wpt></gpx>\n";
}

// The expected count is set apart from the data and is not derived from it. Passing 2 with the
// one-waypoint text is how a test gets a file that arrives whole but reads back short.
PlannedDeviceFile planned(const QString &name, QByteArray data = oneWaypointGPX(), qint64 waypoints = 1)
{
    PlannedDeviceFile file;
    file.fileName = name;
    file.data = std::move(data);
    file.expected.waypoints = waypoints;
    return file;
}

// The base class wires the watcher to the fake device and clock first; this adds a folder with
// files in it, a place for verdicts and a record of what was there before the send.
struct BatchRig : WatcherRig
{
    DeviceSendChecks checks;
    quint32 folder = 0;
    // Handles, not names, so an object that replaced an old one under the same name still counts
    // as new. It stays empty until listed() has run, and newObjects() would then report
    // Current.gpx too.
    QList<quint32> before;

    BatchRig()
    {
        watcher.sendChecks = &checks;
        folder = device->addFolder("Garmin/GPX");
        device->addFile("Garmin/GPX/Current.gpx", "<gpx></gpx>");
        // A GPX file outside the target folder, so the device holds more than the folder the sends
        // go to.
        device->addFile("Garmin/Other/Walk.gpx", "<gpx></gpx>");
    }
    // The device as the probe lists it.
    MTPDevice listed()
    {
        // Probes through the watcher's own opener, so the probe and the later send talk to the
        // same fake device.
        const MTPProbeResult result = probeMTPDevice(fakeCandidate(), watcher.opener, nullptr);
        EXPECT_TRUE(result.device) << result.steps.join('\n').toStdString();
        for (const auto &o : device->children(0x00010001, folder))
            before << o.handle;
        // Drops what the probe left in the fake's records, so later checks on operations and
        // commands concern the send.
        device->clearRecords();
        // The function returns a value, so a failed probe can only be noted with EXPECT; the test
        // then goes on with an empty device.
        return result.device.value_or(MTPDevice{});
    }
    // The batch may still be running when this returns. Without `items` the log has no "Items
    // received" line, so "Files planned" moves up from index 2 to index 1. `readBack` asks for the
    // counted read-back after the ordinary check.
    Launched<MTPBatchResult> send(const QList<PlannedDeviceFile> &files, const MTPDevice &target,
                                  std::optional<QString> items = std::nullopt, bool readBack = false)
    {
        return launch(watcher.sendBatch(files, target, items, readBack));
    }
    QStringList folderNames() const
    {
        QStringList names;
        for (const auto &o : device->children(0x00010001, folder))
            names << o.name;
        return names;
    }
    // Lists the folder as it is now, less the handles listed() saw, in the order the fake gives
    // its children.
    QStringList newObjects() const
    {
        QStringList names;
        for (const auto &o : device->children(0x00010001, folder))
            if (!before.contains(o.handle))
                names << o.name;
        return names;
    }
    // The log without the time each batch line carries.
    QStringList logText() const { return watcher.lastSendTrace(); }
    QList<DeviceSendCheck> verdicts() const { return checks.results(); }
    // Current.gpx is never created, replaced or deleted.
    void expectCurrentUntouched() const
    {
        // A failed ASSERT leaves this helper only, not the test that called it.
        const auto current = device->find("Garmin/GPX/Current.gpx");
        ASSERT_TRUE(current);
        for (const auto &c : device->commands()) {
            if (c.code == sendDeleteOp) {
                EXPECT_NE(c.parameters.value(0), *current);
            }
        }
        // Ignores case, so a "CURRENT.gpx" created beside the original would make the count 2.
        // "Current (file).gpx" is a different name and is not counted.
        int currents = 0;
        for (const QString &name : folderNames())
            currents += name.compare("current.gpx", Qt::CaseInsensitive) == 0;
        EXPECT_EQ(currents, 1);
    }
};

} // namespace

TEST(MTPSendBatch, NamesClashWithNothingInTheGPXFolder)
{
    BatchRig rig;
    rig.device->addFile("Garmin/GPX/TRACK.GPX", oneWaypointGPX());
    rig.device->addFile("Garmin/Other/Hut.gpx", oneWaypointGPX());
    const MTPDevice target = rig.listed();
    ASSERT_EQ(target.gpxFolder, "Garmin/GPX");
    // TRACK.GPX blocks "Track.gpx" whatever the case, giving "Track (2).gpx". "track.gpx" then
    // meets both that file and the name just given out in this batch, giving "track (3).gpx".
    // Current.gpx gets "(file)" in place of a number. Hut.gpx keeps its name, because the other
    // Hut.gpx lies in Garmin/Other.
    auto batch =
        rig.send({planned("Track.gpx"), planned("track.gpx"), planned("Current.gpx"), planned("Hut.gpx")},
                 target, "4 waypoints");
    ASSERT_TRUE(batch.wait());
    ASSERT_TRUE(batch.state->value) << describeMTPFailure(batch.state->failure).toStdString();
    EXPECT_EQ(batch.state->value->sent,
              (QStringList{"Track (2).gpx", "track (3).gpx", "Current (file).gpx", "Hut.gpx"}));
    EXPECT_EQ(rig.newObjects(),
              (QStringList{"Track (2).gpx", "track (3).gpx", "Current (file).gpx", "Hut.gpx"}));
    rig.expectCurrentUntouched();
    const QStringList log = rig.logText();
    EXPECT_TRUE(log.value(0).startsWith("Batch started ")) << log.value(0).toStdString();
    EXPECT_TRUE(log.value(0).endsWith(" to eTrex 32x"));
    EXPECT_EQ(log.value(1), "Items received by the send: 4 waypoints");
    EXPECT_EQ(log.value(2), "Files planned: 4");
    // The plan lines carry the name as planned, not the one it was changed to: "Track.gpx" here,
    // "Track (2).gpx" in the result.
    EXPECT_EQ(log.value(3), QString("  Track.gpx (%1 bytes)").arg(oneWaypointGPX().size()));
    EXPECT_TRUE(log.last().endsWith(": 4 of 4 files sent")) << log.last().toStdString();
    EXPECT_EQ(rig.watcher.batchesRunning(), 0);
    EXPECT_EQ(rig.verdicts().size(), 4);
    for (const DeviceSendCheck &check : rig.verdicts())
        EXPECT_EQ(check.status, DeviceSendCheck::Status::onDevice());
}

TEST(MTPSendBatch, StopsAtTheFirstFailure)
{
    BatchRig rig;
    const MTPDevice target = rig.listed();
    // The fake refuses the object's description, before any data goes out. The watcher reports
    // this response code as deviceFull.
    rig.device->respondWith(sendInfoOp, 0x200C);
    // Collects the running count at each change; 1 then 0 shows that a failed batch is counted out
    // like one that worked.
    QList<int> batches;
    QObject::connect(&rig.watcher, &USBMTPDeviceWatcher::batchesRunningChanged,
                     [&] { batches << rig.watcher.batchesRunning(); });
    auto batch = rig.send({planned("a.gpx"), planned("b.gpx")}, target);
    ASSERT_TRUE(batch.wait());
    EXPECT_EQ(batch.error<MTPError>(), MTPError::deviceFull());
    // The file that was never tried gets a verdict as well, with a reason of its own, so the user
    // can tell it from the one that failed.
    const QList<DeviceSendCheck> verdicts = rig.verdicts();
    ASSERT_EQ(verdicts.size(), 2);
    EXPECT_EQ(verdicts[0],
              (DeviceSendCheck{"a.gpx", DeviceSendCheck::Status::notConfirmed("the send failed"), {}}));
    EXPECT_EQ(
        verdicts[1],
        (DeviceSendCheck{"b.gpx", DeviceSendCheck::Status::notConfirmed("not sent: the batch stopped"), {}}));
    const QStringList log = rig.logText();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log[log.size() - 2].startsWith("File 1 ended ") &&
                log[log.size() - 2].endsWith(": failed: deviceFull"))
        << log[log.size() - 2].toStdString();
    EXPECT_TRUE(log.last().startsWith("Batch stopped ") && log.last().endsWith(" after 0 of 2 files"))
        << log.last().toStdString();
    EXPECT_EQ(batches, (QList<int>{1, 0}));
    // The last wait asked of the clock is 0.5 s. Nothing in this test moves the clock, so the
    // batch ended without that wait coming due.
    EXPECT_EQ(rig.clock.requested.last(), 0.5);
    EXPECT_TRUE(rig.newObjects().isEmpty());

    // Sending switched off: refused, and the old log stays.
    {
        // Stores the preference as false for this block only; leaving the block removes it, which
        // lets the empty batch below run.
        SendingSwitchedOff off;
        auto refused = rig.send({planned("c.gpx")}, target);
        ASSERT_TRUE(refused.wait());
        EXPECT_EQ(refused.error<MTPError>(), MTPError::writesPaused());
        EXPECT_EQ(rig.logText(), log);
    }
    // An empty plan.
    auto empty = rig.send({}, target);
    ASSERT_TRUE(empty.wait());
    ASSERT_TRUE(empty.state->value);
    EXPECT_TRUE(empty.state->value->sent.isEmpty());
    EXPECT_EQ(rig.logText().value(1), "Files planned: 0");
    EXPECT_TRUE(rig.logText().last().endsWith(": 0 of 0 files sent"));
    rig.expectCurrentUntouched();
}

TEST(MTPSendBatch, StallEndsTheBatchWithOneSentence)
{
    BatchRig rig;
    const MTPDevice target = rig.listed();
    // The same deadline whatever the argument. The log states it in whole seconds, so 2.5 appears
    // as "2 s" below.
    rig.watcher.sendDeadline = [](qint64) { return 2.5; };
    rig.device->faultAt(FakeMTPDevice::Fault::stall, sendObjectOp);
    auto batch = rig.send({planned("a.gpx")}, target);
    // The worker must be held inside the data transfer before the clock moves, so that the
    // deadline strikes in the middle of the send.
    rig.device->waitForStall();
    // The timer wins, and the abandoned worker comes back at once to write its trace and notes
    // while the main thread builds the log from its snapshot (the case run under ThreadSanitizer).
    rig.clock.fire(2.5);
    rig.device->releaseStall();
    ASSERT_TRUE(batch.wait());
    // A stall ends in MTPBatchError, which carries how far the batch got, where an ordinary
    // failure surfaces as MTPError.
    EXPECT_EQ(
        batch.error<MTPBatchError>(),
        MTPBatchError("The device stopped responding after 0 of 1 file. Unplug the device, plug it in again, "
                      "then check what arrived before sending again."));
    const QStringList log = rig.logText();
    EXPECT_TRUE(log.contains("Timeout: no answer within 2 s")) << log.join('\n').toStdString();
    EXPECT_EQ(rig.verdicts().value(0).status,
              DeviceSendCheck::Status::notConfirmed("the device stopped responding"));
    // The batch has ended, but its abandoned worker may not have. Waiting for it first means the
    // count below covers whatever it still did.
    ASSERT_TRUE(pumpUntil([&] { return rig.watcher.stalledWork() == 0; }));
    EXPECT_EQ(rig.device->operations().count(sendInfoOp), 1); // never retried
}

// Each case fails with a timeout at a different point, and what the device then holds decides
// whether the file is kept, replaced or sent for the first time again.
TEST(MTPSendBatch, RetryAfterTheDeviceStoppedAnswering)
{
    struct Case
    {
        const char *name;
        // Applied to a fresh rig after the probe, so the fault meets the send and not the listing.
        std::function<void(BatchRig &)> fault;
        QStringList expectedNotes; // in order, among the log lines
        // One means the file was not sent again; two means the single retry took place.
        int sendObjectInfos;
        bool sent;
    };
    // The number after the operation sets how far the transfer gets: -1 lets the whole object
    // through before the timeout, 40 leaves it incomplete. The last argument, 1, makes the fault
    // strike once, so the retry works. The final case leaves it out, so the retry times out too
    // and the batch fails after two attempts.
    const QList<Case> cases{
        {"complete object kept",
         [](BatchRig &r) { r.device->faultAt(FakeMTPDevice::Fault::timeout, sendObjectOp, -1, 1); },
         {"The device stopped responding.", "This send had created \"a.gpx\" (object 0x",
          "\"a.gpx\" reads back complete: kept, not sent again.", "Result: sent"},
         1,
         true},
        {"incomplete object deleted and sent again",
         [](BatchRig &r) { r.device->faultAt(FakeMTPDevice::Fault::timeout, sendObjectOp, 40, 1); },
         {"The device stopped responding.",
          "\"a.gpx\" was incomplete: deleted that object only. Sending once more.", "Retry: succeeded.",
          "Result: sent"},
         2,
         true},
        {"nothing created",
         [](BatchRig &r) { r.device->faultAt(FakeMTPDevice::Fault::timeout, sendInfoOp, 10, 1); },
         {"The device stopped responding.", "No file was created on the device. Sending once more.",
          "Retry: succeeded.", "Result: sent"},
         2,
         true},
        {"second failure",
         [](BatchRig &r) { r.device->faultAt(FakeMTPDevice::Fault::timeout, sendInfoOp, 10); },
         {"No file was created on the device. Sending once more.", "Retry: failed (timeout).",
          "Result: failed: timeout"},
         2,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BatchRig rig;
        const MTPDevice target = rig.listed();
        c.fault(rig);
        auto batch = rig.send({planned("a.gpx")}, target);
        ASSERT_TRUE(batch.wait(5000));
        EXPECT_EQ(bool(batch.state->value), c.sent) << describeMTPFailure(batch.state->failure).toStdString();
        const QStringList log = rig.logText();
        // Moves past each note found, so the next must come later in the log; the same notes in
        // another order fail.
        qsizetype at = 0;
        for (const QString &note : c.expectedNotes) {
            // Matches the start of a line, since some notes go on with text that varies, such as
            // the object's handle.
            const auto found = std::find_if(log.begin() + at, log.end(),
                                            [&](const QString &l) { return l.startsWith(note); });
            ASSERT_NE(found, log.end()) << note.toStdString() << "\n" << log.join('\n').toStdString();
            at = found - log.begin() + 1;
        }
        EXPECT_EQ(rig.device->operations().count(sendInfoOp), c.sendObjectInfos);
        // The first attempt's own lines are kept once, marked.
        const bool retried = log.contains("The device stopped responding.");
        EXPECT_EQ(log.filter("  first try: ").isEmpty(), !retried);
        // Holds for the failed case too: two timed-out attempts leave nothing new in the folder.
        EXPECT_EQ(rig.newObjects(), c.sent ? QStringList{"a.gpx"} : QStringList{});
        rig.expectCurrentUntouched();
    }
}

TEST(MTPSendBatch, UnresolvedCheckTellsTheUserOfTheHalfFile)
{
    BatchRig rig;
    const MTPDevice target = rig.listed();
    rig.device->faultAt(FakeMTPDevice::Fault::timeout, sendObjectOp, 40, 1);
    // The half-sent object is renamed before the check looks at it.
    bool sentObject = false;
    // With another name on the handle, the watcher can no longer be sure the object is its own, so
    // it neither deletes it nor sends again.
    rig.device->onCommand = [&](FakeMTPDevice &d, const FakeMTPDevice::Command &c) {
        if (c.code == sendObjectOp)
            sentObject = true;
        else if (c.code == sendGetInfoOp && sentObject && d.object(c.parameters.value(0)))
            d.renameObject(c.parameters.value(0), "other.gpx");
    };
    auto batch = rig.send({planned("a.gpx")}, target);
    ASSERT_TRUE(batch.wait());
    // The hook refers to the local flag, which is gone before the rig's destructor runs.
    rig.device->onCommand = nullptr;
    // The user gets the original timeout, not the failure of the check that followed it.
    EXPECT_EQ(batch.error<MTPError>(), MTPError::timeout());
    const QStringList log = rig.logText();
    EXPECT_TRUE(
        log.contains("Not retried: \"a.gpx\" could not be checked or removed (that object now has another "
                     "name, \"other.gpx\")."))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(
        "The device may hold an incomplete \"a.gpx\" in Garmin/GPX. Please delete it on the device."));
    EXPECT_EQ(
        rig.verdicts().value(0).status,
        DeviceSendCheck::Status::notConfirmed("the send failed; delete the incomplete a.gpx on the device"));
}

TEST(MTPSendBatch, NoHalfFileIsLeftBehind)
{
    {
        BatchRig rig;
        const MTPDevice target = rig.listed();
        // The description is accepted and the data refused, so an object already exists when the
        // send fails. The single delete counted below is what removes it.
        rig.device->respondWith(sendObjectOp, 0x2002);
        auto batch = rig.send({planned("a.gpx")}, target);
        ASSERT_TRUE(batch.wait());
        ASSERT_TRUE(batch.error<MTPError>());
        EXPECT_TRUE(rig.newObjects().isEmpty());
        EXPECT_EQ(rig.device->operations().count(sendDeleteOp), 1);
    }
    {
        BatchRig rig;
        const MTPDevice target = rig.listed();
        // With the device gone after part of the data, no cleanup can reach it, so the error names
        // the file that was cut off.
        rig.device->faultAt(FakeMTPDevice::Fault::unplug, sendObjectOp, 40);
        auto batch = rig.send({planned("a.gpx")}, target);
        ASSERT_TRUE(batch.wait());
        const auto error = batch.error<MTPError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, MTPError::uploadInterrupted("a.gpx"));
        EXPECT_TRUE(error->userMessage().contains("a.gpx"));
    }
}

TEST(MTPSendBatch, Verdicts)
{
    // Hooks are set before this runs, so they see the probe's commands too. They match "a.gpx" by
    // name, which no object has until the send creates it. EXPECT is used because the lambda
    // returns a value.
    const auto sendOne = [](BatchRig &rig, const PlannedDeviceFile &file, bool readBack = false) {
        const MTPDevice target = rig.listed();
        auto batch = rig.send({file}, target, std::nullopt, readBack);
        EXPECT_TRUE(batch.wait());
        return batch;
    };
    {
        // The device reports another size.
        BatchRig rig;
        // Lowers the size just before the device reports it, while the stored data stays whole.
        rig.device->onCommand = [](FakeMTPDevice &d, const FakeMTPDevice::Command &c) {
            if (c.code == sendGetInfoOp && d.object(c.parameters.value(0)) &&
                d.object(c.parameters.value(0))->name == "a.gpx")
                d.setReportedSize(c.parameters.value(0), 100);
        };
        // Trailing spaces bring the file to a round 200 bytes without making the GPX invalid, so
        // the reported 100 is the only thing wrong.
        sendOne(rig, planned("a.gpx", oneWaypointGPX().leftJustified(200, ' ')));
        EXPECT_EQ(rig.verdicts().value(0).status, DeviceSendCheck::Status::notConfirmed("100 of 200 bytes"));
    }
    {
        // The device took the file in (the handle is gone): imported by the device.
        BatchRig rig;
        // The size check succeeds and the object vanishes only when its data is asked for; that
        // order is what makes the verdict an import.
        rig.device->onCommand = [](FakeMTPDevice &d, const FakeMTPDevice::Command &c) {
            if (c.code == sendGetObjectOp && d.object(c.parameters.value(0)) &&
                d.object(c.parameters.value(0))->name == "a.gpx")
                d.removeObject(c.parameters.value(0));
        };
        auto batch = sendOne(rig, planned("a.gpx"));
        EXPECT_EQ(rig.verdicts().value(0).status, DeviceSendCheck::Status::importedByDevice());
        EXPECT_TRUE(rig.logText().filter("read-back failed/object moved: ").size() == 1);
    }
    {
        // The size could not be looked at (the device went): not confirmed, not imported.
        BatchRig rig;
        // Fails one step earlier than the case above, at the size. A device that went away says
        // nothing about the file, so it must not pass for an import.
        rig.device->onCommand = [](FakeMTPDevice &d, const FakeMTPDevice::Command &c) {
            if (c.code == sendGetInfoOp && d.object(c.parameters.value(0)) &&
                d.object(c.parameters.value(0))->name == "a.gpx")
                d.setUnplugged(true);
        };
        sendOne(rig, planned("a.gpx"));
        EXPECT_EQ(rig.verdicts().value(0).status,
                  DeviceSendCheck::Status::notConfirmed("couldn't be checked"));
    }
    {
        // A short read-back: the missing items, not a tick beside a log note.
        BatchRig rig;
        // The file holds one waypoint and the plan says two: the size agrees and the content does
        // not.
        sendOne(rig, planned("a.gpx", oneWaypointGPX(), 2));
        const DeviceSendCheck check = rig.verdicts().value(0);
        EXPECT_EQ(check.status.kind, DeviceSendCheck::Kind::notConfirmed);
        EXPECT_TRUE(check.status.text.contains("1 of 2 waypoints")) << check.status.text.toStdString();
    }
    {
        // Bytes that are not GPX.
        BatchRig rig;
        // Size and data arrive as sent, so only parsing the copy can show the fault.
        sendOne(rig, planned("a.gpx", "no gpx here"));
        EXPECT_EQ(rig.verdicts().value(0).status,
                  DeviceSendCheck::Status::notConfirmed("The file could not be read back from the device."));
    }
    {
        // The counted read-back: the counts as the detail, and in the sent name.
        BatchRig rig;
        // The folder belongs to registry ID 7, the default of fakeCandidate(). Comparing with an
        // earlier listing shows that the read-back removed its own copy, whatever files lay there
        // before.
        const QStringList copiesBefore = QDir(mtpTemporaryFolder(7)).entryList(QDir::Files);
        auto batch = sendOne(rig, planned("a.gpx"), true);
        ASSERT_TRUE(batch.state->value);
        EXPECT_EQ(batch.state->value->sent, QStringList{"a.gpx (1 waypoint)"});
        EXPECT_EQ(rig.verdicts().value(0),
                  (DeviceSendCheck{"a.gpx", DeviceSendCheck::Status::onDevice(), "1 waypoint"}));
        EXPECT_TRUE(rig.logText().contains("Read-back: 1 waypoint (expected 1 waypoint)"));
        EXPECT_EQ(QDir(mtpTemporaryFolder(7)).entryList(QDir::Files), copiesBefore);
    }
    {
        // Skipped unless the check is on the device.
        BatchRig rig;
        // The read-back is asked for, but the ordinary check has already found 1 of 2 waypoints,
        // so counting again could not improve the verdict.
        sendOne(rig, planned("a.gpx", oneWaypointGPX(), 2), true);
        EXPECT_EQ(rig.logText().filter("Read-back: skipped (").size(), 1);
    }
}

// Calls readBackSentFile directly with a verdict of "on device", because a batch would find this
// file unreadable in its ordinary check and skip the counted read-back.
TEST(MTPSendBatch, ReadBackOfACopyThatIsNotGPXOrStalls)
{
    BatchRig rig;
    const MTPDevice target = rig.listed();
    const quint32 handle = rig.device->addFile("Garmin/GPX/a.gpx", "not gpx at all");
    // Made by hand for an object placed straight on the fake; 14 is the length of its text, so the
    // size gives no cause for complaint.
    const MTPFileEntry entry{0x00010001, handle, "a.gpx", 14, "Garmin/GPX", {}};
    const DeviceSendCheck onDevice{"a.gpx", DeviceSendCheck::Status::onDevice(), {}};
    const QStringList copiesBefore = QDir(mtpTemporaryFolder(7)).entryList(QDir::Files);
    QStringList log;
    auto reading = launch(rig.watcher.readBackSentFile(onDevice, entry, planned("a.gpx"), target, &log));
    ASSERT_TRUE(reading.wait());
    // The failure comes back as a changed verdict, not an exception. The detail keeps the planned
    // "1 waypoint", though nothing was counted.
    EXPECT_EQ(reading.state->value,
              (DeviceSendCheck{
                  "a.gpx", DeviceSendCheck::Status::notConfirmed("couldn't read it back to count the items"),
                  "1 waypoint"}));
    // The line quotes the GPX parser's own words.
    GPXParseError parseError;
    // Parses the same text here to get the expected wording, so the test does not depend on the
    // parser's exact message.
    ASSERT_FALSE(GPXParser::parse("not gpx at all", &parseError));
    EXPECT_EQ(log.value(0), "Read-back: failed: " + parseError.description());
    EXPECT_EQ(QDir(mtpTemporaryFolder(7)).entryList(QDir::Files), copiesBefore);

    rig.watcher.sendDeadline = [](qint64) { return 2.5; };
    rig.device->faultAt(FakeMTPDevice::Fault::stall, sendGetObjectOp);
    log.clear();
    auto stalled = launch(rig.watcher.readBackSentFile(onDevice, entry, planned("a.gpx"), target, &log));
    rig.device->waitForStall();
    // Moves on in steps of 0.05 s and runs the event loop after each, so the watcher can act on
    // the deadline as it passes.
    rig.clock.advance(2.5);
    ASSERT_TRUE(stalled.wait());
    EXPECT_EQ(stalled.state->value->status,
              DeviceSendCheck::Status::notConfirmed("the device stopped responding while it was read back"));
    // Released only after the verdict is in, so the deadline alone decided it. The abandoned read
    // must still end before the rig is torn down.
    rig.device->releaseStall();
    ASSERT_TRUE(pumpUntil([&] { return rig.watcher.stalledWork() == 0; }));
}

TEST(MTPSendBatch, PreferencesReadAtEachSend)
{
    struct Case
    {
        qint64 vendor;
        const char *mode;
    };
    // "sideways" is not a known mode, so the watcher picks one by vendor: 0x091E gives "split",
    // 0x1234 gives "auto".
    for (const Case &c : {Case{0x091E, "split"}, Case{0x1234, "auto"}}) {
        BatchRig rig;
        Preferences::setText("MTPSendMode", "sideways");
        MTPDevice target = rig.listed();
        // Changed after the probe, so the mode follows the device passed to the send and not the
        // one the fake was opened as.
        target.candidate.vendorID = c.vendor;
        auto batch = rig.send({planned("a.gpx")}, target);
        ASSERT_TRUE(batch.wait());
        Preferences::remove("MTPSendMode");
        // The comma after the mode makes the whole word match, not just its beginning.
        EXPECT_FALSE(rig.logText().filter(QString("send mode: ") + c.mode + ",").isEmpty())
            << rig.logText().join('\n').toStdString();
    }
    {
        // Closing the kept session after each send, whether it worked or not.
        BatchRig rig;
        Preferences::setBoolean("MTPCloseSessionAfterSend", true);
        const MTPDevice target = rig.listed();
        auto good = rig.send({planned("a.gpx")}, target);
        ASSERT_TRUE(good.wait());
        EXPECT_EQ(rig.logText().filter("Session closed after this send (MTPCloseSessionAfterSend)").size(),
                  1);
        // Makes the second send fail, to show that the session is closed on that path too. The log
        // starts anew with each batch, so one line is expected again.
        rig.device->respondWith(sendInfoOp, 0x200C);
        auto bad = rig.send({planned("b.gpx")}, target);
        ASSERT_TRUE(bad.wait());
        Preferences::remove("MTPCloseSessionAfterSend");
        EXPECT_EQ(rig.logText().filter("Session closed after this send (MTPCloseSessionAfterSend)").size(),
                  1);
        // Asks for the kept entry of the same device, which must no longer hold an open session.
        EXPECT_FALSE(rig.sessions.keptSession(fakeCandidate(), rig.watcher.opener)->hasSession());
    }
    {
        // Sending switched off in the middle of a batch: the later steps open sessions of their own.
        BatchRig rig;
        const MTPDevice target = rig.listed();
        bool switched = false;
        // Holds the worker until the main thread has stored the preference, so the switch falls
        // during the first file and not at some chance moment later.
        QSemaphore applied;
        // The main thread switches sending off while the first file's data goes out.
        rig.device->onCommand = [&](FakeMTPDevice &, const FakeMTPDevice::Command &c) {
            // Without the flag, the second file's data would queue the change again.
            if (c.code == sendObjectOp && !switched) {
                switched = true;
                // Queued to the watcher's thread, which runs it while batch.wait() pumps events.
                // The worker blocks in acquire() meanwhile, so the two must be different threads.
                QMetaObject::invokeMethod(
                    &rig.watcher,
                    [&applied] {
                        Preferences::setBoolean("MTPExperimentalSend", false);
                        applied.release();
                    },
                    Qt::QueuedConnection);
                applied.acquire();
            }
        };
        // Taken after the probe, so closes made while listing the device are left out of the
        // difference.
        const int closesBefore = rig.device->closes();
        auto batch = rig.send({planned("a.gpx"), planned("b.gpx")}, target);
        ASSERT_TRUE(batch.wait());
        Preferences::remove("MTPExperimentalSend");
        rig.device->onCommand = nullptr;
        // A batch already under way finishes when sending is switched off; a new one would be
        // refused with writesPaused.
        ASSERT_TRUE(batch.state->value);
        // The first file went through the kept session, which stays open; the second through a
        // session of its own, closed after it.
        EXPECT_EQ(rig.device->closes() - closesBefore, 1);
        EXPECT_EQ(batch.state->value->sent, (QStringList{"a.gpx", "b.gpx"}));
    }
}
