// Receiving and deleting through the watcher: one-shot sessions when sending is off, Current.gpx
// never deleted, entries that changed kept, an unplug mid-delete, and the batch count restored.

#include "mtp/mtpdelete.h"
#include "testsupport/mtptesting.h"
#include "testsupport/watchertesting.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace fq;

namespace {

constexpr quint16 deleteOp = 0x100B;

// Puts each named file on the device and keeps a matching entry, as an earlier scan would have
// listed it. Tests then alter the device behind the entries' back.
struct DeleteRig : WatcherRig
{
    QList<MTPFileEntry> entries;
    DeleteRig(const QStringList &names)
    {
        for (const QString &name : names) {
            const quint32 handle = device->addFile("Garmin/GPX/" + name, QByteArray(10, 'x'));
            entries << MTPFileEntry{0x00010001, handle, name, 10, "Garmin/GPX", {}};
        }
        // Forgets what was recorded during setup, so the counts in the tests cover only what the
        // watcher does.
        device->clearRecords();
    }
    MTPDevice mtpDevice() const
    {
        return MTPDevice{fakeCandidate(), {}, {}, "Garmin/GPX", 0x00010001, entries, {}, {}};
    }
    // Reads the handles from the delete commands the device recorded. It shows what was asked for,
    // so tests look the files up with find() to see what is really gone.
    QList<quint32> deletedHandles() const
    {
        QList<quint32> handles;
        for (const auto &command : device->commands())
            if (command.code == deleteOp)
                handles << command.parameters.value(0);
        return handles;
    }
    // Only starts the delete; a test must call wait() on the result before checking anything.
    Launched<QStringList> remove(const QList<MTPFileEntry> &which)
    {
        return launch(watcher.deleteFiles(which, mtpDevice()));
    }
};

} // namespace

TEST(MTPReceiveDelete, SendingSwitchedOffUsesAOneShotSessionAndRefusesDeletes)
{
    // Declared before the rig, so sending is already off when the watcher is built and stays off
    // until after it is destroyed.
    SendingSwitchedOff off;
    DeleteRig rig({"Track.gpx"});
    QList<std::optional<QString>> labels;
    QObject::connect(&rig.watcher, &USBMTPDeviceWatcher::transferLabelChanged,
                     [&] { labels << rig.watcher.transferLabel(); });
    auto received = launch(rig.watcher.receive(rig.entries.first(), rig.mtpDevice()));
    ASSERT_TRUE(received.wait());
    ASSERT_TRUE(received.state->value) << describeMTPFailure(received.state->failure).toStdString();
    QFile copy(*received.state->value);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(10, 'x'));
    // No shared session is left behind: the device was opened once and closed once for this single
    // file.
    EXPECT_EQ(rig.sessions.count(), 0);
    EXPECT_EQ(rig.device->opens(), 1);
    EXPECT_EQ(rig.device->closes(), 1);
    EXPECT_FALSE(rig.device->sessionOpen());
    // value(0) gives an empty label instead of reading out of range when the signal never came.
    EXPECT_EQ(labels.value(0), QString("Receiving Track.gpx"));

    auto deleted = rig.remove(rig.entries);
    ASSERT_TRUE(deleted.wait());
    EXPECT_EQ(deleted.error<MTPError>(), MTPError::writesPaused());
    EXPECT_EQ(rig.watcher.batchesRunning(), 0);
    EXPECT_TRUE(rig.clock.requested.isEmpty()); // no rescan
    EXPECT_TRUE(rig.deletedHandles().isEmpty());
}

TEST(MTPReceiveDelete, CurrentGPXIsNeverDeleted)
{
    // The name must be protected in whatever case the device spells it.
    for (const QString &current : {QString("Current.gpx"), QString("CURRENT.GPX"), QString("current.Gpx")}) {
        SCOPED_TRACE(current.toStdString());
        DeleteRig rig({current, "Track.gpx"});
        QList<std::optional<QString>> labels;
        QObject::connect(&rig.watcher, &USBMTPDeviceWatcher::transferLabelChanged,
                         [&] { labels << rig.watcher.transferLabel(); });
        auto deleted = rig.remove(rig.entries);
        ASSERT_TRUE(deleted.wait());
        // The delete succeeds as a whole and returns the names it kept; only the other file's
        // handle was sent to the device.
        EXPECT_EQ(deleted.state->value, QStringList{current});
        EXPECT_EQ(rig.deletedHandles(), QList<quint32>{rig.entries[1].handle});
        EXPECT_TRUE(rig.device->find("Garmin/GPX/" + current));
        EXPECT_FALSE(rig.device->find("Garmin/GPX/Track.gpx"));
        // The label counts the files asked for, including the one that will be kept.
        EXPECT_EQ(labels.value(0), QString("Deleting 2 file(s)"));
        EXPECT_EQ(rig.watcher.batchesRunning(), 0);
        EXPECT_EQ(rig.clock.requested.last(), 0.5);
    }
}

TEST(MTPReceiveDelete, ChangedEntriesAreKeptAndTheFolderIsListedOnce)
{
    DeleteRig rig({"a.gpx", "b.gpx", "c.gpx"});
    rig.device->removeObject(rig.entries[0].handle);
    // The handle still exists but now belongs to another name, so a check of the handle alone
    // would delete the wrong file.
    rig.device->renameObject(rig.entries[1].handle, "other.gpx");
    auto deleted = rig.remove(rig.entries);
    ASSERT_TRUE(deleted.wait());
    // A file that is already gone is reported as kept too, just like the renamed one, and the rest
    // of the batch goes on.
    EXPECT_EQ(deleted.state->value, (QStringList{"a.gpx", "b.gpx"}));
    EXPECT_EQ(rig.deletedHandles(), QList<quint32>{rig.entries[2].handle});
    // Two listings walk the path (top, Garmin), then the folder is listed once for all three.
    EXPECT_EQ(rig.device->operations().count(0x1007), 3);
}

TEST(MTPReceiveDelete, UnplugMidDeleteThrowsAndRestoresTheBatchCount)
{
    DeleteRig rig({"a.gpx", "b.gpx", "c.gpx"});
    // The final 2 selects the second delete command, so a.gpx is deleted before the device
    // disappears.
    rig.device->faultAt(FakeMTPDevice::Fault::unplug, deleteOp, -1, 2);
    QList<int> batches;
    QObject::connect(&rig.watcher, &USBMTPDeviceWatcher::batchesRunningChanged,
                     [&] { batches << rig.watcher.batchesRunning(); });
    auto deleted = rig.remove(rig.entries);
    ASSERT_TRUE(deleted.wait());
    EXPECT_EQ(deleted.error<MTPError>(), MTPError::disconnected());
    // The count goes up once and returns to 0 although the batch ended in an exception.
    EXPECT_EQ(batches, (QList<int>{1, 0}));
    // The file deleted before the unplug stays deleted, and the one after it is never reached.
    // Nothing is asserted about b.gpx, whose delete was the one interrupted.
    EXPECT_FALSE(rig.device->find("Garmin/GPX/a.gpx"));
    EXPECT_TRUE(rig.device->find("Garmin/GPX/c.gpx"));
    EXPECT_EQ(rig.clock.requested.count(0.5), 2); // the step's own rescan, then the delete's
}
