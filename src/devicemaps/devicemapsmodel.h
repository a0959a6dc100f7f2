#pragma once

// The state behind the Maps sheet of one Garmin drive or one card in the computer's card reader:
// the storages maps can live on (the device's memory, its own cards, or the lone card), the one
// selected, the Garmin map files on it with what the program may do with each, and the work the
// sheet starts — install, answer a conflict, restore the last backup, remove, eject — with its
// progress and outcome. Copies run on a worker and are registered with the map transfer guard;
// their results come back by queued calls that find the model through a QPointer, so a copy that
// ends after the sheet closed changes nothing here and still ends its guard entry.

#include "devicemaps/mapinstaller.h"
#include "devicemaps/mapremoval.h"
#include "devices/volumeejector.h"
#include "state/reportcontext.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace fq {

class DiskEjectClient;
class MapTransferGuard;
class MapTransferTask;

// What the Maps sheet is about.
struct MapsTarget
{
    enum class Kind { device, standaloneCard };
    Kind kind = Kind::device;
    GarminDevice device; // device
    QString cardRoot;    // standaloneCard

    static MapsTarget forDevice(const GarminDevice &device) { return {Kind::device, device, {}}; }
    static MapsTarget forCard(const QString &root) { return {Kind::standaloneCard, {}, root}; }
    // The device's id, or the card's path.
    QString id() const;
    friend bool operator==(const MapsTarget &a, const MapsTarget &b) { return a.id() == b.id(); }
};

// The system facts the model reads, each replaceable by a test.
struct DeviceMapsServices
{
    // Mounted volume roots, hidden ones left out.
    std::function<QStringList()> mountedVolumes;
    std::function<std::optional<QString>(const QString &root)> usbKeyForVolume;
    // The file system's UUID (udev's ID_FS_UUID).
    std::function<std::optional<QString>(const QString &root)> volumeUUID;
    // Volume names for the storages; the system's when null.
    std::shared_ptr<const VolumeInfo> volumes;
    QString libraryFolder; // where "MapBackups" lies; the library store's folder when empty
    DiskEjectClient *ejectClient = nullptr; // the shared one when null
    MapTransferGuard *guard = nullptr;      // the shared one when null

    DeviceMapsServices withDefaults() const;
};

class DeviceMapsModel : public QObject
{
    Q_OBJECT
public:
    struct Row
    {
        MapFileInfo file;
        MapFileStatus status;
        friend bool operator==(const Row &, const Row &) = default;
    };

    struct Phase
    {
        enum class Kind { idle, working, done };
        Kind kind = Kind::idle;
        MapInstallProgress progress; // working
        QString message;             // done

        static Phase idle() { return {}; }
        static Phase working(const MapInstallProgress &progress) { return {Kind::working, progress, {}}; }
        static Phase done(const QString &message) { return {Kind::done, {}, message}; }
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    struct Pending
    {
        QString source;
        QString existing;
        QList<MapConflictChoice> options;
        std::optional<QString> message;
        friend bool operator==(const Pending &, const Pending &) = default;
    };

    struct Backup
    {
        QString path;
        GarminDeviceStorage storage;
        friend bool operator==(const Backup &, const Backup &) = default;
    };

    DeviceMapsModel(MapsTarget target, QList<GarminDevice> devices, std::shared_ptr<InstalledMapsLedger> ledger,
                    std::shared_ptr<DeviceFileSystem> fs, DeviceMapsServices services = {},
                    QObject *parent = nullptr);
    ~DeviceMapsModel() override;

    const MapsTarget &target() const { return m_target; }
    const QList<GarminDevice> &devices() const { return m_devices; }
    // A device as the sidebar names it among those connected: two of one model are told apart.
    QString deviceName(const GarminDevice &device) const
    {
        return GarminDevice::displayNames(m_devices).value(device.id, device.modelName);
    }
    const QList<GarminDeviceStorage> &storages() const { return m_storages; }
    const std::optional<QString> &selectedStorageID() const { return m_selectedStorageID; }
    void setSelectedStorageID(const std::optional<QString> &id);
    const std::optional<QUuid> &cardForDeviceID() const { return m_cardForDeviceID; }
    void setCardForDeviceID(const std::optional<QUuid> &id);
    const QList<Row> &rows() const { return m_rows; }
    const Phase &phase() const { return m_phase; }
    bool isWorking() const { return m_phase.kind == Phase::Kind::working; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<Pending> &pending() const { return m_pending; }
    const std::optional<QString> &warning() const { return m_warning; }
    const std::optional<Backup> &lastBackup() const { return m_lastBackup; }
    const QStringList &ejectVolumes() const { return m_ejectVolumes; }
    const std::optional<ReportContext> &errorContext() const { return m_errorContext; }
    DeviceFileSystem &fs() const { return *m_fs; }
    // The last started copy; not cleared when it ends.
    MapTransferTask *task() const { return m_task.get(); }
    // Stops the running copy, if any.
    void cancelTask();

    // The device the maps are for: the target's, or the one chosen for a lone card.
    std::optional<GarminDevice> referenceDevice() const;
    MapSupport mapSupport() const;
    std::optional<GarminDeviceStorage> selectedStorage() const;

    void reloadStorages();
    void scanMaps();
    QString storageKey(const GarminDeviceStorage &storage, const std::optional<QString> &unitID) const;
    // The entries of the storage's map folder, hidden entries and folders left out.
    QList<MapFileInfo> listMapFolders(const GarminDeviceStorage &storage) const;

    void install(const QString &source, std::optional<MapConflictChoice> choice = std::nullopt);
    void choose(MapConflictChoice choice);
    void restoreBackup();
    void remove(const MapFileInfo &file);
    // Ejects `ejectVolumes`; `done` gets true on success, runs on this model's thread and not
    // at all when the model is gone by then.
    void eject(std::function<void(bool ok)> done);

    // The code of a platform file error: "FileError." and the errno name ("FileError.ENOSPC").
    static QString fileErrorCode(const SystemError &error);
    // The job's device name: the reference device's model, else "SD card".
    QString jobDeviceName() const;
    // The newest backup of that map in the device's backups folder, or nothing.
    std::optional<QString> newestBackup(const QString &deviceName, const QString &fileName) const;
    QString backupsFolder() const;

Q_SIGNALS:
    void storagesChanged();
    void selectedStorageIDChanged();
    void cardForDeviceIDChanged();
    void rowsChanged();
    void phaseChanged();
    void errorMessageChanged();
    void pendingChanged();
    void warningChanged();
    void lastBackupChanged();
    void ejectVolumesChanged();
    void errorContextChanged();

private:
    std::optional<GarminDeviceStorage> freeCardStorage(const GarminDeviceStorage &storage) const;
    void startJob(const MapInstallJob &job);
    void finishJob(const QString &message, const std::optional<QString> &backup,
                   const GarminDeviceStorage &storage);
    void failJob(const MapInstallError &error, const GarminDeviceStorage &storage, const MapInstallJob &job);
    void fail(const QString &message, const QString &stage, const QString &code);
    // A line about map work on the storage, in the send log the device log prints.
    void logMapLine(const GarminDeviceStorage &storage, const QString &line);
    std::optional<QString> deviceText() const;
    void setPhase(const Phase &phase);
    void setRows(const QList<Row> &rows);
    void setErrorMessage(const std::optional<QString> &message);
    void setPending(const std::optional<Pending> &pending);
    void setWarning(const std::optional<QString> &warning);
    void setLastBackup(const std::optional<Backup> &backup);
    void setEjectVolumes(const QStringList &volumes);
    void setErrorContext(const std::optional<ReportContext> &context);
    MapTransferGuard &guard() const;

    using Work = std::function<MapInstallOutcome(const MapInstallProgressCallback &, const CancelFlag &)>;
    // Runs the work on a worker as a guarded copy; `onResult` runs here when the model still exists.
    void runGuarded(const GarminDeviceStorage &storage, Work work,
                    std::function<void(DeviceMapsModel &, const MapInstallOutcome &)> onResult);

    const MapsTarget m_target;
    const QList<GarminDevice> m_devices;
    const std::shared_ptr<InstalledMapsLedger> m_ledger;
    const std::shared_ptr<DeviceFileSystem> m_fs;
    const DeviceMapsServices m_services;

    QList<GarminDeviceStorage> m_storages;
    std::optional<QString> m_selectedStorageID;
    std::optional<QUuid> m_cardForDeviceID;
    QList<Row> m_rows;
    Phase m_phase;
    std::optional<QString> m_errorMessage;
    std::optional<Pending> m_pending;
    std::optional<QString> m_warning;
    std::optional<Backup> m_lastBackup;
    QStringList m_ejectVolumes;
    std::shared_ptr<MapTransferTask> m_task;
    std::optional<ReportContext> m_errorContext;
};

// "Install as Second Map", "Replace (Keep Backup on Computer)" …: the button of a conflict choice.
QString conflictChoiceTitle(MapConflictChoice choice);

} // namespace fq
