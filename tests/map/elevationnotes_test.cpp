#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/waypoint.h"
#include "map/elevationnotes.h"
#include "terrainfixture_test.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fq;
using Kind = fq::ElevationFillOutcome::Kind;

namespace {

constexpr double lat = 46.52; // on tile 12/2137/1448

class ElevationNotesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        LibraryStoreError error;
        container = ModelContainer::open(QStringLiteral(":memory:"), &error);
        ASSERT_TRUE(container);
        notes = std::make_unique<ElevationNotes>(
            context(),
            [this](ObjectId id, const std::optional<QString> &note) { setElevationNote(noteMap, id, note); },
            [this] { return keyStored ? cache : nullptr; },
            [](const QList<RptPointValue> &) {
                return std::optional(std::pair{40.0, 10.0});
            },
            [this](Route &route) { refreshed.append(route.objectId()); });
    }

    ModelContext &context() { return container->mainContext(); }

    Route *straightRoute()
    {
        auto *route = context().create<Route>(QStringLiteral("Route"));
        route->addPoint(
            context().create<RoutePoint>(lat, 7.84, std::nullopt, std::nullopt, 0, RoutePointType::via));
        route->addPoint(
            context().create<RoutePoint>(lat, 7.85, std::nullopt, std::nullopt, 1, RoutePointType::via));
        context().save();
        return route;
    }

    // Runs one update and waits for its fill, when it starts one.
    void update(Route *route, bool expectFill)
    {
        QSignalSpy finished(notes.get(), &ElevationNotes::routeFillFinished);
        notes->updateElevationNote(*route);
        if (expectFill)
            ASSERT_TRUE(finished.wait(10000));
        else
            EXPECT_FALSE(finished.wait(100));
    }

    QTemporaryDir dir;
    test::FakeTerrainServer server;
    std::unique_ptr<ModelContainer> container;
    std::shared_ptr<TerrainTileCache> cache = std::make_shared<TerrainTileCache>(
        QStringLiteral("k1"), dir.path(), TerrainTileCache::defaultFetch, server.baseUrl());
    bool keyStored = false;
    QHash<ObjectId, QString> noteMap;
    QList<ObjectId> refreshed;
    std::unique_ptr<ElevationNotes> notes;
};

} // namespace

TEST_F(ElevationNotesTest, NoteAsksForAKeyThenGoesOnceFilled)
{
    Route *route = straightRoute();
    update(route, false);
    EXPECT_EQ(noteMap.value(route->objectId()),
              QStringLiteral("Add a MapTiler key in Settings to show elevation."));
    EXPECT_EQ(server.requestCount(), 0);

    keyStored = true;
    update(route, true);
    EXPECT_FALSE(noteMap.contains(route->objectId()));
    EXPECT_TRUE(route->sortedPoints()[0]->elevation());
    EXPECT_EQ(route->orsAscentMeters(), 40.0);
    EXPECT_FALSE(context().hasChanges()) << "the filled route is saved";
    EXPECT_EQ(refreshed, QList<ObjectId>{route->objectId()});

    // Now it has heights: no fill, and a stale note would go.
    noteMap.insert(route->objectId(), QStringLiteral("old"));
    update(route, false);
    EXPECT_FALSE(noteMap.contains(route->objectId()));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(ElevationNotesTest, FailureLeavesItsMessageAndAChangedRouteLeavesTheNote)
{
    keyStored = true;
    server.server.setHandler([](const test::FakeHttpRequest &) {
        return test::FakeHttpResponse{403, "text/plain"};
    });
    Route *route = straightRoute();
    noteMap.insert(route->objectId(), QString::fromLatin1(ElevationNotes::noKeyNote));
    update(route, true);
    EXPECT_EQ(noteMap.value(route->objectId()),
              QStringLiteral("Elevation couldn't load: MapTiler key was rejected."));
    EXPECT_FALSE(route->sortedPoints()[0]->elevation());
    EXPECT_TRUE(refreshed.isEmpty());

    // Re-routed while the tiles load: nothing is written and the note stays as it was.
    QSignalSpy finished(notes.get(), &ElevationNotes::routeFillFinished);
    notes->updateElevationNote(*route);
    route->sortedPoints()[0]->setRoadSnappedPoints(
        RptPointValue::encode({{lat, 7.84, {}}, {lat, 7.845, {}}}));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.at(0).at(1).value<ElevationFillOutcome>().kind, Kind::routeChanged);
    EXPECT_EQ(noteMap.value(route->objectId()),
              QStringLiteral("Elevation couldn't load: MapTiler key was rejected."));
}

TEST_F(ElevationNotesTest, PlacedWaypointGetsItsHeightSaved)
{
    auto *waypoint = context().create<Waypoint>(QStringLiteral("Camp"), lat, 7.84);
    QSignalSpy finished(notes.get(), &ElevationNotes::waypointFillFinished);
    notes->fillWaypointElevation(*waypoint, cache);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_TRUE(waypoint->elevation());
    EXPECT_FALSE(context().hasChanges());
}
