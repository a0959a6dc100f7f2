/*
 * Drives the map widget with simulated mouse and keyboard input, and calls the line thinning and
 * clipping helpers directly on computed geometry. The canvas tests build a Scene, place
 * annotations at chosen view points, send input and read back the selection, viewport, signals or
 * annotation position. The viewport has to be set before annotations are placed, because their
 * coordinates are worked out from it. Where the content model alone is tested, a bare MapContent
 * is used without a canvas.
 */
#include "map/mapcanvas.h"
#include "map/maprenderer.h"
#include "map/tilestore.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace fq;

namespace {
// A square view of the given side centred on its point, as waypoint markers are.
class SquareView : public MapAnnotationView
{
public:
    SquareView(MapAnnotation *a, double side) : MapAnnotationView(a) { setSize({side, side}); }
};

struct Scene
{
    // Declared before the canvas, which takes its address. Members are destroyed in reverse order,
    // so the store outlives the canvas.
    TileStore tiles{QString()};
    MapCanvas canvas{nullptr, &tiles};
    Scene()
    {
        canvas.resize(400, 300);
        // The title picks the size: "big" gives 36 points a side, any other title, the empty
        // default included, gives 18. The factory is installed before at() can add anything.
        canvas.content().setViewFactory([](MapAnnotation &a) -> std::unique_ptr<MapAnnotationView> {
            const double side = a.title() == "big" ? 36 : 18;
            return std::make_unique<SquareView>(&a, side);
        });
        // The scale is view points per map point: at 1/16, one view point covers 16 map points, a
        // factor the panning test uses.
        MapViewport v(QSizeF(400, 300), geo::mapPointForCoordinate({46, 7}), 1.0 / 16);
        canvas.setViewport(v);
    }
    // An annotation whose point lies at the given view point.
    std::shared_ptr<MapAnnotation> at(QPointF p, const QString &title = {})
    {
        // The conversion uses the current viewport, so the annotation stays at p only until the
        // map pans or zooms. The returned share keeps the annotation alive for the raw pointers
        // that tests pass to viewFor and compare.
        auto a = std::make_shared<MapAnnotation>(canvas.coordinateForViewPoint(p), title);
        canvas.content().addAnnotation(a);
        return a;
    }
};
} // namespace

TEST(MapHitTest, FindsTheTopmostViewUnderThePoint)
{
    Scene s;
    auto small = s.at({100, 100});
    // The small square covers x 91 to 109 and the big one x 92 to 128, so they overlap and the
    // order of adding decides which is on top.
    auto big = s.at({110, 100}, "big");
    auto hidden = s.at({300, 200});
    s.canvas.content().viewFor(hidden.get())->setHidden(true);
    auto invisible = s.at({200, 50});
    s.canvas.content().viewFor(invisible.get())->setAlpha(0); // still takes clicks, as on the platform

    const struct
    {
        QPointF point;
        MapAnnotation *hit;
    } cases[] = {
        {{100, 100}, big.get()},   // both cover it; the later one lies on top
        {{92.5, 100}, big.get()},  // inside the big view's left edge (110 - 18)
        {{91, 100}, small.get()},  // only the small one
        {{90.9, 100}, nullptr},    // 18-point square centred at 100 ends at 91
        {{128.5, 118.5}, nullptr}, // just past the big one's corner
        {{300, 200}, nullptr},     // hidden
        {{205, 55}, invisible.get()},
    };
    for (const auto &c : cases) {
        MapAnnotationView *view = s.canvas.annotationViewAt(c.point);
        // A miss gives a null view, turned into a null annotation here so that hits and misses
        // compare alike.
        EXPECT_EQ(view ? view->annotation() : nullptr, c.hit) << c.point.x() << "," << c.point.y();
    }
    // A higher z priority brings the small one to the top.
    s.canvas.content().viewFor(small.get())->setZPriority(5);
    // The first row gave the big view at this same point, so the priority must outweigh the order
    // of adding.
    EXPECT_EQ(s.canvas.annotationViewAt({100, 100})->annotation(), small.get());
}

TEST(MapHitTest, MarkerTipSitsOnThePoint)
{
    MapContent content;
    auto pin = std::make_shared<MapAnnotation>(GeoCoordinate{0, 0});
    content.addAnnotation(pin);
    // Centring the viewport on the pin puts its point at (100, 100). The balloon then covers y 64
    // to 100, so y 99 and 65 lie just inside its two ends and 101 lies below the tip.
    const MapViewport v(QSizeF(200, 200), pin->mapPoint(), 1);
    // The default marker is a balloon above its point: 28 × 36 with its tip on the point.
    EXPECT_NE(content.viewAt(v, {100, 99}), nullptr);
    EXPECT_NE(content.viewAt(v, {100, 65}), nullptr);
    EXPECT_EQ(content.viewAt(v, {100, 101}), nullptr);
}

// Restyling many markers in one batch tells the map once, at the end, and only if something
// changed; batches nest.
TEST(MapHitTest, ABatchOfViewChangesTellsOnce)
{
    MapContent content;
    std::vector<std::shared_ptr<MapAnnotation>> marks;
    for (int i = 0; i < 100; ++i) {
        marks.push_back(std::make_shared<MapAnnotation>(GeoCoordinate{46.0 + i * 1e-3, 8.0}, "Mark"));
        content.addAnnotation(marks.back());
    }
    // The spy starts after the markers are added, so notices from adding them are not counted.
    QSignalSpy changed(&content, &MapContent::changed);
    {
        const MapContent::ChangeBatch outer(content);
        {
            const MapContent::ChangeBatch inner(content);
            for (const auto &mark : marks)
                content.viewFor(mark.get())->setAlpha(0.3);
        }
        EXPECT_EQ(changed.count(), 0) << "an inner batch holds the notice for the outer one";
    }
    EXPECT_EQ(changed.count(), 1);
    {
        const MapContent::ChangeBatch nothing(content);
        // The alpha is already 0.3, so this batch ends with nothing to tell and the count stays at
        // 1.
        content.viewFor(marks.front().get())->setAlpha(0.3); // as it is
    }
    EXPECT_EQ(changed.count(), 1);
    content.viewFor(marks.front().get())->setAlpha(1.0);
    EXPECT_EQ(changed.count(), 2) << "outside a batch each change tells";
}

TEST(MapCanvasInput, ClickSelectsEnabledViewsAndClearsOnEmptyMap)
{
    Scene s;
    auto a = s.at({100, 100});
    auto disabled = s.at({300, 100});
    s.canvas.content().viewFor(disabled.get())->setEnabled(false);
    QSignalSpy clicks(&s.canvas, &MapCanvas::leftClicked);
    QSignalSpy rights(&s.canvas, &MapCanvas::rightClicked);

    // Off centre by 2 points but still inside the square, which spans 91 to 109 both ways.
    QTest::mouseClick(&s.canvas, Qt::LeftButton, {}, QPoint(102, 98));
    EXPECT_EQ(s.canvas.content().selectedAnnotations(), std::vector<MapAnnotation *>{a.get()});
    EXPECT_TRUE(s.canvas.content().viewFor(a.get())->isSelected());
    QTest::mouseClick(&s.canvas, Qt::LeftButton, {}, QPoint(300, 100)); // disabled: selection stays
    EXPECT_EQ(s.canvas.content().selectedAnnotations().size(), 1u);
    QTest::mouseClick(&s.canvas, Qt::LeftButton, Qt::AltModifier, QPoint(200, 250));
    EXPECT_TRUE(s.canvas.content().selectedAnnotations().empty());
    EXPECT_FALSE(s.canvas.content().viewFor(a.get())->isSelected());

    // Left clicks on the enabled view, on the disabled one and on bare map are all reported,
    // whether or not the selection changed. The assertion also keeps last() from reading an empty
    // list.
    ASSERT_EQ(clicks.count(), 3);
    EXPECT_EQ(clicks.last().at(0).toPointF(), QPointF(200, 250));
    EXPECT_EQ(clicks.last().at(1).value<Qt::KeyboardModifiers>(), Qt::AltModifier);
    QTest::mouseClick(&s.canvas, Qt::RightButton, {}, QPoint(50, 60));
    ASSERT_EQ(rights.count(), 1);
    EXPECT_EQ(rights.first().at(0).toPointF(), QPointF(50, 60));
}

TEST(MapCanvasInput, DraggableViewsMoveTheirAnnotationAndReportTheDrag)
{
    Scene s;
    auto a = s.at({100, 100});
    s.canvas.content().viewFor(a.get())->setDraggable(true);
    std::vector<AnnotationDragState> states;
    QObject::connect(
        &s.canvas, &MapCanvas::annotationDragStateChanged,
        [&](MapAnnotation *, AnnotationDragState state, AnnotationDragState) { states.push_back(state); });
    const MapViewport before = s.canvas.viewport();

    // The grab is 3 points right of the annotation's point. With the release at x 153, the point
    // must land at 153 - 3 = 150, not under the cursor.
    QTest::mousePress(&s.canvas, Qt::LeftButton, {}, QPoint(103, 100));
    QTest::mouseMove(&s.canvas, QPoint(130, 120));
    QTest::mouseMove(&s.canvas, QPoint(153, 150));
    QTest::mouseRelease(&s.canvas, Qt::LeftButton, {}, QPoint(153, 150));

    const QPointF now = s.canvas.viewPointForCoordinate(a->coordinate());
    EXPECT_NEAR(now.x(), 150, 1e-6); // keeps where it was grabbed
    EXPECT_NEAR(now.y(), 150, 1e-6);
    // The whole list is compared, so a missing, repeated or reordered state fails.
    EXPECT_EQ(states,
              (std::vector<AnnotationDragState>{AnnotationDragState::starting, AnnotationDragState::dragging,
                                                AnnotationDragState::ending, AnnotationDragState::none}));
    EXPECT_EQ(s.canvas.viewport(), before); // the map itself stayed
}

TEST(MapCanvasInput, ADelegateCanTakeADragInsteadOfPanning)
{
    // Accepts drags that start in the left half of the 400-point canvas. It is declared before the
    // Scene so that it still exists while the canvas holding its address is destroyed.
    struct Taker : MapInteractionDelegate
    {
        std::vector<std::pair<MapGestureState, QPointF>> seen;
        bool dragShouldBegin(MapCanvas &, QPointF p) override { return p.x() < 200; }
        void drag(MapCanvas &, MapGestureState state, QPointF p) override { seen.emplace_back(state, p); }
    } taker;
    Scene s;
    s.canvas.setInteractionDelegate(&taker);
    const MapViewport before = s.canvas.viewport();

    QTest::mousePress(&s.canvas, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(&s.canvas, QPoint(80, 60));
    QTest::mouseRelease(&s.canvas, Qt::LeftButton, {}, QPoint(90, 70));
    ASSERT_EQ(taker.seen.size(), 3u);
    // The first report carries the press point, not the position of the first move.
    EXPECT_EQ(taker.seen[0], std::make_pair(MapGestureState::began, QPointF(50, 50)));
    EXPECT_EQ(taker.seen[2], std::make_pair(MapGestureState::ended, QPointF(90, 70)));
    EXPECT_EQ(s.canvas.viewport(), before);

    // A drag the delegate declines pans the map.
    QTest::mousePress(&s.canvas, Qt::LeftButton, {}, QPoint(300, 150));
    QTest::mouseMove(&s.canvas, QPoint(320, 150));
    QTest::mouseMove(&s.canvas, QPoint(350, 150));
    QTest::mouseRelease(&s.canvas, Qt::LeftButton, {}, QPoint(350, 150));
    EXPECT_EQ(taker.seen.size(), 3u);
    // Dragging 50 points to the right moves the centre left by 50 * 16 = 800 map points, so the
    // ground follows the cursor.
    EXPECT_NEAR(s.canvas.viewport().center().x, before.center().x - 50 * 16, 1e-6);
}

TEST(MapCanvasInput, PlusAndMinusZoomAboutTheMiddle)
{
    Scene s;
    const double scale = s.canvas.viewport().scale();
    const GeoCoordinate centre = s.canvas.centerCoordinate();
    QTest::keyClick(&s.canvas, Qt::Key_Plus);
    // The scale goes from 1/16 to 1/8, then with two steps back through 1/16 to 1/32.
    EXPECT_DOUBLE_EQ(s.canvas.viewport().scale(), 2 * scale);
    QTest::keyClick(&s.canvas, Qt::Key_Minus);
    QTest::keyClick(&s.canvas, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(s.canvas.viewport().scale(), scale / 2);
    EXPECT_NEAR(s.canvas.centerCoordinate().latitude, centre.latitude, 1e-9);
}

TEST(PolylineLod, ThinsWithinHalfAPointAndKeepsTheEnds)
{
    // A dense wiggly line: 20,000 points one map point apart.
    std::vector<MapPoint> pts;
    // The wave is 40 map points high, which is 40 view points at scale 1 but only about 0.16 at
    // 1/256, so the coarse level can drop nearly all of it.
    for (int i = 0; i < 20000; ++i)
        pts.push_back({1e6 + i, 1e6 + 40 * std::sin(i / 50.0)});
    const PolylineLod lod(&pts);
    const auto &runs = lod.runs();
    ASSERT_EQ(runs.front().begin, 0u);
    ASSERT_EQ(runs.back().end, pts.size() - 1);
    // Neighbouring runs share their boundary index and end is inclusive, so the runs cover the
    // line without a gap.
    for (size_t r = 1; r < runs.size(); ++r)
        ASSERT_EQ(runs[r].begin, runs[r - 1].end);
    for (double scale : {1.0 / 256, 1.0 / 16, 1.0}) {
        const int level = PolylineLod::levelIndexForScale(scale);
        // The level is exact at up to twice this scale.
        const double tol = PolylineLod::tolerancePoints / scale * 2;
        size_t total = 0;
        for (size_t r = 0; r < runs.size(); ++r) {
            const auto &kept = lod.keptPoints(level, r);
            ASSERT_EQ(kept.front(), runs[r].begin);
            ASSERT_EQ(kept.back(), runs[r].end);
            // A boundary shared by two runs is kept in both and so counts twice in the total.
            total += kept.size();
            // Every dropped point lies within the tolerance of the segment drawn in its place.
            for (size_t k = 1; k < kept.size(); ++k) {
                const MapPoint &a = pts[kept[k - 1]], &b = pts[kept[k]];
                for (uint32_t i = kept[k - 1] + 1; i < kept[k]; ++i) {
                    // Never zero between different kept points, because x grows by 1 with every
                    // index.
                    const double len2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
                    // Clamping measures the distance to the segment itself; without it, a point
                    // beyond an end would be measured against the endless line.
                    const double t = std::clamp(
                        ((pts[i].x - a.x) * (b.x - a.x) + (pts[i].y - a.y) * (b.y - a.y)) / len2, 0.0, 1.0);
                    ASSERT_LT(std::hypot(a.x + t * (b.x - a.x) - pts[i].x, a.y + t * (b.y - a.y) - pts[i].y),
                              tol)
                        << scale;
                }
            }
        }
        if (scale == 1.0 / 256) {
            // Fewer than 400 of 20,000 means under one point in 50 survives at the coarsest scale
            // tried.
            EXPECT_LT(total, 400u);
        }
    }
}

TEST(Clipping, LinesAndPolygonsAreCutAtTheRectangle)
{
    const QRectF r(0, 0, 100, 100);
    const auto pieces =
        clipPolyline(QPolygonF{{-1e9, 50}, {50, 50}, {50, 1e9}, {200, 200}, {60, 60}, {70, 70}}, r);
    // The line enters at (0, 50) and leaves at (50, 100), which ends the first piece. The segment
    // to (200, 200) stays outside, and the next one comes back in at the corner (100, 100),
    // starting the second piece.
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0], (QPolygonF{{0, 50}, {50, 50}, {50, 100}}));
    EXPECT_EQ(pieces[1], (QPolygonF{{100, 100}, {60, 60}, {70, 70}}));
    const QPolygonF square = clipPolygon(QPolygonF{{-50, -50}, {150, -50}, {150, 150}, {-50, 150}}, r);
    EXPECT_EQ(square.boundingRect(), r);
}
