#pragma once

// The last step of every send to a Garmin mounted as a drive, and the reading and deleting of
// device files. A write records every step that can disappoint the user as a send check; the
// device's own Current.gpx is never written, replaced or deleted.

#include "devices/devicefilesystem.h"
#include "devices/devicesendchecks.h"
#include "devices/transferverification.h"
#include "formats/fitdecoder.h"
#include "formats/gpxdocument.h"
#include "formats/gpxparser.h"
#include "import/exportname.h"

#include <QString>

#include <optional>
#include <variant>

namespace fq {

// The name unchanged unless it is Current.gpx (any case); then "Current (<word>).gpx". Callers
// pass "items", "waypoint", "track", "route" or "file".
QString nameAvoidingCurrentGPX(const QString &fileName, const QString &word);

// Whether the path's last component is Current.gpx in any letter case.
bool isCurrentGPXName(const QString &path);

// The refusal of writing or deleting the device's own Current.gpx.
inline DeviceTransferError currentGPXRefusalError()
{
    return DeviceTransferError::writeFailure(QString::fromUtf8(currentGPXRefusal));
}

// What a device file failed to read as: the file itself, or one of the two readers' errors.
struct DeviceReadError
{
    std::variant<DeviceTransferError, GPXParseError, FITError> error;
    QString description() const;
};

namespace DeviceTransfer {

// The short device name of a path: the volume's mount name (the component after
// /media/<this user>/, /run/media/<user>/, /media/ or /Volumes/), else "device".
QString deviceNameFromPath(const QString &path);
QString deviceNameFromPath(const QString &path, const QString &userName);

// Renders, records left-out points, makes sure the GPX folder exists, writes safely, removes
// AppleDouble companions, checks the size and reads the file back.
std::optional<DeviceTransferError> writeDocument(const GPXDocument &document, const QString &path,
                                                 DeviceFileSystem &fs,
                                                 DeviceSendChecks &checks = DeviceSendChecks::shared());

// A document rendered for a device: its bytes, what the read-back must find (the document without
// its impossible points) and the coordinate check's message for each item that lost points.
struct RenderedDocument
{
    QByteArray bytes;
    TransferVerification::Counts expected;
    QStringList pointsLeftOut;
};
RenderedDocument render(const GPXDocument &document);

// writeDocument with the rendering done: records the left-out points, then writes.
std::optional<DeviceTransferError> writeRenderedDocument(RenderedDocument rendered, const QString &path,
                                                         DeviceFileSystem &fs, DeviceSendChecks &checks);

// The write of bytes already rendered, from the folder check on: what writeDocument does after
// rendering and recording left-out points. `expected` is what the read-back must find; with
// `exactly`, the read-back must find that very document, not just as many items and points.
// `task` words the errors of a pulled, locked or full device.
std::optional<DeviceTransferError> writeRendered(QByteArray bytes,
                                                 const TransferVerification::Counts &expected,
                                                 const QString &path, DeviceFileSystem &fs,
                                                 DeviceSendChecks &checks, DeviceTask task = DeviceTask::send,
                                                 const GPXDocument *exactly = nullptr);

// The room a set of files takes on the volume that holds `folder`: each file rounded up to the
// volume's allocation unit.
qint64 roomNeeded(const QList<qint64> &fileSizes, const QString &folder, const DeviceFileSystem &fs);

// What an interrupted write of this application left in a GPX folder, cleared away when the drive
// is seen again: a "<name>.gpx.part" that this user's Fernquarry noted as its own temporary file
// and that still holds only what that write put there. Every other file stays as it is, whoever
// made it and whatever it holds ("X.gpx.old" files, another program's ".part", the device's own
// Current.gpx in any letter case), and so does a read-only volume and a file being written now.
// Gives the send log's lines about what it did.
QStringList cleanUpInterruptedWrites(const QString &gpxFolder, DeviceFileSystem &fs);

// Creates the file's folder when its parent exists; only ever that one last folder.
std::optional<DeviceTransferError> ensureGPXFolder(const QString &filePath, const QString &deviceName,
                                                   DeviceFileSystem &fs, DeviceSendChecks &checks);

// Deletes "._<name>" beside the file, if present; failures are ignored.
void removeAppleDouble(const QString &filePath, DeviceFileSystem &fs);

DeviceSendCheck sizeCheck(const QString &filePath, quint64 expectedBytes, const DeviceFileSystem &fs);

// The GPX or FIT (by extension) document of a device file. Never changes the file.
std::optional<GPXDocument> readDocument(const QString &path, DeviceReadError *error = nullptr);

// Deletes a device file; a device pulled out or write-protected is said so.
std::optional<DeviceTransferError> deleteFile(const QString &path, DeviceFileSystem &fs);

// Whether the volume that held a folder went: the folder no longer exists, or is on another file
// system than `volume` (the empty mount folder on the computer's own disk, say).
bool volumeGone(const QString &folder, const std::optional<quint64> &volume, const DeviceFileSystem &fs);

} // namespace DeviceTransfer

} // namespace fq
