// Blocking MTP work awaited from a coroutine: results and failures come back as values.

#include "common/fakemtpdevice.h"
#include "mtp/mtpwork.h"
#include "testsupport/mtptesting.h"

#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace fq;

namespace {

// Awaits a future from a coroutine, as the application's chains do.
template <typename T> QCoro::Task<T> awaited(QFuture<T> future)
{
    T value = co_await future;
    co_return value;
}

// QCoro::waitFor() runs an event loop until the coroutine finishes, so a plain test function can
// wait for it while events are still handled.
template <typename T> T await(QFuture<T> future)
{
    return QCoro::waitFor(awaited(std::move(future)));
}

} // namespace

TEST(MTPWork, ResultsAndFailuresComeBackAsValues)
{
    QThread *main = QThread::currentThread();
    // Written on the worker and read only after the await has returned, so the two threads never
    // touch it at once.
    QThread *ranOn = nullptr;
    const auto value = await(runMTPWork([&] {
        ranOn = QThread::currentThread();
        return 42;
    }));
    EXPECT_TRUE(value.ok());
    EXPECT_EQ(*value.value, 42);
    EXPECT_NE(ranOn, main);

    // The return type is spelled out because a body that only throws would be deduced as void.
    const auto failed = await(runMTPWork([]() -> int { throw MTPError::timeout(); }));
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), MTPError::timeout());
    // An exception of another type also comes back as a value: a protocol error carrying its
    // what() text.
    const auto foreign = await(runMTPWork([] { throw std::runtime_error("odd"); }));
    EXPECT_EQ(foreign.error(), MTPError::protocolError("odd"));
}

TEST(MTPWork, ProbeOnAWorker)
{
    auto fake = std::make_shared<FakeMTPDevice>();
    fake->addFile("Garmin/GPX/a.gpx", "a");
    USBInterfaceSummary mtp{quint64(7) << 8, 0, 6, 1, 1, "MTP", std::nullopt};
    const USBGarminCandidate candidate{7, 0x091E, 0x4F42, "eTrex", {mtp}, std::nullopt};
    // The lambda holds its own reference to the fake, which keeps the device alive for as long as
    // the worker may open it.
    const MTPProbeResult result = QCoro::waitFor(probeMTPDeviceAsync(
        candidate, [fake](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> { return fake; },
        nullptr));
    ASSERT_TRUE(result.device);
    EXPECT_EQ(result.device->files.size(), 1);
}
