#include "library/librarystore.h"

#include "library/gpxlist.h"
#include "library/librarylock.h"
#include "library/librarylog.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"
#include "platform/privatefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

void removeStoreFiles(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// Makes a rename inside the folder survive a power cut.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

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
    const bool haveFolder = makePrivateFolder(folder);
    if (!haveFolder) {
        reportError(error, LibraryStoreError::Code::folderNotCreated,
                    storeTr("The library folder “%1” could not be created.").arg(folder));
        return nullptr;
    }
    // One process per library: a second one must not copy, back up or open the files the first
    // one is writing. The kernel drops the lock when its holder dies, so a crash never locks
    // the user out.
    std::optional<LibraryStoreError> readOnly =
        QFileInfo::exists(storePath()) ? writeAccessProblem() : std::nullopt;
    LibraryStoreError lockError;
    std::unique_ptr<LibraryLock> lock = LibraryLock::tryLock(lockPath(), &lockError);
    // A library the user may only read can be looked at without the lock: nothing is written.
    if (!lock && !(readOnly && lockError.code == LibraryStoreError::Code::lockFailed)) {
        if (error)
            *error = lockError;
        return nullptr;
    }
    if (!migrateLegacyStoreIfNeeded(error))
        return nullptr;

    bool fresh = true;
    if (!ModelContainer::probe(storePath(), &fresh, error))
        return nullptr;
    if (fresh && !readOnly) {
        // Nothing to check or protect: a new library.
        std::unique_ptr<ModelContainer> container = makeContainer(storePath(), error);
        if (!container || !container->loadMainContext(error))
            return nullptr;
        container->holdLock(std::move(lock));
        container->mainContext().setAutosaveEnabled(true);
        defaults->setValue(versionKey, schemaVersion());
        defaults->setValue(buildKey, build);
        defaults->sync();
        return container;
    }

    std::unique_ptr<ModelContainer> container = ModelContainer::openForChecking(storePath(), readOnly, error);
    if (!container || !container->loadMainContext(error))
        return nullptr;
    container->holdLock(std::move(lock));
    const std::optional<BackupPlan> plan = readOnly ? std::nullopt : backupNeeded(build);
    const LibraryStore store = *this;
    container->startCheck(QtConcurrent::run([store, plan] { return store.checkStore(plan); }),
                          [store, build](const StoreCheckAnswer &answer) {
                              if (answer.toleratedFailure)
                                  backupFailure() = answer.toleratedFailure;
                              // Recorded only now, so a store that was refused makes the same
                              // decisions again next time.
                              store.defaults->setValue(store.versionKey, schemaVersion());
                              store.defaults->setValue(store.buildKey, build);
                              store.defaults->sync();
                          });
    container->mainContext().setAutosaveEnabled(true);
    return container;
}

std::optional<LibraryStoreError> LibraryStore::writeAccessProblem() const
{
    auto problem = [](const QString &path, const QString &what) -> std::optional<LibraryStoreError> {
        if (::access(QFile::encodeName(path).constData(), W_OK) == 0 || errno == ENOENT)
            return std::nullopt;
        const QString reason = errno == EROFS ? storeTr("The disk that holds %1 is read-only.").arg(what)
                                              : storeTr("You don’t have permission to change %1.").arg(what);
        return LibraryStoreError{
            LibraryStoreError::Code::readOnly,
            reason + QLatin1Char(' ') +
                storeTr("Fernquarry shows your library read-only; nothing you change will be saved.")};
    };
    if (auto p = problem(storePath(), storeTr("the library file “%1”").arg(storePath())))
        return p;
    // The store engine writes its log and index beside the store.
    if (auto p = problem(folder, storeTr("the library folder “%1”").arg(folder)))
        return p;
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString companion = storePath() + QLatin1String(suffix);
        if (auto p = problem(companion, storeTr("the library file “%1”").arg(companion)))
            return p;
    }
    return std::nullopt;
}

bool LibraryStore::migrateLegacyStoreIfNeeded(LibraryStoreError *error) const
{
    if (!legacyStore || QFileInfo::exists(storePath()) || !QFileInfo::exists(*legacyStore))
        return true;
    if (!legacyStoreHasItems(*legacyStore))
        return true;
    return copyStoreInto(*legacyStore, storePath(), error);
}

bool LibraryStore::copyStoreInto(const QString &source, const QString &destination, LibraryStoreError *error)
{
    const QString incoming = destination + QStringLiteral(".incoming");
    // A copy that a crash left half made is never used: start again.
    removeStoreFiles(incoming);
    auto fail = [&](const QString &reason) {
        removeStoreFiles(incoming);
        reportError(
            error, LibraryStoreError::Code::copyFailed,
            storeTr("The library file “%1” could not be copied to “%2”: %3").arg(source, destination, reason));
        return false;
    };
    QString reason;
    {
        // Read-only, so the old store stays exactly as it is; the copy includes what is still in
        // its write-ahead log.
        SqliteDatabase from;
        if (!from.open(source, SqliteDatabase::Mode::readOnly))
            return fail(from.errorMessage());
        if (!from.copyTo(incoming, &reason))
            return fail(reason);
    }
    {
        SqliteDatabase copy;
        if (!copy.open(incoming, SqliteDatabase::Mode::readOnly))
            return fail(copy.errorMessage());
        reason = copy.quickCheck();
        if (!reason.isEmpty())
            return fail(reason);
    }
    bool fresh = true;
    LibraryStoreError probeError;
    if (!ModelContainer::probe(incoming, &fresh, &probeError))
        return fail(probeError.message);
    // The read-only check may have left an empty log and index beside the copy.
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(incoming + QLatin1String(suffix));
    if (::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(destination).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    syncFolder(QFileInfo(destination).absolutePath());
    return true;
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

std::optional<LibraryStore::BackupPlan> LibraryStore::backupNeeded(const QString &build) const
{
    if (!QFileInfo::exists(storePath()))
        return std::nullopt;
    const QVariant recordedVersion = defaults->value(versionKey);
    const QVariant recordedBuild = defaults->value(buildKey);
    const bool versionIsCurrent = recordedVersion.isValid() && recordedVersion.toString() == schemaVersion();
    if (recordedBuild.isValid() && recordedBuild.toString() == build && versionIsCurrent)
        return std::nullopt;
    return BackupPlan{QStringLiteral("before-") + schemaVersion() + QStringLiteral("-build-") + build,
                      versionIsCurrent};
}

StoreCheckAnswer LibraryStore::checkStore(const std::optional<BackupPlan> &plan) const
{
    StoreCheckAnswer answer;
    SqliteDatabase db;
    if (!db.open(storePath(), SqliteDatabase::Mode::readOnly)) {
        answer.refusal = ModelContainer::openFailure(db);
        return answer;
    }
    const QString problems = db.quickCheck();
    if (!problems.isEmpty()) {
        QStringList lines = problems.split(QLatin1Char('\n'));
        lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("***")); });
        QString shown = lines.mid(0, 3).join(QStringLiteral("; "));
        if (lines.size() > 3)
            shown += QStringLiteral(" …");
        answer.refusal = {LibraryStoreError::Code::damaged,
                          storeTr("The library file “%1” is damaged (%2).").arg(storePath(), shown)};
        qCCritical(lcLibrary, "The library failed its check: %s",
                   qUtf8Printable(lines.mid(0, 10).join(u'\n')));
        return answer;
    }
    if (plan) {
        LibraryStoreError backupError;
        if (!backup(db, plan->name, QDateTime::currentDateTime(), &backupError)) {
            if (plan->failureTolerated) {
                // Only the build changed: the store is in a form this build reads, so open it anyway.
                answer.toleratedFailure = backupError.message;
                qCCritical(lcLibrary, "Backup after update failed; opening the library anyway: %s",
                           qUtf8Printable(backupError.message));
            } else {
                answer.refusal = backupError;
            }
        }
    }
    return answer;
}

std::optional<QString> LibraryStore::backup(SqliteDatabase &source, const QString &name,
                                            const QDateTime &date, LibraryStoreError *error) const
{
    const QString stamp = QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd'T'HHmmss"));
    QString safeName = name;
    safeName.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString folderName = stamp + QLatin1Char('-') + safeName;
    const QString backupFolder = backupsFolder() + QLatin1Char('/') + folderName;
    // The copy is made under a hidden name and takes the backup's name only once it passed its own
    // check, so a copy that a crash or a kill cut short is never taken for a backup.
    const QString incoming = backupsFolder() + QLatin1Char('/') + incomingPrefix() + folderName;
    QDir(incoming).removeRecursively();
    if (!makePrivateFolder(incoming)) {
        reportError(error, LibraryStoreError::Code::copyFailed,
                    storeTr("The backup folder “%1” could not be created.").arg(backupFolder));
        return std::nullopt;
    }
    auto fail = [&](const QString &reason) -> std::optional<QString> {
        QDir(incoming).removeRecursively();
        reportError(error, LibraryStoreError::Code::copyFailed,
                    storeTr("The library could not be backed up to “%1”: %2").arg(backupFolder, reason));
        return std::nullopt;
    };
    const QString copy = incoming + QStringLiteral("/Library.store");
    QString reason;
    if (!source.copyTo(copy, &reason))
        return fail(reason);
    LibraryStoreError checkError;
    if (!ModelContainer::isSound(copy, &checkError))
        return fail(checkError.message);
    QFile marker(incoming + QLatin1Char('/') + checkedMarkerName());
    if (!marker.open(QIODevice::WriteOnly) || !marker.flush() || ::fsync(marker.handle()) != 0)
        return fail(marker.errorString());
    marker.close();
    syncFolder(incoming);
    // A backup of the same build made in the same second gives way to this one, but only once this
    // one is in place: until then it stays, moved aside under a name that still counts as a
    // backup, and it comes back if this one cannot take its name.
    const auto move = [](const QString &from, const QString &to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    QString replaced;
    if (QFileInfo::exists(backupFolder)) {
        replaced = backupFolder + QStringLiteral("-replaced");
        QDir(replaced).removeRecursively();
        if (!move(backupFolder, replaced))
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!move(incoming, backupFolder)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (!replaced.isEmpty())
            move(replaced, backupFolder);
        return fail(reason);
    }
    syncFolder(backupsFolder());
    if (!replaced.isEmpty())
        QDir(replaced).removeRecursively();
    pruneBackups();
    return backupFolder;
}

void LibraryStore::pruneBackups() const
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{6}-"));
    QDir backups(backupsFolder());
    auto remove = [&](const QString &name) {
        const QString path = backups.filePath(name);
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    };
    QStringList checked;
    for (const QString &entry : backups.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // What a copy cut short left under its hidden name.
        if (entry.startsWith(incomingPrefix())) {
            remove(entry);
            continue;
        }
        if (!pattern.match(entry).hasMatch())
            continue; // not ours: never touched
        const QString folder = backups.filePath(entry);
        if (QFileInfo::exists(folder + QLatin1Char('/') + checkedMarkerName())) {
            checked.append(entry);
            continue;
        }
        // No marker: a backup made before backups were marked, or what a copy cut short left under
        // the backup's own name. The first is checked now and marked; the second is no backup and
        // must not count as one.
        LibraryStoreError problem;
        if (QFileInfo(folder).isDir() && ModelContainer::isSound(folder + QStringLiteral("/Library.store"), &problem)) {
            QFile marker(folder + QLatin1Char('/') + checkedMarkerName());
            if (marker.open(QIODevice::WriteOnly))
                marker.close();
            checked.append(entry);
        } else {
            qCWarning(lcLibrary, "Removing an unfinished backup: %s", qUtf8Printable(folder));
            remove(entry);
        }
    }
    std::sort(checked.begin(), checked.end());
    for (qsizetype i = 0; i + 3 < checked.size(); ++i)
        remove(checked[i]);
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
