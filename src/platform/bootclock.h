#pragma once

// Sleeping on the boot clock: a timerfd on CLOCK_BOOTTIME, watched on the main thread. Unlike
// Qt's timers it keeps counting while the computer is suspended, so a device step that started
// before a suspend still meets its deadline after it.

#include "platform/asyncwait.h"

namespace fq {

// Waits the given seconds on the boot clock; false when `stop` ended the wait first. Must be
// awaited on a thread with an event loop. Falls back to sleepFor when no timerfd can be made.
QCoro::Task<bool> sleepOnBootClock(double seconds, std::stop_token stop);

inline Sleeper bootClockSleeper()
{
    return [](double seconds, std::stop_token stop) { return sleepOnBootClock(seconds, std::move(stop)); };
}

} // namespace fq
