/*
 * Tests the library on disk: what a save writes, what a reopened container reads, and how the
 * store copes with deletes, failed writes, foreign files and damaged numbers. Most tests build a
 * graph in one container, save, close it by leaving a block or resetting the pointer, and check
 * the graph in a second container. Reading through a new container matters, because the old
 * context would answer from memory. The last tests also write to the database with plain SQL
 * between the two openings, to plant values and see how the models read them.
 */
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/testsupport/librarytesting.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/trip.h"
#include "library/waypoint.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <cmath>
#include <cstring>
#include <limits>

using namespace fq;

namespace {

// Has a fraction of a second, so a store that kept whole seconds only would fail the comparison
// after reopening.
const QDateTime created = QDateTime::fromString("2024-05-01T09:30:12.345Z", Qt::ISODateWithMs);

// Opening takes two steps: the container first, then loading its main context. The returned
// container owns that context and its objects, so pointers fetched from it are good only while it
// lives.
std::unique_ptr<ModelContainer> openAt(const QString &path)
{
    LibraryStoreError error;
    auto container = ModelContainer::open(path, &error);
    EXPECT_TRUE(container) << error.message.toStdString();
    if (container) {
        EXPECT_TRUE(container->loadMainContext(&error)) << error.message.toStdString();
    }
    return container;
}

// Records a failure unless exactly one object of the type exists. The result is null only when
// there is none; with several, the first is returned and the test goes on.
template <class T> T *only(ModelContext &context)
{
    const auto all = context.fetch<T>();
    EXPECT_EQ(all.size(), 1);
    return all.isEmpty() ? nullptr : all.first();
}

} // namespace

TEST(ModelStore, EverythingSavedReadsBackAfterReopening)
{
    fq::testing::TempLibrary dir;
    const QString path = dir.path("Library.store");
    QByteArray waypointJson;
    {
        auto container = openAt(path);
        ModelContext &c = container->mainContext();
        auto *folder = c.create<Folder>("Folder", created);
        auto *sub = c.create<Folder>("Sub", created);
        folder->addSubfolder(sub);
        auto *list = c.create<GPXList>("List 2", created);
        // Set by hand to a value other than the 0 a first list would get by position, so the check
        // after reopening shows that it was stored.
        list->setSortIndex(3);
        sub->addList(list);

        auto *waypoint = c.create<Waypoint>("Gipfel", 47.5, 8.25);
        waypoint->setElevation(1234.5);
        waypoint->setTimestamp(created);
        waypoint->setSymbol(QString("Summit"));
        waypoint->setDescription_(QString("desc"));
        waypoint->setExtensions(QByteArray("[]"));
        list->addWaypoint(waypoint);
        // Taken before the first save. The identifier must already be final here, since it is
        // compared with the one read back after reopening.
        waypointJson = waypoint->persistentIdentifier().toJson();

        auto *track = c.create<Track>("Track", QString("cmt"), QString("DarkRed"));
        auto *segment = c.create<TrackSegment>(0);
        // The second point has neither height nor time. Both must come back as absent and not as
        // zero, which would be a real height.
        segment->setPoints({{47.1, 8.1, 500.25, 10.5}, {47.2, 8.2, {}, {}}});
        track->addSegment(segment);
        list->addTrack(track);

        auto *route = c.create<Route>("Route", std::nullopt, QString("Motorcycling"));
        route->setOrsAscentMeters(12.5);
        route->setRoutingProfile(QString("driving-car"));
        auto *point = c.create<RoutePoint>(46.0, 7.0, 400.0, QString("Start"), 0, RoutePointType::shaping);
        point->setRoadSnappedPoints(RptPointValue::encode({{46.0, 7.0, {}}, {46.1, 7.1, 410.0}}));
        route->addPoint(point);
        list->addRoute(route);

        auto *trip = c.create<Trip>("A to B");
        trip->setRoute(route);
        trip->setDailyStartMinutes(510);
        trip->setLimit(DayLimit::hours(6));
        ASSERT_TRUE(c.save());
        // A successful save leaves nothing pending, so the close that follows has nothing more to
        // write.
        EXPECT_FALSE(c.hasChanges());
    }
    auto container = openAt(path);
    ModelContext &c = container->mainContext();
    auto *list = only<GPXList>(c);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->name(), "List 2");
    EXPECT_EQ(list->sortIndex(), 3);
    EXPECT_EQ(list->createdAt(), created);
    ASSERT_TRUE(list->folder());
    EXPECT_EQ(list->folder()->name(), "Sub");
    // Walks up two levels, which shows that the folder nesting and the list's place in it were
    // both stored.
    EXPECT_EQ(list->folder()->parentFolder()->name(), "Folder");

    auto *waypoint = only<Waypoint>(c);
    // The link is read from the waypoint's side, although it was made from the list's side.
    EXPECT_EQ(waypoint->lists(), QList<GPXList *>{list});
    EXPECT_EQ(waypoint->elevation(), 1234.5);
    EXPECT_EQ(waypoint->timestamp(), created);
    EXPECT_EQ(waypoint->symbol(), "Summit");
    // Never set, so it must read as no value, which differs from empty text.
    EXPECT_EQ(waypoint->comment(), std::nullopt);
    EXPECT_EQ(waypoint->extensions(), QByteArray("[]"));
    // Same record, same identifier text, and it finds the same object.
    EXPECT_EQ(waypoint->persistentIdentifier().toJson(), waypointJson);
    EXPECT_EQ(c.model(*PersistentIdentifier::fromJson(waypointJson)), waypoint);

    auto *track = only<Track>(c);
    EXPECT_EQ(track->displayColor(), "DarkRed");
    EXPECT_EQ(track->points(), (QList<TrackPointValue>{{47.1, 8.1, 500.25, 10.5}, {47.2, 8.2, {}, {}}}));

    auto *trip = only<Trip>(c);
    auto *route = only<Route>(c);
    EXPECT_EQ(trip->route(), route);
    EXPECT_EQ(trip->limit(), DayLimit::hours(6));
    EXPECT_EQ(trip->dailyStartMinutes(), 510);
    EXPECT_EQ(route->transportationMode(), "Motorcycling");
    EXPECT_EQ(route->orsAscentMeters(), 12.5);
    ASSERT_EQ(route->points().size(), 1);
    EXPECT_EQ(route->points()[0]->pointType(), RoutePointType::shaping);
    EXPECT_EQ(route->points()[0]->roadSnappedValues().size(), 2);
}

TEST(ModelStore, PersistentIdentifiersHaveOneJsonForm)
{
    auto container = fq::testing::makeMemoryContainer();
    auto *list = container->mainContext().create<GPXList>("L", created);
    const PersistentIdentifier id = list->persistentIdentifier();
    const QByteArray json = id.toJson();
    // The row is 1 for the first list even though nothing has been saved, so numbers are handed
    // out at creation. The store part varies and is left out of the comparison.
    EXPECT_TRUE(json.startsWith(R"({"entity":"GPXList","row":1,"store":")")) << json.toStdString();
    EXPECT_EQ(PersistentIdentifier::fromJson(json), id);
    EXPECT_EQ(PersistentIdentifier::fromJson(json)->toJson(), json);
    EXPECT_EQ(container->mainContext().model(id), list);
    // Empty text, missing keys, an entity that doesn't exist, and a row that is not a whole
    // number. Each gives no identifier at all rather than a partly filled one.
    for (const char *bad :
         {"", "{}", R"({"entity":"Nope","row":1,"store":"x"})", R"({"entity":"Trip","row":1.5,"store":"x"})"})
        EXPECT_FALSE(PersistentIdentifier::fromJson(bad)) << bad;
}

TEST(ModelStore, DeleteRulesReachTheStore)
{
    fq::testing::TempLibrary dir;
    const QString path = dir.path("Library.store");
    {
        auto container = openAt(path);
        ModelContext &c = container->mainContext();
        auto *folder = c.create<Folder>("F", created);
        auto *list = c.create<GPXList>("L", created);
        folder->addList(list);
        auto *kept = c.create<GPXList>("Kept", created);
        auto *waypoint = c.create<Waypoint>("W", 1, 2);
        list->addWaypoint(waypoint);
        // The waypoint is in a second list that stays, so its link to the deleted list must go
        // while this one remains.
        kept->addWaypoint(waypoint);
        auto *track = c.create<Track>("T");
        auto *segment = c.create<TrackSegment>(0);
        track->addSegment(segment);
        list->addTrack(track);
        auto *route = c.create<Route>("R");
        route->addPoint(c.create<RoutePoint>(1, 2, std::nullopt, std::nullopt, 0, RoutePointType::via));
        auto *trip = c.create<Trip>("Trip");
        trip->setRoute(route);
        // Saved before the deletes, so that these have to remove rows from the file and are not
        // simply inserts that never happened.
        ASSERT_TRUE(c.save());

        c.deleteModel(folder); // takes the list; the waypoint and track stay
        c.deleteModel(route);  // takes its point; the trip stays without a route
        ASSERT_TRUE(c.save());
    }
    auto container = openAt(path);
    ModelContext &c = container->mainContext();
    EXPECT_EQ(c.fetchCount<Folder>(), 0);
    EXPECT_EQ(c.fetchCount<GPXList>(), 1);
    EXPECT_EQ(c.fetchCount<Waypoint>(), 1);
    // One list left of two: the row that tied the waypoint to the deleted list is gone as well.
    EXPECT_EQ(c.fetch<Waypoint>()[0]->lists().size(), 1);
    EXPECT_EQ(c.fetchCount<Track>(), 1);
    EXPECT_TRUE(c.fetch<Track>()[0]->lists().isEmpty());
    // The track lost its only list but still owns its segment, so neither may be cleaned up as an
    // orphan.
    EXPECT_EQ(c.fetchCount<TrackSegment>(), 1);
    EXPECT_EQ(c.fetchCount<Route>(), 0);
    EXPECT_EQ(c.fetchCount<RoutePoint>(), 0);
    ASSERT_EQ(c.fetchCount<Trip>(), 1);
    EXPECT_EQ(c.fetch<Trip>()[0]->route(), nullptr);

    // Deleting the track now takes its segment from the store too.
    c.deleteModel(c.fetch<Track>()[0]);
    ASSERT_TRUE(c.save());
    // Opened while the first container is still there, so the count comes from the file and not
    // from the context that did the delete.
    auto again = openAt(dir.path("Library.store"));
    EXPECT_EQ(again->mainContext().fetchCount<TrackSegment>(), 0);
}

TEST(ModelStore, AFailedSaveKeepsTheChangeForTheNextTry)
{
    fq::testing::TempLibrary dir;
    const QString path = dir.path("Library.store");
    auto container = openAt(path);
    ModelContext &c = container->mainContext();
    c.create<GPXList>("Before", created);
    // Gives the file its tables and first rows while it may still grow, so that only the later
    // save fails.
    ASSERT_TRUE(c.save());

    // A full disk, as far as the store can tell.
    ASSERT_TRUE(container->database().execute("PRAGMA max_page_count = 1"));
    auto *track = c.create<Track>("Big");
    auto *segment = c.create<TrackSegment>(0);
    // Four MiB (4 << 20 is 4194304 bytes), far more than could fit in pages the small file already
    // has.
    segment->setPointsData(QByteArray(4 << 20, '\x01'));
    track->addSegment(segment);
    LibraryStoreError error;
    EXPECT_FALSE(c.save(&error));
    EXPECT_EQ(error.code, LibraryStoreError::Code::saveFailed);
    EXPECT_FALSE(error.message.isEmpty());
    // The failed save must leave the new objects alive and still marked as unsaved, or the retry
    // would have nothing to write.
    EXPECT_TRUE(c.hasChanges());
    EXPECT_FALSE(track->isDeleted());

    // Lifts the limit again. The next save gets no new edits, so the track and its blob can only
    // come from what the failed one kept.
    ASSERT_TRUE(container->database().execute("PRAGMA max_page_count = 1073741823"));
    ASSERT_TRUE(c.save());
    container.reset();
    auto reopened = openAt(path);
    EXPECT_EQ(reopened->mainContext().fetchCount<Track>(), 1);
    // Full length after reopening, so the retry wrote the entire blob.
    EXPECT_EQ(reopened->mainContext().fetch<TrackSegment>()[0]->pointsData().size(), 4 << 20);
}

TEST(ModelStore, RowNumbersAreNeverReused)
{
    fq::testing::TempLibrary dir;
    const QString path = dir.path("Library.store");
    qint64 deletedRow = 0;
    {
        auto container = openAt(path);
        ModelContext &c = container->mainContext();
        auto *waypoint = c.create<Waypoint>("W", 1, 2);
        deletedRow = waypoint->persistentIdentifier().row;
        // Saving before and after the delete makes sure the row has really been in the file and
        // has left it again.
        ASSERT_TRUE(c.save());
        c.deleteModel(waypoint);
        ASSERT_TRUE(c.save());
    }
    auto container = openAt(path);
    // The table is empty by now, so numbering from the highest row present would start over and
    // hand out the old number. An identifier kept from the deleted waypoint would then lead to
    // this new one.
    auto *fresh = container->mainContext().create<Waypoint>("New", 1, 2);
    EXPECT_GT(fresh->persistentIdentifier().row, deletedRow);
}

TEST(ModelStore, TheMainContextSavesByItself)
{
    fq::testing::TempLibrary dir;
    const QString path = dir.path("Library.store");
    auto container = openAt(path);
    ModelContext &c = container->mainContext();
    c.setAutosaveEnabled(true);
    // Ten milliseconds keep the test short. The spy is set up before the first change so that the
    // save can't slip past it.
    c.setAutosaveDelay(10);
    QSignalSpy saved(&c, &ModelContext::didSave);
    c.create<GPXList>("Renamed later", created)->setName("Renamed");
    // wait() runs the event loop, which the delayed save needs, and returns as soon as the signal
    // arrives. The five seconds are only an upper limit.
    EXPECT_TRUE(saved.wait(5000));
    EXPECT_FALSE(c.hasChanges());

    // A change left when the container closes is saved too.
    c.fetch<GPXList>()[0]->setName("At quit");
    container.reset();
    auto reopened = openAt(path);
    EXPECT_EQ(reopened->mainContext().fetch<GPXList>()[0]->name(), "At quit");
}

TEST(ModelStore, NotALibraryIsRefusedWithAClearMessage)
{
    fq::testing::TempLibrary dir;
    {
        QFile file(dir.path("bad.store"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    LibraryStoreError garbage;
    EXPECT_FALSE(ModelContainer::open(dir.path("bad.store"), &garbage));
    // Bytes that are no database at all and a database with foreign tables give different codes,
    // so the caller can tell the two apart.
    EXPECT_EQ(garbage.code, LibraryStoreError::Code::openFailed);
    EXPECT_FALSE(garbage.message.isEmpty());

    // Another SQLite database is not a library either.
    {
        SqliteDatabase other;
        ASSERT_TRUE(other.open(dir.path("other.sqlite")));
        ASSERT_TRUE(other.execute("CREATE TABLE notes (text TEXT)"));
    }
    LibraryStoreError error;
    EXPECT_FALSE(ModelContainer::open(dir.path("other.sqlite"), &error));
    EXPECT_EQ(error.code, LibraryStoreError::Code::unknownSchema);
}

TEST(ModelStore, SegmentsMovedWithoutBeingReadKeepTheirPoints)
{
    fq::testing::TempLibrary dir;
    const QString path = dir.path("Library.store");
    // The second point lacks a height but has a time, so the two optional fields must be kept
    // apart when the blob is copied or left alone.
    const QList<TrackPointValue> points{{47.1, 8.1, 500.0, 1.0}, {47.2, 8.2, {}, 2.0}};
    dir.makeStore("Library.store", [&](ModelContext &c) {
        auto *track = c.create<Track>("First");
        auto *segment = c.create<TrackSegment>(0);
        segment->setPoints(points);
        track->addSegment(segment);
    });
    {
        auto container = openAt(path);
        ModelContext &c = container->mainContext();
        QSignalSpy spy(&c, &ModelContext::objectsChanged);
        auto *first = only<Track>(c);
        auto *second = c.create<Track>("Second");
        auto *segment = only<TrackSegment>(c);
        // Moves the segment, as it has one track at most. The blob has not been loaded at this
        // point, and a save that took that for an empty blob would wipe the stored points.
        second->addSegment(segment); // its points were never read
        segment->setOrder(5);
        c.flushChanges();
        ASSERT_EQ(spy.count(), 1);
        // The tracks that show the segment hear about it.
        EXPECT_TRUE(spy.at(0).at(0).value<ChangeSet>().updated.contains(first->objectId()));
        ASSERT_TRUE(c.save());
    }
    auto container = openAt(path);
    auto *segment = only<TrackSegment>(container->mainContext());
    EXPECT_EQ(segment->order(), 5);
    // Decoded from the file after the move, so equality here means the save changed the track and
    // the order and left the blob as it was.
    EXPECT_EQ(TrackPointValue::decode(segment->pointsData()), points);
    for (Track *track : container->mainContext().fetch<Track>())
        EXPECT_EQ(track->segments().size(), track->name() == "Second" ? 1 : 0);
}

// Earlier builds could store an infinite height. Wherever the store is read, such a value is no
// height: waypoints, route points and their road-snapped points, and track points read without one.
TEST(ModelStore, InfiniteHeightsStoredEarlierReadAsAbsent)
{
    fq::testing::TempLibrary dir;
    const QString path = dir.path("Library.store");
    dir.makeStore("Library.store", [](ModelContext &c) {
        c.create<Waypoint>("Hut", 47.1, 8.1)->setElevation(1500.0);
        auto *route = c.create<Route>("Pass");
        auto *point = c.create<RoutePoint>(47.2, 8.2, 1600.0, std::nullopt, 0, RoutePointType::via);
        point->setRoadSnappedPoints(RptPointValue::encode({{47.2, 8.2, 1600.0}, {47.25, 8.25, 1650.0}}));
        route->addPoint(point);
        auto *track = c.create<Track>("Walk");
        auto *segment = c.create<TrackSegment>(0);
        segment->setPoints({{47.3, 8.3, 100.0, 1.0}, {47.31, 8.3, 90.0, 2.0}, {47.32, 8.3, 80.0, 3.0}});
        track->addSegment(segment);
    });
    {
        // The infinities go in through SQL, past the model classes, to reproduce what a store on
        // disk may hold.
        const double inf = std::numeric_limits<double>::infinity();
        SqliteDatabase db;
        ASSERT_TRUE(db.open(path));
        SqliteStatement waypoint = db.prepare("UPDATE waypoint SET elevation = ?1");
        waypoint.bind(1, inf);
        ASSERT_TRUE(waypoint.run());
        SqliteStatement routePoint = db.prepare("UPDATE route_point SET elevation = ?1, road_snapped_points = ?2");
        QByteArray snapped = RptPointValue::encode({{47.2, 8.2, 1600.0}, {47.25, 8.25, 1650.0}});
        // Offset 41 is the height of the second point: 1 leading byte, 24 for the first record,
        // then 16 for the second one's latitude and longitude. The first point stays intact for
        // comparison.
        std::memcpy(snapped.data() + 1 + 24 + 16, &inf, 8);
        // The negative infinity covers the other sign, which a check for large values alone would
        // miss.
        routePoint.bind(1, -inf);
        routePoint.bind(2, snapped);
        ASSERT_TRUE(routePoint.run());
        SqliteStatement segment = db.prepare("UPDATE track_segment SET points_data = ?1");
        QByteArray points = TrackPointValue::encode({{47.3, 8.3, 100.0, 1.0}, {47.31, 8.3, 90.0, 2.0}, {47.32, 8.3, 80.0, 3.0}});
        // The same field in a track blob, whose records take 32 bytes: 1 + 32 + 16 = 49.
        std::memcpy(points.data() + 1 + 32 + 16, &inf, 8);
        segment.bind(1, points);
        ASSERT_TRUE(segment.run());
        SqliteStatement check = db.prepare("SELECT elevation FROM waypoint");
        ASSERT_TRUE(check.next());
        ASSERT_TRUE(std::isinf(check.real(0))); // stored as it was, not as NULL
    }
    auto container = openAt(path);
    ModelContext &c = container->mainContext();
    EXPECT_EQ(only<Waypoint>(c)->elevation(), std::nullopt);
    // value(0) gives null for a route without points, which the next check reports instead of
    // reading out of range.
    const RoutePoint *point = only<Route>(c)->points().value(0);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->elevation(), std::nullopt);
    const QList<RptPointValue> snapped = point->roadSnappedValues();
    // Still two points. A bad height costs a point its height but not its place.
    ASSERT_EQ(snapped.size(), 2);
    EXPECT_EQ(snapped[0].elevation.toOptional(), 1600.0);
    EXPECT_EQ(snapped[1].elevation.toOptional(), std::nullopt);
    const QList<TrackPointValue> points = only<Track>(c)->points();
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[0].elevation.toOptional(), 100.0);
    // Only the middle height is missing. The neighbours keep theirs, so one bad number does not
    // spoil the blob.
    EXPECT_EQ(points[1].elevation.toOptional(), std::nullopt);
    EXPECT_EQ(points[2].elevation.toOptional(), 80.0);
}

// A position stored as no place on earth (an infinite longitude, as the store writes 9e999, or
// 3.3e41) by a damaged or hand-edited store reads as no point, on every road that reads one:
// waypoints, route points, road-snapped and track points, trip hubs. What is around it stays, and
// the store's rows are left as they are.
TEST(ModelStore, PositionsStoredAsNoPlaceReadAsNoPoint)
{
    fq::testing::TempLibrary dir;
    const QString path = dir.path("Library.store");
    const QList<RptPointValue> road{{47.2, 8.2}, {47.21, 8.21}, {47.22, 8.22}};
    const QList<TrackPointValue> walk{{47.3, 8.3}, {47.31, 8.31}, {47.32, 8.32}};
    dir.makeStore("Library.store", [&](ModelContext &c) {
        // The names tell the SQL below which row to damage and how; "Kept" stays whole as the
        // control.
        for (const char *name : {"Plus", "Minus", "Far", "Kept"})
            c.create<Waypoint>(name, 47.1, 8.1);
        auto *route = c.create<Route>("Pass");
        // Four points with orders 0 to 3. Numbers 1 and 2 get damaged, so a sound point remains on
        // either side of the gap.
        for (int order = 0; order < 4; ++order) {
            auto *point = c.create<RoutePoint>(47.2 + order * 0.1, 8.2, std::nullopt, std::nullopt, order,
                                               RoutePointType::via);
            point->setRoadSnappedPoints(RptPointValue::encode(road));
            route->addPoint(point);
        }
        auto *segment = c.create<TrackSegment>(0);
        segment->setPoints(walk);
        c.create<Track>("Walk")->addSegment(segment);
        c.create<Trip>("Tour")->setHubs(
            {{QUuid::createUuid(), "Night", 47.4, 8.4, 1000, false, std::nullopt}});
    });
    // The length is given because the text starts with zero bytes, and reading it as a C string
    // would end at the first one.
    const QByteArray infinity("\x00\x00\x00\x00\x00\x00\xf0\x7f", 8);
    {
        SqliteDatabase db;
        ASSERT_TRUE(db.open(path));
        // 9e999 is too large for a double, so SQLite stores it as infinity. In the hub text, "8.4"
        // matches the longitude only, as the latitude is 47.4.
        ASSERT_TRUE(db.execute("UPDATE waypoint SET longitude = 9e999 WHERE name = 'Plus';"
                               "UPDATE waypoint SET latitude = -9e999 WHERE name = 'Minus';"
                               "UPDATE waypoint SET longitude = 3.3e41 WHERE name = 'Far';"
                               "UPDATE route_point SET longitude = 9e999 WHERE \"order\" = 1;"
                               "UPDATE route_point SET longitude = -9e999 WHERE \"order\" = 2;"
                               "UPDATE trip SET hubs_data = replace(hubs_data, '8.4', '9e999')"));
        // One record's longitude in each blob becomes +infinity.
        QByteArray snapped = RptPointValue::encode(road), points = TrackPointValue::encode(walk);
        // Offset 33 is the second road point's longitude: 1 leading byte, 24 for the first record,
        // 8 for the latitude. Replacing 8 bytes with 8 keeps all later records in place.
        snapped.replace(1 + 24 + 8, 8, infinity);
        // The same field among 32-byte records: 1 + 32 + 8 = 41.
        points.replace(1 + 32 + 8, 8, infinity);
        // Without a WHERE clause all four route points get the damaged blob, including the two
        // that still load, so the check on their road points has something to find.
        SqliteStatement blobs = db.prepare("UPDATE route_point SET road_snapped_points = ?1");
        blobs.bind(1, snapped);
        ASSERT_TRUE(blobs.run());
        SqliteStatement segment = db.prepare("UPDATE track_segment SET points_data = ?1");
        segment.bind(1, points);
        ASSERT_TRUE(segment.run());
        SqliteStatement check = db.prepare("SELECT longitude FROM route_point WHERE \"order\" = 1");
        ASSERT_TRUE(check.next());
        ASSERT_TRUE(std::isinf(check.real(0))); // stored as written
    }
    {
        auto container = openAt(path);
        ModelContext &c = container->mainContext();
        const QList<Waypoint *> waypoints = c.fetch<Waypoint>();
        // Three of the four waypoints are gone: one for each infinity and one for the finite
        // number outside the range. The load itself succeeds.
        ASSERT_EQ(waypoints.size(), 1);
        EXPECT_EQ(waypoints[0]->name(), "Kept");
        const Route *route = only<Route>(c);
        ASSERT_TRUE(route);
        QList<qint64> orders;
        for (const RoutePoint *point : route->sortedPoints()) {
            orders << point->order();
            // The road keeps its first and third point. The damaged one is dropped alone, without
            // cutting off what follows it.
            EXPECT_EQ(point->roadSnappedValues(), (QList<RptPointValue>{road[0], road[2]}));
        }
        // The surviving points keep their old order numbers. Closing the gap would mean changing
        // rows that nobody has edited.
        EXPECT_EQ(orders, (QList<qint64>{0, 3}));
        EXPECT_EQ(only<Track>(c)->points(), (QList<TrackPointValue>{walk[0], walk[2]}));
        // Hubs are decoded as a whole list, so a number that is no place leaves no hubs at all.
        EXPECT_TRUE(only<Trip>(c)->hubs().isEmpty());
        // Gives the save something real to write, so it runs while the context knows only part of
        // the rows.
        c.create<GPXList>("Later", created);
        ASSERT_TRUE(c.save());
    }
    // Saving something else leaves the damaged rows as they were.
    SqliteDatabase db;
    // Read-only, and straight from the tables, because the models would hide the very rows being
    // counted.
    ASSERT_TRUE(db.open(path, SqliteDatabase::Mode::readOnly));
    SqliteStatement rows = db.prepare("SELECT count(*) FROM route_point");
    ASSERT_TRUE(rows.next());
    // All four rows are still there although only two were loaded, so an unreadable point is
    // skipped and not deleted.
    EXPECT_EQ(rows.int64(0), 4);
    SqliteStatement plus = db.prepare("SELECT longitude FROM waypoint WHERE name = 'Plus'");
    ASSERT_TRUE(plus.next());
    EXPECT_TRUE(std::isinf(plus.real(0)));
}
