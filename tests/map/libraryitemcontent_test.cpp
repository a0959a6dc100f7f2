/*
 * Checks which lines and markers LibraryItemContent puts on a MapContent, and whether a change
 * keeps them, alters them in place or replaces them. Most tests edit the models of an ItemScene,
 * call its sync() and then compare object ids, styles or annotation views: equal ids mean the
 * objects were kept, different ids that they were rebuilt. expectConsistent() ties the map's
 * contents to the lookup tables after such a pass. The tests of the place pin, the find results
 * and the trip line need no library, so they build a bare MapContent of their own.
 */
#include "map/libraryitemcontent.h"

#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routecolor.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"
#include "map/mapitemcontent.h"
#include "map/overlayrenderer.h"
#include "map/routepointannotationview.h"
#include "map/waypointannotationview.h"

#include <gtest/gtest.h>

#include <functional>

using namespace fq;

namespace {

// Leaves the last two fields of each point empty, so tests that use it differ only in positions,
// in their order and in their number.
QList<TrackPointValue> trackPoints(std::initializer_list<std::pair<double, double>> positions)
{
    QList<TrackPointValue> points;
    for (const auto &[lat, lon] : positions)
        points.append(TrackPointValue{lat, lon, {}, {}});
    return points;
}

// A library of a waypoint, a track of one segment and a route of three points, all visible,
// drawn onto a map content without a window.
struct ItemScene
{
    // Members are initialised in this order and destroyed in reverse. The container must come
    // first, because context refers into it and the three models are created through context;
    // content must come before items, which is constructed on it.
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    Waypoint *hut = context.create<Waypoint>(QStringLiteral("Hut"), 46.5, 7.9);
    Track *walk = context.create<Track>(QStringLiteral("Walk"));
    Route *tour = context.create<Route>(QStringLiteral("Tour"));
    MapContent content;
    LibraryItemContent items{content};
    // The ids handed to syncLibraryContent() as visible. Tests take ids out and put them back to
    // hide and show items, while list() goes on naming all three models.
    QSet<ObjectId> visible;

    ItemScene()
    {
        auto *segment = context.create<TrackSegment>(0);
        segment->setPoints(trackPoints({{46.50, 7.90}, {46.51, 7.91}, {46.52, 7.93}}));
        walk->addSegment(segment);
        // Orders 0, 1 and 2 give a via point, a shaping point and a via point. Tests pick them as
        // sortedPoints()[0] to [2], so changing this sequence changes what their edits mean.
        addRoutePoint(tour, 46.60, 8.00, 0, RoutePointType::via);
        addRoutePoint(tour, 46.61, 8.02, 1, RoutePointType::shaping);
        addRoutePoint(tour, 46.62, 8.04, 2, RoutePointType::via);
        visible = {hut->objectId(), walk->objectId(), tour->objectId()};
    }
    RoutePoint *addRoutePoint(Route *route, double lat, double lon, qint64 order, RoutePointType type)
    {
        auto *point = context.create<RoutePoint>(lat, lon, std::nullopt, std::nullopt, order, type);
        route->addPoint(point);
        return point;
    }
    // Names hidden items too: what is in the library and what is visible are separate arguments of
    // syncLibraryContent().
    LibraryItemContent::ItemList list() const { return {hut, walk, tour}; }
    void sync(const QSet<ObjectId> &selection = {})
    {
        // The order matters. Emphasis and route point views act on objects that are already on the
        // map and depend on the selection, so both come after the selection is set and the content
        // is drawn. As the parameter defaults to an empty set, a plain sync() also clears an
        // earlier selection.
        items.setSelection(selection);
        items.syncLibraryContent(visible, list());
        items.applySelectionEmphasis();
        items.updateRoutePointViews();
    }
    const MapContent::OverlayList &lines(const LibraryModel *m) const
    {
        // The static empty list lets the method return a reference even for an item without an
        // entry. An item stored with an empty list looks the same to the caller, so tests that
        // must tell the two apart ask drawnOverlays().contains() instead.
        static const MapContent::OverlayList none;
        const auto it = items.drawnOverlays().constFind(m->objectId());
        return it == items.drawnOverlays().cend() ? none : *it;
    }
    MapContent::AnnotationList marks(const LibraryModel *m) const
    {
        return items.drawnAnnotations().value(m->objectId());
    }
    // What the map shows of an item, as identities of the objects on it.
    std::vector<quint64> objectIds(const LibraryModel *m) const
    {
        // Line ids come first, then marker ids, so comparing two results notices an object that
        // was added, removed or replaced. A change of title, colour or position within the same
        // object leaves the result equal.
        std::vector<quint64> ids;
        for (const auto &o : lines(m))
            ids.push_back(o->id());
        for (const auto &a : marks(m))
            ids.push_back(a->id());
        return ids;
    }
    MapPolyline *line(const LibraryModel *m, int pair = 0) const
    {
        // Overlays are stored as pairs of outline and line, so pair 0 is at index 1 and pair 1 at
        // index 3. The cast is unchecked; expectConsistent() is what verifies the alternation. Ask
        // only for items that have been drawn with lines.
        return static_cast<MapPolyline *>(lines(m).at(size_t(2 * pair + 1)).get());
    }
};

// Every drawn object is on the map and in the bookkeeping, and nothing else is.
void expectConsistent(const ItemScene &s)
{
    // Counted while walking the drawn objects and compared with the table and map sizes at the
    // end. The loops show that nothing drawn is missing from the map or the tables; the equal
    // totals show that nothing is left over in them. Not for a scene with a device preview, whose
    // overlays are on the map but not in overlayItemIDs.
    size_t annotations = 0, overlays = 0;
    for (auto it = s.items.drawnAnnotations().cbegin(); it != s.items.drawnAnnotations().cend(); ++it) {
        for (const auto &a : *it) {
            EXPECT_EQ(s.items.annotationItemIDs().value(a->id()), it.key());
            EXPECT_NE(s.content.viewFor(a.get()), nullptr);
            ++annotations;
        }
    }
    for (auto it = s.items.drawnOverlays().cbegin(); it != s.items.drawnOverlays().cend(); ++it) {
        for (size_t i = 0; i < it->size(); ++i) {
            const auto &o = (*it)[i];
            EXPECT_EQ(s.items.overlayItemIDs().value(o->id()), it.key());
            EXPECT_TRUE(s.content.containsOverlay(o.get()));
            const bool outline = dynamic_cast<const OutlinePolyline *>(o.get()) != nullptr;
            EXPECT_EQ(outline, i % 2 == 0) << "an outline comes just before its line";
            // The two tables split the overlays between them: an outline is listed in
            // outlineOverlayIDs and has no entry in overlayColors, and for a line it is the other
            // way round.
            EXPECT_EQ(s.items.outlineOverlayIDs().contains(o->id()), outline);
            EXPECT_EQ(s.items.overlayColors().contains(o->id()), !outline);
            ++overlays;
        }
    }
    EXPECT_EQ(size_t(s.items.annotationItemIDs().size()), annotations);
    EXPECT_EQ(size_t(s.items.overlayItemIDs().size()), overlays);
    EXPECT_EQ(s.content.annotations().size(), annotations);
    EXPECT_EQ(s.content.overlays().size(), overlays);
}

} // namespace

TEST(LibraryItemContent, AddsKeepsAndRemovesItemsAsTheVisibleSetChanges)
{
    ItemScene s;
    s.sync();
    expectConsistent(s);
    ASSERT_EQ(s.marks(s.hut).size(), 1u);
    EXPECT_EQ(s.lines(s.walk).size(), 2u);
    EXPECT_EQ(s.lines(s.tour).size(), 2u);
    EXPECT_EQ(s.marks(s.tour).size(), 3u);
    EXPECT_TRUE(s.marks(s.walk).empty()) << "tracks get no annotations";
    const auto *waypoint = dynamic_cast<WaypointAnnotation *>(s.marks(s.hut).front().get());
    ASSERT_NE(waypoint, nullptr);
    EXPECT_EQ(waypoint->persistentID(), s.hut->persistentIdentifier());

    // Ids in the order waypoint, track, route, so before[1] below is the track and before[2] the
    // route.
    const auto before = std::vector{s.objectIds(s.hut), s.objectIds(s.walk), s.objectIds(s.tour)};
    s.sync();
    EXPECT_EQ((std::vector{s.objectIds(s.hut), s.objectIds(s.walk), s.objectIds(s.tour)}), before)
        << "a pass that changes nothing keeps every object";

    // Two of three items are hidden, so the pass must remove objects and at the same time leave
    // the route's alone.
    s.visible.remove(s.walk->objectId());
    s.visible.remove(s.hut->objectId());
    s.sync();
    expectConsistent(s);
    EXPECT_TRUE(s.objectIds(s.hut).empty());
    EXPECT_FALSE(s.items.drawnOverlays().contains(s.walk->objectId()));
    EXPECT_EQ(s.objectIds(s.tour), before[2]);

    // Hiding the track dropped its overlays along with their entry, so the pass has nothing to
    // reuse and the ids differ although the geometry is the same.
    s.visible.insert(s.walk->objectId());
    s.sync();
    expectConsistent(s);
    EXPECT_NE(s.objectIds(s.walk), before[1]) << "shown again, a track is built anew from the library";
}

TEST(LibraryItemContent, ItemsThatLeaveTheLibraryLeaveTheMapEvenWhileNamedVisible)
{
    ItemScene s;
    s.sync();
    // All three ids are still in the visible set, but only the waypoint is listed. An item needs
    // both to stay, so the lines go, the route's markers go with them, and the one annotation left
    // is the waypoint's.
    s.items.syncLibraryContent(s.visible, {s.hut});
    expectConsistent(s);
    EXPECT_TRUE(s.items.drawnOverlays().isEmpty());
    EXPECT_EQ(s.content.annotations().size(), 1u);
}

TEST(LibraryItemContent, WaypointsAreRetitledAndMovedInPlace)
{
    struct Case
    {
        const char *what;
        double dLat;
        const char *name;
        bool moves;
    };
    // The offset of 5e-11 is far larger than the spacing of doubles near 46.5, about 7e-15, so the
    // model's latitude really does change. It is the tolerance that leaves the annotation where it
    // was, not rounding.
    const Case cases[] = {
        {"renamed", 0, "Old Hut", false},
        {"moved by less than 1e-10 degrees", 5e-11, "Hut", false},
        {"moved", 1e-6, "Hut", true},
    };
    for (const Case &c : cases) {
        ItemScene s;
        s.sync();
        const auto annotation = s.marks(s.hut).front();
        s.hut->setName(QString::fromUtf8(c.name));
        s.hut->setLatitude(46.5 + c.dLat);
        s.sync();
        // Compares pointers, so a replacement with equal contents would fail too. It is an ASSERT
        // because the checks below read this annotation and say something about the map only while
        // it is the one drawn.
        ASSERT_EQ(s.marks(s.hut).front(), annotation) << c.what;
        EXPECT_EQ(annotation->title(), QString::fromUtf8(c.name)) << c.what;
        // Exact equality is intended: below the tolerance the annotation keeps precisely 46.5 and
        // does not take over the tiny offset.
        EXPECT_EQ(annotation->coordinate().latitude, c.moves ? 46.5 + c.dLat : 46.5) << c.what;
    }
}

TEST(LibraryItemContent, TracksAreRedrawnExactlyWhenTheirGeometryChanges)
{
    struct Case
    {
        const char *edit;
        std::function<void(ItemScene &)> apply;
        bool rebuilt;
    };
    const Case cases[] = {
        {"renamed", [](ItemScene &s) { s.walk->setName(QStringLiteral("Evening walk")); }, false},
        {"recoloured (the line takes the colour in place)",
         [](ItemScene &s) { s.walk->setDisplayColor(QStringLiteral("Red")); }, false},
        {"reversed",
         [](ItemScene &s) {
             // The same three positions backwards. Number of points and bounding box stay as they
             // were, so a comparison of those alone would miss this edit.
             s.walk->sortedSegments().front()->setPoints(
                 trackPoints({{46.52, 7.93}, {46.51, 7.91}, {46.50, 7.90}}));
         },
         true},
        {"trimmed",
         [](ItemScene &s) {
             s.walk->sortedSegments().front()->setPoints(trackPoints({{46.50, 7.90}, {46.51, 7.91}}));
         },
         true},
        {"split into two segments",
         [](ItemScene &s) {
             // The first segment ends where the second begins, so the drawn path covers the same
             // ground as before; what changes is how the points are divided into segments.
             s.walk->sortedSegments().front()->setPoints(trackPoints({{46.50, 7.90}, {46.51, 7.91}}));
             auto *second = s.context.create<TrackSegment>(1);
             second->setPoints(trackPoints({{46.51, 7.91}, {46.52, 7.93}}));
             s.walk->addSegment(second);
         },
         true},
        {"joined with another track's segment",
         [](ItemScene &s) {
             // The existing segment keeps its points, so the edit shows only in the segment that
             // is added.
             auto *other = s.context.create<TrackSegment>(1);
             other->setPoints(trackPoints({{46.53, 7.95}, {46.54, 7.97}}));
             s.walk->addSegment(other);
         },
         true},
    };
    for (const Case &c : cases) {
        ItemScene s;
        s.sync();
        const auto before = s.objectIds(s.walk);
        c.apply(s);
        s.context.flushChanges();
        s.sync();
        expectConsistent(s);
        // Checked in both directions: a needless rebuild after a rename fails just as a missed
        // rebuild after a trim does.
        EXPECT_EQ(s.objectIds(s.walk) != before, c.rebuilt) << c.edit;
    }

    // Undoing an edit puts the earlier points back: drawn anew again.
    ItemScene s;
    TrackSegment *segment = s.walk->sortedSegments().front();
    // The encoded bytes are kept and put back as they are, so the second change restores exactly
    // the data of the first pass.
    const QByteArray original = segment->pointsData();
    s.sync();
    segment->setPoints(trackPoints({{46.52, 7.93}, {46.50, 7.90}}));
    s.sync();
    // The ids to differ from are those of the edited track. Were its objects kept, the map would
    // go on showing two points instead of the restored three.
    const auto edited = s.objectIds(s.walk);
    segment->setPointsData(original);
    s.sync();
    EXPECT_NE(s.objectIds(s.walk), edited);
    EXPECT_EQ(s.line(s.walk)->points().size(), 3u);
}

TEST(LibraryItemContent, TrackWithoutPointsIsStoredEmptyAndNotRetried)
{
    ItemScene s;
    s.walk->sortedSegments().front()->setPointsData({});
    s.sync();
    // The entry exists although its list is empty; that records the track as already handled. The
    // unchanged overlay revision below shows that the next pass leaves the overlays alone.
    ASSERT_TRUE(s.items.drawnOverlays().contains(s.walk->objectId()));
    EXPECT_TRUE(s.lines(s.walk).empty());
    const auto overlaysBefore = s.content.overlayRevision();
    s.sync();
    EXPECT_EQ(s.content.overlayRevision(), overlaysBefore);
}

TEST(LibraryItemContent, RoutesAreRebuiltOnlyWhenWhatShapesThemChanges)
{
    struct Case
    {
        const char *edit;
        std::function<void(ItemScene &)> apply;
        bool rebuilt;
    };
    // Recolouring is where routes and tracks part: a track's line takes the new colour in place,
    // while a route is rebuilt for it.
    const Case cases[] = {
        {"renamed", [](ItemScene &s) { s.tour->setName(QStringLiteral("Grand tour")); }, false},
        {"selected", [](ItemScene &) {}, false},
        {"point moved", [](ItemScene &s) { s.tour->sortedPoints()[1]->setLatitude(46.615); }, true},
        {"point added", [](ItemScene &s) { s.addRoutePoint(s.tour, 46.63, 8.05, 3, RoutePointType::via); }, true},
        {"point removed", [](ItemScene &s) { s.tour->removePoint(s.tour->sortedPoints()[1]); }, true},
        {"point retyped", [](ItemScene &s) { s.tour->sortedPoints()[1]->setPointType(RoutePointType::via); },
         true},
        {"leg routed",
         [](ItemScene &s) {
             // Road geometry is stored on the point where a leg starts: these three positions run
             // from point 0 at 46.60, 8.00 to point 1 at 46.61, 8.02.
             s.tour->sortedPoints()[0]->setRoadSnappedPoints(
                 RptPointValue::encode({{46.60, 8.00, {}}, {46.605, 8.01, {}}, {46.61, 8.02, {}}}));
         },
         true},
        {"colour changed", [](ItemScene &s) { setRouteDisplayColor(*s.tour, QStringLiteral("DarkGreen")); },
         true},
    };
    for (const Case &c : cases) {
        ItemScene s;
        s.sync();
        const auto before = s.objectIds(s.tour);
        c.apply(s);
        // Each case also selects the route. For the case named "selected" that is the whole edit,
        // as its function does nothing, and its ids must stay equal: being selected and raised
        // does not rebuild a line.
        s.sync({s.tour->objectId()});
        expectConsistent(s);
        EXPECT_EQ(s.objectIds(s.tour) != before, c.rebuilt) << c.edit;
    }
}

TEST(LibraryItemContent, RoutePointsShowEndsAsViaAndThinShapingPoints)
{
    // The stride is the step from one shaping point shown to the next. It is 1 up to 399 points,
    // even for none, and then grows with the count: 400 / 2 and 1000 / 5 both leave 200 marks.
    EXPECT_EQ(shapingPointStride(0), 1);
    EXPECT_EQ(shapingPointStride(399), 1);
    EXPECT_EQ(shapingPointStride(400), 2);
    EXPECT_EQ(shapingPointStride(1000), 5);

    struct Case
    {
        const char *what;
        int shaping; // shaping points between two shaping end points
        size_t viaMarks;
        std::vector<qint64> shapingOrders; // first few orders of the thinned shaping marks
        size_t shapingMarks;
    };
    // With 450 points between the ends the stride is 2, so orders 1, 3, 5 up to 449 remain, which
    // makes 225. The ends, orders 0 and 451, are not thinned and appear as via points although
    // they are created as shaping points.
    const Case cases[] = {
        {"two points, both shaping", 0, 2, {}, 0},
        {"450 shaping points between the ends", 450, 2, {1, 3, 5}, 225},
    };
    for (const Case &c : cases) {
        ItemScene s;
        for (RoutePoint *p : s.tour->sortedPoints())
            s.tour->removePoint(p);
        // The loop adds two more points than c.shaping for the ends, so the last order is
        // c.shaping + 1: 1 in the first case, 451 in the second.
        for (int i = 0; i < c.shaping + 2; ++i)
            s.addRoutePoint(s.tour, 46.6 + i * 1e-4, 8.0, i, RoutePointType::shaping);
        s.sync();
        std::vector<qint64> via, shaping;
        for (const auto &a : s.marks(s.tour)) {
            const auto *p = dynamic_cast<const RoutePointAnnotation *>(a.get());
            ASSERT_NE(p, nullptr);
            (p->isVia() ? via : shaping).push_back(p->order());
        }
        EXPECT_EQ(via, (std::vector<qint64>{0, qint64(c.shaping + 1)})) << c.what;
        EXPECT_EQ(shaping.size(), c.shapingMarks) << c.what;
        // Comparing the first few orders is enough to fix the start and the step; the count above
        // covers the rest.
        for (size_t i = 0; i < c.shapingOrders.size(); ++i)
            EXPECT_EQ(shaping.at(i), c.shapingOrders[i]) << c.what;
    }
}

TEST(LibraryItemContent, RouteLineRunsThroughEveryPointWhenOnlySomeLegsAreRouted)
{
    ItemScene s;
    const QList<RoutePoint *> points = s.tour->sortedPoints();
    // Only the middle leg is routed; the first point has no road geometry of its own.
    points[1]->setRoadSnappedPoints(RptPointValue::encode({{46.61, 8.02, {}}, {46.615, 8.035, {}}}));
    s.sync();
    std::vector<GeoCoordinate> drawn;
    for (const MapPoint &p : s.line(s.tour)->points())
        drawn.push_back(geo::coordinateForMapPoint(p));
    // Point 0 has no road geometry and gives its own position. Point 1 gives its two road
    // positions, the first of which is where it stands, so it is not added a second time. The last
    // point ends the line: 1 + 2 + 1 = 4 positions.
    const std::vector<GeoCoordinate> expected = {
        {46.60, 8.00}, {46.61, 8.02}, {46.615, 8.035}, {46.62, 8.04}};
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // The positions have been projected to map points and back, which costs some rounding, so
        // they are compared within a tolerance.
        EXPECT_NEAR(drawn[i].latitude, expected[i].latitude, 1e-9);
        EXPECT_NEAR(drawn[i].longitude, expected[i].longitude, 1e-9);
    }
}

TEST(LibraryItemContent, RouteWithoutPointsDrawsNothingUntilItGetsSome)
{
    ItemScene s;
    for (RoutePoint *p : s.tour->sortedPoints())
        s.tour->removePoint(p);
    s.sync();
    // Unlike a track without points, which is stored with an empty list, such a route gets no
    // entry among the drawn objects at all. Only its geometry hash is recorded.
    EXPECT_FALSE(s.items.drawnOverlays().contains(s.tour->objectId()));
    EXPECT_FALSE(s.items.drawnAnnotations().contains(s.tour->objectId()));
    EXPECT_TRUE(s.items.routeGeometryHash().contains(s.tour->objectId()));
    s.addRoutePoint(s.tour, 46.6, 8.0, 0, RoutePointType::via);
    s.addRoutePoint(s.tour, 46.7, 8.1, 1, RoutePointType::via);
    s.sync();
    EXPECT_EQ(s.lines(s.tour).size(), 2u);
    EXPECT_EQ(s.marks(s.tour).size(), 2u);
}

TEST(LibraryItemContent, LinesTakeTheirItemsColoursAndRoutesGetArrows)
{
    ItemScene s;
    setRouteDisplayColor(*s.tour, QStringLiteral("DarkRed"));
    s.sync();
    EXPECT_EQ(s.line(s.walk)->style().strokeColor, systemcolor::blue()) << "a track without a colour";
    EXPECT_FALSE(s.line(s.walk)->decorator());
    EXPECT_EQ(s.line(s.tour)->style().strokeColor, garminDisplayColor(QStringLiteral("DarkRed")));
    EXPECT_TRUE(s.line(s.tour)->decorator());
    EXPECT_EQ(s.line(s.tour)->style().lineWidth, 4);
    // Index 0 is the outline. At a width of 6 under a line of 4 it shows by 1 on either side.
    EXPECT_EQ(static_cast<MapPolyline *>(s.lines(s.tour)[0].get())->style().lineWidth, 6);

    s.walk->setDisplayColor(QStringLiteral("Magenta"));
    s.sync();
    EXPECT_EQ(s.line(s.walk)->style().strokeColor, garminDisplayColor(QStringLiteral("Magenta")));
    // The colour table has to follow when a line is recoloured in place; otherwise it would still
    // hold the blue of the first pass.
    EXPECT_EQ(s.items.overlayColors().value(s.line(s.walk)->id()),
              garminDisplayColor(QStringLiteral("Magenta")));
}

TEST(LibraryItemContent, SelectionDimsEverythingElseWhileASelectedItemIsOnTheMap)
{
    ItemScene s;
    // Drawn before the first pass so that the checks also cover a line that belongs to no library
    // item. lines() cannot find it, hence the search by type in tripLine below.
    s.items.syncTripDisplay(QUuid::createUuid(), {{46.0, 7.0}, {46.1, 7.1}}, {});
    s.sync();
    // The unchecked cast holds because outlines, item lines and the trip line are all polylines.
    auto alphaOf = [&](const std::shared_ptr<MapOverlay> &o) {
        return static_cast<MapPolyline *>(o.get())->style().alpha;
    };
    auto viewOf = [&](const std::shared_ptr<MapAnnotation> &a) { return s.content.viewFor(a.get()); };
    auto tripLine = [&] {
        for (const auto &o : s.content.overlays())
            if (dynamic_cast<TripPolyline *>(o.get()))
                return o;
        return std::shared_ptr<MapOverlay>();
    };

    // Nothing selected: all at full strength; route points invisible and only selectable while a
    // route is being created.
    for (const auto &o : s.content.overlays())
        EXPECT_EQ(alphaOf(o), 1.0);
    EXPECT_EQ(viewOf(s.marks(s.hut).front())->alpha(), 1.0);
    for (const auto &a : s.marks(s.tour)) {
        EXPECT_EQ(viewOf(a)->alpha(), 0.0);
        EXPECT_FALSE(viewOf(a)->isEnabled());
    }
    s.items.setCreatingRoute(true);
    // The flag alone does not touch the views; updateRoutePointViews() applies it. After the reset
    // below, the next sync() does the same.
    s.items.updateRoutePointViews();
    EXPECT_TRUE(viewOf(s.marks(s.tour).front())->isEnabled());
    s.items.setCreatingRoute(false);

    // The track selected: it stays full, everything else (outlines and the trip line too) dims.
    s.sync({s.walk->objectId()});
    EXPECT_EQ(alphaOf(s.lines(s.walk)[0]), 1.0);
    EXPECT_EQ(alphaOf(s.lines(s.walk)[1]), 1.0);
    EXPECT_EQ(alphaOf(s.lines(s.tour)[0]), 0.3);
    EXPECT_EQ(alphaOf(s.lines(s.tour)[1]), 0.3);
    EXPECT_EQ(alphaOf(tripLine()), 0.3);
    const auto *waypointView = dynamic_cast<WaypointAnnotationView *>(viewOf(s.marks(s.hut).front()));
    EXPECT_EQ(waypointView->alpha(), 0.3);
    EXPECT_FALSE(waypointView->isItemSelected());

    // The route selected: its points show and take clicks.
    s.sync({s.tour->objectId()});
    for (const auto &a : s.marks(s.tour)) {
        EXPECT_TRUE(static_cast<RoutePointAnnotation *>(a.get())->isParentSelected());
        EXPECT_EQ(viewOf(a)->alpha(), 1.0);
        EXPECT_TRUE(viewOf(a)->isEnabled());
    }

    // A selection of nothing drawn dims nothing.
    s.sync({s.context.create<Waypoint>(QStringLiteral("elsewhere"), 0.0, 0.0)->objectId()});
    // The pass before had the route selected and everything else dimmed, so this also shows that
    // strength is given back, not merely left alone.
    for (const auto &o : s.content.overlays())
        EXPECT_EQ(alphaOf(o), 1.0);
}

TEST(LibraryItemContent, NewlySelectedLinesAreRaisedOnce)
{
    ItemScene s;
    s.sync();
    // The last overlay in the list is the topmost. An item's own last overlay is its line, so the
    // comparison also requires the line to lie above its outline.
    auto topIs = [&](const LibraryModel *m) { return s.content.overlays().back() == s.lines(m).back(); };
    s.sync({s.walk->objectId()});
    EXPECT_TRUE(topIs(s.walk));
    const auto revision = s.content.overlayRevision();
    s.sync({s.walk->objectId()});
    EXPECT_EQ(s.content.overlayRevision(), revision) << "the same selection again raises nothing";
    // Only the route is new in this selection, so it goes above the track, which was raised
    // earlier and is not raised again.
    s.sync({s.walk->objectId(), s.tour->objectId()});
    EXPECT_TRUE(topIs(s.tour));
    EXPECT_EQ(s.items.lastRaisedSelection(), (QSet<ObjectId>{s.walk->objectId(), s.tour->objectId()}));
}

// The looks as a map keeps them in step, change by change (only the items named as changed are
// looked at, the drawn items synced only when the visible set changes), are the looks of a map
// drawn afresh for the same state: items that leave the selection lose their emphasis, and
// whether a selected item is on the map decides the rest.
TEST(LibraryItemContent, LooksFollowingEachChangeAreTheLooksOfAFreshMap)
{
    ItemScene s;
    const ObjectId hut = s.hut->objectId(), walk = s.walk->objectId(), tour = s.tour->objectId();
    // Exists in the library but is in neither the visible set nor list(), so selecting it picks
    // something that is not on the map.
    const ObjectId elsewhere = s.context.create<Waypoint>(QStringLiteral("Elsewhere"), 0.0, 0.0)->objectId();
    const QSet<ObjectId> all = s.visible;
    const QSet<ObjectId> noWalk = {hut, tour};
    // Each step starts from the state the one before it left behind, so their order is part of the
    // test. Selecting the hidden track, for example, must dim nothing, and showing it again must
    // bring the dimming without any change of selection.
    const struct
    {
        const char *name;
        QSet<ObjectId> selection;
        QSet<ObjectId> visible;
    } steps[] = {
        {"a waypoint", {hut}, all},
        {"and a track", {hut, walk}, all},
        {"the waypoint leaves", {walk}, all},
        {"the route alone", {tour}, all},
        {"nothing", {}, all},
        {"a hidden track", {walk}, noWalk},
        {"the track shown again", {walk}, all},
        {"and something not drawn", {walk, elsewhere}, all},
        {"the route among everything", {hut, walk, tour}, all},
        {"only what is not drawn", {elsewhere}, all},
    };
    s.sync();
    QSet<ObjectId> selection, visible = all;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        // Items that left the selection plus items that joined it. Going from waypoint and track
        // to the track alone gives just the waypoint, which must then lose its emphasis. An id
        // missing here would keep its old look.
        QSet<ObjectId> changed = (selection - step.selection) + (step.selection - selection);
        selection = step.selection;
        s.items.setSelection(selection, changed);
        // True only for the step that hides the track and the one that shows it again. In the
        // others the drawn objects stay and just their looks are brought up to date.
        if (step.visible != visible) {
            visible = step.visible;
            s.items.syncLibraryContent(visible, s.list());
        }
        s.items.applySelectionEmphasis();
        s.items.updateRoutePointViews();

        // A new map for each step gets the whole selection at once and has no earlier state to
        // carry over, so it serves as the reference.
        MapContent freshContent;
        LibraryItemContent fresh(freshContent);
        fresh.setSelection(selection);
        fresh.syncLibraryContent(visible, s.list());
        fresh.applySelectionEmphasis();
        fresh.updateRoutePointViews();

        EXPECT_EQ(s.items.selectedItemIsOnMap(), fresh.selectedItemIsOnMap());
        EXPECT_EQ(s.items.lastRaisedSelection(), fresh.lastRaisedSelection());
        for (const LibraryModel *model : s.list()) {
            const ObjectId id = model->objectId();
            const auto kept = s.items.drawnOverlays().value(id), made = fresh.drawnOverlays().value(id);
            // Must hold before the loop, which uses one index for both lists.
            ASSERT_EQ(kept.size(), made.size());
            for (size_t i = 0; i < kept.size(); ++i) {
                const auto &a = static_cast<const MapPolyline &>(*kept[i]).style();
                const auto &b = static_cast<const MapPolyline &>(*made[i]).style();
                EXPECT_EQ(a.alpha, b.alpha) << model->objectId();
                EXPECT_EQ(a.strokeColor, b.strokeColor);
            }
            const auto marks = s.items.drawnAnnotations().value(id),
                       freshMarks = fresh.drawnAnnotations().value(id);
            ASSERT_EQ(marks.size(), freshMarks.size());
            for (size_t i = 0; i < marks.size(); ++i) {
                const MapAnnotationView *a = s.content.viewFor(marks[i].get());
                const MapAnnotationView *b = freshContent.viewFor(freshMarks[i].get());
                ASSERT_TRUE(a && b);
                EXPECT_EQ(a->alpha(), b->alpha());
                EXPECT_EQ(a->isEnabled(), b->isEnabled());
                if (const auto *point = dynamic_cast<const RoutePointAnnotation *>(marks[i].get())) {
                    // Compared with the selection itself and not with the fresh map, so a mistake
                    // made alike by both maps would still be noticed.
                    EXPECT_EQ(point->isParentSelected(), selection.contains(id));
                }
                if (const auto *view = dynamic_cast<const WaypointAnnotationView *>(a)) {
                    EXPECT_EQ(view->isItemSelected(), selection.contains(id));
                }
            }
        }
    }
}

TEST(LibraryItemContent, DevicePreviewIsDrawnOncePerFileAndZoomedTo)
{
    ItemScene s;
    GPXDocument doc;
    doc.waypoints.append(GPXWaypoint{});
    doc.waypoints.last().latitude = 47.0;
    doc.waypoints.last().longitude = 8.0;
    GPXTrack track;
    // The first segment gets the two points below and the second stays empty, so this track adds a
    // single line.
    track.segments.append(GPXTrackSegment{});
    track.segments.append(GPXTrackSegment{}); // empty: no line
    for (double lat : {47.1, 47.2})
        track.segments.first().points.append(GPXTrackPoint{lat, 8.1});
    doc.tracks.append(track);
    GPXRoute route; // routed only between its first two points
    route.points.append(GPXRoutePoint{47.3, 8.2});
    route.points.first().roadSnappedPoints = {GPXTrackPoint{47.3, 8.2}, GPXTrackPoint{47.35, 8.25}};
    route.points.append(GPXRoutePoint{47.4, 8.3});
    doc.routes.append(route);

    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/media/GARMIN/Garmin/GPX/Day.gpx"));
    const auto rect = s.items.syncDevicePreview(url, doc);
    ASSERT_EQ(s.items.previewAnnotations().size(), 1u);
    EXPECT_EQ(s.items.previewAnnotations().front()->title(), QStringLiteral("Waypoint"));
    ASSERT_EQ(s.items.previewOverlays().size(), 2u);
    // Preview lines come without outlines: index 0 is the track's line and index 1 the route's,
    // not an outline and its line as for library items.
    const auto *routeLine = static_cast<MapPolyline *>(s.items.previewOverlays()[1].get());
    EXPECT_EQ(routeLine->points().size(), 3u) << "the unrouted last point adds its own position";
    EXPECT_EQ(routeLine->style().strokeColor, systemcolor::gray());
    // Preview objects are kept apart from the library's tables, so no overlay id leads from them
    // to an item.
    EXPECT_TRUE(s.items.overlayItemIDs().isEmpty());

    ASSERT_TRUE(rect);
    // The north-western and south-eastern corners of everything in the preview: the route reaches
    // 47.4 and 8.3, the waypoint 47.0 and 8.0. Map y grows southwards, so both differences are
    // positive. The expected rectangle is this area enlarged by a factor of 1.3.
    const MapPoint corner1 = geo::mapPointForCoordinate({47.4, 8.0});
    const MapPoint corner2 = geo::mapPointForCoordinate({47.0, 8.3});
    const double width = corner2.x - corner1.x, height = corner2.y - corner1.y;
    // The waypoint's 1 × 1 square reaches one map point below the lowest line.
    EXPECT_NEAR(rect->size.width, width * 1.3, 1e-3);
    EXPECT_NEAR(rect->size.height, (height + 1) * 1.3, 1e-3);

    EXPECT_FALSE(s.items.syncDevicePreview(url, doc)) << "the same file again is left alone";
    // No file clears the preview and gives no rectangle to zoom to. The scene was not synced in
    // this test, so the map must then be empty.
    EXPECT_FALSE(s.items.syncDevicePreview(std::nullopt, std::nullopt));
    EXPECT_TRUE(s.content.annotations().empty());
    EXPECT_TRUE(s.content.overlays().empty());
}

TEST(LibraryItemContent, PlacePinIsRetitledInPlaceAndReplacedWhenMoved)
{
    MapContent content;
    LibraryItemContent items(content);
    PlacePin pin;
    pin.name = QStringLiteral("Grindelwald");
    pin.latitude = 46.62;
    pin.longitude = 8.03;
    items.syncPlacePin(pin);
    ASSERT_EQ(content.annotations().size(), 1u);
    // Holding this pointer keeps the first pin alive after it leaves the map, so its replacement
    // cannot reuse the address and make the later comparison misleading.
    const auto first = content.annotations().front();
    pin.name = QStringLiteral("Grindelwald village");
    items.syncPlacePin(pin);
    EXPECT_EQ(content.annotations().front(), first);
    EXPECT_EQ(first->title(), pin.name);
    pin.latitude = 46.63;
    items.syncPlacePin(pin);
    ASSERT_EQ(content.annotations().size(), 1u);
    EXPECT_NE(content.annotations().front(), first);
    items.syncPlacePin(std::nullopt);
    EXPECT_TRUE(content.annotations().empty());
}

TEST(LibraryItemContent, FindResultsAreRedrawnOnlyWhenTheirKeysChange)
{
    FindResult a;
    a.name = QStringLiteral("Hut");
    a.latitude = 46.500001;
    a.longitude = -7.9;
    FindResult b = a;
    // Both latitudes, 46.500001 and 46.499999, become 46.50000 in the key. The subtitle is not
    // part of the key, so a result that differs only there counts as the same.
    b.latitude = 46.499999; // rounds alike to five decimals
    b.subtitle = QStringLiteral("other subtitle");
    EXPECT_EQ(findResultKey(a), QStringLiteral("Hut|46.50000,-7.90000"));
    EXPECT_EQ(findResultKey(a), findResultKey(b));

    MapContent content;
    LibraryItemContent items(content);
    items.syncFindResults({a});
    const auto drawn = content.annotations().front();
    EXPECT_TRUE(dynamic_cast<FindResultAnnotation *>(drawn.get()));
    // The key is equal, so the annotation already drawn stays, even though the result passed in is
    // a different one.
    items.syncFindResults({b});
    EXPECT_EQ(content.annotations().front(), drawn);
    FindResult c = a;
    c.name = QStringLiteral("Inn");
    // The name changes the key of c, so the list as a whole differs from the one drawn and both
    // results appear.
    items.syncFindResults({c, a});
    EXPECT_EQ(content.annotations().size(), 2u);
}

TEST(LibraryItemContent, TripLineNeedsTwoPositions)
{
    MapContent content;
    LibraryItemContent items(content);
    TripHub hub;
    hub.name = QStringLiteral("Night 1");
    hub.latitude = 46.55;
    hub.longitude = 7.95;
    // A fresh id on each call makes each of them a different trip. The trip line has no outline,
    // hence one overlay, and the stop adds one annotation.
    items.syncTripDisplay(QUuid::createUuid(), {{46.5, 7.9}, {46.6, 8.0}}, {hub});
    EXPECT_EQ(content.overlays().size(), 1u);
    ASSERT_EQ(content.annotations().size(), 1u);
    EXPECT_TRUE(dynamic_cast<TripHubAnnotation *>(content.annotations().front().get()));

    items.syncTripDisplay(QUuid::createUuid(), {{46.5, 7.9}}, {hub});
    EXPECT_TRUE(content.overlays().empty()) << "the previous trip is cleared";
    EXPECT_TRUE(content.annotations().empty()) << "and no stops are drawn without a line";
}

TEST(LibraryItemContent, ZoomRectanglesOfTheSelectionAndOfOneItem)
{
    ItemScene s;
    // With only the waypoint selected, the rectangle of the selection and that of the single item
    // must agree, although the track and the route are drawn too.
    s.sync({s.hut->objectId()});
    const MapPoint hut = geo::mapPointForCoordinate({46.5, 7.9});
    EXPECT_EQ(s.items.selectionRect(), geo::mapRectAt(hut));
    EXPECT_EQ(s.items.drawnRectForItem(s.hut->objectId()), geo::mapRectAt(hut));
    // A route's rectangle is its line's; its point markers take no part.
    EXPECT_EQ(s.items.drawnRectForItem(s.tour->objectId()), s.line(s.tour)->boundingMapRect());
    // This waypoint is in the library but was not drawn. The answer comes from drawn objects, so
    // it is a null rectangle and not one around the waypoint's position.
    EXPECT_TRUE(
        s.items.drawnRectForItem(s.context.create<Waypoint>(QStringLiteral("x"), 1.0, 1.0)->objectId())
            .isNull());
}
