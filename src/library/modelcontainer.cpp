#include "library/modelcontainer.h"

#include "library/librarylock.h"
#include "library/libraryschema.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QUuid>
#include <QVersionNumber>

namespace fq {

namespace {

QString containerTr(const char *text)
{
    return QCoreApplication::translate("fq::ModelContainer", text);
}

QString notALibrary(const QString &path)
{
    return containerTr("The file “%1” is not a Fernquarry library.").arg(path);
}

QStringList missingCompanions(const QString &path)
{
    QStringList missing;
    for (const char *suffix : {"-wal", "-shm"}) {
        if (!QFileInfo::exists(path + QLatin1String(suffix)))
            missing.append(path + QLatin1String(suffix));
    }
    return missing;
}

// Reading a store in write-ahead-log mode makes an empty log and an index beside it; a store
// that was only looked at is left without them. A log with content is never removed.
void removeMadeCompanions(const QString &path, const QStringList &made)
{
    const QString log = path + QStringLiteral("-wal");
    if (made.contains(log) && QFileInfo(log).size() > 0)
        return;
    for (const QString &companion : made)
        QFile::remove(companion);
}

// A store's format version read as numbers, so that one spelled another way ("01.0.0", " 1.0.0",
// "1.0") is the version it means; none when the text is no version at all ("1.0.0-beta").
std::optional<QVersionNumber> formatVersion(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype suffix = 0;
    const QVersionNumber number = QVersionNumber::fromString(trimmed, &suffix);
    if (number.isNull() || suffix != trimmed.size())
        return std::nullopt;
    return number.normalized();
}

bool isThisFormat(const QString &version)
{
    return formatVersion(version) == formatVersion(LibrarySchemaV1::versionIdentifier());
}

// A library whose format is not this build's: say whether it is older or newer, as far as its
// version tells.
QString otherFormat(const QString &version)
{
    const std::optional<QVersionNumber> theirs = formatVersion(version);
    const std::optional<QVersionNumber> ours = formatVersion(LibrarySchemaV1::versionIdentifier());
    if (!theirs)
        return containerTr("The library uses a library format this version of Fernquarry does not know (%1).")
            .arg(version);
    if (*theirs < *ours)
        return containerTr("The library uses an older library format (%1) that this version of Fernquarry "
                           "cannot open.")
            .arg(version);
    return containerTr(
               "The library was saved by a newer version of Fernquarry (library format %1) and cannot be "
               "opened by this one.")
        .arg(version);
}

void reportOpenFailure(LibraryStoreError *error, const SqliteDatabase &db)
{
    if (error)
        *error = ModelContainer::openFailure(db);
}

} // namespace

LibraryStoreError ModelContainer::openFailure(const SqliteDatabase &db)
{
    return {db.failedForFullDisk() ? LibraryStoreError::Code::diskFull : LibraryStoreError::Code::openFailed,
            containerTr("The library could not be opened: %1").arg(db.failureReason())};
}

bool ModelContainer::probe(const QString &path, bool *fresh, LibraryStoreError *error)
{
    return lookAt(path, fresh, false, error);
}

bool ModelContainer::isSound(const QString &path, LibraryStoreError *error)
{
    bool fresh = true;
    if (!lookAt(path, &fresh, true, error))
        return false;
    if (fresh) {
        reportError(error, LibraryStoreError::Code::unknownSchema, notALibrary(path));
        return false;
    }
    return true;
}

bool ModelContainer::lookAt(const QString &path, bool *fresh, bool quickCheck, LibraryStoreError *error)
{
    *fresh = true;
    if (path == QLatin1String(":memory:"))
        return true;
    const QFileInfo info(path);
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return true;
    // Read-only: no journal mode is set and nothing is checkpointed, so a file refused here is
    // left exactly as it was, write-ahead log and all.
    const QStringList made = missingCompanions(path);
    SqliteDatabase db;
    const auto tidy = qScopeGuard([&] {
        db.close();
        removeMadeCompanions(path, made);
    });
    if (!db.open(path, SqliteDatabase::Mode::readOnly)) {
        reportOpenFailure(error, db);
        return false;
    }
    SqliteStatement tables = db.prepare("SELECT count(*) FROM sqlite_master");
    if (!tables.next()) {
        reportOpenFailure(error, db);
        return false;
    }
    if (tables.int64(0) == 0)
        return true;
    *fresh = false;
    SqliteStatement meta = db.prepare("SELECT value FROM metadata WHERE key = 'schemaVersion'");
    if (!meta.isValid() || !meta.next()) {
        reportError(error, LibraryStoreError::Code::unknownSchema, notALibrary(path));
        return false;
    }
    const QString version = meta.text(0);
    if (!isThisFormat(version)) {
        reportError(error, LibraryStoreError::Code::unknownSchema,
                    version.isEmpty() ? notALibrary(path) : otherFormat(version));
        return false;
    }
    if (!quickCheck)
        return true;
    const QString problems = db.quickCheck();
    if (!problems.isEmpty()) {
        reportError(error, LibraryStoreError::Code::damaged,
                    containerTr("The library file “%1” is damaged (%2).")
                        .arg(path, problems.split(QLatin1Char('\n')).mid(0, 3).join(QStringLiteral("; "))));
        return false;
    }
    return true;
}

std::unique_ptr<ModelContainer> ModelContainer::open(const QString &path, LibraryStoreError *error)
{
    bool fresh = true;
    if (!probe(path, &fresh, error))
        return nullptr;
    std::unique_ptr<ModelContainer> container(new ModelContainer);
    container->m_path = path;
    if (!container->openWritable(error) || !container->prepareSchema(error))
        return nullptr;
    container->m_mainContext.reset(new ModelContext(container.get()));
    return container;
}

std::unique_ptr<ModelContainer> ModelContainer::openForChecking(const QString &path,
                                                                std::optional<LibraryStoreError> readOnly,
                                                                LibraryStoreError *error)
{
    bool fresh = true;
    if (!probe(path, &fresh, error))
        return nullptr;
    if (fresh && !readOnly)
        return open(path, error);
    std::unique_ptr<ModelContainer> container(new ModelContainer);
    container->m_path = path;
    container->m_readOnly = std::move(readOnly);
    container->m_refusal = container->m_readOnly;
    container->m_madeCompanions = missingCompanions(path);
    SqliteDatabase &db = container->m_database;
    if (!db.open(path, SqliteDatabase::Mode::readOnly)) {
        reportOpenFailure(error, db);
        return nullptr;
    }
    if (!container->prepareSchema(error))
        return nullptr;
    container->m_mainContext.reset(new ModelContext(container.get()));
    return container;
}

bool ModelContainer::openWritable(LibraryStoreError *error)
{
    SqliteDatabase &db = m_database;
    if (!db.open(m_path)) {
        reportOpenFailure(error, db);
        return false;
    }
    bool ok = db.execute("PRAGMA foreign_keys = ON");
    if (ok && !isInMemory()) {
        // Write-ahead logging keeps every save atomic even if the process dies in the middle, and
        // a full sync makes a finished save survive a power cut.
        SqliteStatement journal = db.prepare("PRAGMA journal_mode = WAL");
        ok = journal.next() && journal.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        ok = ok && db.execute("PRAGMA synchronous = FULL");
    }
    if (!ok) {
        reportOpenFailure(error, db);
        db.close();
        return false;
    }
    return true;
}

bool ModelContainer::prepareSchema(LibraryStoreError *error)
{
    SqliteStatement tables = m_database.prepare("SELECT count(*) FROM sqlite_master");
    if (!tables.next()) {
        reportOpenFailure(error, m_database);
        return false;
    }
    if (tables.int64(0) == 0) {
        m_storeIdentifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        bool ok = m_database.execute("BEGIN IMMEDIATE") && m_database.execute(LibrarySchemaV1::creationSql());
        SqliteStatement meta = m_database.prepare("INSERT INTO metadata (key, value) VALUES (?1, ?2)");
        if (ok && meta.isValid()) {
            meta.bind(1, QStringLiteral("schemaVersion"));
            meta.bind(2, LibrarySchemaV1::versionIdentifier());
            ok = meta.run();
            meta.bind(1, QStringLiteral("storeIdentifier"));
            meta.bind(2, m_storeIdentifier);
            ok = ok && meta.run();
        } else {
            ok = false;
        }
        if (!ok || !m_database.execute("COMMIT")) {
            const bool diskFull = m_database.failedForFullDisk();
            const QString message = m_database.failureReason();
            m_database.execute("ROLLBACK");
            reportError(error,
                        diskFull ? LibraryStoreError::Code::diskFull : LibraryStoreError::Code::openFailed,
                        containerTr("The library could not be created: %1").arg(message));
            return false;
        }
        return true;
    }
    SqliteStatement meta = m_database.prepare("SELECT key, value FROM metadata");
    QString version;
    while (meta.next()) {
        if (meta.text(0) == QLatin1String("schemaVersion"))
            version = meta.text(1);
        else if (meta.text(0) == QLatin1String("storeIdentifier"))
            m_storeIdentifier = meta.text(1);
    }
    if (!meta.isValid() || meta.failed() || version.isEmpty() || m_storeIdentifier.isEmpty()) {
        reportError(error, LibraryStoreError::Code::unknownSchema, notALibrary(m_path));
        return false;
    }
    if (!isThisFormat(version)) {
        reportError(error, LibraryStoreError::Code::unknownSchema, otherFormat(version));
        return false;
    }
    return true;
}

ModelContainer::~ModelContainer()
{
    // The check may still be copying the store into a backup; the lock must outlive that.
    if (m_check)
        m_check->waitForFinished();
    m_watcher.reset();
    if (m_mainContext && m_mainContext->autosaveEnabled() && m_mainContext->hasChanges() && !m_refusal) {
        // A last try on the way out; whoever listened may be gone already.
        m_mainContext->blockSignals(true);
        m_mainContext->save();
    }
    m_mainContext.reset();
    m_database.close();
    // A store that was never accepted (refused, or given up before it was, as one that could not
    // even be read) is left as it was found: without the empty log and index that reading it
    // made. Acceptance forgets what reading made. (A log with content is never removed.)
    removeMadeCompanions(m_path, m_madeCompanions);
}

bool ModelContainer::loadMainContext(LibraryStoreError *error)
{
    if (m_mainContext->m_loaded)
        return true;
    return m_mainContext->load(error);
}

std::unique_ptr<ModelContext> ModelContainer::makeContext()
{
    return std::unique_ptr<ModelContext>(new ModelContext(this));
}

void ModelContainer::startCheck(QFuture<StoreCheckAnswer> check,
                                std::function<void(const StoreCheckAnswer &)> accepted)
{
    m_check = check;
    m_accepted = std::move(accepted);
    if (QCoreApplication::instance()) {
        m_watcher = std::make_unique<QFutureWatcher<StoreCheckAnswer>>();
        QObject::connect(m_watcher.get(), &QFutureWatcherBase::finished, m_mainContext.get(),
                         [this] { applyCheck(); });
        m_watcher->setFuture(check);
    }
}

bool ModelContainer::waitForCheck(LibraryStoreError *error)
{
    if (m_check) {
        m_check->waitForFinished();
        applyCheck();
    }
    if (m_refusal) {
        if (error)
            *error = *m_refusal;
        return false;
    }
    return true;
}

void ModelContainer::applyCheck()
{
    if (!m_check)
        return;
    const StoreCheckAnswer answer = m_check->result();
    m_check.reset();
    if (answer.refusal.isError()) {
        // Reading goes on from the read-only connection; closing it never touches the file.
        m_refusal = answer.refusal;
        Q_EMIT m_mainContext->storeRefused(answer.refusal.message);
        return;
    }
    if (m_readOnly)
        return; // sound, but still never written
    // Accepted: from now on the store is opened for writing, in write-ahead-log mode.
    m_madeCompanions.clear();
    LibraryStoreError error;
    if (!openWritable(&error)) {
        m_refusal = error;
        m_database.open(m_path, SqliteDatabase::Mode::readOnly);
        Q_EMIT m_mainContext->storeRefused(error.message);
        return;
    }
    if (m_accepted)
        m_accepted(answer);
    Q_EMIT m_mainContext->storeAccepted();
    if (m_mainContext->autosaveEnabled() && m_mainContext->hasChanges())
        m_mainContext->m_autosaveTimer.start();
}

void ModelContainer::holdLock(std::unique_ptr<LibraryLock> lock)
{
    m_lock = std::move(lock);
}

} // namespace fq
