// The Find sheet's searches and route insertion on a window state without a window: what each
// search asks, how results reach the sheet and the map, and what Add to route posts.
#include "places/findsheetmodel.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "fakefindservice_test.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "routing/testsupport/fakeclock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace fq {
namespace {

using test::FakeFindService;

// Metres in one degree of latitude, about 111,194.9, so 14,000 m along the route is roughly
// 0.1259° north of its start.
constexpr double sheetMetresPerDegree = 12742000.0 * 3.14159265358979323846 / 360.0;

// The subtitle and both distances stay unset. Tests that need a distance along the line or off it
// fill it in themselves.
FindResult place(const char *name, double latitude, double longitude)
{
    FindResult r;
    r.name = QString::fromUtf8(name);
    r.latitude = latitude;
    r.longitude = longitude;
    r.symbol = QStringLiteral("fuelpump");
    return r;
}

// The model is declared last because it is built on *state and service. Both state and model sit
// behind pointers so that a test can destroy either one early, while a search is still running.
struct Sheet
{
    std::unique_ptr<ModelContainer> library = makeInMemoryLibraryContainer();
    ModelContext &context = library->mainContext();
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    std::shared_ptr<FakeFindService> service = std::make_shared<FakeFindService>();
    std::unique_ptr<FindSheetModel> model = std::make_unique<FindSheetModel>(*state, service, FindMode::near);

    // A route north along 11° E with points at these distances, in metres.
    Route *route(const QList<double> &distances, const char *name = "Day 2")
    {
        auto *route = context.create<Route>(QString::fromUtf8(name));
        for (qsizetype i = 0; i < distances.size(); ++i)
            route->addPoint(context.create<RoutePoint>(47.0 + distances[i] / sheetMetresPerDegree, 11.0,
                                                       std::nullopt, std::nullopt, qint64(i),
                                                       RoutePointType::via));
        add(LibraryItem(route));
        return route;
    }
    // Points run north in steps of 0.01°, about 1,112 m. With 0 the track still has its segment,
    // but that segment is empty.
    Track *track(int points)
    {
        auto *track = context.create<Track>(QStringLiteral("Ridge"));
        auto *segment = context.create<TrackSegment>(0);
        QList<TrackPointValue> values;
        for (int i = 0; i < points; ++i)
            values.append({47.0 + i * 0.01, 11.0, {}, {}});
        segment->setPoints(values);
        track->addSegment(segment);
        add(LibraryItem(track));
        return track;
    }
    void add(const LibraryItem &item)
    {
        QList<LibraryItem> items = state->libraryItems();
        items.append(item);
        state->setLibraryItems(items);
    }
    void select(const LibraryModel *model) { state->setSelectedItems({model->objectId()}); }
    // A model that has been reset counts as settled, which also keeps the condition from using a
    // null pointer. It therefore cannot wait for a search that outlives its model.
    bool settle()
    {
        return test::driveUntil([&] { return !model || !model->busy(); });
    }
};

TEST(FindSheetModel, RunnerPublishesToTheSheetAndTheMap)
{
    Sheet s;
    s.model->setMode(FindMode::poi);
    s.service->answer = {place("Shell", 47.2, 11.3)};
    s.model->searchVisibleMap();
    // The search has started but cannot have finished, as no events have run yet. While it is busy
    // a second one is not offered.
    EXPECT_TRUE(s.model->busy());
    EXPECT_FALSE(s.model->canSearchVisibleMap());
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.model->results().size(), 1);
    EXPECT_EQ(s.state->findResults(), s.model->results());
    EXPECT_EQ(s.model->message(), QStringLiteral("1 found, pinned on the map."));

    // Nothing found: the list and the pins empty, and the text says so. Places off the earth
    // count as nothing.
    s.service->answer = {place("Broken", std::nan(""), 11.0), place("Beyond", 91.0, 11.0)};
    s.model->searchVisibleMap();
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(s.model->results().isEmpty());
    EXPECT_TRUE(s.state->findResults().isEmpty());
    EXPECT_EQ(s.model->message(), QString::fromLatin1(FindSheetModel::nothingFoundMessage));

    // The map never reported its view: half a degree around the map's centre.
    ASSERT_EQ(s.service->calls.size(), 2);
    const CoordinateRegion region = *s.service->calls.first().region;
    EXPECT_EQ(region.center.latitude, s.state->mapRegion().centerLatitude);
    EXPECT_EQ(region.span, (CoordinateSpan{0.5, 0.5}));
    // Once the map has reported a view, its centre and spans are used as they are, and the half
    // degree no longer applies.
    s.state->setViewport(AppState::Viewport{47.0, 11.0, 0.1, 0.2, 0});
    EXPECT_EQ(s.model->searchRegion(), (CoordinateRegion{{47.0, 11.0}, {0.1, 0.2}}));

    // A new mode empties the list and the message; the pins stay.
    s.service->answer = {place("Shell", 47.2, 11.3)};
    s.model->searchVisibleMap();
    ASSERT_TRUE(s.settle());
    s.model->setMode(FindMode::address);
    EXPECT_TRUE(s.model->results().isEmpty());
    EXPECT_FALSE(s.model->message().has_value());
    EXPECT_EQ(s.state->findResults().size(), 1);
    // The sheet's own list is already empty here, so this shows that the pins can be cleared
    // independently of it.
    s.model->clearPins();
    EXPECT_TRUE(s.state->findResults().isEmpty());
}

TEST(FindSheetModel, AlongARouteSearchesFifteenBoxesOneAfterAnother)
{
    Sheet s;
    Route *route = s.route({0, 14000, 28000});
    s.select(route);
    // Each box answers with its centre's café; the one on the line at 14 km shows up from two
    // neighbouring boxes and is listed once, and one 5 km off the line is dropped.
    s.service->answerFor = [](const FakeFindService::Call &call) {
        // Every box gets the same café, so fifteen answers have to merge into one result. The far
        // hut comes from boxes centred south of 47.01, which includes the first one at 47.0. At 5
        // km from the line it is outside the 2 km radius.
        QList<FindResult> found{place("Café", 47.0 + 14000 / sheetMetresPerDegree, 11.0)};
        if (call.region->center.latitude < 47.01)
            found.append(
                place("Far hut", 47.0,
                      11.0 + 5000 / (sheetMetresPerDegree * std::cos(47.0 * std::numbers::pi / 180))));
        return found;
    };
    ASSERT_TRUE(s.model->canSearchAlongSelection());
    s.model->searchAlongSelection();
    ASSERT_TRUE(s.settle());
    ASSERT_EQ(s.service->calls.size(), 15);
    // The boxes are asked in turn: the next request starts after the one before it has been
    // answered.
    EXPECT_EQ(s.service->mostAtOnce, 1);
    for (const FakeFindService::Call &call : s.service->calls) {
        EXPECT_EQ(call.category, POICategory::fuel);
        // The side of a box is twice the radius, so the initial 2 km gives 4,000 m.
        EXPECT_NEAR(call.region->span.latitudeDelta * sheetMetresPerDegree, 4000, 1e-6);
    }
    // The first and last boxes are centred on the two ends of the route, so both ends are covered.
    EXPECT_NEAR(s.service->calls.first().region->center.latitude, 47.0, 1e-9);
    EXPECT_NEAR(s.service->calls.last().region->center.latitude, 47.0 + 28000 / sheetMetresPerDegree, 1e-9);
    ASSERT_EQ(s.model->results().size(), 1);
    EXPECT_NEAR(*s.model->results()[0].alongMeters, 14000, 1);
    EXPECT_NEAR(*s.model->results()[0].offMeters, 0, 1);

    // The radius sets the box: 0.5 km gives 1000 m, 25 km gives 50 000 m.
    for (const auto &[km, side] :
         {std::pair{0.5, 1000.0}, std::pair{25.0, 50000.0}, std::pair{99.0, 50000.0}}) {
        // Without this, first() would still return a call made with the previous radius.
        s.service->calls.clear();
        // The radius is held to at most 25 km, so 99 gives the same 50,000 m box as 25.
        s.model->setRadiusKm(km);
        s.model->searchAlongSelection();
        ASSERT_TRUE(s.settle());
        EXPECT_NEAR(s.service->calls.first().region->span.latitudeDelta * sheetMetresPerDegree, side, 1e-6)
            << km;
    }
}

TEST(FindSheetModel, SelectionsWithoutALine)
{
    Sheet s;
    // Nothing, a waypoint-less track and two items: no line, or an empty one.
    EXPECT_FALSE(s.model->canSearchAlongSelection());
    Track *empty = s.track(0);
    s.select(empty);
    // An empty track gives a line without points, while no selection or two items give no line at
    // all. The empty line can be searched, but that asks the service nothing and ends with the
    // nothing-found text.
    ASSERT_TRUE(s.model->selectionLine().has_value());
    EXPECT_TRUE(s.model->selectionLine()->isEmpty());
    s.model->searchAlongSelection();
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(s.service->calls.isEmpty());
    EXPECT_EQ(s.model->message(), QString::fromLatin1(FindSheetModel::nothingFoundMessage));

    Track *ridge = s.track(3);
    s.state->setSelectedItems({empty->objectId(), ridge->objectId()});
    EXPECT_FALSE(s.model->selectionLine().has_value());
    s.select(ridge);
    EXPECT_EQ(s.model->selectionLine()->size(), 3);
    EXPECT_FALSE(s.model->offersAddToRoute());

    // A one-point route: one box, on that point.
    Route *single = s.route({0});
    s.select(single);
    EXPECT_TRUE(s.model->offersAddToRoute());
    s.model->searchAlongSelection();
    ASSERT_TRUE(s.settle());
    // No search before this one reached the service, so the count is for this route alone. A
    // single point needs one box, not fifteen.
    ASSERT_EQ(s.service->calls.size(), 1);
    EXPECT_EQ(s.service->calls[0].region->center, (GeoCoordinate{47.0, 11.0}));
}

TEST(FindSheetModel, SearchOutlivingItsSheetStillPins)
{
    Sheet s;
    // The fake now keeps its answers back until release(), so the sheet or the window can go away
    // in the middle of a search.
    s.service->hold = true;
    s.service->answer = {place("Shell", 47.2, 11.3)};
    s.model->searchVisibleMap();
    s.model.reset();
    s.service->release();
    // settle() would return at once because the model is gone, so the wait is for the pins
    // themselves.
    ASSERT_TRUE(test::driveUntil([&] { return !s.state->findResults().isEmpty(); }));

    // A window closed while its search runs is written to by nobody.
    auto model = std::make_unique<FindSheetModel>(*s.state, s.service, FindMode::poi);
    model->searchVisibleMap();
    // The model was built on this state and must not be asked for anything that reads it from here
    // on. busy() is the one call made below.
    s.state.reset();
    s.service->release();
    QCoreApplication::processEvents();
    // The released answer is discarded along with the end of the search, so the model still
    // reports itself busy.
    EXPECT_TRUE(model->busy());
}

struct Posted
{
    QString name;
    QVariantMap info;
};

TEST(FindSheetModel, AddToRoutePostsTheOrderAndTheRoute)
{
    Sheet s;
    Route *route = s.route({0, 10000, 30000}, "Day 2");
    s.select(route);
    QList<Posted> posted;
    // The bus lives as long as the process. Naming the model as the context object ends the
    // connection with it, so a later test cannot call this lambda after posted is gone.
    QObject::connect(&CommandBus::shared(), &CommandBus::posted, s.model.get(),
                     [&](const QString &name, const QVariantMap &info) {
                         posted.append({name, info});
                     });

    struct Case
    {
        double along;
        int after;
    };
    // The route's points lie at 0, 10,000 and 30,000 m with orders 0, 1 and 2. 12,000 falls after
    // order 1, and so does exactly 10,000. 500 falls after order 0. 40,000 is beyond the end but
    // still gives 1, so the place goes in before the last point.
    for (const Case &c : {Case{12000, 1}, Case{40000, 1}, Case{10000, 1}, Case{500, 0}}) {
        posted.clear();
        FindResult hut = place("Hut Café", 47.1, 11.01);
        hut.alongMeters = c.along;
        s.model->addToRoute(hut);
        ASSERT_EQ(posted.size(), 1) << c.along;
        EXPECT_EQ(posted[0].name, QStringLiteral("FernquarryInsertRouteViaPoint"));
        EXPECT_EQ(posted[0].info.value(QStringLiteral("afterOrder")), QVariant::fromValue(c.after))
            << c.along;
        EXPECT_EQ(posted[0].info.value(QStringLiteral("lat")).toDouble(), 47.1);
        EXPECT_EQ(posted[0].info.value(QStringLiteral("lon")).toDouble(), 11.01);
        EXPECT_EQ(posted[0].info.value(QStringLiteral("routeOID")),
                  QVariant::fromValue<quint64>(route->objectId()));
        // Nothing in this test inserts the point, so the text comes from posting the request and
        // does not confirm that the route changed.
        EXPECT_EQ(s.model->message(), QStringLiteral("Hut Café added to Day 2."));
    }

    // Nothing, and the message as it was: no distance along, a route being drawn, a track.
    posted.clear();
    s.model->addToRoute(place("No distance", 47.1, 11.0));
    FindResult far = place("Far", 47.1, 11.0);
    // With a distance set, the refusals that follow come from the state of the window and not from
    // the place.
    far.alongMeters = 100;
    s.state->setIsCreatingRoute(true);
    s.model->addToRoute(far);
    s.state->setIsCreatingRoute(false);
    Route *drawn = s.route({0, 1000}, "Drawn");
    // Day 2 is still the selected route. A draft blocks the insertion even when it is a different
    // route.
    s.state->setDraftRouteID(drawn->objectId());
    s.model->addToRoute(far);
    s.state->setDraftRouteID(std::nullopt);
    // A route without points offers no point to insert after, so nothing is posted for it.
    Route *empty = s.route({}, "Empty");
    s.select(empty);
    s.model->addToRoute(far);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(s.model->message(), QStringLiteral("Hut Café added to Day 2."));
}

TEST(FindSheetModel, TextsAndBounds)
{
    Sheet s;
    EXPECT_EQ(s.model->radiusLabel(), QStringLiteral("Within 2.0 km of the line"));
    // Below one kilometre the label changes to whole metres.
    s.model->setRadiusKm(0.5);
    EXPECT_EQ(s.model->radiusLabel(), QStringLiteral("Within 500 m of the line"));
    // Stepping stops at the ends of the range: down from 0.5 and up from 25 leave the radius
    // unchanged.
    s.model->stepRadius(-1);
    EXPECT_EQ(s.model->radiusKm(), 0.5);
    s.model->setRadiusKm(25);
    s.model->stepRadius(1);
    EXPECT_EQ(s.model->radiusKm(), 25.0);

    FindResult r = place("Hut", 47, 11);
    r.alongMeters = 12300;
    r.offMeters = 350;
    EXPECT_EQ(s.model->resultDetail(r), QStringLiteral("12.3 km along · 350 m off route"));
    r.subtitle = QStringLiteral("Innsbruck, AT");
    EXPECT_EQ(s.model->resultDetail(r), QStringLiteral("12.3 km along · 350 m off route · Innsbruck, AT"));
    // With no distances and no subtitle there is nothing to join, so no stray separator is left.
    EXPECT_EQ(s.model->resultDetail(place("Bare", 47, 11)), QString());

    for (const char *text : {"   ", "\t"}) {
        // All four address fields hold the same white space, which counts as empty. They keep it
        // after the loop, so the intersection check below also passes without a city.
        s.model->street = s.model->city = s.model->postcode = s.model->country = QString::fromLatin1(text);
        EXPECT_FALSE(s.model->canFindAddress());
    }
    s.model->streetA = QStringLiteral("Museumstraße");
    EXPECT_FALSE(s.model->canFindIntersection());
    s.model->streetB = QStringLiteral("Sillgasse");
    EXPECT_TRUE(s.model->canFindIntersection());

    EXPECT_EQ(FindMode::fromRawValue(u"coordinates"), FindMode::coordinates);
    // An unknown name gives no mode here. Falling back to points of interest is left to whoever
    // handles the request.
    EXPECT_EQ(FindMode::fromRawValue(u"route"), std::nullopt);
}

} // namespace
} // namespace fq
