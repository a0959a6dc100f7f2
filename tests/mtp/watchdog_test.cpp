// Device steps under the stall watchdog: refusals while busy, a stall counted and its end
// logged, work that ends just after the timer, steps without a deadline, rescans after an unplug,
// late progress, and a window that keeps painting while a device step hangs.

#include "testsupport/mtptesting.h"
#include "testsupport/watchertesting.h"

#include <QPaintEvent>
#include <QWidget>
#include <gtest/gtest.h>

using namespace fq;

namespace {

constexpr quint16 watchdogGetDeviceInfo = 0x1001;

// A step that asks the fake for its DeviceInfo in a session of its own.
std::function<int(const USBMTPDeviceWatcher::Progress &)> askDeviceInfo(std::shared_ptr<FakeMTPDevice> device)
{
    return [device](const USBMTPDeviceWatcher::Progress &) {
        MTPSession session(device);
        session.getDeviceInfo();
        return 1;
    };
}

Launched<int> startStep(WatcherRig &rig, std::optional<double> deadline,
                        const QString &id = QStringLiteral("step"))
{
    return launch(rig.watcher.runTransferStep<int>(id, QStringLiteral("Sending a.gpx"), deadline,
                                                   askDeviceInfo(rig.device)));
}

} // namespace

TEST(MTPWatchdog, StallIsCountedRefusesStepsAndLogsItsEnd)
{
    WatcherRig rig;
    rig.device->faultAt(FakeMTPDevice::Fault::stall, watchdogGetDeviceInfo);
    auto step = startStep(rig, 2.5);
    rig.device->waitForStall();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.watcher.transferringFileID(), QString("step"));
    EXPECT_EQ(rig.watcher.transferLabel(), QString("Sending a.gpx"));
    EXPECT_EQ(rig.watcher.transferProgress(), 0.0);

    // A second step while the first runs is refused and leaves the first's fields alone.
    auto second = startStep(rig, std::nullopt, "other");
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.error<MTPError>(), MTPError::busyInFernquarry());
    EXPECT_EQ(rig.watcher.transferringFileID(), QString("step"));

    rig.clock.advance(2.4);
    EXPECT_FALSE(step.done());
    rig.clock.advance(0.1);
    ASSERT_TRUE(step.wait());
    EXPECT_EQ(step.error<MTPStalled>(), MTPStalled(2));
    EXPECT_EQ(rig.watcher.stalledWork(), 1);
    EXPECT_FALSE(rig.watcher.transferringFileID());
    EXPECT_FALSE(rig.watcher.transferLabel());
    EXPECT_FALSE(rig.watcher.transferProgress());

    // While the abandoned step still holds the device, a receive is refused.
    auto receive = launch(rig.watcher.receive(MTPFileEntry{0x10001, 0x42, "a.gpx", 10, "Garmin/GPX", {}},
                                              MTPDevice{fakeCandidate(), {}, {}, {}, {}, {}, {}, {}}));
    ASSERT_TRUE(receive.wait());
    EXPECT_EQ(receive.error<MTPError>(), MTPError::busyInFernquarry());

    rig.device->releaseStall();
    ASSERT_TRUE(pumpUntil([&] { return rig.watcher.stalledWork() == 0; }));
    ASSERT_FALSE(rig.watcher.lastSendTrace().isEmpty());
    const QString last = rig.watcher.lastSendTrace().last();
    EXPECT_TRUE(last.endsWith(" The step that stopped responding has now ended")) << last.toStdString();
    EXPECT_EQ(last.indexOf(' '), 12); // "HH:mm:ss.SSS "
}

TEST(MTPWatchdog, WorkEndingJustAfterTheTimerIsNotCounted)
{
    WatcherRig rig;
    rig.device->faultAt(FakeMTPDevice::Fault::stall, watchdogGetDeviceInfo, -1, 1);
    auto step = startStep(rig, 2.5);
    rig.device->waitForStall();
    QCoreApplication::processEvents();
    // The timer wins, then the work ends before the main thread has seen the timer's verdict.
    rig.clock.fire(2.5);
    rig.device->releaseStall();
    mtpWorkPool()->waitForDone(3000);
    ASSERT_TRUE(step.wait());
    EXPECT_EQ(step.error<MTPStalled>(), MTPStalled(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.watcher.stalledWork(), 0);
    EXPECT_TRUE(rig.watcher.lastSendTrace().isEmpty());

    // A step that ends well before its deadline: nothing happens when the deadline passes later.
    auto quick = startStep(rig, 2.5);
    ASSERT_TRUE(quick.wait());
    EXPECT_EQ(quick.state->value, 1);
    // Its timer goes with it rather than sleeping out the deadline.
    EXPECT_TRUE(pumpUntil([&] { return rig.clock.pending() == 0; })) << rig.clock.pending() << " timers still asleep";
    rig.clock.advance(3);
    EXPECT_EQ(rig.watcher.stalledWork(), 0);
}

TEST(MTPWatchdog, StepWithoutDeadlineNeverStalls)
{
    WatcherRig rig;
    rig.device->faultAt(FakeMTPDevice::Fault::stall, watchdogGetDeviceInfo);
    auto step = startStep(rig, std::nullopt);
    rig.device->waitForStall();
    rig.clock.advance(1000);
    EXPECT_FALSE(step.done());
    rig.device->releaseStall();
    ASSERT_TRUE(step.wait());
    // The fake's stall ends in a time-out: the work's own error, passed through.
    EXPECT_EQ(step.error<MTPError>(), MTPError::timeout());
    EXPECT_EQ(rig.watcher.stalledWork(), 0);
}

TEST(MTPWatchdog, UnplugRescansAndTimeoutDoesNot)
{
    struct Case
    {
        FakeMTPDevice::Fault fault;
        bool rescans;
    };
    for (const Case &c :
         {Case{FakeMTPDevice::Fault::unplug, true}, Case{FakeMTPDevice::Fault::timeout, false}}) {
        WatcherRig rig;
        rig.device->faultAt(c.fault, watchdogGetDeviceInfo);
        auto step = startStep(rig, 2.5);
        ASSERT_TRUE(step.wait());
        ASSERT_TRUE(step.error<MTPError>());
        EXPECT_EQ(rig.clock.requested.contains(0.5), c.rescans);
        const int before = rig.usbScans;
        rig.clock.advance(0.6);
        ASSERT_TRUE(pumpUntil([&] { return !rig.watcher.isScanning(); }));
        EXPECT_EQ(rig.usbScans - before, c.rescans ? 1 : 0);
    }
}

TEST(MTPWatchdog, LateProgressChangesNothing)
{
    WatcherRig rig;
    auto kept = std::make_shared<USBMTPDeviceWatcher::Progress>();
    QList<std::optional<double>> seen;
    QObject::connect(&rig.watcher, &USBMTPDeviceWatcher::transferProgressChanged,
                     [&] { seen << rig.watcher.transferProgress(); });
    auto step = launch(
        rig.watcher.runTransferStep<int>("p", "P", 2.5, [kept](const USBMTPDeviceWatcher::Progress &p) {
            *kept = p;
            p(0, 0); // a total of 0 shows 0
            p(1, 4);
            return 7;
        }));
    ASSERT_TRUE(step.wait());
    EXPECT_EQ(step.state->value, 7);
    QCoreApplication::processEvents();
    (*kept)(3, 4);
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.watcher.transferProgress());
    EXPECT_FALSE(seen.contains(0.75));
}

TEST(MTPWatchdog, DefaultDeadlines)
{
    const QList<QPair<qint64, double>> cases{
        {0, 180.0}, {19999, 180.0}, {20000, 181.0}, {39999, 181.0}, {1000000, 230.0}};
    for (const auto &[bytes, seconds] : cases)
        EXPECT_EQ(defaultSendDeadline(bytes), seconds) << bytes;
    USBMTPDeviceWatcher watcher;
    EXPECT_EQ(watcher.sendDeadline(20000), 181.0);
}

namespace {
class PaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};
} // namespace

TEST(MTPWatchdog, WindowKeepsWorkingWhileAStepHangs)
{
    WatcherRig rig;
    rig.device->faultAt(FakeMTPDevice::Fault::stall, watchdogGetDeviceInfo);
    PaintCounter window;
    window.resize(120, 80);
    window.show();
    pumpUntil([&] { return window.paints > 0; });
    auto step = startStep(rig, std::nullopt);
    rig.device->waitForStall();

    bool queuedCallRan = false;
    QMetaObject::invokeMethod(
        &window, [&] { queuedCallRan = true; }, Qt::QueuedConnection);
    const int paintsBefore = window.paints;
    window.update();
    EXPECT_TRUE(pumpUntil([&] { return queuedCallRan && window.paints > paintsBefore; }));
    EXPECT_FALSE(step.done());
    rig.device->releaseStall();
    ASSERT_TRUE(step.wait());
}
