/*
 * Replaces one map on a mounted device in two stages split by what a failure can leave behind. The
 * first checks the source, the volume and the target folder, makes the backup and, if asked,
 * deletes the old map; the second copies, reads back, renames and records. Helpers throw
 * FileFailure for system errors, and the catch blocks turn these into the MapInstallError that
 * installMap returns as a value. The root's device number, taken once at the start, is the shared
 * yardstick for telling a pulled card from an ordinary failure. The digest from the copy is what
 * the later reads are held against.
 */
#include "devicemaps/mapinstaller.h"

#include "devices/devicetransfer.h"
#include "library/librarystore.h"
#include "platform/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fq {

namespace {

// A file operation that failed, in the system's words. Only used inside the installer, which
// turns it into a MapInstallError before returning.
struct FileFailure
{
    QString description;
    int code = 0;
    static FileFailure of(const SystemError &error) { return {error.description(), error.code}; }
    static FileFailure ofErrno(int code) { return of(SystemError::fromErrno(code)); }

    // Why the copy onto the device failed: a locked card and a full one in the user's words.
    QString deviceReason() const
    {
        // Only these codes get their own wording, as the user can act on them; another code falls
        // through to the system's description.
        if (code == EROFS)
            return QStringLiteral("The device or card is write-protected.");
        if (code == ENOSPC || code == EDQUOT)
            return QStringLiteral("There isn't enough space on the device.");
        return description;
    }
};

QByteArray nativeInstallPath(const QString &path)
{
    return QFile::encodeName(path);
}

// The device number of the file system that holds the folder, or nothing when the path is missing
// or is no folder. stat follows links, so a root reached through a link yields the volume it leads
// to.
std::optional<quint64> volumeOf(const QString &path)
{
    struct stat st;
    if (::stat(nativeInstallPath(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return quint64(st.st_dev);
}

// Flushes a folder's entries to the medium, so that a rename in it survives a pull right after.
void syncFolder(const QString &folder)
{
    // O_DIRECTORY makes the open fail on anything but a folder. A failure is passed over, since
    // the rename this is meant to secure has already taken place.
    const int fd = ::open(nativeInstallPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

struct ReadBack
{
    QString digest;  // the SHA-256 of the whole file, as sha256Hex gives it
    QByteArray head; // the file's first InstalledMapsLedger::headBytes bytes
};

// Reads a file back from its medium in 4 MiB chunks and hashes it. Set against the digest taken
// while copying, this proves the copy holds what was read from the original, which is read only
// once: a second read of a multi-gigabyte map from a slow disk would cost as much as the copy.
ReadBack readBackFromMedium(const QString &path, const DeviceFileSystem &fs,
                            const std::function<void(quint64)> &afterChunk = {})
{
    SystemError error;
    const std::unique_ptr<QIODevice> file = fs.openForReading(path, DeviceFileSystem::ReadMode::fromMedium, &error);
    if (!file)
        throw FileFailure::of(error);
    // Left uninitialized because only the first `got` bytes of each read are ever used.
    QByteArray buffer(MapInstaller::chunkSize, Qt::Uninitialized);
    Sha256 hash;
    ReadBack result;
    quint64 total = 0;
    for (;;) {
        const qint64 got = file->read(buffer.data(), buffer.size());
        // QIODevice reports a failed read as -1 without a dependable errno, so a general I/O error
        // stands in for it.
        if (got < 0)
            throw FileFailure::ofErrno(EIO);
        if (got == 0)
            break;
        hash.addData(buffer.constData(), size_t(got));
        // Reads may come back short, so the head is gathered over as many as it takes, and the
        // last piece is cut to the bytes still lacking. A file shorter than headBytes gives a head
        // of its whole content.
        if (result.head.size() < InstalledMapsLedger::headBytes)
            result.head.append(buffer.constData(),
                               std::min<qint64>(got, InstalledMapsLedger::headBytes - result.head.size()));
        total += quint64(got);
        // The callback may throw to stop the reading, as installMap's does on a cancel; the
        // unique_ptr then closes the file.
        if (afterChunk)
            afterChunk(total);
    }
    result.digest = hash.hexResult();
    return result;
}

// With no rootVolume, any folder at the root counts as present. With one, the device number must
// match too, or the empty mount folder left by a pulled card would pass.
bool isPresent(const QString &root, std::optional<quint64> rootVolume)
{
    const std::optional<quint64> volume = volumeOf(root);
    return volume && (!rootVolume || *volume == *rootVolume);
}

// Copies the map about to be replaced to the computer and checks the copy against the device.
QString backUp(const QString &deviceFile, const MapInstallJob &job, DeviceFileSystem &fs,
               const QString &backupsFolder, const QDateTime &timestamp, std::optional<quint64> rootVolume)
{
    // Worked out before the try block because the handler needs the path to remove a partial
    // backup.
    const QString backup =
        backupFilePath(backupsFolder, job.deviceName, timestamp, QFileInfo(deviceFile).fileName());
    try {
        // A link on the device could point anywhere on the computer: back up only a real file.
        struct stat st;
        // lstat looks at the entry itself; stat would follow a link and make the S_ISLNK test
        // below useless.
        if (::lstat(nativeInstallPath(deviceFile).constData(), &st) != 0)
            throw FileFailure::ofErrno(errno);
        if (S_ISLNK(st.st_mode))
            throw FileFailure::ofErrno(ELOOP);
        // EISDIR stands for whatever isn't a regular file, so its description becomes the reason
        // the user reads.
        if (!S_ISREG(st.st_mode))
            throw FileFailure::ofErrno(EISDIR);

        if (const auto error = fs.createDirectory(QFileInfo(backup).path()))
            throw FileFailure::of(*error);
        const CopyResult copy = fs.copyHashing(deviceFile, backup);
        // A failed copy may carry no error of its own; EIO then fills in, so that there is a
        // reason to show.
        if (!copy.ok())
            throw FileFailure::of(copy.error.value_or(SystemError::fromErrno(EIO)));

        const std::optional<quint64> backupSize = fs.fileSize(backup);
        const std::optional<quint64> deviceSize = fs.fileSize(deviceFile);
        // Sizes are compared first because that is cheap, and a difference spares two full reads.
        // Two unknown sizes count as equal, which leaves the verdict to the digests.
        bool matches = backupSize.has_value() == deviceSize.has_value() && backupSize == deviceSize;
        // Both read anew: the copy's own digest says what was read, not what reached the disk, nor
        // whether the device gives the same bytes twice.
        if (matches)
            matches = readBackFromMedium(backup, fs).digest == copy.digest &&
                      readBackFromMedium(deviceFile, fs).digest == copy.digest;
        // This throws a MapInstallError, which the FileFailure handler below doesn't catch, so the
        // backup has to be removed here.
        if (!matches) {
            fs.removeItem(backup);
            throw MapInstallError::backupFailed(
                QStringLiteral("The backup didn't match the map on the device."));
        }
        return backup;
    } catch (const FileFailure &failure) {
        // exists() follows links and is false for a dangling one, hence the separate isSymLink
        // test.
        if (QFileInfo(backup).exists() || QFileInfo(backup).isSymLink())
            fs.removeItem(backup);
        // A vanished device explains the failure better than the file error it caused. The flag is
        // false because the backup runs before anything is deleted.
        if (!isPresent(job.storage.root, rootVolume))
            throw MapInstallError::deviceDisconnected(false);
        throw MapInstallError::backupFailed(failure.description);
    }
}

} // namespace

QString MapInstallError::errorDescription() const
{
    // Starts with a space so that it can be appended directly to a finished sentence.
    const QString tail =
        mapRemoved ? QStringLiteral(" The old map was removed first; choose Restore Backup to put it back.")
                   : QString();
    switch (kind) {
    case Kind::deviceDisconnected:
        return u"The device was disconnected during the install. Connect it and try again." + tail;
    case Kind::backupFailed:
        // No tail here: the backup comes before the deletion, so the old map is still in place.
        return u"The current map couldn't be backed up to your computer, so nothing was changed on the "
               u"device. " +
               reason;
    case Kind::copyFailed:
        return u"The map couldn't be copied. " + reason + tail;
    case Kind::verifyFailed:
        return u"The copied map didn't match the original, so it was removed. " + reason + tail;
    case Kind::cancelled:
        // True only while the old map is untouched, which is why installMap turns a cancel after
        // the deletion into copyFailed.
        return QStringLiteral("The install was cancelled. Nothing was changed on the device.");
    }
    return {};
}

QString MapInstallError::errorCode() const
{
    // Indexed by the enum's value, so the order must match Kind: copyFailed is 2 and picks the
    // third name. A new kind needs its name at the same position.
    static const char *const names[] = {"deviceDisconnected", "backupFailed", "copyFailed", "verifyFailed",
                                        "cancelled"};
    return u"MapInstallError." + QLatin1StringView(names[int(kind)]);
}

QString backupDeviceFolderName(const QString &deviceName)
{
    // Tested on the name as given, before safeFileName has had a chance to alter it.
    const bool hasControl = std::any_of(deviceName.begin(), deviceName.end(),
                                        [](QChar c) { return c.category() == QChar::Other_Control; });
    const QString name = safeFileName(deviceName);
    // The leading-dot test covers "." and ".." as well as hidden names, so the result is always a
    // single folder below the backups folder.
    if (hasControl || name.isEmpty() || name.startsWith(u'.'))
        return QStringLiteral("Untitled");
    return name;
}

QString backupDeviceFolder(const QString &backupsFolder, const QString &deviceName)
{
    return backupsFolder + u'/' + backupDeviceFolderName(deviceName);
}

QString backupFilePath(const QString &backupsFolder, const QString &deviceName, const QDateTime &timestamp,
                       const QString &fileName)
{
    // The C locale keeps the digits and layout the same whatever the user's language, so names
    // sort by time: 14:07:09 becomes "140709". The stamp has a resolution of one second, so the
    // same file backed up twice within a second gets the same path.
    return backupDeviceFolder(backupsFolder, deviceName) + u'/' +
           QLocale::c().toString(timestamp, QStringLiteral("yyyyMMdd-HHmmss")) + u' ' + fileName;
}

QString mapBackupsFolder()
{
    return LibraryStore().folder + u'/' + QLatin1StringView(MapInstaller::backupsFolderName);
}

bool isRealFolderOnStorage(const QString &storageRoot, const QString &name)
{
    // The root itself may be a link, as volumeOf follows it; only the folder below it is held to
    // the stricter lstat test.
    const std::optional<quint64> rootVolume = volumeOf(storageRoot);
    if (!rootVolume)
        return false;
    struct stat st;
    // Only a missing entry counts as usable, since the caller can create it. Another error, such
    // as a denied access, refuses the folder.
    if (::lstat(nativeInstallPath(storageRoot + u'/' + name).constData(), &st) != 0)
        return errno == ENOENT;
    // lstat reports a link as a link, so S_ISDIR rejects it even when it leads to a folder. The
    // device number differs from the root's when another file system is mounted there.
    return S_ISDIR(st.st_mode) && quint64(st.st_dev) == *rootVolume;
}

std::optional<MapInstallError> storageIsPresent(const MapInstallJob &job, bool mapRemoved,
                                                std::optional<quint64> rootVolume)
{
    if (isPresent(job.storage.root, rootVolume))
        return std::nullopt;
    return MapInstallError::deviceDisconnected(mapRemoved);
}

void writeStorageLedger(const QList<InstalledMap> &entries, const QString &storageRoot)
{
    const QByteArray json = InstalledMapsLedger::encode(entries);
    const QString folderName = QStringLiteral("Fernquarry");
    // Checked before mkdir and before writing, so that the ledger can't land outside the storage
    // through a link or a mount.
    if (!isRealFolderOnStorage(storageRoot, folderName))
        return;
    const QString folder = storageRoot + u'/' + folderName;
    if (!QFileInfo(folder).isDir() && !QDir(storageRoot).mkdir(folderName))
        return;
    // QSaveFile writes to a temporary file and commit() renames it into place. If a write fails,
    // commit() gives up and the earlier ledger file stays whole.
    QSaveFile file(storageRoot + u'/' + QLatin1StringView(MapInstaller::storageLedgerPath));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(json);
    file.commit();
}

MapInstallOutcome installMap(const MapInstallJob &job, DeviceFileSystem &fs, InstalledMapsLedger &ledger,
                             const QString &backupsFolder, const QDateTime &timestamp,
                             const MapInstallProgressCallback &progress, const CancelFlag &flag)
{
    const QString root = job.storage.root;
    const QString garmin = root + u"/Garmin";
    const QString target = garmin + u'/' + job.fileName;
    // Kept in the same folder as the target, so the final move stays within one file system and
    // can be a plain rename.
    const QString part = target + u".part";
    // Taken once and compared in later presence checks, so a root that has since changed to
    // another volume counts as disconnected.
    const std::optional<quint64> rootVolume = volumeOf(root);
    const auto report = [&](MapInstallProgress::Phase phase, double fraction) {
        if (progress)
            progress({phase, fraction});
    };

    quint64 size = 0;
    std::optional<QString> backup;
    bool mapRemoved = false;
    try {
        // The source is checked before the device is touched, so an unreadable file costs the user
        // nothing.
        const std::optional<quint64> sourceSize = fs.fileSize(job.source);
        if (!sourceSize)
            throw MapInstallError::copyFailed(QStringLiteral("The map file can't be read."), false);
        size = *sourceSize;
        if (flag.isCancelled())
            throw MapInstallError::cancelled();
        if (!rootVolume)
            throw MapInstallError::deviceDisconnected(false);
        if (!isRealFolderOnStorage(root, QStringLiteral("Garmin")))
            throw MapInstallError::copyFailed(QString::fromUtf8(MapInstaller::garminFolderRefusal), false);

        // Made whenever a map is to be replaced, not only when deleteFirst is set, because the
        // rename at the end overwrites a map of the same name too.
        if (job.backupExisting)
            backup = backUp(garmin + u'/' + job.backupExisting->name, job, fs, backupsFolder, timestamp,
                            rootVolume);
        // The last chance to cancel with the old map still there. A finished backup stays on the
        // computer.
        if (flag.isCancelled())
            throw MapInstallError::cancelled();

        // deleteFirst has no effect without backupExisting, so no map is deleted here that hasn't
        // been backed up and checked.
        if (job.backupExisting && job.deleteFirst) {
            // From here on a failure must tell the user the old map is gone.
            mapRemoved = true;
            // If the removal fails, the old map is taken to be still there, so the errors below
            // pass false even though mapRemoved is already set.
            if (const auto error = fs.removeItem(garmin + u'/' + job.backupExisting->name)) {
                if (auto gone = storageIsPresent(job, false, rootVolume))
                    throw *gone;
                throw MapInstallError::copyFailed(error->description(), false);
            }
        }
    } catch (const MapInstallError &error) {
        // No ".part" exists from this run yet, so there is nothing to clean up before returning.
        return error;
    }

    const auto removePart = [&] {
        struct stat st;
        // lstat makes a link count as itself, so the link is removed and not what it points to. A
        // folder of that name is left alone, and a missing file makes this a no-op, so it can be
        // called more than once.
        if (::lstat(nativeInstallPath(part).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            fs.removeItem(part);
    };
    try {
        // isRealFolderOnStorage also accepts a missing folder, so it may have to be created now.
        // rootVolume is known to be set, as the first stage returned otherwise.
        if (!QFileInfo(garmin).isDir()) {
            if (const auto error = fs.createDirectoryInVolume(root, *rootVolume, QStringLiteral("Garmin")))
                throw FileFailure::of(*error);
        }

        // The copy itself unlinks a stale ".part" and creates it exclusively, never through a link.
        const CopyResult copy = fs.copyWithProgress(
            job.source, part, size, [&] { return flag.isCancelled(); },
            [&](double fraction) { report(MapInstallProgress::Phase::copying, fraction); });
        // Sorted out before the ok() test, so that a cancel can't be reported as an I/O failure.
        if (copy.outcome == CopyResult::Outcome::cancelled)
            throw MapInstallError::cancelled();
        if (!copy.ok())
            throw FileFailure::of(copy.error.value_or(SystemError::fromErrno(EIO)));

        // A quick check that spares reading back a whole map whose length is already wrong.
        const std::optional<quint64> copiedSize = fs.fileSize(part);
        if (!copiedSize || *copiedSize != size) {
            removePart();
            throw MapInstallError::verifyFailed(QStringLiteral("The size is different."), mapRemoved);
        }

        // Read back from the card itself, not from what the computer still holds of the copy.
        const ReadBack readBack = readBackFromMedium(part, fs, [&](quint64 read) {
            // Thrown out through readBackFromMedium to the handler below, which removes the
            // ".part".
            if (flag.isCancelled())
                throw MapInstallError::cancelled();
            // Guards against dividing by zero and caps the value at 1. With 4 MiB read of a 16 MiB
            // map it reports 0.25.
            report(MapInstallProgress::Phase::verifying, size == 0 ? 1.0 : std::min(1.0, double(read) / double(size)));
        });
        if (readBack.digest != copy.digest) {
            removePart();
            throw MapInstallError::verifyFailed(QStringLiteral("The data is different."), mapRemoved);
        }
        // Taken from the bytes read off the device. removeInstalledMap later hashes the file's
        // head again and deletes the map only if it equals this value.
        const QString headHash = InstalledMapsLedger::headHash(readBack.head);

        // One rename puts the new map in place of the old one: there is never a moment without a map.
        if (const auto error = fs.moveItem(part, target))
            throw FileFailure::of(*error);
        // Has to follow the rename, as it is the changed folder entry that must reach the medium.
        // From here on the flag is no longer asked: the new map is in place and the install runs
        // to its end.
        syncFolder(garmin);
        // Both names are cleared because the data was written under the ".part" name and then
        // moved to the final one.
        DeviceTransfer::removeAppleDouble(target, fs);
        DeviceTransfer::removeAppleDouble(part, fs);

        InstalledMap installed;
        installed.storageKey = job.storageKey;
        installed.fileName = job.fileName;
        installed.size = size;
        installed.headHash = headHash;
        installed.sourceName = QFileInfo(job.source).fileName();
        // Fractions of a second are dropped and the time is held in UTC: 14:07:09.412 UTC is
        // recorded as 14:07:09.
        installed.installedAt = QDateTime::fromSecsSinceEpoch(timestamp.toSecsSinceEpoch(), QTimeZone::utc());
        ledger.record(installed); // a failed save keeps the entry in memory; the install stands
        // Must come after record(), since it writes out the storage's full list of entries, the
        // new one included.
        writeStorageLedger(ledger.entries(job.storageKey), root);

        // An empty map has no chunks to report, so this is the only verifying progress it gives.
        report(MapInstallProgress::Phase::verifying, 1.0);
        return MapInstallResult{installed, backup};
    } catch (const MapInstallError &error) {
        // May run a second time after a failed check, where the file is already gone and nothing
        // happens.
        removePart();
        // A plain cancel would tell the user that nothing was changed. Once the old map is deleted
        // it becomes a copy failure, whose text points to Restore Backup.
        if (error.kind == MapInstallError::Kind::cancelled)
            return mapRemoved ? MapInstallError::copyFailed(QStringLiteral("It was cancelled."), true)
                              : error;
        // A pulled card can also surface as a failed check, so the disconnect takes precedence
        // over the error that was caught.
        if (auto gone = storageIsPresent(job, mapRemoved, rootVolume))
            return *gone;
        return error;
    } catch (const FileFailure &failure) {
        removePart();
        if (auto gone = storageIsPresent(job, mapRemoved, rootVolume))
            return *gone;
        // Covers a failed folder creation, copy, read-back or rename; mapRemoved decides whether
        // the message mentions the deleted map.
        return MapInstallError::copyFailed(failure.deviceReason(), mapRemoved);
    }
}

QFuture<MapInstallOutcome> runMapInstall(const MapInstallJob &job, std::shared_ptr<DeviceFileSystem> fs,
                                         std::shared_ptr<InstalledMapsLedger> ledger,
                                         MapInstallProgressCallback progress,
                                         std::shared_ptr<CancelFlag> flag)
{
    // The folder and time are fixed on the calling thread, so the backup's stamp is the moment of
    // the request even if the worker starts later.
    const QString backupsFolder = mapBackupsFolder();
    const QDateTime now = QDateTime::currentDateTime();
    // Captured by value, so the shared objects live until the worker is done. fs, ledger and flag
    // are dereferenced untested and must not be null, while progress may be empty. Cancelling the
    // QFuture doesn't stop a QtConcurrent::run task; the flag does.
    return QtConcurrent::run([job, fs, ledger, progress, flag, backupsFolder, now] {
        return installMap(job, *fs, *ledger, backupsFolder, now, progress, *flag);
    });
}

QList<GarminDeviceStorage> MassStorageDeviceIO::storages(const QStringList &sdCardRoots) const
{
    const std::shared_ptr<const VolumeInfo> info = volumes ? volumes : std::make_shared<SystemVolumeInfo>();
    const auto storage = [&](GarminDeviceStorage::Kind kind, const QString &root) {
        GarminDeviceStorage result;
        result.kind = kind;
        result.root = root;
        result.format = fs->storageFormat(root);
        const QString name = info->name(root);
        // An unnamed volume leaves volumeName as it was by default, not set to an empty string.
        if (!name.isEmpty())
            result.volumeName = name;
        return result;
    };
    // The device's own memory comes first, then the cards in the order given; callers can rely on
    // at least one entry.
    QList<GarminDeviceStorage> result{storage(GarminDeviceStorage::Kind::deviceMemory, device.mountPath)};
    for (const QString &card : sdCardRoots)
        result.append(storage(GarminDeviceStorage::Kind::sdCard, card));
    return result;
}

} // namespace fq
