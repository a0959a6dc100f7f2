#pragma once

// Puts a Garmin map file into a storage's "Garmin" folder. A replaced map is first backed up to the
// computer and the backup checked; the new map is copied to "<name>.part" while it is hashed, read
// back from the medium and hashed again, and only then renamed over the old one, so a device never
// holds a half-copied map under a map's name. Each install is recorded in the installed-maps
// ledger and in a copy of the storage's entries on the storage itself.
//
// installMap blocks; runMapInstall runs it on a worker. Progress is reported on the worker, and a
// CancelFlag stops the copy between chunks.

#include "devicemaps/mapfiles.h"
#include "devices/devicefilesystem.h"
#include "devices/garmindevice.h"
#include "devices/installedmapsledger.h"

#include <QDateTime>
#include <QFuture>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace fq {

// Shared by whoever may stop an install and the worker that runs it.
class CancelFlag
{
public:
    void cancel()
    {
        QMutexLocker locker(&m_lock);
        m_value = true;
    }
    bool isCancelled() const
    {
        QMutexLocker locker(&m_lock);
        return m_value;
    }

private:
    mutable QMutex m_lock;
    bool m_value = false;
};

struct MapInstallProgress
{
    enum class Phase { copying, verifying };
    Phase phase = Phase::copying;
    double fraction = 0; // of the phase, 0 to 1

    friend bool operator==(const MapInstallProgress &, const MapInstallProgress &) = default;
};

struct MapInstallJob
{
    QString source; // the map file on the computer
    GarminDeviceStorage storage;
    QString storageKey; // the ledger's key of the storage
    QString deviceName; // groups the backups of one device
    QString fileName;   // the map's name in the "Garmin" folder
    std::optional<MapFileInfo> backupExisting;
    bool deleteFirst = false;
};

struct MapInstallResult
{
    InstalledMap installed;
    std::optional<QString> backup; // where the replaced map was backed up

    friend bool operator==(const MapInstallResult &, const MapInstallResult &) = default;
};

// A failed install, in words that tell the user what state the device is in. `mapRemoved` says the
// old map had already been deleted from the device.
struct MapInstallError
{
    enum class Kind { deviceDisconnected, backupFailed, copyFailed, verifyFailed, cancelled };
    Kind kind = Kind::cancelled;
    QString reason;
    bool mapRemoved = false;

    static MapInstallError deviceDisconnected(bool mapRemoved)
    {
        return {Kind::deviceDisconnected, {}, mapRemoved};
    }
    static MapInstallError backupFailed(const QString &reason) { return {Kind::backupFailed, reason, false}; }
    static MapInstallError copyFailed(const QString &reason, bool mapRemoved)
    {
        return {Kind::copyFailed, reason, mapRemoved};
    }
    static MapInstallError verifyFailed(const QString &reason, bool mapRemoved)
    {
        return {Kind::verifyFailed, reason, mapRemoved};
    }
    static MapInstallError cancelled() { return {Kind::cancelled, {}, false}; }

    // The sentence shown to the user.
    QString errorDescription() const;
    // "MapInstallError.copyFailed": the code a problem report carries.
    QString errorCode() const;

    friend bool operator==(const MapInstallError &, const MapInstallError &) = default;
};

using MapInstallOutcome = std::variant<MapInstallResult, MapInstallError>;

namespace MapInstaller {
inline constexpr qint64 chunkSize = 4 * 1024 * 1024;
inline constexpr char backupsFolderName[] = "MapBackups";
inline constexpr char storageLedgerPath[] = "Fernquarry/installed-maps.json";
inline constexpr char garminFolderRefusal[] = "The Garmin folder on the device isn't a real folder.";
} // namespace MapInstaller

// The folder that holds one device's backups: its name made safe, and never one that could lead
// out of the backups folder or hide ("", ".", "..", a leading dot or control characters give
// "Untitled"). Listing and restoring backups name the folder through here too.
QString backupDeviceFolderName(const QString &deviceName);
QString backupDeviceFolder(const QString &backupsFolder, const QString &deviceName);
// "<yyyyMMdd-HHmmss> <fileName>" in the device's folder.
QString backupFilePath(const QString &backupsFolder, const QString &deviceName, const QDateTime &timestamp,
                       const QString &fileName);

// "MapBackups" in the library folder.
QString mapBackupsFolder();

using MapInstallProgressCallback = std::function<void(const MapInstallProgress &)>;

// Blocks until the install has ended. Progress is reported on the calling thread.
MapInstallOutcome installMap(const MapInstallJob &job, DeviceFileSystem &fs, InstalledMapsLedger &ledger,
                             const QString &backupsFolder, const QDateTime &timestamp,
                             const MapInstallProgressCallback &progress, const CancelFlag &flag);

// installMap on a worker thread, backing up into mapBackupsFolder() with the current time.
QFuture<MapInstallOutcome> runMapInstall(const MapInstallJob &job, std::shared_ptr<DeviceFileSystem> fs,
                                         std::shared_ptr<InstalledMapsLedger> ledger,
                                         MapInstallProgressCallback progress,
                                         std::shared_ptr<CancelFlag> flag);

// Nothing while the storage root is still a folder (on the file system `rootVolume` names, when
// given); else deviceDisconnected with `mapRemoved`. A card pulled out leaves at most an empty
// mount folder on the computer's own disk, which the volume check tells apart.
std::optional<MapInstallError> storageIsPresent(const MapInstallJob &job, bool mapRemoved,
                                                std::optional<quint64> rootVolume = std::nullopt);

// Writes the storage's own copy of its ledger entries ("Fernquarry/installed-maps.json"). Failures
// are ignored: the computer's ledger is the record that counts.
void writeStorageLedger(const QList<InstalledMap> &entries, const QString &storageRoot);

// Whether the storage's "Garmin" folder (or another folder directly under the root) may be used:
// missing, or a real folder on the root's own file system. A link, or a folder of another file
// system mounted there, would send the writes somewhere else.
bool isRealFolderOnStorage(const QString &storageRoot, const QString &name);

// The storages of a Garmin mounted as a drive: its own memory, then each of its SD cards.
struct MassStorageDeviceIO
{
    GarminDevice device;
    std::shared_ptr<const DeviceFileSystem> fs;
    std::shared_ptr<const VolumeInfo> volumes; // the system's when null

    QList<GarminDeviceStorage> storages(const QStringList &sdCardRoots) const;
};

} // namespace fq
