#pragma once

#include "library/librarystoreerror.h"
#include "library/modelcontext.h"
#include "library/sqlitedatabase.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

template <typename T> class QFutureWatcher;

namespace fq {

class LibraryLock;

// What the check that runs beside opening found.
struct StoreCheckAnswer
{
    // Set when the store must not be written (it failed the check, or could not be protected).
    LibraryStoreError refusal;
    // A problem that was tolerated: the store is accepted all the same.
    std::optional<QString> toleratedFailure;
};

// One open library store (a SQLite file, or ":memory:") with its main model context.
//
// A store is looked at read-only before anything else, so a file that turns out not to be a
// library, or to come from a newer schema, is refused exactly as it was found. A store the
// application opens (LibraryStore) stays read-only until a check in the background has passed;
// writes wait for that answer, and a store that fails it is never written.
class ModelContainer
{
public:
    // Opens the store at `path`, creating the schema in a new or empty file; ":memory:" gives a
    // private in-memory store with the same schema. Fails (null, *error set) when the file cannot
    // be opened, is not a library, or holds a schema this build does not know; such a file is left
    // untouched. The main context reads the records on first use (or loadMainContext()); it does
    // not save by itself until setAutosaveEnabled(true). Writable at once: no check runs.
    static std::unique_ptr<ModelContainer> open(const QString &path, LibraryStoreError *error);

    // Why the store engine could not open or read a library, in the user's words: "The library
    // could not be opened: " and the reason (a full disk says so, with its own code).
    static LibraryStoreError openFailure(const SqliteDatabase &db);

    // Whether the file at `path` is one this build may open, looked at read-only: null when it
    // is, with *fresh telling whether it holds no schema yet (missing, empty). Nothing is written.
    static bool probe(const QString &path, bool *fresh, LibraryStoreError *error);

    // Whether the file at `path` is a library this build may open that passes the store engine's
    // quick check, looked at read-only and left as it was found; *error says why not.
    static bool isSound(const QString &path, LibraryStoreError *error);

    // Opens an existing library read-only, for a check to decide later (startCheck) whether it
    // may be written. `readOnly` set: it is never written, and saves fail with that reason.
    static std::unique_ptr<ModelContainer>
    openForChecking(const QString &path, std::optional<LibraryStoreError> readOnly, LibraryStoreError *error);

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

    // Runs `check` (started on a worker thread) as the store's gate: when it answers without a
    // refusal the store becomes writable and `accepted` runs (on the main thread); otherwise the
    // store is refused and nothing is ever written to it. The main context tells which through
    // storeAccepted() / storeRefused().
    void startCheck(QFuture<StoreCheckAnswer> check, std::function<void(const StoreCheckAnswer &)> accepted);
    // Whether the check has not answered yet.
    bool checkPending() const { return m_check.has_value(); }
    // Blocks until the check has answered and applies it; true when the store may be written.
    // *error says why not.
    bool waitForCheck(LibraryStoreError *error = nullptr);
    // Why nothing may be written, if so: the store failed its check or is read-only. Empty while
    // the check runs and once it passed.
    const std::optional<LibraryStoreError> &writeRefusal() const { return m_refusal; }
    bool isReadOnly() const { return m_refusal && m_refusal->code == LibraryStoreError::Code::readOnly; }

    // Keeps the lock that stops a second process from opening the same library.
    void holdLock(std::unique_ptr<LibraryLock> lock);

private:
    ModelContainer() = default;
    // probe, and with `quickCheck` the store engine's quick check as well.
    static bool lookAt(const QString &path, bool *fresh, bool quickCheck, LibraryStoreError *error);
    bool prepareSchema(LibraryStoreError *error);
    bool openWritable(LibraryStoreError *error);
    void applyCheck();

    QString m_path;
    QString m_storeIdentifier;
    SqliteDatabase m_database;
    std::unique_ptr<ModelContext> m_mainContext;
    std::unique_ptr<LibraryLock> m_lock;
    std::optional<LibraryStoreError> m_refusal;
    std::optional<LibraryStoreError> m_readOnly;
    std::optional<QFuture<StoreCheckAnswer>> m_check;
    std::function<void(const StoreCheckAnswer &)> m_accepted;
    std::unique_ptr<QFutureWatcher<StoreCheckAnswer>> m_watcher;
    // The store engine's companions that opening read-only had to make beside a store it was
    // not yet allowed to change; removed again if the store is never accepted.
    QStringList m_madeCompanions;
};

} // namespace fq
