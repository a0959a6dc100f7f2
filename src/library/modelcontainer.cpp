#include "library/modelcontainer.h"

#include "library/libraryschema.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QUuid>

namespace fq {

namespace {

QString containerTr(const char *text)
{
    return QCoreApplication::translate("fq::ModelContainer", text);
}

} // namespace

std::unique_ptr<ModelContainer> ModelContainer::open(const QString &path, LibraryStoreError *error)
{
    std::unique_ptr<ModelContainer> container(new ModelContainer);
    container->m_path = path;
    SqliteDatabase &db = container->m_database;
    if (!db.open(path)) {
        reportError(error, LibraryStoreError::Code::openFailed,
                    containerTr("The library could not be opened: %1").arg(db.errorMessage()));
        return nullptr;
    }
    bool ok = db.execute("PRAGMA foreign_keys = ON");
    if (ok && !container->isInMemory()) {
        // Write-ahead logging keeps every save atomic even if the process dies in the middle, and
        // a full sync makes a finished save survive a power cut.
        SqliteStatement journal = db.prepare("PRAGMA journal_mode = WAL");
        ok = journal.next() && journal.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        ok = ok && db.execute("PRAGMA synchronous = FULL");
    }
    if (!ok) {
        reportError(error, LibraryStoreError::Code::openFailed,
                    containerTr("The library could not be opened: %1").arg(db.errorMessage()));
        return nullptr;
    }
    if (!container->prepareSchema(error))
        return nullptr;
    container->m_mainContext.reset(new ModelContext(container.get()));
    return container;
}

bool ModelContainer::prepareSchema(LibraryStoreError *error)
{
    SqliteStatement tables = m_database.prepare("SELECT count(*) FROM sqlite_master");
    if (!tables.next()) {
        reportError(error, LibraryStoreError::Code::openFailed,
                    containerTr("The library could not be opened: %1").arg(m_database.errorMessage()));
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
            const QString message = m_database.errorMessage();
            m_database.execute("ROLLBACK");
            reportError(error, LibraryStoreError::Code::openFailed,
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
    if (!meta.isValid() || version.isEmpty() || m_storeIdentifier.isEmpty()) {
        reportError(error, LibraryStoreError::Code::unknownSchema,
                    containerTr("The file “%1” is not a Fernquarry library.").arg(m_path));
        return false;
    }
    if (version != LibrarySchemaV1::versionIdentifier()) {
        reportError(
            error, LibraryStoreError::Code::unknownSchema,
            containerTr("The library was saved by a newer version of Fernquarry (library format %1) and cannot be "
               "opened by this one.")
                .arg(version));
        return false;
    }
    return true;
}

ModelContainer::~ModelContainer()
{
    if (m_mainContext && m_mainContext->autosaveEnabled() && m_mainContext->hasChanges())
        m_mainContext->save();
    m_mainContext.reset();
    m_database.close();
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

void ModelContainer::holdLock(std::unique_ptr<QLockFile> lock)
{
    m_lock = std::move(lock);
}

} // namespace fq
