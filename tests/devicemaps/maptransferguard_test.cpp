// The map transfer guard: which volumes it holds, the eject veto, and the quit question with its
// later reply.

#include "devicemaps/mapinstaller.h"
#include "devicemaps/maptransferguard.h"
#include "devicemaps/testsupport/printers.h"
#include "devices/volumeejector.h"
#include "platform/diskejectclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Each task gets its own cancel flag, so cancelling one can't show up in another.
std::shared_ptr<MapTransferTask> newTask()
{
    return MapTransferTask::make(std::make_shared<CancelFlag>());
}

class NeverAskedEjectClient : public DiskEjectClient
{
public:
    // Roots that reached the client. If this is still empty after a refusal, the veto came before
    // the eject was attempted.
    QStringList asked;
    QCoro::Task<DiskEjectStatus> ejectVolume(QString root) override
    {
        asked << root;
        // Reports success without ejecting, so tests can pass ordinary temporary folders as
        // volumes.
        co_return DiskEjectStatus::ejected();
    }
};

} // namespace

// Two copies share one card, and the second names it with "/./" at the end. Both spellings must
// count as the same volume: after the first copy ends one is left and the card stays blocked, and
// only the second end releases it.
TEST(MapTransferGuard, HoldsAVolumeUntilItsLastCopyEnds)
{
    QTemporaryDir card, other;
    MapTransferGuard guard;
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    guard.begin(first, newTask(), {card.path()});
    guard.begin(second, newTask(), {card.path() + "/./"});
    EXPECT_TRUE(guard.isBlocked(card.path()));
    EXPECT_TRUE(guard.isBlocked(card.path() + "/"));
    EXPECT_TRUE(guard.holder().isHeld(card.path()));
    EXPECT_FALSE(guard.isBlocked(other.path()));
    EXPECT_EQ(guard.ejectVeto(card.path() + "/"), MapTransferGuard::dissenterText());
    // No text means no objection, so the eject may go ahead.
    EXPECT_EQ(guard.ejectVeto(other.path()), std::nullopt);

    guard.end(first);
    EXPECT_TRUE(guard.isBlocked(card.path()));
    guard.end(second);
    EXPECT_FALSE(guard.isBlocked(card.path()));
    EXPECT_FALSE(guard.holder().isHeld(card.path()));
    EXPECT_TRUE(guard.activeTasks().isEmpty());
}

// Blocking and holding are separate: blocking needs just the path, while holding needs a folder
// that can be opened. The missing folder is therefore blocked at once but not held.
TEST(MapTransferGuard, ARootThatCannotBeOpenedIsTriedAgainAtTheNextRefresh)
{
    QTemporaryDir base;
    const QString late = base.path() + "/late";
    MapTransferGuard guard;
    guard.begin(QUuid::createUuid(), newTask(), {late});
    EXPECT_TRUE(guard.isBlocked(late));
    EXPECT_FALSE(guard.holder().isHeld(late));
    ASSERT_TRUE(QDir(base.path()).mkdir("late"));
    // This begin is for a different root. It is here because starting another copy makes the guard
    // try the earlier root again, now that the folder exists.
    guard.begin(QUuid::createUuid(), newTask(), {base.path()});
    EXPECT_TRUE(guard.holder().isHeld(late));
}

TEST(MapTransferGuard, TheEjectorRefusesABlockedRootWithTheDissenterText)
{
    QTemporaryDir card, other;
    MapTransferGuard guard;
    guard.begin(QUuid::createUuid(), newTask(), {card.path()});
    NeverAskedEjectClient client;
    // Captures the guard by reference, so the guard must outlive the ejects that use this veto.
    const VolumeEjector::Veto veto = [&guard](const QString &root) { return guard.ejectVeto(root); };
    const auto refused = QCoro::waitFor(VolumeEjector::eject({card.path()}, client, veto));
    // Checked with ASSERT because the next line reads the message, which a missing result wouldn't
    // have.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(),
              "Fernquarry is copying a map to this device. Wait for it to finish, or cancel it in Fernquarry.");
    EXPECT_TRUE(client.asked.isEmpty());
    // The same veto lets a root without a copy through, and an empty result means that the eject
    // succeeded.
    EXPECT_EQ(QCoro::waitFor(VolumeEjector::eject({other.path()}, client, veto)), std::nullopt);
}

TEST(MapTransferGuard, QuitWithoutCopiesIsAnsweredAtOnce)
{
    MapTransferGuard guard;
    bool asked = false, called = false;
    guard.setQuitQuestion([&](auto) { asked = true; });
    // The return value is the whole answer here. The callback belongs to terminateLater, so
    // calling it as well would answer twice.
    EXPECT_EQ(guard.confirmQuit([&](bool) { called = true; }), MapTransferGuard::QuitReply::terminateNow);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(called);
}

TEST(MapTransferGuard, KeepCopyingCancelsTheQuitAndLeavesTheCopyRunning)
{
    MapTransferGuard guard;
    const auto task = newTask();
    guard.begin(QUuid::createUuid(), task, {"/m/CARD"});
    // Answers from inside the question, so the reply arrives before confirmQuit has returned. The
    // return value must still be terminateLater.
    guard.setQuitQuestion([](std::function<void(bool)> answer) { answer(false); });
    // Optional, so that a callback that never ran can be told apart from a reply of false.
    std::optional<bool> reply;
    EXPECT_EQ(guard.confirmQuit([&](bool quit) { reply = quit; }), MapTransferGuard::QuitReply::terminateLater);
    EXPECT_EQ(reply, false);
    EXPECT_FALSE(task->isCancelled());
}

TEST(MapTransferGuard, QuitAnywayRepliesOnlyAfterTheLastStoppedCopyFinished)
{
    MapTransferGuard guard;
    const auto a = newTask(), b = newTask();
    const QUuid idA = QUuid::createUuid(), idB = QUuid::createUuid();
    guard.begin(idA, a, {"/m/CARD"});
    guard.begin(idB, b, {"/m/GARMIN"});
    std::function<void(bool)> answer;
    // Stores the answer function instead of calling it, as a dialog that stays open would, so the
    // test can look at the state before the user decides.
    guard.setQuitQuestion([&](std::function<void(bool)> ask) { answer = std::move(ask); });
    int replies = 0;
    bool mayQuit = false;
    EXPECT_EQ(guard.confirmQuit([&](bool quit) {
        ++replies;
        mayQuit = quit;
    }),
              MapTransferGuard::QuitReply::terminateLater);
    ASSERT_TRUE(answer);
    EXPECT_EQ(replies, 0); // the question is open, nothing is decided
    // Agreeing to quit only asks both copies to stop. The reply must wait until they have really
    // ended, otherwise the program could exit during a write.
    answer(true);
    EXPECT_TRUE(a->isCancelled());
    EXPECT_TRUE(b->isCancelled());
    EXPECT_EQ(replies, 0);
    // One of two copies has ended, so there is still no reply. It comes once, with true, after the
    // second has ended too.
    guard.end(idA);
    a->finish();
    EXPECT_EQ(replies, 0);
    guard.end(idB);
    b->finish();
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(mayQuit);
}

TEST(MapTransferGuard, LogoutStopsTheCopiesAndWaitsBriefly)
{
    MapTransferGuard guard;
    const auto task = newTask();
    bool workDone = false;
    // Stands in for a worker that finishes as soon as it sees the cancel. workDone can only become
    // true if the probe is asked after the task was cancelled, which proves the order: cancel
    // first, then wait.
    task->setWorkFinishedProbe([&] { return workDone = task->isCancelled(); });
    guard.begin(QUuid::createUuid(), task, {"/m/CARD"});
    guard.stopForLogout(std::chrono::milliseconds(200));
    EXPECT_TRUE(task->isCancelled());
    EXPECT_TRUE(workDone);

    // A worker that never returns costs at most the timeout.
    task->setWorkFinishedProbe([] { return false; });
    // The probe keeps saying no, so the wait gives up after 30 ms and returns false instead of
    // blocking the logout.
    EXPECT_FALSE(task->waitForWork(std::chrono::milliseconds(30)));
}
