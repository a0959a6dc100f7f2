#pragma once

// The plain values the mounted-volume report is written from: one mounted volume with its USB
// ancestry, Garmin facts and file listing, and the words that name an SD card's owner. The volume
// collector fills them; the device log only formats them, so no name, serial or file of a
// volume that is not a Garmin's ever reaches a report.

#include "devices/devicecapabilities.h"
#include "devices/garmindevice.h"
#include "devices/volumeinfo.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace fq {

// The path from one mounted volume down to the USB device under it.
struct USBTrace
{
    std::optional<QString> bsdName;      // the block device's kernel name, e.g. "sdb1"
    std::optional<QString> protocolName; // udev's ID_BUS, e.g. "usb"
    std::optional<bool> isInternal;
    QStringList classPath; // "subsystem:devtype" of each level, the block device first
    std::optional<qint64> vendorID;
    std::optional<qint64> productID;
    std::optional<qint64> locationID;
    QStringList serialPropertyNames;
    std::optional<QString> usbKey; // location and serial number: never written into a report

    friend bool operator==(const USBTrace &, const USBTrace &) = default;
};

// Which connected device holds an SD card.
struct SDCardOwner
{
    enum class Kind { device, ambiguous, standalone };
    Kind kind = Kind::standalone;
    QList<QUuid> devices; // one for `device`, the candidates in order for `ambiguous`

    static SDCardOwner device(const QUuid &id) { return {Kind::device, {id}}; }
    static SDCardOwner ambiguous(QList<QUuid> ids) { return {Kind::ambiguous, std::move(ids)}; }
    static SDCardOwner standalone() { return {Kind::standalone, {}}; }

    friend bool operator==(const SDCardOwner &, const SDCardOwner &) = default;
};

// One mounted volume as the device log describes it.
struct DriveReportVolume
{
    QString name;
    StorageFormat format;
    std::optional<qint64> totalBytes;
    std::optional<qint64> freeBytes;
    bool removable = false;
    std::optional<USBTrace> trace;
    std::optional<QString> deviceXML; // GarminDevice.xml with its Id element already hidden
    std::optional<QString> model;
    std::optional<MapSupport> mapSupport;
    std::optional<QString> cardOwner; // sdCardOwnerDescription of the card's owner
    QStringList listing;
    bool isGarmin = false;

    friend bool operator==(const DriveReportVolume &, const DriveReportVolume &) = default;
};

// The lower-case extensions whose files the listing names one by one (others are only counted).
const QSet<QString> &driveReportListedExtensions();

// The model name of the first device with that id, "?" when none has it.
QString deviceNameForID(const QUuid &id, const QList<GarminDevice> &devices);
// "device: <name>", "ambiguous, would ask: <names>" or "standalone (not inside a connected Garmin)".
QString sdCardOwnerDescription(const SDCardOwner &owner, const QList<GarminDevice> &devices);

} // namespace fq
