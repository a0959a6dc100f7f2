#include "platform/bootclock.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace fq {

QCoro::Task<bool> sleepOnBootClock(double seconds, std::stop_token stop)
{
    if (stop.stop_requested())
        co_return false;
    const double wait = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 4.0e6) : 0.0;
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        auto fallback = sleepFor(wait, std::move(stop));
        co_return co_await fallback;
    }
    itimerspec spec{};
    const double whole = std::floor(wait);
    spec.it_value.tv_sec = time_t(whole);
    spec.it_value.tv_nsec = long((wait - whole) * 1e9);
    // A zero it_value disarms the timer: ask for the smallest wait instead.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    ::timerfd_settime(fd, 0, &spec, nullptr);

    WakeLatch latch;
    bool result = false;
    {
        QSocketNotifier notifier(fd, QSocketNotifier::Read);
        // Queued, so the notifier's own signal has returned before the chain goes on and destroys it.
        QObject::connect(
            &notifier, &QSocketNotifier::activated, &notifier,
            [fd, latch, &notifier] {
                quint64 expirations = 0;
                [[maybe_unused]] const ssize_t n = ::read(fd, &expirations, sizeof expirations);
                notifier.setEnabled(false);
                latch.fire(true);
            },
            Qt::QueuedConnection);
        QueuedStopCallback onStop(stop, [latch] { latch.fire(false); });
        result = co_await latch;
    }
    ::close(fd);
    co_return result;
}

} // namespace fq
