#include "devicemaps/devicemapsmodel.h"

#include "devicemaps/maptransferguard.h"
#include "devices/devicesendchecks.h"
#include "devices/devicetransfer.h"
#include "devices/usbtrace.h"
#include "devices/volumewatcher.h"
#include "library/librarystore.h"
#include "platform/diskejectclient.h"
#include "platform/logcategories.h"
#include "platform/volumenotices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QStorageInfo>
#include <QtConcurrent>

#include <cstring>
#include <sys/stat.h>

namespace fq {

namespace {

QString quotedName(const QString &name)
{
    return u'"' + name + u'"';
}

QString blockCaseName(const MapInstallBlock &block)
{
    switch (block.kind) {
    case MapInstallBlock::Kind::tooLargeForFAT:
        return QStringLiteral("tooLargeForFAT");
    case MapInstallBlock::Kind::notEnoughSpace:
        return QStringLiteral("notEnoughSpace");
    case MapInstallBlock::Kind::notEnoughMacSpaceForBackup:
        return QStringLiteral("notEnoughMacSpaceForBackup");
    case MapInstallBlock::Kind::protectedMapInPlace:
        return QStringLiteral("protectedMapInPlace");
    case MapInstallBlock::Kind::mapsNotSupported:
        return QStringLiteral("mapsNotSupported");
    case MapInstallBlock::Kind::readOnly:
        return QStringLiteral("readOnly");
    }
    return {};
}

std::optional<QString> systemVolumeUUID(const QString &root)
{
    const QStorageInfo info(root);
    if (!info.isValid())
        return std::nullopt;
    struct stat st;
    const QByteArray device = info.device();
    if (!device.startsWith("/dev/") || ::stat(device.constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt;
    const QString uuid =
        SystemVolumeInfo::udevProperty(QStringLiteral("/run/udev/data"), st.st_rdev, QStringLiteral("ID_FS_UUID"));
    if (uuid.isEmpty())
        return std::nullopt;
    return uuid;
}

// "gmapsupp.img" of "20250101-101010 gmapsupp.img": the part after the first blank.
QString restoredFileName(const QString &backupPath)
{
    const QString name = QFileInfo(backupPath).fileName();
    const qsizetype blank = name.indexOf(u' ');
    const QString result = blank < 0 ? name : name.mid(blank + 1);
    return result.isEmpty() ? QString::fromLatin1(MapFiles::gmapsuppName) : result;
}

} // namespace

QString MapsTarget::id() const
{
    return kind == Kind::device ? device.id.toString(QUuid::WithoutBraces) : cardRoot;
}

DeviceMapsServices DeviceMapsServices::withDefaults() const
{
    DeviceMapsServices s = *this;
    if (!s.mountedVolumes) {
        s.mountedVolumes = [] {
            QStringList roots;
            for (const QString &root : VolumeNoticeSource::shared().mountedVolumes()) {
                if (!QFileInfo(root).fileName().startsWith(u'.'))
                    roots << root;
            }
            return roots;
        };
    }
    if (!s.usbKeyForVolume)
        s.usbKeyForVolume = [](const QString &root) { return USBTraceReader().usbKeyForVolume(root); };
    if (!s.volumeUUID)
        s.volumeUUID = systemVolumeUUID;
    if (!s.volumes)
        s.volumes = std::make_shared<SystemVolumeInfo>();
    if (s.libraryFolder.isEmpty())
        s.libraryFolder = LibraryStore().folder;
    return s;
}

QString conflictChoiceTitle(MapConflictChoice choice)
{
    switch (choice) {
    case MapConflictChoice::installAsSecond:
        return QStringLiteral("Install as Second Map");
    case MapConflictChoice::installOnSDCard:
        return QStringLiteral("Install on SD Card Instead");
    case MapConflictChoice::replaceWithBackup:
        return QStringLiteral("Replace (Keep Backup on Computer)");
    case MapConflictChoice::replaceDeletingFirst:
        return QStringLiteral("Back Up, Delete, Then Install");
    case MapConflictChoice::cancel:
        return QStringLiteral("Cancel");
    }
    return {};
}

DeviceMapsModel::DeviceMapsModel(MapsTarget target, QList<GarminDevice> devices,
                                 std::shared_ptr<InstalledMapsLedger> ledger, std::shared_ptr<DeviceFileSystem> fs,
                                 DeviceMapsServices services, QObject *parent)
    : QObject(parent), m_target(std::move(target)), m_devices(std::move(devices)), m_ledger(std::move(ledger)),
      m_fs(std::move(fs)), m_services(services.withDefaults())
{
    reloadStorages();
}

DeviceMapsModel::~DeviceMapsModel() = default;

MapTransferGuard &DeviceMapsModel::guard() const
{
    return m_services.guard ? *m_services.guard : MapTransferGuard::shared();
}

QString DeviceMapsModel::backupsFolder() const
{
    return m_services.libraryFolder + u'/' + QLatin1StringView(MapInstaller::backupsFolderName);
}

// ---- Observed fields ----

void DeviceMapsModel::setSelectedStorageID(const std::optional<QString> &id)
{
    if (m_selectedStorageID == id)
        return;
    m_selectedStorageID = id;
    Q_EMIT selectedStorageIDChanged();
}

void DeviceMapsModel::setCardForDeviceID(const std::optional<QUuid> &id)
{
    if (m_cardForDeviceID == id)
        return;
    m_cardForDeviceID = id;
    Q_EMIT cardForDeviceIDChanged();
}

void DeviceMapsModel::setPhase(const Phase &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void DeviceMapsModel::setRows(const QList<Row> &rows)
{
    if (m_rows == rows)
        return;
    m_rows = rows;
    Q_EMIT rowsChanged();
}

void DeviceMapsModel::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void DeviceMapsModel::setPending(const std::optional<Pending> &pending)
{
    m_pending = pending;
    Q_EMIT pendingChanged();
}

void DeviceMapsModel::setWarning(const std::optional<QString> &warning)
{
    if (m_warning == warning)
        return;
    m_warning = warning;
    Q_EMIT warningChanged();
}

void DeviceMapsModel::setLastBackup(const std::optional<Backup> &backup)
{
    m_lastBackup = backup;
    Q_EMIT lastBackupChanged();
}

void DeviceMapsModel::setEjectVolumes(const QStringList &volumes)
{
    if (m_ejectVolumes == volumes)
        return;
    m_ejectVolumes = volumes;
    Q_EMIT ejectVolumesChanged();
}

void DeviceMapsModel::setErrorContext(const std::optional<ReportContext> &context)
{
    if (m_errorContext == context)
        return;
    m_errorContext = context;
    Q_EMIT errorContextChanged();
}

void DeviceMapsModel::cancelTask()
{
    if (m_task)
        m_task->cancel();
}

// ---- Targets, storages and the map list ----

std::optional<GarminDevice> DeviceMapsModel::referenceDevice() const
{
    if (m_target.kind == MapsTarget::Kind::device)
        return m_target.device;
    if (!m_cardForDeviceID)
        return std::nullopt;
    for (const GarminDevice &device : m_devices) {
        if (device.id == *m_cardForDeviceID)
            return device;
    }
    return std::nullopt;
}

MapSupport DeviceMapsModel::mapSupport() const
{
    const std::optional<GarminDevice> device = referenceDevice();
    return device ? DeviceCapabilities::mapSupport(device->modelName) : MapSupport::unknown;
}

std::optional<GarminDeviceStorage> DeviceMapsModel::selectedStorage() const
{
    if (m_selectedStorageID) {
        for (const GarminDeviceStorage &storage : m_storages) {
            if (storage.root == *m_selectedStorageID)
                return storage;
        }
    }
    if (!m_storages.isEmpty())
        return m_storages.first();
    return std::nullopt;
}

void DeviceMapsModel::reloadStorages()
{
    QList<GarminDeviceStorage> storages;
    if (m_target.kind == MapsTarget::Kind::standaloneCard) {
        GarminDeviceStorage card;
        card.kind = GarminDeviceStorage::Kind::standaloneCard;
        card.root = m_target.cardRoot;
        card.format = m_fs->storageFormat(card.root);
        const QString name = m_services.volumes->name(card.root);
        if (!name.isEmpty())
            card.volumeName = name;
        storages.append(card);
    } else {
        const GarminDevice &device = m_target.device;
        const QStringList cards = VolumeWatcher::findCardVolumes(m_services.mountedVolumes(), *m_fs);
        QList<SDCardAssociation::Device> owners;
        for (const GarminDevice &candidate : m_devices)
            owners.append({candidate.id, m_services.usbKeyForVolume(candidate.mountPath)});
        QStringList kept;
        for (const QString &card : cards) {
            const SDCardOwner owner = SDCardAssociation::owner({card, m_services.usbKeyForVolume(card)}, owners);
            if (owner == SDCardOwner::device(device.id))
                kept << card;
        }
        storages = MassStorageDeviceIO{device, m_fs, m_services.volumes}.storages(kept);
    }
    if (m_storages != storages) {
        m_storages = storages;
        Q_EMIT storagesChanged();
    }
    const bool keep = m_selectedStorageID && std::any_of(m_storages.begin(), m_storages.end(), [&](const auto &s) {
                          return s.root == *m_selectedStorageID;
                      });
    if (!keep)
        setSelectedStorageID(m_storages.isEmpty() ? std::nullopt : std::optional<QString>(m_storages.first().root));
    scanMaps();
}

QString DeviceMapsModel::storageKey(const GarminDeviceStorage &storage, const std::optional<QString> &unitID) const
{
    if (storage.kind == GarminDeviceStorage::Kind::deviceMemory && unitID && !unitID->isEmpty())
        return u"unit:" + *unitID;
    if (const std::optional<QString> uuid = m_services.volumeUUID(storage.root))
        return u"volume:" + *uuid;
    return u"path:" + storage.root;
}

QList<MapFileInfo> DeviceMapsModel::listMapFolders(const GarminDeviceStorage &storage) const
{
    // Of the map folders ("Garmin", "Map") only "Garmin" is listed.
    QList<MapFileInfo> files;
    const QString folder = storage.root + QStringLiteral("/Garmin");
    for (const MapFileInfo &entry : listGarminFolder(storage.root)) {
        const QFileInfo info(folder + u'/' + entry.name);
        if (info.isDir() && !info.isSymLink())
            continue;
        files.append({entry.name, m_fs->fileSize(info.filePath()).value_or(0)});
    }
    return files;
}

void DeviceMapsModel::scanMaps()
{
    const std::optional<GarminDeviceStorage> storage = selectedStorage();
    if (!storage) {
        setRows({});
        return;
    }
    const std::optional<GarminDevice> device = referenceDevice();
    const QString key = storageKey(*storage, device ? device->unitID : std::nullopt);
    const QList<MapFileInfo> listing = listMapFolders(*storage);
    const QList<InstalledMap> installed = m_ledger->entries(key);
    QList<Row> rows;
    for (const MapFileInfo &file : mapImageFiles(listing))
        rows.append({file, mapFileStatus(file.name, file.size, listing, installed)});
    setRows(rows);
}

// ---- Install, replace, restore, remove, eject ----

QString DeviceMapsModel::jobDeviceName() const
{
    const std::optional<GarminDevice> device = referenceDevice();
    return device ? device->modelName : QStringLiteral("SD card");
}

std::optional<QString> DeviceMapsModel::deviceText() const
{
    if (const std::optional<GarminDevice> device = referenceDevice())
        return device->modelName;
    if (const std::optional<GarminDeviceStorage> storage = selectedStorage())
        return storage->displayName();
    return std::nullopt;
}

void DeviceMapsModel::logMapLine(const GarminDeviceStorage &storage, const QString &line)
{
    // Map work goes into the same log as sends to the drive, so that the device log tells it too.
    DeviceSendChecks::shared().addLogLine(line,
                                          DeviceTransfer::deviceNameFromPath(storage.root + u"/Garmin"));
}

void DeviceMapsModel::fail(const QString &message, const QString &stage, const QString &code)
{
    setErrorMessage(message);
    setErrorContext(ReportContext{stage, code, message, deviceText()});
}

QString DeviceMapsModel::fileErrorCode(const SystemError &error)
{
    const char *name = ::strerrorname_np(error.code);
    return QStringLiteral("FileError.") +
           (name ? QString::fromLatin1(name) : QStringLiteral("E") + QString::number(error.code));
}

std::optional<GarminDeviceStorage> DeviceMapsModel::freeCardStorage(const GarminDeviceStorage &storage) const
{
    if (storage.kind != GarminDeviceStorage::Kind::deviceMemory)
        return std::nullopt;
    for (const GarminDeviceStorage &card : m_storages) {
        if (card.kind != GarminDeviceStorage::Kind::sdCard)
            continue;
        const QList<MapFileInfo> files = listMapFolders(card);
        const bool taken = std::any_of(files.begin(), files.end(), [](const MapFileInfo &f) {
            return f.name.compare(QLatin1StringView(MapFiles::gmapsuppName), Qt::CaseInsensitive) == 0;
        });
        if (!taken)
            return card;
    }
    return std::nullopt;
}

void DeviceMapsModel::install(const QString &source, std::optional<MapConflictChoice> choice)
{
    setErrorMessage(std::nullopt);
    setWarning(std::nullopt);
    if (m_pending)
        setPending(std::nullopt);
    const std::optional<GarminDeviceStorage> storage = selectedStorage();
    if (!storage)
        return;
    const std::optional<GarminDevice> device = referenceDevice();
    const QString key = storageKey(*storage, device ? device->unitID : std::nullopt);
    const std::optional<quint64> size = m_fs->fileSize(source);
    if (!size || !QFileInfo(source).isFile()) {
        fail(QStringLiteral("The map file can't be read."), QStringLiteral("map install"),
             QStringLiteral("sourceUnreadable"));
        return;
    }
    MapInstallRequest request;
    request.sourceName = QFileInfo(source).fileName();
    request.sourceSize = *size;
    request.support = mapSupport();
    request.format = storage->format;
    request.freeBytes = m_fs->availableCapacity(storage->root);
    request.readOnly = m_fs->isReadOnlyVolume(storage->root);
    request.existing = listMapFolders(*storage);
    request.installed = m_ledger->entries(key);
    // Backups go to the library folder, which need not be on the home volume.
    request.macFreeBytes = m_fs->availableCapacity(m_services.libraryFolder);
    request.sdCardSlotFree = freeCardStorage(*storage).has_value();
    request.allowDeleteFirst = false;
    request.choice = choice;

    const MapInstallDecision decision = evaluate(request);
    switch (decision.kind) {
    case MapInstallDecision::Kind::blocked:
        fail(decision.block.message(), QStringLiteral("map install"),
             QStringLiteral("MapInstallBlock.") + blockCaseName(decision.block));
        logMapLine(*storage, u"Map " + quotedName(request.sourceName) + u" not installed: MapInstallBlock." +
                                 blockCaseName(decision.block));
        return;
    case MapInstallDecision::Kind::choose:
        setPending(Pending{source, decision.existing, decision.options, decision.message});
        return;
    case MapInstallDecision::Kind::install: {
        setWarning(decision.warning);
        MapInstallJob job;
        job.source = source;
        job.storage = *storage;
        job.storageKey = key;
        job.deviceName = jobDeviceName();
        job.fileName = decision.fileName;
        job.backupExisting = decision.backupExisting;
        job.deleteFirst = decision.deleteFirst;
        startJob(job);
        return;
    }
    case MapInstallDecision::Kind::cancelled:
        return;
    case MapInstallDecision::Kind::useSDCard: {
        const std::optional<GarminDeviceStorage> card = freeCardStorage(*storage);
        if (!card)
            return;
        setSelectedStorageID(card->root);
        scanMaps();
        install(source, std::nullopt);
        return;
    }
    }
}

void DeviceMapsModel::choose(MapConflictChoice choice)
{
    if (!m_pending)
        return;
    const QString source = m_pending->source;
    setPending(std::nullopt);
    if (choice != MapConflictChoice::cancel)
        install(source, choice);
}

void DeviceMapsModel::runGuarded(const GarminDeviceStorage &storage, Work work,
                                 std::function<void(DeviceMapsModel &, const MapInstallOutcome &)> onResult)
{
    setPhase(Phase::working({MapInstallProgress::Phase::copying, 0}));
    const QUuid id = QUuid::createUuid();
    auto flag = std::make_shared<CancelFlag>();
    const std::shared_ptr<MapTransferTask> task = MapTransferTask::make(flag);
    MapTransferTask *raw = task.get();
    QPointer<DeviceMapsModel> self(this);
    // Reports come from the worker; each is applied here only while the copy still shows.
    MapInstallProgressCallback progress = [raw, self](const MapInstallProgress &report) {
        QMetaObject::invokeMethod(
            raw,
            [self, report] {
                if (self && self->isWorking())
                    self->setPhase(Phase::working(report));
            },
            Qt::QueuedConnection);
    };
    QFuture<MapInstallOutcome> future =
        QtConcurrent::run([work = std::move(work), progress, flag] { return work(progress, *flag); });
    task->setWorkFinishedProbe([future] { return future.isFinished(); });
    auto *watcher = new QFutureWatcher<MapInstallOutcome>(raw);
    MapTransferGuard *guardPtr = &guard();
    connect(watcher, &QFutureWatcherBase::finished, raw,
            [watcher, raw, self, id, guardPtr, onResult = std::move(onResult)] {
                const MapInstallOutcome outcome = watcher->result();
                watcher->deleteLater();
                if (self)
                    onResult(*self, outcome);
                guardPtr->end(id);
                raw->finish();
            });
    watcher->setFuture(future);
    m_task = task;
    guard().begin(id, task, {storage.root});
}

void DeviceMapsModel::startJob(const MapInstallJob &job)
{
    setEjectVolumes({});
    const std::shared_ptr<DeviceFileSystem> fs = m_fs;
    const std::shared_ptr<InstalledMapsLedger> ledger = m_ledger;
    const QString backups = backupsFolder();
    const QDateTime now = QDateTime::currentDateTime();
    runGuarded(
        job.storage,
        [job, fs, ledger, backups, now](const MapInstallProgressCallback &progress, const CancelFlag &flag) {
            return installMap(job, *fs, *ledger, backups, now, progress, flag);
        },
        [job](DeviceMapsModel &model, const MapInstallOutcome &outcome) {
            if (const auto *result = std::get_if<MapInstallResult>(&outcome)) {
                model.logMapLine(job.storage,
                                 u"Installed map " + quotedName(result->installed.fileName) + u" (" +
                                     QString::number(result->installed.size) + u" bytes" +
                                     (result->backup ? QStringLiteral(", the map it replaced backed up)")
                                                     : QStringLiteral(")")));
                model.finishJob(result->installed.fileName + QStringLiteral(" is on the device."),
                                result->backup, job.storage);
            } else {
                const MapInstallError &error = std::get<MapInstallError>(outcome);
                model.logMapLine(job.storage, u"Map " + quotedName(job.fileName) + u" not installed: " +
                                                  error.errorCode() + u": " + error.errorDescription());
                model.failJob(error, job.storage, job);
            }
        });
}

void DeviceMapsModel::finishJob(const QString &message, const std::optional<QString> &backup,
                                const GarminDeviceStorage &storage)
{
    setPhase(Phase::done(message));
    if (backup)
        setLastBackup(Backup{*backup, storage});
    QStringList roots;
    for (const GarminDeviceStorage &s : std::as_const(m_storages))
        roots << s.root;
    setEjectVolumes(roots);
    scanMaps();
}

void DeviceMapsModel::failJob(const MapInstallError &error, const GarminDeviceStorage &storage,
                              const MapInstallJob &job)
{
    setPhase(Phase::idle());
    fail(error.errorDescription(), job.backupExisting ? QStringLiteral("map replace") : QStringLiteral("map install"),
         error.errorCode());
    const bool removedOld = error.mapRemoved && (error.kind == MapInstallError::Kind::deviceDisconnected ||
                                                 error.kind == MapInstallError::Kind::copyFailed ||
                                                 error.kind == MapInstallError::Kind::verifyFailed);
    if (removedOld && job.backupExisting) {
        if (const std::optional<QString> backup = newestBackup(job.deviceName, job.backupExisting->name))
            setLastBackup(Backup{*backup, storage});
    }
    scanMaps();
}

std::optional<QString> DeviceMapsModel::newestBackup(const QString &deviceName, const QString &fileName) const
{
    // The folder is named as the installer names it, so no device name can lead elsewhere.
    const QDir folder(backupDeviceFolder(backupsFolder(), deviceName));
    if (!folder.exists())
        return std::nullopt;
    const QString suffix = u' ' + fileName;
    QString best;
    for (const QString &name : folder.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (name.endsWith(suffix) && name > best)
            best = name;
    }
    if (best.isEmpty())
        return std::nullopt;
    return folder.filePath(best);
}

void DeviceMapsModel::restoreBackup()
{
    if (!m_lastBackup || !selectedStorage())
        return;
    const Backup backup = *m_lastBackup;
    const std::optional<GarminDevice> device = referenceDevice();
    const QString key = storageKey(backup.storage, device ? device->unitID : std::nullopt);
    MapInstallJob job;
    job.source = backup.path;
    job.storage = backup.storage;
    job.storageKey = key;
    job.deviceName = jobDeviceName();
    job.fileName = restoredFileName(backup.path);
    setErrorMessage(std::nullopt);
    const std::shared_ptr<DeviceFileSystem> fs = m_fs;
    const std::shared_ptr<InstalledMapsLedger> ledger = m_ledger;
    const QString backups = backupsFolder();
    const QDateTime now = QDateTime::currentDateTime();
    runGuarded(
        backup.storage,
        [job, fs, ledger, backups, now](const MapInstallProgressCallback &progress, const CancelFlag &flag) {
            MapInstallOutcome outcome = installMap(job, *fs, *ledger, backups, now, progress, flag);
            if (std::holds_alternative<MapInstallResult>(outcome)) {
                // A restored map is the user's own again, not one the program put there.
                ledger->forget(job.fileName, job.storageKey);
                writeStorageLedger(ledger->entries(job.storageKey), job.storage.root);
            }
            return outcome;
        },
        [backup](DeviceMapsModel &model, const MapInstallOutcome &outcome) {
            if (std::holds_alternative<MapInstallResult>(outcome)) {
                model.logMapLine(backup.storage,
                                 u"Restored map " + quotedName(QFileInfo(backup.path).fileName()));
                model.finishJob(QStringLiteral("The backed-up map is back on the device."), std::nullopt,
                                backup.storage);
                model.setLastBackup(std::nullopt);
                return;
            }
            const MapInstallError &error = std::get<MapInstallError>(outcome);
            model.logMapLine(backup.storage, u"Map " + quotedName(QFileInfo(backup.path).fileName()) +
                                                 u" not restored: " + error.errorCode() + u": " +
                                                 error.errorDescription());
            model.setPhase(Phase::idle());
            model.fail(error.errorDescription(), QStringLiteral("restore backup"), error.errorCode());
        });
}

void DeviceMapsModel::remove(const MapFileInfo &file)
{
    const std::optional<GarminDeviceStorage> storage = selectedStorage();
    if (!storage)
        return;
    // What an earlier attempt was refused for (no room for a map, say) may no longer hold once
    // a map is gone: only this removal's own failure stays shown.
    setErrorMessage(std::nullopt);
    setErrorContext(std::nullopt);
    const std::optional<GarminDevice> device = referenceDevice();
    const QString key = storageKey(*storage, device ? device->unitID : std::nullopt);
    if (const std::optional<MapRemoveFailure> failure =
            removeInstalledMap(file.name, file.size, *storage, key, *m_ledger, *m_fs)) {
        QString code;
        if (const auto *refusal = std::get_if<MapRemoveError>(&failure->error))
            code = refusal->errorCode();
        else
            code = fileErrorCode(std::get<SystemError>(failure->error));
        fail(failure->errorDescription(), QStringLiteral("map remove"), code);
        logMapLine(*storage, u"Map " + quotedName(file.name) + u" not removed: " + code);
    } else {
        logMapLine(*storage,
                   u"Removed map " + quotedName(file.name) + u" (" + QString::number(file.size) + u" bytes)");
        setPhase(Phase::done(file.name + QStringLiteral(" was removed.")));
        QStringList roots;
        for (const GarminDeviceStorage &s : std::as_const(m_storages))
            roots << s.root;
        setEjectVolumes(roots);
    }
    scanMaps();
}

void DeviceMapsModel::eject(std::function<void(bool ok)> done)
{
    MapTransferGuard *guardPtr = &guard();
    QPointer<DeviceMapsModel> self(this);
    VolumeEjector::eject(
        m_ejectVolumes, this,
        [self, done = std::move(done)](std::optional<VolumeEjector::Failure> failure) {
            if (!self)
                return;
            if (!failure) {
                self->setEjectVolumes({});
            } else {
                self->fail(failure->message(), QStringLiteral("eject"),
                           QStringLiteral("VolumeEjector.") + failure->caseName());
            }
            if (done)
                done(!failure);
        },
        m_services.ejectClient,
        [guardPtr](const QString &root) { return guardPtr->ejectVeto(root); });
}

} // namespace fq
