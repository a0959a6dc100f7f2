#pragma once

// Probing a Garmin MTP device: its interface, DeviceInfo, storages, GarminDevice.xml, the GPX
// and FIT files it holds, and the folder new GPX files go to. Every step leaves a line, so the
// result tells how far a device got. Also the path look-ups on a device and finding (or making)
// the GPX folder for a send.

#include "mtp/mtpsession.h"
#include "mtp/persistentmtpsessions.h"
#include "platform/usbsummaries.h"

#include <QStringList>
#include <optional>

namespace fq {

struct MTPDevice
{
    USBGarminCandidate candidate;
    MTPDeviceInfo info;
    QList<MTPStorageInfo> storages;
    QString gpxFolder = QStringLiteral("Garmin/NewFiles");
    std::optional<quint32> gpxStorage;
    QList<MTPFileEntry> files;
    std::optional<MTPError> listingError;
    std::optional<QString> xmlModel;

    bool operator==(const MTPDevice &) const = default;
    quint64 registryID() const { return candidate.registryID; }
    std::optional<quint64> totalFreeSpace() const { return fq::totalFreeSpace(storages); }
};

// The device's name, as shown and logged: GarminDevice.xml's model, then the model it reports
// over MTP, then the known model of its product, its USB product name or "Garmin device 0x…".
QString mtpDeviceDisplayName(const MTPDevice &device);

struct MTPProbeResult
{
    USBGarminCandidate candidate;
    std::optional<MTPDevice> device;
    std::optional<MTPError> error;
    QStringList steps;

    bool operator==(const MTPProbeResult &) const = default;
    static MTPProbeResult failure(const USBGarminCandidate &candidate, const MTPError &error,
                                  QStringList steps);
};

// The Garmin folder lists.
QStringList mtpGPXFolderCandidates();
QStringList mtpFITFolders();
// Slashes, spaces and backslashes trimmed from both ends, backslashes turned into slashes,
// empty parts dropped.
QStringList normalisedMTPPathParts(const QString &path);
QString normaliseMTPPath(const QString &path);
// Temporary, hidden and lock files are not listed.
bool isListableMTPFileName(const QString &name);

// Blocking; never throws: failures are in the result. `procRoot` is where a holder of a busy
// device is looked for.
MTPProbeResult probeMTPDevice(const USBGarminCandidate &candidate, const MTPPipeOpener &opener,
                              PersistentMTPSession *kept = nullptr,
                              const QString &procRoot = QStringLiteral("/proc"));
MTPProbeResult readMTPDevice(MTPSession &session, const USBGarminCandidate &candidate, QStringList steps);
MTPProbeResult readStoragesAndFiles(const USBGarminCandidate &candidate, const MTPDeviceInfo &info,
                                    MTPSession &session, QStringList steps);

struct MTPListing
{
    QString gpxFolder;
    std::optional<quint32> gpxStorage;
    std::optional<QString> xmlModel;
    QList<MTPFileEntry> files;
};
MTPListing listMTPDeviceFiles(MTPSession &session, const QList<MTPStorageInfo> &storages, QStringList &steps);

std::optional<MTPObjectInfo> findMTPObject(MTPSession &session, quint32 storageID, const QString &path);
std::optional<QList<MTPFileEntry>> listMTPFolder(MTPSession &session, quint32 storageID,
                                                 const QString &folderPath, const QString &extension);

struct MTPFolderLocation
{
    quint32 storageID = 0;
    quint32 handle = 0;
    QString path;
    bool operator==(const MTPFolderLocation &) const = default;
};
// The storage and handle of the GPX folder, creating the folders of its path that are missing.
MTPFolderLocation findGPXFolder(const QString &path, const QList<MTPStorageInfo> &storages,
                                std::optional<quint32> preferredStorage, MTPSession &session);

} // namespace fq
