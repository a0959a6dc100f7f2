#pragma once

// One migration of a BaseCamp library as the user starts it: both files are read and parsed
// first, and only then is the library emptied (when replacing) and the BaseCamp tree built, so
// that a file that cannot be read leaves the library exactly as it was. A .gfi that ends early
// still gives the tree its whole records describe, and the outcome says so, as it says when the
// .gfi holds no folders or lists at all. The result is saved at once, in one save.

#include "import/basecampimporter.h"

#include <QString>

#include <optional>

namespace fq {

class ModelContext;

// What the counts of a migration report do not show about the .gfi it read, and the user must
// know before trusting the tree built from it.
struct GfiShortfall
{
    // Set when the file ends inside a record: how many whole records came before the end. The
    // tree holds only what those records describe.
    std::optional<qsizetype> recordsBeforeEarlyEnd;
    // The file names no folder and no list, so no exported item has a place to go.
    bool holdsNoFoldersOrLists = false;

    bool isEmpty() const { return !recordsBeforeEarlyEnd && !holdsNoFoldersOrLists; }
    friend bool operator==(const GfiShortfall &, const GfiShortfall &) = default;
};

struct BaseCampMigrationOutcome
{
    // Set when the migration ran; otherwise errorMessage says why it did not.
    std::optional<MigrationReport> report;
    QString errorMessage;
    // What the .gfi lacked, when the migration ran.
    GfiShortfall gfiShortfall;
    // The store's sentence ("The library could not be saved: …") when the migrated library could
    // not be saved (it stands in memory, and a later save tries again).
    QString saveError;
};

class BaseCampMigration
{
public:
    BaseCampMigration() = delete;

    // Whether the library holds any folder or list, the question asked before migrating into it.
    // Waypoints, tracks and routes alone do not count.
    static bool libraryHasFoldersOrLists(const ModelContext &context);

    // What the .gfi lacks; empty when it is whole and holds folders or lists, or when it can't be
    // read (the migration itself then says why).
    static GfiShortfall gfiShortfall(const QString &gfiPath);

    // Reads the .gfi and the GPX export, then (with replace) deletes every folder, list,
    // waypoint, track and route, then migrates and saves.
    static BaseCampMigrationOutcome run(const QString &gfiPath, const QString &gpxPath, ModelContext &context,
                                        bool replace);

    // Deletes every folder, list, waypoint, track and route, without an undo step.
    static void emptyLibrary(ModelContext &context);
};

} // namespace fq
