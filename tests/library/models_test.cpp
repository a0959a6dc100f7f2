/*
 * Exercises the in-memory object graph of the library: how siblings are ordered, how links keep
 * both ends in step, what a delete takes along, how changes are announced, and which values
 * setters and text decoders accept. Most tests create objects through a context owned by an
 * in-memory container, link them, and then read the result from the other end of the link. The
 * trip data tests need no context and use a bare trip. A repeated rule is that refused input
 * leaves the earlier value in place, while unreadable stored text falls back to a default or an
 * empty list.
 */
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/libraryorderable.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/testsupport/librarytesting.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/trip.h"
#include "library/waypoint.h"
#include "library/waypointsize.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QtEndian>

#include <functional>
#include <limits>

using namespace fq;

namespace {

// One fixed time for all folders and lists, so siblings tie on creation date and the orders
// checked below can't come from it.
const QDateTime now = QDateTime::fromString("2024-05-01T09:30:12Z", Qt::ISODate);

// GoogleTest builds a new fixture for each test, so each starts with an empty library. The
// container owns the context and must outlive the raw pointers that tests get from create().
class ModelsTest : public ::testing::Test
{
protected:
    ModelContext &context() { return container->mainContext(); }
    std::unique_ptr<ModelContainer> container = fq::testing::makeMemoryContainer();
};

// Keeps the order of the lists it is given, so a comparison with its result checks the order as
// well as the content.
QStringList names(const QList<GPXList *> &lists)
{
    QStringList result;
    for (auto *list : lists)
        result.append(list->name());
    return result;
}

} // namespace

TEST_F(ModelsTest, SiblingsSortByIndexThenByNameAsAFileManagerDoes)
{
    // Created out of order on purpose. Digits compare as numbers, which puts 2 before 10, and case
    // is ignored, which puts "list 3" between them.
    for (const char *name : {"List 10", "list 3", "List 2", "Alpha"})
        context().create<GPXList>(name, now);
    EXPECT_EQ(names(context().topLevelLists()), (QStringList{"Alpha", "List 2", "list 3", "List 10"}));

    auto *zebra = context().create<GPXList>("Zebra", now);
    // The new list sorts last by name. Moving it to position 0 has to renumber its siblings too,
    // since lists with equal indexes fall back to name order and Zebra would sink again.
    libraryorder::move(context().topLevelLists(), zebra, 0);
    EXPECT_EQ(names(context().topLevelLists()),
              (QStringList{"Zebra", "Alpha", "List 2", "list 3", "List 10"}));
    // Every sibling now holds its display position.
    QList<qint64> indexes;
    for (auto *list : context().topLevelLists())
        indexes.append(list->sortIndex());
    EXPECT_EQ(indexes, (QList<qint64>{0, 1, 2, 3, 4}));
}

TEST_F(ModelsTest, ContainerLinksSetBothEnds)
{
    auto *outer = context().create<Folder>("Outer", now);
    auto *inner = context().create<Folder>("Inner", now);
    auto *list = context().create<GPXList>("List", now);
    // Each link is set from one end only and read from the other. The return value matters,
    // because a subfolder can be refused.
    EXPECT_TRUE(outer->addSubfolder(inner));
    inner->addList(list);
    EXPECT_EQ(inner->parentFolder(), outer);
    EXPECT_EQ(list->folder(), inner);
    // Outer already holds inner, so accepting this would make each folder its own ancestor, and a
    // walk up or down the tree would not end.
    EXPECT_FALSE(inner->addSubfolder(outer)); // no cycles
    // A list has one folder at most, so setting a new one must also take the list out of the old
    // folder.
    list->setFolder(outer);
    EXPECT_TRUE(inner->lists().isEmpty());
    EXPECT_EQ(outer->lists(), QList<GPXList *>{list});
    // Only folders without a parent count as top level, so the nested one must not show up here.
    EXPECT_EQ(context().topLevelFolders(), QList<Folder *>{outer});
}

TEST_F(ModelsTest, DeletingAFolderTakesEverythingInsideButNotTheItems)
{
    auto *top = context().create<Folder>("Top", now);
    auto *middle = context().create<Folder>("Middle", now);
    auto *bottom = context().create<Folder>("Bottom", now);
    // Three levels deep, so a delete that reached only the direct children would leave the bottom
    // folder and its list behind.
    top->addSubfolder(middle);
    middle->addSubfolder(bottom);
    auto *list = context().create<GPXList>("Deep", now);
    bottom->addList(list);
    auto *waypoint = context().create<Waypoint>("W", 1, 2);
    auto *track = context().create<Track>("T");
    list->addWaypoint(waypoint);
    list->addTrack(track);

    context().deleteModel(top);
    // A deleted object can still be asked whether it is deleted, but the context no longer counts
    // it or finds it by its object id.
    for (LibraryModel *gone : std::initializer_list<LibraryModel *>{top, middle, bottom, list})
        EXPECT_TRUE(gone->isDeleted());
    // Lists refer to waypoints and tracks without owning them, so these outlive their last list
    // and merely lose the link to it.
    EXPECT_FALSE(waypoint->isDeleted());
    EXPECT_FALSE(track->isDeleted());
    EXPECT_TRUE(waypoint->lists().isEmpty());
    EXPECT_EQ(context().fetchCount<Folder>(), 0);
    EXPECT_EQ(context().model(list->objectId()), nullptr);
}

TEST_F(ModelsTest, DeletingItemsAndOwners)
{
    auto *a = context().create<GPXList>("A", now);
    auto *b = context().create<GPXList>("B", now);
    auto *waypoint = context().create<Waypoint>("W", 1, 2);
    a->addWaypoint(waypoint);
    b->addWaypoint(waypoint);
    // The waypoint sits in two lists, and both must drop it, or one would keep a pointer to a
    // deleted object.
    context().deleteModel(waypoint);
    EXPECT_TRUE(a->waypoints().isEmpty());
    EXPECT_TRUE(b->waypoints().isEmpty());

    auto *track = context().create<Track>("T");
    auto *segment = context().create<TrackSegment>(0);
    track->addSegment(segment);
    a->addTrack(track);
    // A track owns its segments, unlike a list, which does not own its tracks. The segment goes
    // with the track, and the list only loses its entry.
    context().deleteModel(track);
    EXPECT_TRUE(segment->isDeleted());
    EXPECT_TRUE(a->tracks().isEmpty());

    auto *route = context().create<Route>("R");
    auto *point = context().create<RoutePoint>(1, 2, std::nullopt, std::nullopt, 0, RoutePointType::via);
    route->addPoint(point);
    auto *trip = context().create<Trip>("Trip");
    trip->setRoute(route);
    // The link between trip and route is not symmetrical. Deleting the route leaves the trip with
    // a null route, while deleting a trip, as done further down, takes its route along.
    context().deleteModel(route);
    EXPECT_TRUE(point->isDeleted());
    EXPECT_FALSE(trip->isDeleted());
    EXPECT_EQ(trip->route(), nullptr);

    auto *plannedRoute = context().create<Route>("Planned");
    auto *plannedTrip = context().create<Trip>("Planned trip");
    plannedTrip->setRoute(plannedRoute);
    context().deleteModel(plannedTrip);
    EXPECT_TRUE(plannedRoute->isDeleted());
}

TEST_F(ModelsTest, RouteSequenceFollowsOrder)
{
    auto *route = context().create<Route>("R");
    // Added as 2, 0, 1, so neither the order of adding nor its reverse gives the expected 0, 1, 2.
    // Only sorting by the order field does.
    for (qint64 order : {2, 0, 1})
        route->addPoint(
            context().create<RoutePoint>(order, 0, std::nullopt, std::nullopt, order, RoutePointType::via));
    QList<qint64> walked;
    for (auto *point : route->sortedPoints())
        walked.append(point->order());
    EXPECT_EQ(walked, (QList<qint64>{0, 1, 2}));

    auto *point = route->points().first();
    // Empty bytes count as no snapped points at all, and decoding them gives an empty list rather
    // than an error.
    point->setRoadSnappedPoints(QByteArray());
    EXPECT_FALSE(point->hasRoadSnappedPoints());
    EXPECT_TRUE(point->roadSnappedValues().isEmpty());
}

TEST_F(ModelsTest, ChangesAreAnnouncedOncePerTurnByObjectId)
{
    // The spy must exist before the first change. flushChanges() then delivers at once what would
    // otherwise wait for the end of the turn.
    QSignalSpy spy(&context(), &ModelContext::objectsChanged);
    auto *list = context().create<GPXList>("L", now);
    auto *waypoint = context().create<Waypoint>("W", 1, 2);
    list->addWaypoint(waypoint);
    waypoint->setName("Renamed");
    context().flushChanges();
    // Two inserts, a link and a rename are gathered into a single signal.
    ASSERT_EQ(spy.count(), 1);
    const auto changes = spy.takeFirst().at(0).value<ChangeSet>();
    EXPECT_TRUE(changes.inserted.contains(list->objectId()));
    EXPECT_TRUE(changes.inserted.contains(waypoint->objectId()));
    // Both are the first of their kind, so an id that merely numbered the objects within a kind
    // would clash here.
    EXPECT_NE(list->objectId(), waypoint->objectId());

    // Inserted in an earlier turn but not saved yet: a change is still announced, so a map or a
    // sidebar row showing the item keeps in step before the next save.
    auto *route = context().create<Route>("R");
    // Delivers the route's insertion now, and clearing the spy discards it. What follows can then
    // only be reported as an update.
    context().flushChanges();
    spy.clear();
    waypoint->setName("Renamed again");
    route->addPoint(
        context().create<RoutePoint>(1.0, 2.0, std::nullopt, std::nullopt, 0, RoutePointType::via));
    context().flushChanges();
    ASSERT_EQ(spy.count(), 1);
    const auto later = spy.takeFirst().at(0).value<ChangeSet>();
    EXPECT_TRUE(later.updated.contains(waypoint->objectId()));
    // No field of the route itself was set. Gaining a point is enough to mark it as updated.
    EXPECT_TRUE(later.updated.contains(route->objectId()));
}

// No coordinate the library keeps is a number that no place has, whoever sets it: every setter
// of a position refuses NaN, the infinities and 3.3e41 and leaves what was there, and the packed
// points keep only the points that are places.
// No setter takes a position that is no place on earth, and no waypoint or route point is made
// with one, so the store is never handed one: a save never fails on it, and no later launch drops it.
TEST_F(ModelsTest, NoCoordinateSetterOrMakerTakesANumberThatIsNoPlace)
{
    auto *waypoint = context().create<Waypoint>("Hut", 46.5, 8.25);
    auto *point = context().create<RoutePoint>(46.6, 8.3, std::nullopt, std::nullopt, 0, RoutePointType::via);
    auto *segment = context().create<TrackSegment>(0);
    auto *trip = context().create<Trip>("Trip");
    const QList<TripHub> hubs{{QUuid::createUuid(), "Night", 46.7, 8.4, 1000, false, std::nullopt}};
    ASSERT_TRUE(trip->setHubs(hubs));
    // Every latitude and longitude a packed blob holds, read from its bytes as they are.
    auto packed = [](const std::optional<QByteArray> &blob, qsizetype recordSize) {
        QList<double> numbers;
        for (qsizetype at = 1; blob && at + 16 <= blob->size(); at += recordSize)
            numbers << qFromLittleEndian<double>(blob->constData() + at)
                    << qFromLittleEndian<double>(blob->constData() + at + 8);
        return numbers;
    };
    // Both readers fetch the blob afresh at each call, so they show the state after the latest
    // setter and not a copy from the start.
    auto track = [&] { return packed(segment->pointsData(), 32); };
    auto road = [&] { return packed(point->roadSnappedPoints(), 24); };
    auto trackWith = [](double latitude, double longitude) {
        // The middle point carries the number under test between two good ones, so the result
        // shows that the neighbours survive when it is dropped.
        return QList<TrackPointValue>{{46, 7}, {latitude, longitude}, {47, 8}};
    };
    auto roadWith = [](double latitude, double longitude) {
        return RptPointValue::encode({{46, 7}, {latitude, longitude}, {47, 8}});
    };
    // What the blobs hold once the middle point is gone: the outer two, latitude first.
    const QList<double> around{46, 7, 47, 8};
    // Every latitude and longitude of the models of a kind in the context.
    auto all = [this]<class Model>(Model *) {
        return [this] {
            QList<double> numbers;
            for (const Model *model : context().fetch<Model>())
                numbers << model->latitude() << model->longitude();
            return numbers;
        };
    };
    // A maker answers with a pointer, and null means it refused. This turns that into the same yes
    // or no the setters give.
    auto made = [](const LibraryModel *model) { return std::optional(model != nullptr); };
    struct Setter
    {
        const char *what;
        std::function<std::optional<bool>(double)> set; // whether it took the number, when it says
        std::function<QList<double>()> stored;          // every coordinate kept afterwards
        std::optional<QList<double>> kept;              // what a refused number leaves: none, as before
    };
    const Setter setters[] = {
        {"Waypoint::setLatitude",
         [&](double v) { return waypoint->setLatitude(v); },
         [&] {
             return QList<double>{waypoint->latitude(), waypoint->longitude()};
         },
         {}},
        {"Waypoint::setLongitude",
         [&](double v) { return waypoint->setLongitude(v); },
         [&] {
             return QList<double>{waypoint->latitude(), waypoint->longitude()};
         },
         {}},
        {"Waypoint::setCoordinate",
         [&](double v) {
             // The fixed latitude is itself a place, so only v can cause a refusal. By now both
             // fields hold 10.5, so a setter that wrote the 10 before rejecting the longitude
             // would be caught.
             return waypoint->setCoordinate({10, v});
         },
         [&] {
             return QList<double>{waypoint->latitude(), waypoint->longitude()};
         },
         {}},
        {"RoutePoint::setLatitude",
         [&](double v) { return point->setLatitude(v); },
         [&] {
             return QList<double>{point->latitude(), point->longitude()};
         },
         {}},
        {"RoutePoint::setLongitude",
         [&](double v) { return point->setLongitude(v); },
         [&] {
             return QList<double>{point->latitude(), point->longitude()};
         },
         {}},
        {"RoutePoint::setCoordinate",
         [&](double v) {
             return point->setCoordinate({v, 10});
         },
         [&] {
             return QList<double>{point->latitude(), point->longitude()};
         },
         {}},
        {"RoutePoint::setRoadSnappedPoints, latitude",
         [&](double v) { return point->setRoadSnappedPoints(roadWith(v, 7.5)), std::optional<bool>(); }, road,
         around},
        {"RoutePoint::setRoadSnappedPoints, longitude",
         [&](double v) { return point->setRoadSnappedPoints(roadWith(46.5, v)), std::optional<bool>(); },
         road, around},
        {"TrackSegment::setPoints, latitude",
         [&](double v) { return segment->setPoints(trackWith(v, 7.5)), std::optional<bool>(); }, track,
         around},
        {"TrackSegment::setPointsData, longitude",
         [&](double v) {
             // The comma runs the setter first and then yields an empty optional, because this
             // setter reports nothing. The blob is encoded here and passed in whole, so the bad
             // point has to be dropped from ready-made bytes.
             return segment->setPointsData(TrackPointValue::encode(trackWith(46.5, v))),
                    std::optional<bool>();
         },
         track, around},
        {"ModelContext::create<Waypoint>, latitude",
         [&](double v) { return made(context().create<Waypoint>("New", v, 8.0)); },
         all((Waypoint *)nullptr),
         {}},
        {"Waypoint::make, longitude",
         [&](double v) { return made(context().insert(Waypoint::make("New", 46.0, v))); },
         all((Waypoint *)nullptr),
         {}},
        {"ModelContext::create<RoutePoint>, longitude",
         [&](double v) {
             return made(
                 context().create<RoutePoint>(46.0, v, std::nullopt, std::nullopt, 1, RoutePointType::via));
         },
         all((RoutePoint *)nullptr),
         {}},
        {"RoutePoint::make, latitude",
         [&](double v) {
             return made(context().insert(
                 RoutePoint::make(v, 8.0, std::nullopt, std::nullopt, 1, RoutePointType::via)));
         },
         all((RoutePoint *)nullptr),
         {}},
        {"Trip::setHubs, latitude",
         [&](double v) {
             // Works on a copy, so each attempt starts from good hubs and differs only in this one
             // latitude.
             QList<TripHub> moved = hubs;
             moved[0].latitude = v;
             return std::optional(trip->setHubs(moved));
         },
         [&] {
             // value(0) yields a default hub when the list is empty, so losing the hub fails the
             // comparison instead of reading out of range.
             return QList<double>{trip->hubs().value(0).latitude, trip->hubs().value(0).longitude};
         },
         {}},
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Setter &setter : setters) {
        // Taken anew for each setter, because the ones before have already stored their 10.5. The
        // packed setters name their expected remainder instead, as they keep the good points they
        // are given.
        const QList<double> kept = setter.kept.value_or(setter.stored());
        // 3.3e41 is finite, so a test for finiteness alone would let it through. Only a range
        // check stops it.
        for (const double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 3.3e41}) {
            const std::optional<bool> took = setter.set(bad);
            // Comparing with true accepts both a plain refusal and a setter that says nothing. For
            // the latter, the stored numbers decide.
            EXPECT_NE(took, true) << setter.what << " took " << bad;
            EXPECT_EQ(setter.stored(), kept) << setter.what << " given " << bad;
        }
        // A number that is a place is taken.
        EXPECT_NE(setter.set(10.5), false) << setter.what;
        EXPECT_TRUE(setter.stored().contains(10.5)) << setter.what;
    }
    // The edge of the world is a place.
    EXPECT_TRUE(waypoint->setCoordinate({-90, 180}));
    EXPECT_EQ(waypoint->coordinate(), (GeoCoordinate{-90, 180}));
    EXPECT_TRUE(Waypoint::make("Pole", 90, -180));
    EXPECT_FALSE(Waypoint::make("Beyond", 90.000001, 0));
    // All that was made is a place: the store takes it whole.
    LibraryStoreError error;
    EXPECT_TRUE(context().save(&error)) << error.message.toStdString();
}

TEST(TextEnumerations, ExactRawValuesOnly)
{
    EXPECT_EQ(routepointtype::fromText("via"), RoutePointType::via);
    EXPECT_EQ(routepointtype::fromText("shaping"), RoutePointType::shaping);
    // Matching is case-sensitive, and unknown text gives nothing rather than a default, so the
    // caller must choose one.
    EXPECT_EQ(routepointtype::fromText("Via"), std::nullopt);
    EXPECT_EQ(routepointtype::rawValue(RoutePointType::shaping), "shaping");

    fq::testing::TempLibrary library;
    QSettings &settings = library.settings();
    const std::pair<QVariant, WaypointSize> cases[] = {
        {QVariant(), WaypointSize::medium},      {QString(""), WaypointSize::medium},
        {QString("huge"), WaypointSize::medium}, {QString("Small"), WaypointSize::medium},
        {QString("small"), WaypointSize::small}, {QString("large"), WaypointSize::large},
    };
    for (const auto &[stored, expected] : cases) {
        // An invalid variant stands for a key that is not there, which differs from a key holding
        // empty text. Both read as medium, as does text with the wrong case.
        if (stored.isValid())
            settings.setValue("waypointSize", stored);
        else
            settings.remove("waypointSize");
        EXPECT_EQ(waypointsize::current(settings), expected) << stored.toString().toStdString();
    }
}

TEST(TripData, HubsRoundTripWithoutAbsentKeys)
{
    const QList<TripHub> hubs{
        {QUuid::createUuid(), "Night 2", 47.5, 8.25, 150000, false, std::nullopt},
        {QUuid::createUuid(), "Camp \"Süd\"", -33.9, 18.4, 320000.5, true, true},
    };
    const auto data = TripHub::encode(hubs);
    ASSERT_TRUE(data);
    // Two hubs but one key: the hub whose flag is absent leaves the key out instead of writing
    // null.
    EXPECT_EQ(data->count("userNamed"), 1);
    EXPECT_TRUE(data->contains("\"latitude\":47.5,")); // never a decimal comma
    // The second name has quotes and a non-ASCII letter, so escaping and text encoding must
    // survive the round trip as well.
    EXPECT_EQ(TripHub::decode(*data), hubs);

    Trip trip("Trip");
    EXPECT_TRUE(trip.hubs().isEmpty()); // empty bytes mean no hubs
    EXPECT_TRUE(trip.setHubs(hubs));
    EXPECT_EQ(trip.hubs(), hubs);

    // A hub without "isPinned" spoils the whole list.
    trip.setHubsData(
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"x","latitude":1,"longitude":2,"alongMeters":3}])");
    EXPECT_TRUE(trip.hubs().isEmpty());
}

TEST(TripData, NonFiniteNumbersNeverReachTheStoredHubsOrLimit)
{
    Trip trip("Trip");
    const QList<TripHub> good{{QUuid::createUuid(), "Night 2", 47.5, 8.25, 1000, false, std::nullopt}};
    ASSERT_TRUE(trip.setHubs(good));
    const QByteArray stored = trip.hubsData();
    QList<TripHub> bad = good;
    // The position stays valid, so the refusal has to come from the distance along the route.
    bad[0].alongMeters = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(trip.setHubs(bad));
    // Compares the raw bytes, which shows that a refused list did not even cause a rewrite of the
    // old one.
    EXPECT_EQ(trip.hubsData(), stored);

    ASSERT_TRUE(trip.setLimit(DayLimit::meters(150000)));
    EXPECT_EQ(trip.limitData(), R"({"meters":{"_0":150000}})");
    EXPECT_EQ(trip.limit(), DayLimit::meters(150000));
    // Infinity can't be written as a JSON number. The setter refuses it, and the earlier limit in
    // metres stays instead of the six-hour default.
    EXPECT_FALSE(trip.setLimit(DayLimit::hours(std::numeric_limits<double>::infinity())));
    EXPECT_EQ(trip.limit(), DayLimit::meters(150000));
}

TEST(TripData, UnreadableLimitsReadAsSixHours)
{
    // In turn: two limits at once, none, one without its value, and no text. The first must not
    // read as its own 5 hours, since nothing says which of the two limits counts.
    for (const char *json : {R"({"hours":{"_0":5},"meters":{"_0":100}})", "{}", R"({"hours":{}})", ""}) {
        Trip trip("Trip");
        trip.setLimitData(json);
        EXPECT_EQ(trip.limit(), DayLimit::hours(6)) << json;
    }
}
