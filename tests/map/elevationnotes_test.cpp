#include "library/waypoint.h"
#include "map/elevationnotes.h"
#include "terrainfixture_test.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace fq;
using Kind = fq::ElevationFillOutcome::Kind;

namespace {

class ElevationNotesTest : public test::TerrainLibraryTest
{
protected:
    void SetUp() override
    {
        TerrainLibraryTest::SetUp();
        notes = std::make_unique<ElevationNotes>(
            context(),
            [this](ObjectId id, const std::optional<QString> &note) { setElevationNote(noteMap, id, note); },
            [this] { return keyStored ? cache : nullptr; },
            [](const QList<RptPointValue> &) {
                return std::optional(std::pair{40.0, 10.0});
            },
            [this](Route &route) { refreshed.append(route.objectId()); });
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

    bool keyStored = false;
    QHash<ObjectId, QString> noteMap;
    QList<ObjectId> refreshed;
    std::unique_ptr<ElevationNotes> notes;
};

} // namespace

TEST_F(ElevationNotesTest, NoteAsksForAKeyThenGoesOnceFilled)
{
    Route *route = straightRoute({7.84, 7.85});
    context().save();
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
    Route *route = straightRoute({7.84, 7.85});
    context().save();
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
