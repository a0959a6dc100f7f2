#include "library/tracksegment.h"
#include "sidebar/libraryidmatcher.h"
#include "sidebar/testsupport/libraryfixture.h"

#include <cmath>
#include <limits>

using namespace fq;

namespace {
using LibraryIDMatcherTest = fq::test::LibraryFixture;
}

TEST_F(LibraryIDMatcherTest, FindsItemsByIdentifierAndItsJsonForm)
{
    GPXList *day = list("Day");
    waypoint("A", day);
    Track *walk = track("Walk", day);
    LibraryIDMatcher matcher(items());

    const auto direct = matcher.item(walk->persistentIdentifier());
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->id(), walk->objectId());
    EXPECT_FALSE(matcher.hasKeyTable());

    // An identifier of something not in the array misses both ways, and the table is built once.
    PersistentIdentifier stranger = walk->persistentIdentifier();
    stranger.row += 1000;
    EXPECT_FALSE(matcher.item(stranger));
    EXPECT_TRUE(matcher.hasKeyTable());
    EXPECT_FALSE(matcher.item(PersistentIdentifier{}));

    // A payload's decoded identifier finds the same item.
    const auto decoded = PersistentIdentifier::fromJson(walk->persistentIdentifier().toJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(matcher.item(*decoded)->id(), walk->objectId());
}

TEST_F(LibraryIDMatcherTest, CoordinatesAndTheirBounds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Route *route = this->route("Way");
    for (auto [lat, lon] : {std::pair{46.5, 7.0}, {91.0, 0.0}, {47.0, 8.0}}) {
        auto *point =
            context().create<RoutePoint>(lat, lon, std::nullopt, std::nullopt, 0, RoutePointType::via);
        route->addPoint(point);
    }
    Track *track = this->track("Walk");
    auto *segment = context().create<TrackSegment>(0);
    segment->setPoints({TrackPointValue{45.0, 6.0}, TrackPointValue{45.5, 6.5}});
    track->addSegment(segment);

    EXPECT_EQ(coordinateBounds(libraryItemCoordinates(LibraryItem(route))),
              (CoordinateBounds{46.5, 47.0, 7.0, 8.0}));
    EXPECT_EQ(coordinateBounds(libraryItemCoordinates(LibraryItem(track))),
              (CoordinateBounds{45.0, 45.5, 6.0, 6.5}));
    EXPECT_EQ(coordinateBounds(libraryItemCoordinates(LibraryItem(waypoint("W", nullptr, 0, 10, 20)))),
              (CoordinateBounds{10, 10, 20, 20}));

    const QList<LibraryItem> nothing{LibraryItem(waypoint("Lost", nullptr, 0, nan, 8)),
                                     LibraryItem(this->track("Empty")), LibraryItem(this->route("Empty")),
                                     LibraryItem(list("L")), LibraryItem(folder("F"))};
    for (const LibraryItem &item : nothing)
        EXPECT_FALSE(coordinateBounds(libraryItemCoordinates(item))) << item.name().toStdString();

    // Not taken across the 180° meridian.
    EXPECT_EQ(coordinateBounds({{0, 179}, {1, -179}}), (CoordinateBounds{0, 1, -179, 179}));
}
