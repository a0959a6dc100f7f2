#include "library/librarystore.h"

#include "library/gpxlist.h"
#include "library/librarylog.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

namespace fq {

namespace {

QString storeTr(const char *text)
{
    return QCoreApplication::translate("fq::LibraryStore", text);
}

std::optional<QString> &backupFailure()
{
    static std::optional<QString> message;
    return message;
}

const char *const storeSuffixes[] = {"", "-wal", "-shm"};

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace

LibraryStore::LibraryStore()
    : folder(dataHome() + QStringLiteral("/com.fernquarry.app")),
      legacyStore(dataHome() + QStringLiteral("/default.store")), defaults(std::make_shared<QSettings>())
{
}

LibraryStore::LibraryStore(QString folder, std::optional<QString> legacyStore,
                           std::shared_ptr<QSettings> defaults)
    : folder(std::move(folder)), legacyStore(std::move(legacyStore)), defaults(std::move(defaults))
{
}

std::optional<QString> LibraryStore::backupFailureMessage()
{
    return backupFailure();
}

void LibraryStore::clearBackupFailureMessage()
{
    backupFailure().reset();
}

std::unique_ptr<ModelContainer> LibraryStore::openContainer(const QString &build,
                                                            LibraryStoreError *error) const
{
    // The folder also holds the service key file, so it is created owner-only; an existing
    // folder is left as the user set it.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const bool haveFolder = QFileInfo(folder).isDir() ||
                            (QDir().mkpath(QFileInfo(folder).absolutePath()) &&
                             (QDir().mkdir(folder, ownerOnly) || QFileInfo(folder).isDir()));
    if (!haveFolder) {
        reportError(error, LibraryStoreError::Code::folderNotCreated,
                    storeTr("The library folder “%1” could not be created.").arg(folder));
        return nullptr;
    }
    // One process per library: a second one must not copy, back up or open the files the first
    // one is writing. A lock left by a process that died is taken over.
    auto lock = std::make_unique<QLockFile>(lockPath());
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            reportError(
                error, LibraryStoreError::Code::alreadyInUse,
                storeTr("The library is already open in another Fernquarry. Quit that one and try again."));
        } else {
            reportError(error, LibraryStoreError::Code::folderNotCreated,
                        storeTr("The library folder “%1” cannot be written to.").arg(folder));
        }
        return nullptr;
    }
    if (!migrateLegacyStoreIfNeeded(error))
        return nullptr;
    if (!backupIfNeeded(build, error))
        return nullptr;
    std::unique_ptr<ModelContainer> container = makeContainer(storePath(), error);
    if (!container || !container->loadMainContext(error))
        return nullptr;
    container->holdLock(std::move(lock));
    container->mainContext().setAutosaveEnabled(true);
    // Recorded last, so a failed open makes the same decisions again next time.
    defaults->setValue(versionKey, schemaVersion());
    defaults->setValue(buildKey, build);
    defaults->sync();
    return container;
}

bool LibraryStore::migrateLegacyStoreIfNeeded(LibraryStoreError *error) const
{
    if (!legacyStore || QFileInfo::exists(storePath()) || !QFileInfo::exists(*legacyStore))
        return true;
    if (!legacyStoreHasItems(*legacyStore))
        return true;
    return copyStoreFiles(*legacyStore, storePath(), error);
}

bool LibraryStore::legacyStoreHasItems(const QString &storePath)
{
    const QString probe = makeProbeCopy(storePath);
    bool hasItems = false;
    {
        LibraryStoreError error;
        if (auto container = makeContainer(probe, &error)) {
            auto context = container->makeContext();
            hasItems = context->fetchCount<GPXList>() > 0 || context->fetchCount<Waypoint>() > 0 ||
                       context->fetchCount<Track>() > 0 || context->fetchCount<Route>() > 0;
        }
    }
    // The probe copy is a whole copy of the user's library: do not leave it in the temp folder.
    QDir(QFileInfo(probe).absolutePath()).removeRecursively();
    return hasItems;
}

QString LibraryStore::makeProbeCopy(const QString &storePath)
{
    const QString probeFolder = QDir::tempPath() + QStringLiteral("/FernquarryProbe-") +
                                QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QDir().mkpath(probeFolder);
    const QString probe = probeFolder + QStringLiteral("/Library.store");
    for (const char *suffix : storeSuffixes) {
        const QString source = storePath + QLatin1String(suffix);
        if (QFileInfo::exists(source))
            QFile::copy(source, probe + QLatin1String(suffix));
    }
    return probe;
}

bool LibraryStore::copyStoreFiles(const QString &source, const QString &destination, LibraryStoreError *error)
{
    for (const char *suffix : storeSuffixes) {
        const QString from = source + QLatin1String(suffix);
        const QString to = destination + QLatin1String(suffix);
        const bool sourceExists = QFileInfo::exists(from);
        const bool isCompanion = *suffix != 0;
        if (!sourceExists && !isCompanion)
            continue;
        if (QFileInfo::exists(to) && !QFile::remove(to)) {
            reportError(error, LibraryStoreError::Code::copyFailed,
                        storeTr("The library file “%1” could not be replaced.").arg(to));
            return false;
        }
        if (sourceExists && !QFile::copy(from, to)) {
            reportError(error, LibraryStoreError::Code::copyFailed,
                        storeTr("The library file “%1” could not be copied to “%2”.").arg(from, to));
            return false;
        }
    }
    return true;
}

bool LibraryStore::backupIfNeeded(const QString &build, LibraryStoreError *error) const
{
    if (!QFileInfo::exists(storePath()))
        return true;
    const QVariant recordedVersion = defaults->value(versionKey);
    const QVariant recordedBuild = defaults->value(buildKey);
    const bool versionIsCurrent = recordedVersion.isValid() && recordedVersion.toString() == schemaVersion();
    if (recordedBuild.isValid() && recordedBuild.toString() == build && versionIsCurrent)
        return true;
    LibraryStoreError backupError;
    if (backup(QStringLiteral("before-") + schemaVersion() + QStringLiteral("-build-") + build,
               QDateTime::currentDateTime(), &backupError))
        return true;
    if (versionIsCurrent) {
        // Only the build changed: the store is in a form this build reads, so open it anyway.
        backupFailure() = backupError.message;
        qCCritical(lcLibrary, "Backup after update failed; opening the library anyway: %s",
                   qUtf8Printable(backupError.message));
        return true;
    }
    if (error)
        *error = backupError;
    return false;
}

std::optional<QString> LibraryStore::backup(const QString &name, const QDateTime &date,
                                            LibraryStoreError *error) const
{
    const QString stamp = QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd'T'HHmmss"));
    QString safeName = name;
    safeName.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString backupFolder = backupsFolder() + QLatin1Char('/') + stamp + QLatin1Char('-') + safeName;
    if (!QDir().mkpath(backupFolder)) {
        reportError(error, LibraryStoreError::Code::copyFailed,
                    storeTr("The backup folder “%1” could not be created.").arg(backupFolder));
        return std::nullopt;
    }
    if (!copyStoreFiles(storePath(), backupFolder + QStringLiteral("/Library.store"), error))
        return std::nullopt;
    pruneBackups();
    return backupFolder;
}

void LibraryStore::pruneBackups() const
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{6}-"));
    QDir backups(backupsFolder());
    QStringList names;
    for (const QString &entry : backups.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (pattern.match(entry).hasMatch())
            names.append(entry);
    }
    std::sort(names.begin(), names.end());
    for (qsizetype i = 0; i + 3 < names.size(); ++i) {
        const QString path = backups.filePath(names[i]);
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

std::unique_ptr<ModelContainer> LibraryStore::makeContainer(const QString &storePath,
                                                            LibraryStoreError *error)
{
    return ModelContainer::open(storePath, error);
}

std::unique_ptr<ModelContainer> makeInMemoryLibraryContainer()
{
    LibraryStoreError error;
    auto container = ModelContainer::open(QStringLiteral(":memory:"), &error);
    if (!container || !container->loadMainContext(&error)) {
        qCWarning(lcLibrary, "The in-memory library could not be made: %s", qUtf8Printable(error.message));
        return nullptr;
    }
    container->mainContext().setAutosaveEnabled(true);
    return container;
}

} // namespace fq
