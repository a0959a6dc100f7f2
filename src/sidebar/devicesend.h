#pragma once

// Library items sent from the sidebar to a Garmin mounted as a drive or a card with a Garmin
// folder: one GPX file for all waypoints, one for all tracks (thinned to the point limit), one per
// route (and a track copy of each route when "sendRouteAlsoAsTrack" is on), in that order. Names
// are fixed at the start. A name already on the device is asked about (Replace, Keep Both,
// Cancel); Cancel and the first error end the send, and what was written stays. Each file is
// written and read back on a worker and awaited, so a slow card never holds up the window; the
// chain and its questions stay on the main thread.

#include "devices/garmindevice.h"
#include "state/libraryitem.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T> class Task;
}

namespace fq {

class DeviceFileSystem;
class DeviceSendChecks;

namespace SidebarSend {

// One name: that name made safe, then ".gpx"; none or several: "<prefix>-yyyyMMdd-HHmmss.gpx"
// with C-locale digits.
QString sendFileName(const QStringList &names, const QString &prefix, const QDateTime &now);
// The name itself when the folder has no such file, else "<base>-1.<ext>", "<base>-2.<ext>", …
QString uniqueDeviceFileName(const QString &name, const QString &folder);
// "Track simplified from 12000 to 9000 points."
QString simplificationNotice(qint64 original, qint64 simplified);
// "<name> already exists on the device."
QString alreadyExistsMessage(const QString &fileName);
// The refusal of a send to a volume mounted read-only (a locked card).
QString writeProtectedMessage();
// "Sending to <drive>.": which drive a question about the send is about.
QString sendingToMessage(const QString &driveName);
// Why a drive can't be ejected while a send to it runs.
QString stillSendingMessage();

enum class ClashAnswer { replace, keepBoth, cancel };

struct Outcome
{
    QStringList written;             // file names, in the order written
    std::optional<QString> error;    // the sentence of the error that ended the send
    std::optional<QString> notice;   // the "Track simplified" sentence
    bool cancelled = false;          // a clash was answered "Cancel"
};

struct Environment
{
    std::shared_ptr<DeviceFileSystem> fs;
    DeviceSendChecks *checks = nullptr; // the shared send checks when null
    // Asks about a file name already on the device; awaited on the main thread.
    std::function<QCoro::Task<ClashAnswer>(QString fileName)> askClash;
    // The clock of the grouped files' date stamps.
    std::function<QDateTime()> now;
};

// Sends the waypoints, tracks and routes among the items (folders and lists are skipped). The
// items' documents are made on the calling (main) thread; all files are rendered before the first
// is written, and a send whose files don't fit in the volume's free space is refused with the
// sizes before anything is written.
QCoro::Task<Outcome> send(QList<LibraryItem> items, GarminDevice device, Environment environment);

} // namespace SidebarSend

} // namespace fq
