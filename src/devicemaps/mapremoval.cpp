#include "devicemaps/mapremoval.h"

#include "devices/devicetransfer.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace fq {

namespace {

QByteArray nativeRemovalPath(const QString &path)
{
    return QFile::encodeName(path);
}

// The hash of the file's first bytes as the ledger keeps it; nothing with errno set when the file
// can't be read or is no plain file (a link is never followed).
std::optional<QString> headHashOf(const QString &path)
{
    const std::optional<QByteArray> head = readFileHead(path, InstalledMapsLedger::headBytes);
    if (!head)
        return std::nullopt;
    return InstalledMapsLedger::headHash(*head);
}

} // namespace

QString MapRemoveError::errorDescription() const
{
    switch (kind) {
    case Kind::notInstalledByFernquarry:
        break;
    case Kind::writeProtected:
        return QStringLiteral(
            "This device or card is write-protected, so the map can't be removed. If it's an SD "
            "card, slide its lock switch up, then insert it again.");
    case Kind::deviceDisconnected:
        return QStringLiteral(
            "The device was disconnected before the map could be removed. Connect it and try "
            "again.");
    }
    return QStringLiteral(
        "Fernquarry only removes maps it installed. This map was put on the device another way, "
        "so it's left as it is.");
}

QString MapRemoveError::errorCode() const
{
    switch (kind) {
    case Kind::notInstalledByFernquarry:
        break;
    case Kind::writeProtected:
        return QStringLiteral("MapRemoveError.writeProtected");
    case Kind::deviceDisconnected:
        return QStringLiteral("MapRemoveError.deviceDisconnected");
    }
    return QStringLiteral("MapRemoveError.notInstalledByFernquarry");
}

QString MapRemoveFailure::errorDescription() const
{
    if (const auto *refusal = std::get_if<MapRemoveError>(&error))
        return refusal->errorDescription();
    // Any other failure of the file system, said as such: never the system's words alone.
    return u"The map couldn't be removed. " + std::get<SystemError>(error).description() + u'.';
}

QList<MapFileInfo> listGarminFolder(const QString &storageRoot)
{
    QList<MapFileInfo> files;
    if (!isRealFolderOnStorage(storageRoot, QStringLiteral("Garmin")))
        return files;
    const QString garmin = storageRoot + u"/Garmin";
    const QStringList names =
        QDir(garmin).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (name.startsWith(u'.'))
            continue;
        struct stat st;
        const bool known = ::lstat(nativeRemovalPath(garmin + u'/' + name).constData(), &st) == 0 && S_ISREG(st.st_mode);
        files.append({name, known ? quint64(st.st_size) : 0});
    }
    return files;
}

std::optional<MapRemoveFailure> removeInstalledMap(const QString &fileName, quint64 size,
                                                   const GarminDeviceStorage &storage,
                                                   const QString &storageKey, InstalledMapsLedger &ledger,
                                                   DeviceFileSystem &fs)
{
    MapInstallJob job;
    job.storage = storage;

    const QList<MapFileInfo> files = listGarminFolder(storage.root);
    // The file as the folder spells it: a FAT card finds any case, other file systems don't.
    QString onStorage = fileName;
    if (std::none_of(files.begin(), files.end(), [&](const MapFileInfo &f) { return f.name == fileName; })) {
        for (const MapFileInfo &file : files) {
            if (file.name.compare(fileName, Qt::CaseInsensitive) == 0) {
                onStorage = file.name;
                break;
            }
        }
    }
    const QString path = storage.root + u"/Garmin/" + onStorage;
    const QList<InstalledMap> entries = ledger.entries(storageKey);
    if (mapFileStatus(fileName, size, files, entries).kind != MapFileStatus::Kind::installedByFernquarry)
        return MapRemoveFailure{MapRemoveError::notInstalledByFernquarry()};

    // Only a plain file is ours to delete: a link found under the map's name is never followed.
    struct stat st;
    if (::lstat(nativeRemovalPath(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return MapRemoveFailure{MapRemoveError::notInstalledByFernquarry()};
    // Name and size alone could match another map; the first bytes must be the ones we installed.
    const std::optional<QString> headHash = headHashOf(path);
    if (!headHash) {
        const int error = errno;
        if (storageIsPresent(job, false))
            return MapRemoveFailure{MapRemoveError::deviceDisconnected()};
        return MapRemoveFailure{SystemError::fromErrno(error)};
    }
    const QString lower = fileName.toLower();
    const bool ours = std::any_of(entries.begin(), entries.end(), [&](const InstalledMap &map) {
        return map.fileName.toLower() == lower && map.size == size && map.headHash == *headHash;
    });
    if (!ours)
        return MapRemoveFailure{MapRemoveError::notInstalledByFernquarry()};

    if (const auto error = fs.removeItem(path)) {
        if (storageIsPresent(job, false))
            return MapRemoveFailure{MapRemoveError::deviceDisconnected()};
        if (error->code == EROFS)
            return MapRemoveFailure{MapRemoveError::writeProtected()};
        return MapRemoveFailure{*error};
    }
    DeviceTransfer::removeAppleDouble(path, fs);
    ledger.forget(fileName, storageKey); // a failed save keeps the change in memory
    writeStorageLedger(ledger.entries(storageKey), storage.root);
    return std::nullopt;
}

} // namespace fq
