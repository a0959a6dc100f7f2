#include "library/libraryschema.h"

namespace fq {

QList<ModelKind> LibrarySchemaV1::models()
{
    return {ModelKind::folder,       ModelKind::gpxList, ModelKind::waypoint,   ModelKind::track,
            ModelKind::trackSegment, ModelKind::route,   ModelKind::routePoint, ModelKind::trip};
}

const char *LibrarySchemaV1::creationSql()
{
    // Instants are stored as milliseconds since 1970-01-01 UTC. AUTOINCREMENT keeps row numbers
    // from being reused after a delete, so a persistent identifier never names a different record.
    return R"sql(
CREATE TABLE metadata (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
CREATE TABLE folder (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    sort_index INTEGER NOT NULL DEFAULT 0,
    parent_folder_id INTEGER REFERENCES folder(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED);
CREATE INDEX folder_parent ON folder(parent_folder_id);
CREATE TABLE gpx_list (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    sort_index INTEGER NOT NULL DEFAULT 0,
    folder_id INTEGER REFERENCES folder(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED);
CREATE INDEX gpx_list_folder ON gpx_list(folder_id);
CREATE TABLE waypoint (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    latitude REAL NOT NULL,
    longitude REAL NOT NULL,
    elevation REAL,
    timestamp INTEGER,
    symbol TEXT,
    comment TEXT,
    description_ TEXT,
    photo_link TEXT,
    extensions BLOB,
    sort_index INTEGER NOT NULL DEFAULT 0);
CREATE TABLE track (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    comment TEXT,
    description_ TEXT,
    display_color TEXT,
    extensions BLOB,
    sort_index INTEGER NOT NULL DEFAULT 0);
CREATE TABLE track_segment (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    track_id INTEGER REFERENCES track(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    "order" INTEGER NOT NULL,
    points_data BLOB NOT NULL);
CREATE INDEX track_segment_track ON track_segment(track_id);
CREATE TABLE route (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    comment TEXT,
    description_ TEXT,
    transportation_mode TEXT,
    extensions BLOB,
    sort_index INTEGER NOT NULL DEFAULT 0,
    ors_ascent_meters REAL,
    ors_descent_meters REAL,
    routing_profile TEXT);
CREATE TABLE route_point (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    route_id INTEGER REFERENCES route(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    latitude REAL NOT NULL,
    longitude REAL NOT NULL,
    elevation REAL,
    name TEXT,
    "order" INTEGER NOT NULL,
    point_type TEXT NOT NULL,
    road_snapped_points BLOB,
    extensions BLOB);
CREATE INDEX route_point_route ON route_point(route_id);
CREATE TABLE trip (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    opened_at INTEGER NOT NULL,
    activity TEXT NOT NULL,
    start_date INTEGER NOT NULL,
    daily_start_minutes INTEGER NOT NULL,
    limit_data BLOB NOT NULL,
    hubs_data BLOB NOT NULL,
    start_name TEXT NOT NULL,
    end_name TEXT NOT NULL,
    route_id INTEGER REFERENCES route(id) ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED);
CREATE INDEX trip_route ON trip(route_id);
CREATE TABLE list_waypoint (
    list_id INTEGER NOT NULL REFERENCES gpx_list(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    item_id INTEGER NOT NULL REFERENCES waypoint(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    UNIQUE (list_id, item_id));
CREATE INDEX list_waypoint_item ON list_waypoint(item_id);
CREATE TABLE list_track (
    list_id INTEGER NOT NULL REFERENCES gpx_list(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    item_id INTEGER NOT NULL REFERENCES track(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    UNIQUE (list_id, item_id));
CREATE INDEX list_track_item ON list_track(item_id);
CREATE TABLE list_route (
    list_id INTEGER NOT NULL REFERENCES gpx_list(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    item_id INTEGER NOT NULL REFERENCES route(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    UNIQUE (list_id, item_id));
CREATE INDEX list_route_item ON list_route(item_id);
)sql";
}

} // namespace fq
