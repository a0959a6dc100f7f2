// The markers of selected track points against a map widget that is never painted: the cap of
// 500, one move of the map per selection from the table, and picking a point by a click (ties,
// the 8-point reach, points out of view).
#include "state/appstate.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"
#include "map/mapcanvas.h"
#include "map/tilestore.h"
#include "map/trackpointmarkers.h"

#include <QResizeEvent>

#include <gtest/gtest.h>

using namespace fq;

namespace {

struct MarkerScene
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    TileStore tiles{QString()};
    MapCanvas canvas{nullptr, &tiles};
    AppState state;
    TrackPointMarkers markers;
    Track *track = context.create<Track>(QStringLiteral("North"));
    Waypoint *waypoint = context.create<Waypoint>(QStringLiteral("Hut"), 46.0, 8.0);

    // 600 points due north, 1e-4° apart; points 5 and 6 lie on the same spot.
    explicit MarkerScene(QList<TrackPointValue> extra = {})
    {
        canvas.content().setBaseTileSource(std::nullopt);
        canvas.resize(800, 600);
        QResizeEvent resized(canvas.size(), QSize());
        QCoreApplication::sendEvent(&canvas, &resized);
        QList<TrackPointValue> points;
        for (int i = 0; i < 600; ++i) {
            TrackPointValue p;
            p.latitude = 46.0 + (i == 6 ? 5 : i) * 1e-4;
            p.longitude = 8.0;
            points.append(p);
        }
        points += extra;
        auto *segment = context.create<TrackSegment>(0);
        segment->setPoints(points);
        track->addSegment(segment);
        state.setLibraryItems({track, waypoint});
        state.setSelectedItems({track->objectId()});
        // The first points fill the view: 1e-4° is about 20 view points here.
        canvas.setRegion({{46.0015, 8.0}, {0.003, 0.004}});
    }
    void select(QSet<int> indices, bool fromMap = false)
    {
        TrackPointSelection s;
        s.trackID = track->objectId();
        s.indices = std::move(indices);
        s.fromMap = fromMap;
        state.setTrackPointSelection(s);
    }
    QPointF at(int index) const
    {
        const TrackPointValue p = track->points().at(index);
        return canvas.viewPointForCoordinate({p.latitude, p.longitude});
    }
    std::optional<int> picked() const
    {
        const TrackPointSelection &s = state.trackPointSelection();
        if (!s.fromMap || s.indices.size() != 1)
            return std::nullopt;
        return *s.indices.cbegin();
    }
};

QSet<int> range(int from, int to)
{
    QSet<int> out;
    for (int i = from; i < to; ++i)
        out.insert(i);
    return out;
}

} // namespace

TEST(TrackPointMarkers, MarkAtMostTheLowestFiveHundredAndOnlyForTheOneSelectedTrack)
{
    MarkerScene s;
    s.select(range(0, 600));
    s.markers.update(s.canvas, s.state);
    ASSERT_EQ(s.markers.drawn().size(), 500);
    EXPECT_EQ(s.markers.drawn().front()->index(), 0);
    EXPECT_EQ(s.markers.drawn().back()->index(), 499);
    EXPECT_EQ(s.canvas.content().annotations().size(), 500u);
    MapAnnotationView *view = s.canvas.content().viewFor(s.markers.drawn().front().get());
    ASSERT_TRUE(dynamic_cast<TrackPointMarkerView *>(view));
    EXPECT_EQ(view->size(), QSizeF(14, 14));
    EXPECT_EQ(view->zPriority(), 1000);
    EXPECT_FALSE(view->isEnabled());
    // Never hit: a click on a marker reaches the map.
    EXPECT_EQ(s.canvas.annotationViewAt(s.at(0)), nullptr);

    // Invalid indices are ignored.
    s.select({-3, 2, 4000});
    s.markers.update(s.canvas, s.state);
    ASSERT_EQ(s.markers.drawn().size(), 1);
    EXPECT_EQ(s.markers.drawn().front()->index(), 2);

    // Two items selected, or the selection naming another item: no markers.
    s.state.setSelectedItems({s.track->objectId(), s.waypoint->objectId()});
    s.markers.update(s.canvas, s.state);
    EXPECT_TRUE(s.markers.drawn().isEmpty());
    EXPECT_TRUE(s.canvas.content().annotations().empty());
    EXPECT_FALSE(s.markers.handleMapClick(s.canvas, s.state, s.at(3)));
    s.state.setSelectedItems({s.waypoint->objectId()});
    s.markers.update(s.canvas, s.state);
    EXPECT_TRUE(s.markers.drawn().isEmpty());
    EXPECT_FALSE(s.markers.handleMapClick(s.canvas, s.state, s.at(3)));
    // The track selected again: its markers come back.
    s.state.setSelectedItems({s.track->objectId()});
    s.markers.update(s.canvas, s.state);
    EXPECT_EQ(s.markers.drawn().size(), 1);
}

TEST(TrackPointMarkers, CentreOncePerSelectionFromTheTable)
{
    MarkerScene s;
    // The first point in view: the map stays.
    const GeoCoordinate before = s.canvas.centerCoordinate();
    s.select({3, 400});
    s.markers.update(s.canvas, s.state);
    EXPECT_EQ(s.canvas.centerCoordinate().latitude, before.latitude);

    // The first point out of view: centred on it, the zoom kept, once.
    const double scale = s.canvas.viewport().scale();
    s.select({400, 450});
    s.markers.update(s.canvas, s.state);
    EXPECT_NEAR(s.canvas.centerCoordinate().latitude, 46.04, 1e-7);
    EXPECT_DOUBLE_EQ(s.canvas.viewport().scale(), scale);
    s.canvas.setRegion({{46.0015, 8.0}, {0.003, 0.004}}); // the user pans away
    const GeoCoordinate panned = s.canvas.centerCoordinate();
    s.markers.update(s.canvas, s.state); // a pass for another reason
    EXPECT_EQ(s.canvas.centerCoordinate().latitude, panned.latitude);

    // The same rows again (a new token): the markers stay as they are, the map moves again.
    const auto drawn = s.markers.drawn();
    s.select({400, 450});
    s.markers.update(s.canvas, s.state);
    EXPECT_EQ(s.markers.drawn(), drawn);
    EXPECT_NEAR(s.canvas.centerCoordinate().latitude, 46.04, 1e-7);

    // A selection from the map never moves it.
    s.canvas.setRegion({{46.0015, 8.0}, {0.003, 0.004}});
    s.select({500}, true);
    s.markers.update(s.canvas, s.state);
    EXPECT_EQ(s.canvas.centerCoordinate().latitude, panned.latitude);
    EXPECT_EQ(s.markers.lastToken(), s.state.trackPointSelection().token);
}

TEST(TrackPointMarkers, ClicksPickTheNearestVisiblePointWithinEightPoints)
{
    // One more point just left of the view, level with point 8.
    MarkerScene probe;
    const GeoCoordinate outside = probe.canvas.coordinateForViewPoint({-3, probe.at(8).y()});
    TrackPointValue hidden;
    hidden.latitude = outside.latitude;
    hidden.longitude = outside.longitude;
    MarkerScene s({hidden});
    ASSERT_LT(s.at(600).x(), 0);

    const struct
    {
        QPointF click;
        std::optional<int> picked;
    } cases[] = {
        {s.at(12), 12},
        {s.at(12) + QPointF(7.9, 0), 12},
        {s.at(12) + QPointF(9, 0), std::nullopt},
        {s.at(5) + QPointF(1, 0), 5}, // points 5 and 6 tie: the lower index
        {QPointF(2, s.at(600).y()), std::nullopt}, // 5 points from a point out of view
    };
    for (const auto &c : cases) {
        s.state.setTrackPointSelection({});
        const bool hit = s.markers.handleMapClick(s.canvas, s.state, c.click);
        EXPECT_EQ(hit, c.picked.has_value()) << c.click.x() << "," << c.click.y();
        EXPECT_EQ(s.picked(), c.picked) << c.click.x() << "," << c.click.y();
    }
    // Clicking a marked point again selects it again, with a new token; the map stays.
    s.select({12});
    s.markers.update(s.canvas, s.state);
    const QUuid first = s.state.trackPointSelection().token;
    ASSERT_TRUE(s.markers.handleMapClick(s.canvas, s.state, s.at(12)));
    EXPECT_NE(s.state.trackPointSelection().token, first);
    EXPECT_EQ(s.picked(), 12);
}
