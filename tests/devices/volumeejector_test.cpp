// Ejecting several volumes against a scripted eject client: order, the stop at the first
// refusal, and the sentences the user reads.

#include "devices/volumeejector.h"
#include "platform/diskejectclient.h"

#include <QCoroTimer>
#include <QHash>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace fq;

namespace {

class ScriptedEjectClient : public DiskEjectClient
{
public:
    QHash<QString, DiskEjectStatus> answers; // ejected unless listed
    QStringList asked;
    int answered = 0;
    int pending = 0;
    QCoro::Task<DiskEjectStatus> ejectVolume(QString root) override
    {
        asked << root;
        ++pending;
        // Answers come later, from the event loop, as the bus's do.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        ++answered;
        --pending;
        co_return answers.value(root, DiskEjectStatus::ejected());
    }
    // A test waits for every answer before the client goes: a coroutine still asleep would
    // wake in a later test and read a client that is gone.
    ~ScriptedEjectClient() override
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return pending == 0; }, 10000));
    }
};

} // namespace

TEST(VolumeEjector, EjectsInOrderAndStopsAtTheFirstRefusal)
{
    ScriptedEjectClient client;
    EXPECT_EQ(QCoro::waitFor(VolumeEjector::eject({}, client)), std::nullopt);
    EXPECT_TRUE(client.asked.isEmpty());

    EXPECT_EQ(QCoro::waitFor(VolumeEjector::eject({"/m/GARMIN", "/m/CARD"}, client)), std::nullopt);
    EXPECT_EQ(client.asked, (QStringList{"/m/GARMIN", "/m/CARD"}));

    // The device is busy: its card is not touched and stays mounted.
    client.asked.clear();
    client.answers.insert("/m/GARMIN", DiskEjectStatus::busy());
    EXPECT_EQ(QCoro::waitFor(VolumeEjector::eject({"/m/GARMIN", "/m/CARD"}, client)),
              VolumeEjector::Failure::busy());
    EXPECT_EQ(client.asked, QStringList{"/m/GARMIN"});

    client.asked.clear();
    client.answers.insert("/m/GARMIN", DiskEjectStatus::failed(-1004));
    EXPECT_EQ(QCoro::waitFor(VolumeEjector::eject({"/m/CARD", "/m/GARMIN", "/m/OTHER"}, client)),
              VolumeEjector::Failure::failed(-1004));
    EXPECT_EQ(client.asked, (QStringList{"/m/CARD", "/m/GARMIN"}));
}

TEST(VolumeEjector, Sentences)
{
    EXPECT_EQ(
        VolumeEjector::Failure::busy().message(),
        "The device can't be ejected because something is still using it. Close any file manager windows "
        "or apps showing its files, then try again.");
    EXPECT_EQ(VolumeEjector::Failure::failed(-13).message(),
              "The device couldn't be ejected (error -13). Try ejecting it in the file manager.");
    // A refusal without a number of its own is said in words, never as that number.
    EXPECT_EQ(
        VolumeEjector::Failure::failed(unknownEjectErrorCode, "No such interface on loop0.").message(),
        "The device couldn't be ejected: No such interface on loop0. Try ejecting it in the file manager.");
    EXPECT_EQ(VolumeEjector::Failure::failed(unknownEjectErrorCode).message(),
              "The device couldn't be ejected: the system refused without giving a reason. Try ejecting it "
              "in the file manager.");
}

TEST(VolumeEjector, TheAnswerComesOnceToAContextThatLives)
{
    ScriptedEjectClient client;
    client.answers.insert("/m/GARMIN", DiskEjectStatus::busy());
    QObject context;
    QList<std::optional<VolumeEjector::Failure>> answers;
    VolumeEjector::eject(
        {"/m/GARMIN"}, &context, [&](std::optional<VolumeEjector::Failure> f) { answers << f; }, &client);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isEmpty(); }, 10000));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0), VolumeEjector::Failure::busy());

    auto *gone = new QObject;
    VolumeEjector::eject(
        {"/m/CARD"}, gone, [&](std::optional<VolumeEjector::Failure> f) { answers << f; }, &client);
    delete gone;
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.answered == 2; }, 10000));
    // The answer, had it been sent to the gone context, would have come by now.
    QTest::qWait(20);
    EXPECT_EQ(answers.size(), 1); // its context is gone: nobody is told
}

TEST(VolumeEjector, AVetoedVolumeStopsTheEjectBeforeAnythingIsUnmounted)
{
    ScriptedEjectClient client;
    const VolumeEjector::Veto veto = [](const QString &root) -> std::optional<QString> {
        if (root == "/m/CARD")
            return QString("A map is being copied.");
        return std::nullopt;
    };
    const auto failure = QCoro::waitFor(VolumeEjector::eject({"/m/GARMIN", "/m/CARD"}, client, veto));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, VolumeEjector::Failure::Kind::copying);
    EXPECT_EQ(failure->message(), "A map is being copied.");
    EXPECT_EQ(failure->caseName(), "copying");
    EXPECT_TRUE(client.asked.isEmpty());

    EXPECT_EQ(QCoro::waitFor(VolumeEjector::eject({"/m/GARMIN"}, client, veto)), std::nullopt);
    EXPECT_EQ(client.asked, QStringList{"/m/GARMIN"});
    EXPECT_EQ(VolumeEjector::Failure::busy().caseName(), "busy");
    EXPECT_EQ(VolumeEjector::Failure::failed(-5).caseName(), "failed");
}
