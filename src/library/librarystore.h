#pragma once

// The library store: where the library lives, and how it is opened.
//
// Opening at start-up (the application shell does this once):
//
//     fq::LibraryStore store;                          // ~/.local/share/com.fernquarry.app
//     fq::LibraryStoreError error;
//     std::unique_ptr<fq::ModelContainer> container = store.openContainer(buildText, &error);
//     if (!container) {                                // show error.message, then look around
//         container = fq::makeInMemoryLibraryContainer(); // in memory; nothing is kept
//     }
//     fq::ModelContext &context = container->mainContext();
//     // An existing store is checked in the background: the main context then says
//     // storeAccepted() or storeRefused(reason); saves wait for that answer, and a refused or
//     // read-only store (container->writeRefusal()) is never written.
//
// Reading: the context holds every record once (the identity map): context.fetch<fq::Waypoint>(),
// context.topLevelFolders(), context.model(objectId), context.model(persistentId). Points of a
// track come through TrackPointCache (track->points()).
//
// Changing: context.create<fq::GPXList>(name, now) or context.insert(std::move(model)), then link
// both ends through the model's own methods (list->addWaypoint(w), folder->addList(list),
// track->addSegment(segment)); setters write to memory. context.deleteModel(model) applies the
// delete rules. context.save() writes everything in one transaction; a failed save leaves the
// change in memory. The main context also saves by itself about a second after a change and
// when the application quits.
//
// Observing: connect to ModelContext::objectsChanged(ChangeSet): the object ids inserted, updated
// and deleted since the last event loop turn. No model is a QObject.
//
// Identity: model->objectId() is unique in the process and never reused; use it for selections
// and caches. model->persistentIdentifier() names the record across launches; its toJson() text
// is deterministic, for preferences and drag payloads.

#include "library/librarystoreerror.h"
#include "library/modelcontainer.h"

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace fq {

class LibraryStore
{
public:
    // The user's library: "com.fernquarry.app" in the XDG data folder, the bookkeeping in the
    // application's settings, and "default.store" of earlier builds in the data folder.
    LibraryStore();
    // A library elsewhere (tests, tools).
    LibraryStore(QString folder, std::optional<QString> legacyStore, std::shared_ptr<QSettings> defaults);

    QString folder;
    std::optional<QString> legacyStore;
    std::shared_ptr<QSettings> defaults;
    QString versionKey = QStringLiteral("libraryStoreSchemaVersion");
    QString buildKey = QStringLiteral("libraryStoreAppBuild");

    static QString schemaVersion() { return QStringLiteral("1.0.0"); }
    QString storePath() const { return folder + QStringLiteral("/Library.store"); }
    QString backupsFolder() const { return folder + QStringLiteral("/Backups"); }
    QString lockPath() const { return folder + QStringLiteral("/Library.lock"); }

    // Creates the folder, takes the library's lock, brings a legacy store over, looks at the store
    // read-only and opens it. Null on failure, with *error set; a store refused here is left
    // exactly as it was found.
    //
    // An existing store is then checked in the background (the store engine's quick check), while
    // the window can already show it. Writes wait for that answer. Only a store that passed is
    // backed up (when a new build or schema opens it), becomes writable, and has its schema
    // version and build recorded; one that fails is refused for good (storeRefused on the main
    // context, ModelContainer::writeRefusal) and never written. A store the user cannot write
    // opens read-only with the reason in writeRefusal(). While the container lives no other
    // process can open the library.
    std::unique_ptr<ModelContainer> openContainer(const QString &build, LibraryStoreError *error) const;

    // Set when a backup failed but the library opened anyway; read it once the store was accepted.
    static std::optional<QString> backupFailureMessage();
    static void clearBackupFailureMessage();

    // The steps of opening, in the order it runs them.
    bool migrateLegacyStoreIfNeeded(LibraryStoreError *error) const;
    // Whether the store holds any list, waypoint, track or route; it looks at a temporary copy,
    // which is removed again, and never fails.
    static bool legacyStoreHasItems(const QString &storePath);
    // Copies the store and its companions into a new "FernquarryProbe-<UUID>" temporary folder.
    static QString makeProbeCopy(const QString &storePath);
    // Copies "", "-wal" and "-shm" from source to destination, replacing what is there. A
    // destination companion without a source counterpart is removed, since the store engine
    // would otherwise read a stale log into the copy.
    static bool copyStoreFiles(const QString &source, const QString &destination, LibraryStoreError *error);
    // Brings the store at `source` (with what is still in its write-ahead log) to `destination`:
    // the store engine copies it into a temporary file beside the destination, the copy is
    // checked, and only then renamed into place. On failure nothing is left at the destination
    // and the source is untouched.
    static bool copyStoreInto(const QString &source, const QString &destination, LibraryStoreError *error);
    // Why the store cannot be written, if it cannot.
    std::optional<LibraryStoreError> writeAccessProblem() const;

    struct BackupPlan
    {
        QString name;
        // Only the build changed: a failed backup does not keep the library from opening.
        bool failureTolerated = false;
    };
    // The backup to make before this build writes to the store, if one is due.
    std::optional<BackupPlan> backupNeeded(const QString &build) const;
    // Checks the store read-only and, when it passed, makes the planned backup. Runs on a worker
    // thread; touches no settings.
    StoreCheckAnswer checkStore(const std::optional<BackupPlan> &plan) const;
    // Copies the (checked) store read through `source` into a new backup folder: the copy is made
    // under a hidden name, checked, marked and only then renamed into place. The folder, or
    // nothing on failure (nothing is left behind then).
    std::optional<QString> backup(SqliteDatabase &source, const QString &name, const QDateTime &date,
                                  LibraryStoreError *error) const;
    // Keeps the three newest checked backups. What a copy cut short left behind (a hidden
    // "incoming" folder, or a backup's name without the marker and without a sound store) is
    // removed and never counted; an unmarked backup whose store is sound is marked and counted.
    // Other entries of "Backups" are never touched.
    void pruneBackups() const;
    // The file inside a backup folder that says its copy passed the check.
    static QString checkedMarkerName() { return QStringLiteral(".checked"); }
    // The hidden name a backup is made under until it is complete.
    static QString incomingPrefix() { return QStringLiteral(".incoming-"); }
    // Opens the store at `storePath` for the library schema.
    static std::unique_ptr<ModelContainer> makeContainer(const QString &storePath, LibraryStoreError *error);
};

// An in-memory library with the same schema, for when the store cannot be opened; null when even
// that fails.
std::unique_ptr<ModelContainer> makeInMemoryLibraryContainer();

} // namespace fq
