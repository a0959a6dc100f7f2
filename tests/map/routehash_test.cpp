#include "map/routehash.h"

#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routecolor.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace fq;

namespace {
struct Library
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();

    Route *route()
    {
        auto *r = context.create<Route>(QStringLiteral("r"));
        for (int i = 0; i < 3; ++i)
            r->addPoint(context.create<RoutePoint>(46.0 + i * 0.01, 8.0, std::nullopt, std::nullopt, i,
                                                   i == 1 ? RoutePointType::shaping : RoutePointType::via));
        return r;
    }
};
} // namespace

TEST(RouteHash, ChangesWithEverythingThatShapesTheRoute)
{
    struct Case
    {
        const char *edit;
        std::function<void(Library &, Route &)> apply;
        bool changes;
    };
    const Case cases[] = {
        {"nothing", [](Library &, Route &) {}, false},
        {"name", [](Library &, Route &r) { r.setName(QStringLiteral("other")); }, false},
        {"elevation of a point", [](Library &, Route &r) { r.sortedPoints()[0]->setElevation(1200.0); },
         false},
        {"order", [](Library &, Route &r) { r.sortedPoints()[2]->setOrder(7); }, true},
        {"latitude", [](Library &, Route &r) { r.sortedPoints()[1]->setLatitude(46.0101); }, true},
        {"longitude", [](Library &, Route &r) { r.sortedPoints()[1]->setLongitude(8.0001); }, true},
        {"type", [](Library &, Route &r) { r.sortedPoints()[1]->setPointType(RoutePointType::via); }, true},
        {"road geometry",
         [](Library &, Route &r) {
             r.sortedPoints()[0]->setRoadSnappedPoints(RptPointValue::encode({{46, 8, {}}}));
         },
         true},
        {"extensions", [](Library &, Route &r) { setRouteDisplayColor(r, QStringLiteral("Red")); }, true},
        {"a point added",
         [](Library &l, Route &r) {
             r.addPoint(
                 l.context.create<RoutePoint>(46.1, 8.1, std::nullopt, std::nullopt, 3, RoutePointType::via));
         },
         true},
    };
    for (const Case &c : cases) {
        Library library;
        Route *route = library.route();
        const quint64 before = computeRouteGeometryHash(*route);
        c.apply(library, *route);
        EXPECT_EQ(computeRouteGeometryHash(*route) != before, c.changes) << c.edit;
    }
}

TEST(RouteHash, TrackKeysFollowThePackedPoints)
{
    Library library;
    auto *track = library.context.create<Track>(QStringLiteral("t"));
    auto *segment = library.context.create<TrackSegment>(0);
    const QList<TrackPointValue> points = {{46.0, 8.0, {}, {}}, {46.1, 8.1, {}, {}}};
    segment->setPoints(points);
    track->addSegment(segment);
    TrackGeometryKeys keys;
    const TrackGeometryKey first = keys.keyFor(*track);
    EXPECT_EQ(first.segmentCount, 1);
    EXPECT_EQ(first.byteLengths, (std::vector<qsizetype>{1 + 2 * 32}));
    EXPECT_EQ(keys.keyFor(*track), first);

    segment->setPoints({points[1], points[0]}); // reversed: same counts and lengths
    EXPECT_NE(keys.keyFor(*track).pointsHash, first.pointsHash);
    segment->setPoints(points);
    keys.invalidate({segment->objectId()});
    EXPECT_EQ(keys.keyFor(*track), first);
}
