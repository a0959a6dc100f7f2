#pragma once

// What the device log and problem reports say about the mounted volumes: one plain record per
// volume, gathered here and formatted by diagnostics. The user's data stays out: a volume that is
// not a Garmin gets no name and no listing; on a Garmin only files of a few kinds are named and
// every other file is only counted per extension; the unit id in GarminDevice.xml is blanked.

#include "devices/devicecapabilities.h"
#include "devices/usbtrace.h"
#include "devices/volumeinfo.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace fq {

class DeviceFileSystem;
struct GarminDevice;

struct DriveReportVolume
{
    QString name; // a Garmin volume's name; empty for any other volume
    StorageFormat format;
    std::optional<qint64> totalBytes;
    std::optional<qint64> freeBytes;
    bool removable = false;
    std::optional<USBTrace> trace;
    std::optional<QString> deviceXML; // GarminDevice.xml with its unit id blanked
    std::optional<QString> model;
    std::optional<MapSupport> mapSupport;
    std::optional<QString> cardOwner;
    QStringList listing;
    bool isGarmin = false;

    bool operator==(const DriveReportVolume &) const = default;
};

// The lower-case extensions whose files the report names: img, gma, xml, json, unl, bin, sum,
// jcv, part.
const QSet<QString> &driveReportListedExtensions();

// GarminDevice.xml's text with every "<Id>…</Id>" replaced by "<Id>(hidden)</Id>"; none when
// the bytes are not UTF-8.
std::optional<QString> hideUnitIDs(const QByteArray &deviceXML);

// The lines of one folder: entries by lower-cased name, folders opened down to `depth` levels,
// listed kinds by name and size, every other file counted per extension.
QStringList driveReportListing(const QString &folder, int depth, const QString &indent,
                               const DeviceFileSystem &fs);
// The root's own entries, then the "Garmin" and "Map" folders two levels deep.
QStringList garminVolumeListing(const QString &root, const DeviceFileSystem &fs);
// One volume's record, without a card owner.
DriveReportVolume driveReportVolume(const QString &root, const std::optional<USBTrace> &trace,
                                    std::optional<qint64> totalBytes, const DeviceFileSystem &fs);

// Where the report looks; the defaults are the system's.
struct DriveReportSources
{
    QStringList mountedVolumes;           // empty: the volumes of the mount table
    QString mountTablePath;               // empty: this process's table
    const DeviceFileSystem *fs = nullptr; // null: a local file system
    USBTraceReader traces;
    std::function<std::optional<qint64>(const QString &root)> totalBytes; // null: the system's
};

// The volumes a report describes, and why there are none when the mount table can't be read.
struct MountedDriveVolumes
{
    QList<DriveReportVolume> volumes;
    QString tableTrouble; // empty when the table was read
};

// One record per mounted volume, in the mount table's order; cards get their owner among the
// connected Garmin drives. Blocks while it reads: call it off the main thread.
MountedDriveVolumes collectDriveReportVolumes(const QList<GarminDevice> &drives,
                                             const DriveReportSources &sources = DriveReportSources());

} // namespace fq
