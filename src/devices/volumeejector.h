#pragma once

// Ejecting Garmin devices and cards: the volumes are unmounted and ejected one after another,
// and the first refusal ends the work with a sentence for the user; the later volumes stay
// mounted, so the user can close what holds the first and try again. A caller may pass a veto:
// a volume it names (a map still being copied to it) is refused before anything is unmounted.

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
    enum class Kind { busy, failed, copying };
    Kind kind = Kind::failed;
    qint32 status = 0; // failed only
    // copying: the sentence of whoever holds the volume; failed: the system's words for a refusal
    // that has no number of its own, when it gave any.
    QString reason;

    static Failure busy() { return {Kind::busy, 0, {}}; }
    static Failure failed(qint32 status, QString reason = {})
    {
        return {Kind::failed, status, std::move(reason)};
    }
    static Failure copying(const QString &reason) { return {Kind::copying, 0, reason}; }
    // "busy", "failed" or "copying": the code a problem report carries after "VolumeEjector.".
    QString caseName() const;
    QString message() const;
    bool operator==(const Failure &) const = default;
};

// Gives the reason a volume must stay mounted, or nothing when it may go.
using Veto = std::function<std::optional<QString>(const QString &volume)>;

// None when every volume was ejected (a volume no longer mounted counts as ejected). Every volume
// is put to the veto first; a refused one fails the whole eject with `copying` and nothing is
// unmounted.
QCoro::Task<std::optional<Failure>> eject(QStringList volumes, DiskEjectClient &client, Veto veto = {});
// The same for callers without a coroutine: `done` runs once, on `context`'s thread, unless
// `context` is gone by then. The shared client is used when none is given.
void eject(const QStringList &volumes, QObject *context, std::function<void(std::optional<Failure>)> done,
           DiskEjectClient *client = nullptr, Veto veto = {});

} // namespace VolumeEjector

} // namespace fq
