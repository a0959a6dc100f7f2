#pragma once

// Bringing a user's data over from Garmin's BaseCamp: finding BaseCamp's "FolderData.gfi", and
// rebuilding a whole BaseCamp library from that file's tree and the user's export of BaseCamp's
// collection as one GPX file.

#include "formats/gfireader.h"
#include "formats/gpxdocument.h"
#include "import/gpximporter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace fq {

class ModelContext;
class Route;
class Track;
class Waypoint;

// What a migration built.
struct MigrationReport
{
    qsizetype folders = 0;
    qsizetype lists = 0;
    qsizetype waypoints = 0;
    qsizetype tracks = 0;
    qsizetype routes = 0;
    // The item name of every membership the export holds no item for, in membership order (a name
    // repeats when several memberships miss it).
    QStringList unmatched;
    // Points left out of the items placed because their position is no place on earth: whole
    // waypoints, route points, and the points of tracks and road-snapped lines.
    qsizetype brokenPointsSkipped = 0;
    friend bool operator==(const MigrationReport &, const MigrationReport &) = default;
};

// What importing a folder of BaseCamp GPX exports did, file by file.
struct BaseCampImportResult
{
    struct FileResult
    {
        QString fileName; // with its extension
        qsizetype waypoints = 0;
        qsizetype tracks = 0;
        qsizetype routes = 0;
        // The importer's notes on what it left out, or the one error that made the file fail.
        QStringList skipped;
        friend bool operator==(const FileResult &, const FileResult &) = default;
    };

    QString folderName;
    QList<FileResult> files; // in import order
    QStringList notes;       // about the folder as a whole: empty, or why nothing was imported

    // The notes, then every file's skipped texts, file by file: the report lists them together.
    QStringList allSkipped() const;
    friend bool operator==(const BaseCampImportResult &, const BaseCampImportResult &) = default;
};

class BaseCampImporter
{
public:
    BaseCampImporter() = delete;

    static constexpr char gfiFileName[] = "FolderData.gfi";

    struct DatabaseCandidate
    {
        QString gfiPath;       // the entry's "FolderData.gfi"
        QList<qint64> version; // the numbers in the entry's name, in order: "4.7.1" gives 4, 7, 1
        friend bool operator==(const DatabaseCandidate &, const DatabaseCandidate &) = default;
    };

    // BaseCamp keeps one folder per version ("4.7", "4.8.1", …) under its database folder. On
    // this system that folder is found where the user copied it from a Mac (the same place under
    // the home folder), or where BaseCamp runs under Wine in the default prefix (its roaming
    // application-data folder). Nothing else is guessed. In that order:
    static QStringList databaseFolders(const QString &homePath, const QString &userName);

    // The "FolderData.gfi" with the greatest version over the database folders, or nothing; the
    // current user's folders unless others are given. Never fails: a folder that cannot be listed
    // contributes nothing.
    static std::optional<QString> locateDatabase();
    static std::optional<QString> locateDatabase(const QStringList &databaseFolders);

    // One entry of a database folder. It qualifies when it holds a "FolderData.gfi" and at least
    // one "."-separated part of its name is a whole decimal number (an optional sign and digits,
    // within 64 bits); its version is the list of those numbers.
    static std::optional<DatabaseCandidate> databaseCandidate(const QString &entryPath);

    // Versions compare number by number; where one is a prefix of the other, the longer is greater.
    static bool isNewerVersion(const QList<qint64> &candidate, const QList<qint64> &current);

    // A folder of GPX files exported from BaseCamp becomes one library folder named after it with
    // one list per file (named after the file), in file name order. Hidden entries and subfolders
    // are passed over; a file that cannot be read or parsed is reported in its row and leaves no
    // list. Fails (nothing, *error set) only when the folder does not exist or cannot be listed;
    // then nothing is inserted. Never saves.
    static std::optional<BaseCampImportResult> importFolder(const QString &folderPath, ModelContext &context,
                                                            ImportError *error = nullptr);

    // The note for a folder that holds no GPX files: it names the first subfolder when there are
    // subfolders, since users often pick the folder above their exports.
    static QString noGPXFilesMessage(const QString &folderPath);

    // Rebuilds BaseCamp's tree in the context: a folder per folder record (except the root, whose
    // folders and lists come out at the top level), a list per list record, and each membership's
    // item taken by name from the export; an item in several lists becomes one model in all of
    // them. With a list named "Unlisted Data", export items no membership placed go into it.
    // Points whose position is no place on earth are left out and counted, never stored: a save
    // of the migrated library cannot fail on one, nor a later launch lose it. Never fails, never saves and
    // registers no undo step; a folder tree with cycles in it comes out as a tree (a link that would close a
    // cycle is left out).
    static MigrationReport migrateLibrary(const QList<GfiFolder> &folders, const QList<GfiList> &lists,
                                          const QList<GfiMembership> &memberships,
                                          const GPXDocument &document, ModelContext &context);

    // One export item as an inserted model, in no list and with sortIndex 0. Positions that are no
    // place on earth are left out: a waypoint at one is not made (null), nor is a route point
    // (the route's orders stay consecutive), nor a track or road-snapped point.
    static Waypoint *makeWaypoint(const GPXWaypoint &waypoint, ModelContext &context);
    static Track *makeTrack(const GPXTrack &track, ModelContext &context);
    static Route *makeRoute(const GPXRoute &route, ModelContext &context);
};

} // namespace fq
