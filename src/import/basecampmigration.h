#pragma once

// One migration of a BaseCamp library as the user starts it: both files are read and parsed
// first, and only then is the library emptied (when replacing) and the BaseCamp tree built, so
// that a file that cannot be read leaves the library exactly as it was. A .gfi that ends early
// still gives the tree its whole records describe, and the outcome says so. The result is saved at
// once, in one save.

#include "import/basecampimporter.h"

#include <QString>

#include <optional>

namespace fq {

class ModelContext;

struct BaseCampMigrationOutcome
{
    // Set when the migration ran; otherwise errorMessage says why it did not.
    std::optional<MigrationReport> report;
    QString errorMessage;
    // Set when the .gfi ended inside its last record: how many whole records were read before the
    // end. The tree built holds only what those records describe.
    std::optional<qsizetype> gfiRecordsReadBeforeEnd;
    // The store's reason when the migrated library could not be saved (it stands in memory, and
    // a later save tries again).
    QString saveError;
};

class BaseCampMigration
{
public:
    BaseCampMigration() = delete;

    // Whether the library holds any folder or list, the question asked before migrating into it.
    // Waypoints, tracks and routes alone do not count.
    static bool libraryHasFoldersOrLists(const ModelContext &context);

    // How many records a .gfi holds when it ends inside its last one; nothing when it is whole or
    // can't be read (the migration itself then says why).
    static std::optional<qsizetype> recordsBeforeAnEarlyEnd(const QString &gfiPath);

    // Reads the .gfi and the GPX export, then (with replace) deletes every folder, list,
    // waypoint, track and route, then migrates and saves.
    static BaseCampMigrationOutcome run(const QString &gfiPath, const QString &gpxPath, ModelContext &context,
                                        bool replace);

    // Deletes every folder, list, waypoint, track and route, without an undo step.
    static void emptyLibrary(ModelContext &context);
};

} // namespace fq
