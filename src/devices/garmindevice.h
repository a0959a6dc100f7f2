#pragma once

// A Garmin device mounted as a drive, or a memory card a Garmin wrote, as one record: the volume,
// the model, the folder GPX files go to, the unit id, the GPX and FIT files on it and the notices
// about broken points in its own current track. Records are plain values; the volume watcher
// builds and refreshes them.

#include "devices/devicefilesystem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace fq {

// The label of a card in the computer's own reader, shared by card rows, storages and maps.
inline constexpr char standaloneCardLabel[] = "SD card (computer card reader)";

// The two ways a Garmin reaches the computer.
enum class DeviceTransportKind { massStorage, mtp };
QString rawValue(DeviceTransportKind kind); // "USB drive", "MTP"
std::optional<DeviceTransportKind> deviceTransportKindFromRawValue(const QString &raw);

// What GarminDevice.xml says, with the defaults for what it does not.
struct GarminDeviceXML
{
    QString modelName = QStringLiteral("Garmin Device");
    QString gpxPath = QStringLiteral("Garmin/GPX"); // relative to the volume root, as written
    std::optional<QString> unitID;
    friend bool operator==(const GarminDeviceXML &, const GarminDeviceXML &) = default;
};

namespace GarminDeviceXMLParser {
// Scans the bytes for the model name (the first non-empty Description or DisplayName), the GPX
// folder (the first non-empty Path) and the unit id (the first non-empty Id directly inside
// Device). Element names are taken as written; whatever was found before an XML error counts.
GarminDeviceXML parse(const QByteArray &bytes);
} // namespace GarminDeviceXMLParser

struct GarminDevice
{
    QUuid id;
    QString mountPath; // the volume's root
    QString modelName;
    QString gpxFolderPath; // always inside the volume
    std::optional<QString> unitID;
    QStringList gpxFiles; // by file name, ascending
    QStringList fitFiles; // by file name, descending (newest dated names first)
    bool isSDCard = false;
    QStringList healthNotices;
    // The file system the record was built on, so that nothing is created on the computer's own
    // disk once the volume is gone.
    std::optional<quint64> volumeIdentity;
    // What tells this drive from every other wherever it is mounted (the GPX folder's identity,
    // DeviceFileSystem::folderIdentity): the send verdicts about it are kept under it.
    QString gpxFolderIdentity;
    // The volume's name (its label, else its mount folder's name), which tells apart two drives of
    // one model.
    QString volumeName;

    // The device record of a volume with Garmin/GarminDevice.xml; nothing otherwise.
    static std::optional<GarminDevice> fromVolume(const QString &root, const DeviceFileSystem &fs);
    // The card record of a removable FAT or exFAT volume with a Garmin folder and no
    // GarminDevice.xml; nothing otherwise.
    static std::optional<GarminDevice> cardFromVolume(const QString &root, const DeviceFileSystem &fs);

    // The GPX files directly in the folder (hidden ones skipped), by file name ascending.
    static QStringList listGPXFiles(const QString &folder);
    // The FIT files of Garmin/Activity and Garmin/Courses, by file name descending.
    static QStringList listFITFiles(const QString &root);

    // Makes sure a card's GPX folder exists; does nothing for a device record.
    std::optional<DeviceTransferError> ensureCardGPXFolder(DeviceFileSystem &fs) const;

    // The names the user sees for drives attached together, by id: the model name, and where
    // another of them has that name too, the model name with the volume's name ("GPSMAP 66i
    // (GARMIN)"), or with the mount folder's name where the volumes are named alike as well.
    static QHash<QUuid, QString> displayNames(const QList<GarminDevice> &attached);
};

// One place on a device where maps live.
struct GarminDeviceStorage
{
    enum class Kind { deviceMemory, sdCard, standaloneCard };

    Kind kind = Kind::deviceMemory;
    QString root;
    StorageFormat format;
    std::optional<QString> volumeName;

    QString identity() const { return root; }
    QString displayName() const;

    friend bool operator==(const GarminDeviceStorage &, const GarminDeviceStorage &) = default;
};

QString rawValue(GarminDeviceStorage::Kind kind);
std::optional<GarminDeviceStorage::Kind> garminDeviceStorageKindFromRawValue(const QString &raw);

} // namespace fq
