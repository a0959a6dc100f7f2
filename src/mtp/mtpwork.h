#pragma once

// Blocking MTP work (every USB transfer) runs on the worker pool; a coroutine on the main thread
// awaits it. Whatever the work throws stays on the worker and comes back as a value, so no
// exception reaches the event loop.

#include "mtp/mtpprobe.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace fq {

template <typename T> struct MTPWorkResult
{
    std::optional<T> value;
    std::exception_ptr failure; // set when the work threw

    bool ok() const { return !failure; }
    // The failure as an MTPError; anything else becomes protocolError with its description.
    MTPError error() const
    {
        try {
            std::rethrow_exception(failure);
        } catch (const MTPError &e) {
            return e;
        } catch (...) {
            return MTPError::protocolError(describeMTPFailure(std::current_exception()));
        }
    }
};

// A future to co_await (QCoro makes QFuture awaitable); keep it in a named variable before the
// co_await. Deliberately not a coroutine itself: the work object lives only in the worker's lambda.
template <typename Work>
auto runMTPWork(Work work)
    -> QFuture<MTPWorkResult<std::conditional_t<std::is_void_v<std::invoke_result_t<Work>>, std::monostate,
                                                std::invoke_result_t<Work>>>>
{
    using Raw = std::invoke_result_t<Work>;
    using T = std::conditional_t<std::is_void_v<Raw>, std::monostate, Raw>;
    return QtConcurrent::run([work = std::move(work)]() mutable -> MTPWorkResult<T> {
        MTPWorkResult<T> result;
        try {
            if constexpr (std::is_void_v<Raw>) {
                work();
                result.value = std::monostate{};
            } else {
                result.value = work();
            }
        } catch (...) {
            result.failure = std::current_exception();
        }
        return result;
    });
}

// The probe on a worker, awaited. (It never throws; the guard is for what it cannot foresee.)
inline QCoro::Task<MTPProbeResult> probeMTPDeviceAsync(const USBGarminCandidate &candidate,
                                                       const MTPPipeOpener &opener,
                                                       const std::shared_ptr<PersistentMTPSession> &kept)
{
    const USBGarminCandidate probed = candidate;
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    auto future = runMTPWork([probed, opener, kept] { return probeMTPDevice(probed, opener, kept.get()); });
    auto result = co_await future;
    if (result.ok())
        co_return *result.value;
    co_return MTPProbeResult::failure(probed, result.error(), {});
}

} // namespace fq
