#pragma once

#include "library/librarystoreerror.h"
#include "library/modelcontext.h"
#include "library/sqlitedatabase.h"

#include <QString>

#include <memory>

class QLockFile;

namespace fq {

// One open library store (a SQLite file, or ":memory:") with its main model context.
class ModelContainer
{
public:
    // Opens the store at `path`, creating the schema in a new or empty file; ":memory:" gives a
    // private in-memory store with the same schema. Fails (null, *error set) when the file cannot
    // be opened, is not a library, or holds a schema this build does not know. The main context
    // reads the records on first use (or loadMainContext()); it does not save by itself until
    // setAutosaveEnabled(true).
    static std::unique_ptr<ModelContainer> open(const QString &path, LibraryStoreError *error);

    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;
    // Saves the main context first when it saves by itself.
    ~ModelContainer();

    ModelContext &mainContext() { return *m_mainContext; }
    // Reads every record into the main context now; errors of the store are reported.
    bool loadMainContext(LibraryStoreError *error);
    // Another context over the same store, with its own identity map. It must not outlive the
    // container.
    std::unique_ptr<ModelContext> makeContext();

    const QString &path() const { return m_path; }
    bool isInMemory() const { return m_path == QLatin1String(":memory:"); }
    // A random identifier made with the store; part of every persistent identifier.
    const QString &storeIdentifier() const { return m_storeIdentifier; }
    SqliteDatabase &database() { return m_database; }

    // Keeps the lock file that stops a second process from opening the same library.
    void holdLock(std::unique_ptr<QLockFile> lock);

private:
    ModelContainer() = default;
    bool prepareSchema(LibraryStoreError *error);

    QString m_path;
    QString m_storeIdentifier;
    SqliteDatabase m_database;
    std::unique_ptr<ModelContext> m_mainContext;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace fq
