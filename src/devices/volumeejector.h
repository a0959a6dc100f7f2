#pragma once

// Ejecting Garmin devices and cards: the volumes are unmounted and ejected one after another,
// and the first refusal ends the work with a sentence for the user; the later volumes stay
// mounted, so the user can close what holds the first and try again.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace fq {

class DiskEjectClient;

namespace VolumeEjector {

struct Failure
{
    enum class Kind { busy, failed };
    Kind kind = Kind::failed;
    qint32 status = 0; // failed only

    static Failure busy() { return {Kind::busy, 0}; }
    static Failure failed(qint32 status) { return {Kind::failed, status}; }
    QString message() const;
    bool operator==(const Failure &) const = default;
};

// None when every volume was ejected (a volume no longer mounted counts as ejected).
QCoro::Task<std::optional<Failure>> eject(QStringList volumes, DiskEjectClient &client);
// The same for callers without a coroutine: `done` runs once, on `context`'s thread, unless
// `context` is gone by then. The shared client is used when none is given.
void eject(const QStringList &volumes, QObject *context, std::function<void(std::optional<Failure>)> done,
           DiskEjectClient *client = nullptr);

} // namespace VolumeEjector

} // namespace fq
