/*
 * Keeps the library's records in memory as linked models, one object per row, and writes their
 * changes back to SQLite in a single transaction per save. load() builds the models table by
 * table, parents before the rows that refer to them, and adopt() gives each its row number and
 * enters it in the indexes. insertModel(), noteUpdated(), noteMembership() and deleteModel()
 * record what changed: m_changes goes out as one queued signal, while m_pending and
 * m_membershipChanges wait for save(), called directly or by the autosave timer. Model flags are
 * reset only after the commit, so a failed save can be repeated in full.
 */
#include "library/modelcontext.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarylog.h"
#include "library/libraryorderable.h"
#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/sqlitedatabase.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/trip.h"
#include "library/waypoint.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <sqlite3.h>

namespace fq {

namespace {

// Instants are stored as milliseconds since 1970 (UTC); an invalid instant as 0.
qint64 toStored(const QDateTime &instant)
{
    // One second past midnight on 1 January 1970 (UTC) is stored as 1000. Used for the instants
    // that are no optionals; those that may be missing go through bindInstant(), which writes NULL
    // instead of 0.
    return instant.isValid() ? instant.toMSecsSinceEpoch() : 0;
}

QDateTime fromStored(qint64 ms)
{
    // The result is in UTC whatever the time zone of the machine: 86400000 gives 2 January 1970,
    // 00:00 UTC.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// An absent instant and an invalid one are both written as NULL, so optionalInstant() reads either
// back as no value.
void bindInstant(SqliteStatement &statement, int index, const std::optional<QDateTime> &instant)
{
    if (instant && instant->isValid())
        statement.bind(index, instant->toMSecsSinceEpoch());
    else
        statement.bindNull(index);
}

std::optional<QDateTime> optionalInstant(const SqliteStatement &statement, int column)
{
    // NULL is tested before the number is read, which keeps a missing instant apart from a stored
    // 0, the first moment of 1970.
    if (statement.isNull(column))
        return std::nullopt;
    return fromStored(statement.int64(column));
}

// The SQL of each model, in schema order. Every statement binds the row id as ?1 and the columns
// in table order after it, so one binding function serves both insert and update.
struct ModelSql
{
    // The name as SQLite knows it; load() compares it with the names in sqlite_sequence to find
    // the model kind a counter belongs to.
    const char *table;
    const char *insert;
    const char *update;
    const char *remove;
};

// Indexed by int(ModelKind), so a new kind must take the same position here as in the enum. The
// updates of track_segment and route_point end with one parameter more than their inserts (?5 and
// ?11): a flag that says whether the large blob is to be replaced.
const ModelSql modelSql[modelKindCount] = {
    {"folder",
     "INSERT INTO folder (id, name, created_at, sort_index, parent_folder_id) VALUES (?1, ?2, ?3, ?4, ?5)",
     "UPDATE folder SET name = ?2, created_at = ?3, sort_index = ?4, parent_folder_id = ?5 WHERE id = ?1",
     "DELETE FROM folder WHERE id = ?1"},
    {"gpx_list",
     "INSERT INTO gpx_list (id, name, created_at, sort_index, folder_id) VALUES (?1, ?2, ?3, ?4, ?5)",
     "UPDATE gpx_list SET name = ?2, created_at = ?3, sort_index = ?4, folder_id = ?5 WHERE id = ?1",
     "DELETE FROM gpx_list WHERE id = ?1"},
    {"waypoint",
     "INSERT INTO waypoint (id, name, latitude, longitude, elevation, timestamp, symbol, comment, "
     "description_, "
     "photo_link, extensions, sort_index) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
     "UPDATE waypoint SET name = ?2, latitude = ?3, longitude = ?4, elevation = ?5, timestamp = ?6, symbol = "
     "?7, "
     "comment = ?8, description_ = ?9, photo_link = ?10, extensions = ?11, sort_index = ?12 WHERE id = ?1",
     "DELETE FROM waypoint WHERE id = ?1"},
    {"track",
     "INSERT INTO track (id, name, comment, description_, display_color, extensions, sort_index) "
     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
     "UPDATE track SET name = ?2, comment = ?3, description_ = ?4, display_color = ?5, extensions = ?6, "
     "sort_index = ?7 WHERE id = ?1",
     "DELETE FROM track WHERE id = ?1"},
    {"track_segment",
     "INSERT INTO track_segment (id, track_id, \"order\", points_data) VALUES (?1, ?2, ?3, ?4)",
     // The packed points are written only when they changed (?5), so moving a segment or
     // renumbering it never reads or rewrites its points.
     "UPDATE track_segment SET track_id = ?2, \"order\" = ?3, "
     "points_data = CASE WHEN ?5 THEN ?4 ELSE points_data END WHERE id = ?1",
     "DELETE FROM track_segment WHERE id = ?1"},
    {"route",
     "INSERT INTO route (id, name, comment, description_, transportation_mode, extensions, sort_index, "
     "ors_ascent_meters, ors_descent_meters, routing_profile) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
     "?10)",
     "UPDATE route SET name = ?2, comment = ?3, description_ = ?4, transportation_mode = ?5, extensions = "
     "?6, "
     "sort_index = ?7, ors_ascent_meters = ?8, ors_descent_meters = ?9, routing_profile = ?10 WHERE id = ?1",
     "DELETE FROM route WHERE id = ?1"},
    {"route_point",
     "INSERT INTO route_point (id, route_id, latitude, longitude, elevation, name, \"order\", point_type, "
     "road_snapped_points, extensions) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
     "UPDATE route_point SET route_id = ?2, latitude = ?3, longitude = ?4, elevation = ?5, name = ?6, "
     "\"order\" = ?7, point_type = ?8, road_snapped_points = CASE WHEN ?11 THEN ?9 ELSE road_snapped_points "
     "END, "
     "extensions = ?10 WHERE id = ?1",
     "DELETE FROM route_point WHERE id = ?1"},
    {"trip",
     "INSERT INTO trip (id, name, created_at, opened_at, activity, start_date, daily_start_minutes, "
     "limit_data, "
     "hubs_data, start_name, end_name, route_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
     "UPDATE trip SET name = ?2, created_at = ?3, opened_at = ?4, activity = ?5, start_date = ?6, "
     "daily_start_minutes = ?7, limit_data = ?8, hubs_data = ?9, start_name = ?10, end_name = ?11, "
     "route_id = ?12 WHERE id = ?1",
     "DELETE FROM trip WHERE id = ?1"},
};

// Indexed by membershipTable(), as is membershipDelete. OR IGNORE lets a pair that would break a
// uniqueness rule be skipped without failing the whole save.
const char *const membershipInsert[3] = {
    "INSERT OR IGNORE INTO list_waypoint (list_id, item_id) VALUES (?1, ?2)",
    "INSERT OR IGNORE INTO list_track (list_id, item_id) VALUES (?1, ?2)",
    "INSERT OR IGNORE INTO list_route (list_id, item_id) VALUES (?1, ?2)",
};
const char *const membershipDelete[3] = {
    "DELETE FROM list_waypoint WHERE list_id = ?1 AND item_id = ?2",
    "DELETE FROM list_track WHERE list_id = ?1 AND item_id = ?2",
    "DELETE FROM list_route WHERE list_id = ?1 AND item_id = ?2",
};

// Gives the index into the two membership arrays. The kinds that cannot be in a list give -1,
// which a caller has to test before indexing.
int membershipTable(ModelKind kind)
{
    switch (kind) {
    case ModelKind::waypoint:
        return 0;
    case ModelKind::track:
        return 1;
    case ModelKind::route:
        return 2;
    default:
        return -1;
    }
}

} // namespace

// The store engine's reason, in words a user can act on where there are such words.
static QString saveFailureReason(const SqliteDatabase &db)
{
    // Asked first because the database already has a worded reason for a full disk, which the
    // cases below would replace with a more general one.
    if (db.failedForFullDisk())
        return db.failureReason();
    // Extended result codes keep the primary code in their low byte. SQLITE_IOERR_WRITE is 778,
    // and 778 & 0xff is 10, SQLITE_IOERR, so one case covers the whole family of disk errors.
    switch (db.errorCode() & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return QCoreApplication::translate("fq::ModelContext", "The library file cannot be written to.");
    case SQLITE_IOERR:
        return QCoreApplication::translate("fq::ModelContext", "The disk could not be written to (%1).")
            .arg(db.errorMessage());
    default:
        return db.errorMessage();
    }
}

ModelContext::ModelContext(ModelContainer *container) : m_container(container)
{
    // Row numbers start at 1 in an empty store; load() raises each counter past the rows that
    // exist.
    m_nextRow.fill(1);
    m_autosaveTimer.setSingleShot(true);
    // Changes made within a second of the first one are saved together.
    m_autosaveTimer.setInterval(1000);
    connect(&m_autosaveTimer, &QTimer::timeout, this, &ModelContext::autosave);
}

// Nothing is saved here: changes still pending are lost unless save() ran before. Models are owned
// by the context, so pointers to them end with it.
ModelContext::~ModelContext()
{
    // Models may refer to each other in any direction; drop every reference to the context
    // before they go so no destructor reaches back into a half-destroyed context.
    for (auto &model : m_owned)
        model->m_context = nullptr;
}

QString ModelContext::storeIdentifier() const
{
    return m_container->storeIdentifier();
}

void ModelContext::setAutosaveEnabled(bool enabled)
{
    m_autosave = enabled;
    // Dropped whatever the new setting is, so enabling twice does not leave two connections that
    // both save on quitting.
    disconnect(m_quitConnection);
    if (enabled) {
        if (auto *app = QCoreApplication::instance()) {
            // A timer that is still running may never fire once the event loop ends, so what is
            // pending is saved straight away.
            m_quitConnection = connect(app, &QCoreApplication::aboutToQuit, this, [this] {
                if (hasChanges())
                    autosave();
            });
        }
        // Changes made while autosave was off did not start the timer, so it is started for them
        // now.
        if (hasChanges())
            m_autosaveTimer.start();
    } else {
        // Pending changes stay recorded and wait for a call of save().
        m_autosaveTimer.stop();
    }
}

// Leaves early while the check runs because save() would block in waitForCheck(). After a failed
// save the changes remain pending but the timer is stopped; the next change starts it again, and
// quitting makes another attempt.
void ModelContext::autosave()
{
    // A store that is still being checked saves once it is accepted; one that is refused or
    // read-only is never written (the window says so).
    if (!hasChanges() || m_container->checkPending() || m_container->writeRefusal())
        return;
    LibraryStoreError error;
    if (!save(&error))
        qCWarning(lcLibrary, "Saving the library failed: %s", qUtf8Printable(error.message));
}

// Loading ----------------------------------------------------------------------------------------

void ModelContext::ensureLoaded()
{
    // Makes reading lazy: queries and insertModel() call this first. load() sets m_loaded even
    // when it fails, so a store that cannot be read is tried and logged once here, not at each
    // query.
    if (m_loaded)
        return;
    LibraryStoreError error;
    if (!load(&error))
        qCWarning(lcLibrary, "Reading the library failed: %s", qUtf8Printable(error.message));
}

// Takes ownership and enters the model in the indexes by kind, by row and by object id. `stored`
// tells whether a row exists already, which later decides between INSERT and UPDATE. deleteModel()
// takes a model out of these indexes but not out of m_owned, so the pointer stays valid for the
// life of the context.
void ModelContext::adopt(std::unique_ptr<LibraryModel> model, qint64 row, bool stored)
{
    LibraryModel *raw = model.get();
    const int kind = int(raw->m_kind);
    raw->m_context = this;
    raw->m_row = row;
    raw->m_stored = stored;
    m_live[kind].insert(raw);
    m_byRow[kind].insert(row, raw);
    m_byId.insert(raw->m_objectId, raw);
    m_owned.push_back(std::move(model));
}

bool ModelContext::load(LibraryStoreError *error)
{
    // Set before anything is read, so a call that reaches ensureLoaded() meanwhile returns at once
    // instead of starting a second load.
    m_loaded = true;
    SqliteDatabase &db = m_container->database();
    QString failure;
    // The first error is kept and later ones do not overwrite it. Reading goes on with the next
    // table, so a failed load still leaves the models it could read.
    auto prepare = [&](const char *sql) {
        SqliteStatement statement = db.prepare(sql);
        if (!statement.isValid() && failure.isEmpty())
            failure = db.errorMessage();
        return statement;
    };
    // A loop over next() ends at the last row as well as on an error; failed() tells the two
    // apart, so this has to follow each loop.
    auto finish = [&](SqliteStatement &statement) {
        if (statement.failed() && failure.isEmpty())
            failure = db.errorMessage();
    };
    // Null when no model of that kind was loaded from the row. The callers test for it and leave
    // the link out, so the tables referred to must have been read before.
    auto byRow = [this](ModelKind kind, qint64 row) { return m_byRow[int(kind)].value(row); };

    // Row numbers are never reused: continue after the highest ever handed out.
    {
        // SQLite keeps here the highest row id that each AUTOINCREMENT table has held, deleted
        // rows included. A seq of 41 makes 42 the next number, even if row 41 is gone, so a
        // persistent identifier kept from then cannot find a different model.
        SqliteStatement sequence = prepare("SELECT name, seq FROM sqlite_sequence");
        while (sequence.next()) {
            const QString table = sequence.text(0);
            for (int kind = 0; kind < modelKindCount; ++kind) {
                if (table == QLatin1String(modelSql[kind].table))
                    m_nextRow[kind] = std::max(m_nextRow[kind], sequence.int64(1) + 1);
            }
        }
    }

    // Parents are linked in a second pass, because rows come in id order and a folder may lie in
    // one with a higher id: folder 3 moved into folder 7 is read before 7 exists in memory.
    QList<std::pair<Folder *, qint64>> folderParents;
    {
        SqliteStatement q =
            prepare("SELECT id, name, created_at, sort_index, parent_folder_id FROM folder ORDER BY id");
        while (q.next()) {
            auto folder = std::make_unique<Folder>(q.text(1), fromStored(q.int64(2)));
            folder->m_sortIndex = q.int64(3);
            // The column of the parent is read now because the statement moves on; the folder's
            // address stays the same when its unique_ptr is moved into adopt().
            if (!q.isNull(4))
                folderParents.append({folder.get(), q.int64(4)});
            adopt(std::move(folder), q.int64(0), true);
        }
        finish(q);
    }
    for (auto [folder, parentRow] : folderParents) {
        // Both directions are set together. A folder whose parent was not found keeps none and so
        // appears at the top level.
        if (auto *parent = static_cast<Folder *>(byRow(ModelKind::folder, parentRow))) {
            folder->m_parentFolder = parent;
            parent->m_subfolders.append(folder);
        }
    }
    {
        SqliteStatement q =
            prepare("SELECT id, name, created_at, sort_index, folder_id FROM gpx_list ORDER BY id");
        while (q.next()) {
            // Fields and links are set directly on the members before adopt(), so that loading
            // marks nothing as changed.
            auto list = std::make_unique<GPXList>(q.text(1), fromStored(q.int64(2)));
            list->m_sortIndex = q.int64(3);
            if (!q.isNull(4)) {
                if (auto *folder = static_cast<Folder *>(byRow(ModelKind::folder, q.int64(4)))) {
                    list->m_folder = folder;
                    folder->m_lists.append(list.get());
                }
            }
            adopt(std::move(list), q.int64(0), true);
        }
        finish(q);
    }
    {
        SqliteStatement q =
            prepare("SELECT id, name, latitude, longitude, elevation, timestamp, symbol, comment, "
                    "description_, photo_link, extensions, sort_index FROM waypoint ORDER BY id");
        while (q.next()) {
            // A position that is no place on earth (an infinity, 3.3e41: a damaged store) is no
            // waypoint to show, draw or measure; the row stays in the store as it is.
            auto waypoint = Waypoint::make(q.text(1), q.real(2), q.real(3));
            // The row has no entry in m_byRow, so the memberships that name it are passed over
            // further down as well.
            if (!waypoint)
                continue;
            waypoint->m_elevation = q.optionalReal(4);
            waypoint->m_timestamp = optionalInstant(q, 5);
            waypoint->m_symbol = q.optionalText(6);
            waypoint->m_comment = q.optionalText(7);
            waypoint->m_description = q.optionalText(8);
            waypoint->m_photoLink = q.optionalText(9);
            waypoint->m_extensions = q.optionalBlob(10);
            waypoint->m_sortIndex = q.int64(11);
            adopt(std::move(waypoint), q.int64(0), true);
        }
        finish(q);
    }
    {
        SqliteStatement q =
            prepare("SELECT id, name, comment, description_, display_color, extensions, sort_index "
                    "FROM track ORDER BY id");
        while (q.next()) {
            // The constructor takes column 4, the colour, as its third argument; column 3, the
            // description, is set on the line after. A change to the SELECT has to keep these
            // numbers in step.
            auto track = std::make_unique<Track>(q.text(1), q.optionalText(2), q.optionalText(4));
            track->m_description = q.optionalText(3);
            track->m_extensions = q.optionalBlob(5);
            track->m_sortIndex = q.int64(6);
            adopt(std::move(track), q.int64(0), true);
        }
        finish(q);
    }
    {
        // The packed points stay in the store until a segment is read.
        SqliteStatement q = prepare("SELECT id, track_id, \"order\" FROM track_segment ORDER BY id");
        while (q.next()) {
            auto segment = std::make_unique<TrackSegment>(q.int64(2));
            // Tells the segment that its empty points are not its real ones, which loadBlob()
            // fetches by row.
            segment->m_pointsLoaded = false;
            if (!q.isNull(1)) {
                if (auto *track = static_cast<Track *>(byRow(ModelKind::track, q.int64(1)))) {
                    segment->m_track = track;
                    // Segments are appended in id order; the position within the track is the
                    // "order" value that each segment carries itself.
                    track->m_segments.append(segment.get());
                }
            }
            adopt(std::move(segment), q.int64(0), true);
        }
        finish(q);
    }
    {
        SqliteStatement q =
            prepare("SELECT id, name, comment, description_, transportation_mode, extensions, "
                    "sort_index, ors_ascent_meters, ors_descent_meters, routing_profile "
                    "FROM route ORDER BY id");
        while (q.next()) {
            auto route = std::make_unique<Route>(q.text(1), q.optionalText(2), q.optionalText(4));
            route->m_description = q.optionalText(3);
            route->m_extensions = q.optionalBlob(5);
            route->m_sortIndex = q.int64(6);
            route->m_orsAscentMeters = q.optionalReal(7);
            route->m_orsDescentMeters = q.optionalReal(8);
            route->m_routingProfile = q.optionalText(9);
            adopt(std::move(route), q.int64(0), true);
        }
        finish(q);
    }
    {
        SqliteStatement q = prepare("SELECT id, route_id, latitude, longitude, elevation, name, \"order\", "
                                    "point_type, extensions FROM route_point ORDER BY id");
        while (q.next()) {
            // Likewise a route point: its route goes on from the point before to the point after.
            const auto type = routepointtype::fromText(q.text(7)).value_or(RoutePointType::via);
            auto point = RoutePoint::make(q.real(2), q.real(3), q.optionalReal(4), q.optionalText(5),
                                          q.int64(6), type);
            if (!point)
                continue;
            point->m_extensions = q.optionalBlob(8);
            // Not part of the SELECT above: the road-snapped points are read by
            // loadOptionalBlob(), one route point at a time.
            point->m_roadSnappedLoaded = false;
            if (!q.isNull(1)) {
                if (auto *route = static_cast<Route *>(byRow(ModelKind::route, q.int64(1)))) {
                    point->m_route = route;
                    route->m_points.append(point.get());
                }
            }
            adopt(std::move(point), q.int64(0), true);
        }
        finish(q);
    }
    {
        SqliteStatement q =
            prepare("SELECT id, name, created_at, opened_at, activity, start_date, "
                    "daily_start_minutes, limit_data, hubs_data, start_name, end_name, route_id "
                    "FROM trip ORDER BY id");
        while (q.next()) {
            auto trip = std::make_unique<Trip>(q.text(1));
            trip->m_createdAt = fromStored(q.int64(2));
            trip->m_openedAt = fromStored(q.int64(3));
            trip->m_activity = q.text(4);
            trip->m_startDate = fromStored(q.int64(5));
            trip->m_dailyStartMinutes = q.int64(6);
            trip->m_limitData = q.blob(7);
            trip->m_hubsData = q.blob(8);
            trip->m_startName = q.text(9);
            trip->m_endName = q.text(10);
            // Routes were read before trips, so the lookup can find the route here; without a
            // matching one the trip has a null route.
            if (!q.isNull(11))
                trip->m_route = static_cast<Route *>(byRow(ModelKind::route, q.int64(11)));
            adopt(std::move(trip), q.int64(0), true);
        }
        finish(q);
    }
    {
        const char *const sql[3] = {"SELECT list_id, item_id FROM list_waypoint ORDER BY rowid",
                                    "SELECT list_id, item_id FROM list_track ORDER BY rowid",
                                    "SELECT list_id, item_id FROM list_route ORDER BY rowid"};
        // Runs after all lists and items are in memory, since a pair is only two row numbers.
        // Rowid order brings the members back in the order their pairs were inserted.
        for (int table = 0; table < 3; ++table) {
            SqliteStatement q = prepare(sql[table]);
            while (q.next()) {
                auto *list = static_cast<GPXList *>(byRow(ModelKind::gpxList, q.int64(0)));
                const qint64 item = q.int64(1);
                if (!list)
                    continue;
                if (table == 0) {
                    // The waypoint notes the list only when insert() answers true, which keeps
                    // both sides in step: a pair that the list does not take leaves no back link.
                    // Tracks and routes below do the same.
                    if (auto *waypoint = static_cast<Waypoint *>(byRow(ModelKind::waypoint, item));
                        waypoint && list->m_waypoints.insert(waypoint))
                        waypoint->m_lists.append(list);
                } else if (table == 1) {
                    if (auto *track = static_cast<Track *>(byRow(ModelKind::track, item));
                        track && list->m_tracks.insert(track))
                        track->m_lists.append(list);
                } else {
                    if (auto *route = static_cast<Route *>(byRow(ModelKind::route, item));
                        route && list->m_routes.insert(route))
                        route->m_lists.append(list);
                }
            }
            finish(q);
        }
    }
    // Also covers a counter in sqlite_sequence that lags behind the rows: with a seq of 5 and a
    // highest loaded row of 9, the next number is 10, not 6.
    for (int kind = 0; kind < modelKindCount; ++kind) {
        if (!m_byRow[kind].isEmpty()) {
            qint64 highest = 0;
            for (auto it = m_byRow[kind].cbegin(); it != m_byRow[kind].cend(); ++it)
                highest = std::max(highest, it.key());
            m_nextRow[kind] = std::max(m_nextRow[kind], highest + 1);
        }
    }
    // The models read so far stay in the context and m_loaded stays true; the caller learns from
    // the result that they may not be all.
    if (!failure.isEmpty()) {
        reportError(error, LibraryStoreError::Code::openFailed,
                    QCoreApplication::translate("fq::ModelContext", "The library could not be read: %1")
                        .arg(failure));
        return false;
    }
    return true;
}

QByteArray ModelContext::loadBlob(const TrackSegment *segment)
{
    // A segment that was never saved has its points only in memory, so there is no row to ask.
    if (!segment->m_stored)
        return {};
    SqliteStatement q =
        m_container->database().prepare("SELECT points_data FROM track_segment WHERE id = ?1");
    q.bind(1, segment->m_row);
    if (q.next())
        return q.blob(0);
    // A failed read gives the same empty array as a segment without points; the log is where the
    // two differ.
    qCWarning(lcLibrary, "The points of a track segment could not be read: %s",
              qUtf8Printable(m_container->database().errorMessage()));
    return {};
}

// No value can mean three things: the point has no row yet, its column is NULL, or the row could
// not be read.
std::optional<QByteArray> ModelContext::loadOptionalBlob(const RoutePoint *point)
{
    if (!point->m_stored)
        return std::nullopt;
    SqliteStatement q =
        m_container->database().prepare("SELECT road_snapped_points FROM route_point WHERE id = ?1");
    q.bind(1, point->m_row);
    if (q.next())
        return q.optionalBlob(0);
    return std::nullopt;
}

// Queries ----------------------------------------------------------------------------------------

qsizetype ModelContext::count(ModelKind kind) const
{
    // The store's count is complete while nothing is loaded, because insertModel() loads first and
    // so an unread context holds no unsaved models. Once loaded, m_live also reflects inserts and
    // deletions that are not saved yet.
    if (m_loaded)
        return m_live[int(kind)].size();
    // An unread context counts in the store without reading every record.
    static const char *const sql[modelKindCount] = {
        "SELECT count(*) FROM folder",        "SELECT count(*) FROM gpx_list",
        "SELECT count(*) FROM waypoint",      "SELECT count(*) FROM track",
        "SELECT count(*) FROM track_segment", "SELECT count(*) FROM route",
        "SELECT count(*) FROM route_point",   "SELECT count(*) FROM trip"};
    SqliteStatement q = m_container->database().prepare(sql[int(kind)]);
    // A failed query counts as 0.
    return q.next() ? qsizetype(q.int64(0)) : 0;
}

// Null for an id that is unknown or whose model was deleted. Loading happens behind a const call,
// hence the cast.
LibraryModel *ModelContext::model(ObjectId id) const
{
    const_cast<ModelContext *>(this)->ensureLoaded();
    return m_byId.value(id);
}

LibraryModel *ModelContext::model(const PersistentIdentifier &id) const
{
    const_cast<ModelContext *>(this)->ensureLoaded();
    // Row numbers repeat between stores: row 12 of another library would otherwise find an
    // unrelated model here. A model has its row number from insertion on, so it is found even
    // before its first save.
    if (id.storeIdentifier != storeIdentifier())
        return nullptr;
    return m_byRow[int(id.kind)].value(id.row);
}

// There is no stored mark for the top level; it is simply the lack of a parent, so all folders are
// looked through and the remaining ones put in library order.
QList<Folder *> ModelContext::topLevelFolders() const
{
    QList<Folder *> result;
    for (Folder *folder : fetch<Folder>()) {
        if (!folder->parentFolder())
            result.append(folder);
    }
    return libraryorder::sorted(result);
}

QList<GPXList *> ModelContext::topLevelLists() const
{
    QList<GPXList *> result;
    for (GPXList *list : fetch<GPXList>()) {
        if (!list->folder())
            result.append(list);
    }
    return libraryorder::sorted(result);
}

// Changes ----------------------------------------------------------------------------------------

LibraryModel *ModelContext::insertModel(std::unique_ptr<LibraryModel> model)
{
    if (!model)
        return nullptr;
    // Has to come before a row number is handed out. In a store whose rows go up to 41, an unread
    // context would give the new model row 1, and its INSERT would collide with the existing row.
    ensureLoaded();
    LibraryModel *raw = model.get();
    // The model must not belong to a context yet, this one included; the check runs in debug
    // builds only.
    Q_ASSERT(!raw->m_context);
    const int kind = int(raw->m_kind);
    // The number is used up at once, even if the model is deleted before it is ever saved, so gaps
    // between row ids are normal.
    adopt(std::move(model), m_nextRow[kind]++, false);
    markPending(raw);
    m_changes.inserted.insert(raw->m_objectId);
    scheduleNotification();

    // Links made before insertion still have to reach the store.
    switch (raw->m_kind) {
    // Memberships are noted from whichever end is inserted. If the other end is not in the context
    // yet, writeChanges() skips the pair and save() clears it, and inserting that other end later
    // notes it again.
    case ModelKind::gpxList: {
        auto *list = static_cast<GPXList *>(raw);
        for (Waypoint *w : list->waypoints())
            noteMembership(list, w, true);
        for (Track *t : list->tracks())
            noteMembership(list, t, true);
        for (Route *r : list->routes())
            noteMembership(list, r, true);
        break;
    }
    case ModelKind::waypoint:
        for (GPXList *list : static_cast<Waypoint *>(raw)->lists())
            noteMembership(list, raw, true);
        break;
    case ModelKind::track:
        for (GPXList *list : static_cast<Track *>(raw)->lists())
            noteMembership(list, raw, true);
        // The reference to the track lies in the segment's row, not in the track's. A segment
        // saved before its track was inserted was written with NULL there, so it is the segment
        // that has to be told of the change.
        for (TrackSegment *segment : static_cast<Track *>(raw)->segments())
            segment->didChange();
        break;
    case ModelKind::route:
        for (GPXList *list : static_cast<Route *>(raw)->lists())
            noteMembership(list, raw, true);
        for (RoutePoint *point : static_cast<Route *>(raw)->points())
            point->didChange();
        break;
    case ModelKind::folder:
        // Lists and subfolders likewise hold the folder's row number in their own rows.
        for (GPXList *list : static_cast<Folder *>(raw)->lists())
            list->didChange();
        for (Folder *child : static_cast<Folder *>(raw)->subfolders())
            child->didChange();
        break;
    default:
        break;
    }
    return raw;
}

void ModelContext::markPending(LibraryModel *model)
{
    // The flag keeps a model in m_pending once, however often it changes before the next save.
    if (!model->m_pending) {
        model->m_pending = true;
        m_pending.append(model);
    }
    // A running timer is not restarted, so steady editing cannot put off the save: changes at 0,
    // 300 and 900 ms are all written about 1000 ms after the first.
    if (m_autosave && !m_autosaveTimer.isActive())
        m_autosaveTimer.start();
}

void ModelContext::noteUpdated(LibraryModel *model)
{
    // Being pending does not by itself cause an UPDATE; for a model with a row, writeChanges()
    // also asks for this mark.
    model->m_dirty = true;
    markPending(model);
    // A model inserted in this turn is announced as inserted, which covers its changes; one
    // inserted in an earlier turn is announced as updated whether or not it was saved yet, so
    // what shows it keeps in step before the next save.
    const auto announce = [this](const LibraryModel *changed) {
        // Deleted models are left out as well, because deleteModel() announces them on its own.
        if (changed && changed->m_context == this && !changed->m_deleted &&
            !m_changes.inserted.contains(changed->m_objectId))
            m_changes.updated.insert(changed->m_objectId);
    };
    announce(model);
    // Segments and route points cannot be traced back to their owner from outside, so a change
    // of theirs is announced as a change of the track or route that shows it.
    if (model->m_kind == ModelKind::trackSegment)
        announce(static_cast<TrackSegment *>(model)->m_track);
    else if (model->m_kind == ModelKind::routePoint)
        announce(static_cast<RoutePoint *>(model)->m_route);
    scheduleNotification();
}

void ModelContext::noteMembership(GPXList *list, LibraryModel *item, bool member)
{
    // The key is the pair, so the latest answer replaces an earlier one. An item added to a list
    // and taken out again before the save leads to a single DELETE, which does no harm when there
    // is no such row.
    m_membershipChanges.insert({list, item}, member);
    if (m_autosave && !m_autosaveTimer.isActive())
        m_autosaveTimer.start();
    // The list is the side announced as updated, since its contents are what changed.
    m_changes.updated.insert(list->objectId());
    scheduleNotification();
}

// Unlinks the model, deletes what belongs to it and records the deletion; the row goes at the next
// save and the object stays allocated with m_deleted set. A model that is null, foreign or already
// deleted is ignored, so reaching it a second time during the recursion has no effect.
void ModelContext::deleteModel(LibraryModel *model)
{
    if (!model || model->m_context != this || model->m_deleted)
        return;
    switch (model->m_kind) {
    case ModelKind::folder: {
        auto *folder = static_cast<Folder *>(model);
        // Loops over a copy, because each child takes itself out of m_subfolders while it is being
        // deleted. The lists of the folder need the same.
        for (Folder *child : QList<Folder *>(folder->m_subfolders))
            deleteModel(child);
        for (GPXList *list : QList<GPXList *>(folder->m_lists))
            deleteModel(list);
        if (folder->m_parentFolder)
            removeFrom(folder->m_parentFolder->m_subfolders, folder);
        break;
    }
    case ModelKind::gpxList: {
        // The items stay; they only lose this list. The store drops the memberships with the row.
        auto *list = static_cast<GPXList *>(model);
        for (Waypoint *w : list->waypoints())
            removeFrom(w->m_lists, list);
        for (Track *t : list->tracks())
            removeFrom(t->m_lists, list);
        for (Route *r : list->routes())
            removeFrom(r->m_lists, list);
        // Emptied only after the loops above, which need these members to find the back links.
        list->m_waypoints = {};
        list->m_tracks = {};
        list->m_routes = {};
        if (list->m_folder)
            removeFrom(list->m_folder->m_lists, list);
        break;
    }
    case ModelKind::waypoint: {
        auto *waypoint = static_cast<Waypoint *>(model);
        // The waypoint's links are emptied first and the loop runs on the detached copy. No
        // membership change is noted, since the pairs leave the store with the waypoint's row.
        for (GPXList *list : std::exchange(waypoint->m_lists, {})) {
            list->m_waypoints.remove(waypoint);
            m_changes.updated.insert(list->objectId());
        }
        break;
    }
    case ModelKind::track: {
        auto *track = static_cast<Track *>(model);
        for (GPXList *list : std::exchange(track->m_lists, {})) {
            list->m_tracks.remove(track);
            m_changes.updated.insert(list->objectId());
        }
        // A copy again: each segment removes itself from m_segments.
        for (TrackSegment *segment : QList<TrackSegment *>(track->m_segments))
            deleteModel(segment);
        break;
    }
    case ModelKind::trackSegment: {
        auto *segment = static_cast<TrackSegment *>(model);
        // While the whole track is being deleted, its id is added to the updated set here for each
        // segment; the end of the outer call takes it out again.
        if (segment->m_track && removeFrom(segment->m_track->m_segments, segment))
            m_changes.updated.insert(segment->m_track->objectId());
        break;
    }
    case ModelKind::route: {
        auto *route = static_cast<Route *>(model);
        for (GPXList *list : std::exchange(route->m_lists, {})) {
            list->m_routes.remove(route);
            m_changes.updated.insert(list->objectId());
        }
        for (RoutePoint *point : QList<RoutePoint *>(route->m_points))
            deleteModel(point);
        // A trip never points at a deleted route: it keeps going without one.
        for (LibraryModel *trip : m_live[int(ModelKind::trip)].items()) {
            // When the deletion started from a trip, that trip is still among the live ones and
            // loses its route here too.
            if (static_cast<Trip *>(trip)->m_route == route)
                static_cast<Trip *>(trip)->setRoute(nullptr);
        }
        break;
    }
    case ModelKind::routePoint: {
        auto *point = static_cast<RoutePoint *>(model);
        if (point->m_route && removeFrom(point->m_route->m_points, point))
            m_changes.updated.insert(point->m_route->objectId());
        break;
    }
    case ModelKind::trip: {
        auto *trip = static_cast<Trip *>(model);
        // A trip takes its route with it. The local pointer is needed because deleting the route
        // clears the trip's own reference.
        if (Route *route = trip->m_route)
            deleteModel(route);
        break;
    }
    }
    // Runs after the switch, so marks that the recursive calls left on this model are undone
    // below. m_row is kept, since the DELETE at the next save needs it.
    const int kind = int(model->m_kind);
    model->m_deleted = true;
    m_live[kind].remove(model);
    m_byRow[kind].remove(model->m_row);
    m_byId.remove(model->m_objectId);
    markPending(model);
    // A model is announced in one set only: inserted and deleted within the same turn, it shows up
    // as deleted alone.
    m_changes.inserted.remove(model->m_objectId);
    m_changes.updated.remove(model->m_objectId);
    m_changes.deleted.insert(model->m_objectId);
    scheduleNotification();
}

void ModelContext::scheduleNotification()
{
    // One queued call gathers the changes made until control returns to the event loop: ten edits
    // in a row give one objectsChanged().
    if (m_notificationScheduled)
        return;
    m_notificationScheduled = true;
    QMetaObject::invokeMethod(this, &ModelContext::flushChanges, Qt::QueuedConnection);
}

void ModelContext::flushChanges()
{
    // Cleared before the signal goes out, so a receiver that changes models schedules a new round.
    // m_changes is emptied before the receivers run for the same reason: their changes go into a
    // fresh set and are not lost.
    m_notificationScheduled = false;
    if (m_changes.isEmpty())
        return;
    Q_EMIT objectsChanged(std::exchange(m_changes, {}));
}

// Saving -----------------------------------------------------------------------------------------

bool ModelContext::save(LibraryStoreError *error)
{
    // This save covers what the timer was waiting for.
    m_autosaveTimer.stop();
    if (!hasChanges())
        return true;
    // May block until the background check has answered. A refused store ends here with its reason
    // in *error and without the saveFailed() signal.
    if (!m_container->waitForCheck(error))
        return false;
    QString message;
    bool diskFull = false;
    // On failure no flag and no pending entry has been touched, which matches the rolled-back
    // store: the next save writes the same changes again.
    if (!writeChanges(&message, &diskFull)) {
        const QString text =
            QCoreApplication::translate("fq::ModelContext", "The library could not be saved: %1")
                .arg(message);
        reportError(error, LibraryStoreError::Code::saveFailed, text);
        Q_EMIT saveFailed(text, diskFull);
        return false;
    }
    // Reached only after the commit. The flags now describe the store: a deleted model counts as
    // not stored, so later blob reads for it return without a query.
    for (LibraryModel *model : std::exchange(m_pending, {})) {
        model->m_pending = false;
        model->m_stored = !model->m_deleted;
        model->m_dirty = false;
        if (model->m_kind == ModelKind::trackSegment) {
            auto *segment = static_cast<TrackSegment *>(model);
            // From now on an update leaves the packed points alone until they change again.
            segment->m_pointsChanged = false;
            // Edits replace segments again and again; a deleted one need not keep its points.
            if (segment->m_deleted)
                segment->m_pointsData = QByteArray();
        } else if (model->m_kind == ModelKind::routePoint) {
            auto *point = static_cast<RoutePoint *>(model);
            point->m_roadSnappedChanged = false;
            if (point->m_deleted)
                point->m_roadSnappedPoints.reset();
        }
    }
    // Includes the pairs that were skipped because one end was not in this context; insertModel()
    // notes them anew when that end arrives.
    m_membershipChanges.clear();
    Q_EMIT didSave();
    return true;
}

// Writes all pending changes in one transaction or none of them. It leaves the models' flags as
// they are, so save() can decide by the result; *message and *diskFull are set on failure only.
bool ModelContext::writeChanges(QString *message, bool *diskFull)
{
    SqliteDatabase &db = m_container->database();
    bool ok = true;
    // The reason is copied at the first failure, because later statements, the ROLLBACK among
    // them, replace the connection's last error.
    auto fail = [&] {
        if (ok) {
            *message = saveFailureReason(db);
            *diskFull = db.failedForFullDisk();
        }
        ok = false;
    };
    // Takes the write lock at the start, so a store that another connection is writing to shows up
    // here and not halfway through the changes.
    if (!db.execute("BEGIN IMMEDIATE")) {
        fail();
        return false;
    }

    // A reference to a model that is not (or no longer) in this context is written as no reference.
    auto refRow = [this](const LibraryModel *model) -> std::optional<double> {
        if (!model || model->m_context != this || model->m_deleted)
            return std::nullopt;
        // Passed as a double and turned back into an integer by bindRef(); a double holds whole
        // numbers exactly up to 2^53, that is 9007199254740992.
        return double(model->m_row);
    };
    auto bindRef = [&](SqliteStatement &s, int index, const LibraryModel *model) {
        const auto row = refRow(model);
        // NULL is what load() reads as having no parent, track or route.
        row ? s.bind(index, qint64(*row)) : s.bindNull(index);
    };

    // One statement per kind, prepared on first use and then reused: saving 500 edited waypoints
    // prepares a single UPDATE. Because of the reuse, each model has to bind all parameters again.
    std::array<SqliteStatement, modelKindCount> inserts, updates, removes;
    auto statement = [&](std::array<SqliteStatement, modelKindCount> &cache, int kind,
                         const char *sql) -> SqliteStatement & {
        // A statement that could not be prepared stays invalid, so callers test isValid() before
        // running it.
        if (!cache[kind].isValid())
            cache[kind] = db.prepare(sql);
        return cache[kind];
    };

    QList<LibraryModel *> deletions;
    for (LibraryModel *model : m_pending) {
        if (!ok)
            break;
        const int kind = int(model->m_kind);
        if (model->m_deleted) {
            // A model deleted before it was ever saved has no row, so nothing is written for it.
            if (model->m_stored)
                deletions.append(model);
            continue;
        }
        const bool isNew = !model->m_stored;
        // Has a row and no changed column: nothing to update.
        if (!isNew && !model->m_dirty)
            continue;
        SqliteStatement &s = isNew ? statement(inserts, kind, modelSql[kind].insert)
                                   : statement(updates, kind, modelSql[kind].update);
        if (!s.isValid()) {
            fail();
            break;
        }
        s.bind(1, model->m_row);
        switch (model->m_kind) {
        case ModelKind::folder: {
            auto *m = static_cast<Folder *>(model);
            s.bind(2, m->m_name);
            s.bind(3, toStored(m->m_createdAt));
            s.bind(4, m->m_sortIndex);
            bindRef(s, 5, m->m_parentFolder);
            break;
        }
        case ModelKind::gpxList: {
            auto *m = static_cast<GPXList *>(model);
            s.bind(2, m->m_name);
            s.bind(3, toStored(m->m_createdAt));
            s.bind(4, m->m_sortIndex);
            bindRef(s, 5, m->m_folder);
            break;
        }
        case ModelKind::waypoint: {
            auto *m = static_cast<Waypoint *>(model);
            s.bind(2, m->m_name);
            s.bind(3, m->m_latitude);
            s.bind(4, m->m_longitude);
            s.bind(5, m->m_elevation);
            // Unlike the creation dates, a waypoint's time may be missing and is then NULL, not 0.
            bindInstant(s, 6, m->m_timestamp);
            s.bind(7, m->m_symbol);
            s.bind(8, m->m_comment);
            s.bind(9, m->m_description);
            s.bind(10, m->m_photoLink);
            s.bind(11, m->m_extensions);
            s.bind(12, m->m_sortIndex);
            break;
        }
        case ModelKind::track: {
            auto *m = static_cast<Track *>(model);
            s.bind(2, m->m_name);
            s.bind(3, m->m_comment);
            s.bind(4, m->m_description);
            s.bind(5, m->m_displayColor);
            s.bind(6, m->m_extensions);
            s.bind(7, m->m_sortIndex);
            break;
        }
        case ModelKind::trackSegment: {
            auto *m = static_cast<TrackSegment *>(model);
            bindRef(s, 2, m->m_track);
            s.bind(3, m->m_order);
            // Renumbering a segment binds NULL to ?4 and 0 to ?5, and the CASE keeps the stored
            // points. This matters for a segment whose points were never read: its m_pointsData is
            // empty and would otherwise wipe them.
            const bool writePoints = isNew || m->m_pointsChanged;
            if (writePoints)
                s.bindUncopied(4, m->m_pointsData); // run() below drops the binding
            else
                s.bindNull(4);
            // The INSERT has only four parameters, so the flag is bound for an UPDATE alone.
            if (!isNew)
                s.bind(5, qint64(writePoints));
            break;
        }
        case ModelKind::route: {
            auto *m = static_cast<Route *>(model);
            s.bind(2, m->m_name);
            s.bind(3, m->m_comment);
            s.bind(4, m->m_description);
            s.bind(5, m->m_transportationMode);
            s.bind(6, m->m_extensions);
            s.bind(7, m->m_sortIndex);
            s.bind(8, m->m_orsAscentMeters);
            s.bind(9, m->m_orsDescentMeters);
            s.bind(10, m->m_routingProfile);
            break;
        }
        case ModelKind::routePoint: {
            auto *m = static_cast<RoutePoint *>(model);
            bindRef(s, 2, m->m_route);
            s.bind(3, m->m_latitude);
            s.bind(4, m->m_longitude);
            s.bind(5, m->m_elevation);
            s.bind(6, m->m_name);
            s.bind(7, m->m_order);
            s.bind(8, routepointtype::rawValue(m->m_pointType));
            // The same rule as for track segments: the value is ?9 and its flag ?11, after the
            // extensions in ?10. Without the flag, the NULL bound for unchanged road-snapped
            // points would erase the stored ones.
            const bool writePoints = isNew || m->m_roadSnappedChanged;
            if (writePoints)
                s.bind(9, m->m_roadSnappedPoints);
            else
                s.bindNull(9);
            s.bind(10, m->m_extensions);
            if (!isNew)
                s.bind(11, qint64(writePoints));
            break;
        }
        case ModelKind::trip: {
            auto *m = static_cast<Trip *>(model);
            s.bind(2, m->m_name);
            s.bind(3, toStored(m->m_createdAt));
            s.bind(4, toStored(m->m_openedAt));
            s.bind(5, m->m_activity);
            s.bind(6, toStored(m->m_startDate));
            s.bind(7, m->m_dailyStartMinutes);
            s.bind(8, m->m_limitData);
            s.bind(9, m->m_hubsData);
            s.bind(10, m->m_startName);
            s.bind(11, m->m_endName);
            // A route that is deleted or not in this context is written as NULL.
            bindRef(s, 12, m->m_route);
            break;
        }
        }
        if (!s.run())
            fail();
    }

    if (ok) {
        // Memberships follow the rows, so that a list and an item inserted in this same save both
        // exist when the pair naming them is written.
        std::array<SqliteStatement, 3> add, remove;
        for (auto it = m_membershipChanges.cbegin(); ok && it != m_membershipChanges.cend(); ++it) {
            const MembershipKey &key = it.key();
            const auto *list = static_cast<const LibraryModel *>(key.list);
            if (!refRow(list) || !refRow(key.item))
                continue; // one end is gone or not in this store: nothing to record
            // Tested before the index is used, as the arrays have three entries and -1 is a
            // possible answer.
            const int table = membershipTable(key.item->m_kind);
            if (table < 0)
                continue;
            SqliteStatement &s =
                it.value()
                    ? (add[table].isValid() ? add[table] : (add[table] = db.prepare(membershipInsert[table])))
                    : (remove[table].isValid() ? remove[table]
                                               : (remove[table] = db.prepare(membershipDelete[table])));
            s.bind(1, list->m_row);
            s.bind(2, key.item->m_row);
            if (!s.isValid() || !s.run())
                fail();
        }
    }

    // Deletions last: rows that moved out of a deleted container were updated above, so the
    // store's cascades remove exactly what the delete rules removed in memory.
    for (LibraryModel *model : deletions) {
        if (!ok)
            break;
        const int kind = int(model->m_kind);
        SqliteStatement &s = statement(removes, kind, modelSql[kind].remove);
        // A row may already have gone through a cascade, for instance a segment after its track. A
        // DELETE that matches no row succeeds in SQLite, so the order of the deletions among
        // themselves does not matter for that.
        s.bind(1, model->m_row);
        if (!s.isValid() || !s.run())
            fail();
    }

    // The commit can fail too, for example on a full disk, and then counts as a failure like any
    // statement before it.
    if (ok && !db.execute("COMMIT"))
        fail();
    // Ends the transaction so that the next save can begin one. After some errors SQLite has
    // rolled back by itself; the result is not looked at, and the reason reported is the one
    // fail() copied.
    if (!ok)
        db.execute("ROLLBACK");
    return ok;
}

} // namespace fq
