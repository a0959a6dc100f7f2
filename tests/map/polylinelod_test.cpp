// The map's long lines are thinned per zoom level and drawn into cached squares; what the user
// sees must still be the line itself. These tests draw a dense track through the renderer and
// compare it with the whole line stroked at once, with every point.

#include "map/mapcontent.h"
#include "map/maprenderer.h"
#include "map/mapviewport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace fq;

namespace {

// A wandering walk of small steps, like a recorded track: most points lie within a fraction of
// a screen point of their neighbours except when zoomed in closely.
std::vector<MapPoint> wanderingTrack(int count, MapPoint start, double step)
{
    std::mt19937 rng(7);
    std::vector<MapPoint> pts;
    pts.reserve(size_t(count));
    double heading = 0.4;
    MapPoint p = start;
    for (int i = 0; i < count; ++i) {
        heading += (double(rng()) / double(std::mt19937::max()) - 0.5) * 0.25;
        p.x += step * std::cos(heading);
        p.y += step * std::sin(heading);
        pts.push_back(p);
    }
    return pts;
}

// The line exactly: every point, one stroke; a translucent line blended once as a whole.
void drawExact(QImage &image, const MapViewport &viewport, const MapPolyline &line)
{
    const ShapeStyle &style = line.style();
    QPolygonF poly;
    const QTransform t = viewport.transform();
    for (const MapPoint &p : line.points())
        poly.append(t.map(QPointF(p.x, p.y)));
    QImage layer(image.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(style.strokeColor, style.lineWidth, Qt::SolidLine, style.cap, style.join));
        p.drawPolyline(poly);
    }
    QPainter p(&image);
    p.setOpacity(style.alpha);
    p.drawImage(0, 0, layer);
}

int ink(QRgb c)
{
    return 255 - std::min({qRed(c), qGreen(c), qBlue(c)});
}

// Pixels clearly inked in `a` with no ink at all within a pixel of them in `b`.
int strayPixels(const QImage &a, const QImage &b, int *inked = nullptr)
{
    int stray = 0, strong = 0;
    for (int y = 1; y + 1 < a.height(); ++y) {
        for (int x = 1; x + 1 < a.width(); ++x) {
            if (ink(a.pixel(x, y)) < 100)
                continue;
            ++strong;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = ink(b.pixel(x + dx, y + dy)) > 25;
            stray += !near;
        }
    }
    if (inked)
        *inked = strong;
    return stray;
}

} // namespace

TEST(PolylineLod, SquaresOfThinnedLinesLookLikeTheWholeLineAtEveryZoom)
{
    MapContent content;
    content.setBackgroundColor(Qt::white);
    const MapPoint origin{geo::worldSize / 2, geo::worldSize / 2};
    auto track = std::make_shared<MapPolyline>(wanderingTrack(30000, origin, 3.0));
    ShapeStyle solid;
    solid.strokeColor = QColor(0, 60, 200);
    solid.lineWidth = 3;
    track->setStyle(solid);
    // A translucent line of its own over it, offset so that both show.
    std::vector<MapPoint> shifted = track->points();
    for (MapPoint &p : shifted)
        p.x += 400;
    auto shadow = std::make_shared<MapPolyline>(shifted);
    ShapeStyle faint;
    faint.strokeColor = QColor(200, 0, 0);
    faint.lineWidth = 6;
    faint.alpha = 0.5;
    shadow->setStyle(faint);
    content.addOverlay(shadow);
    content.addOverlay(track);

    const QSize size(480, 320);
    MapViewport whole;
    whole.setViewSize(size);
    whole.setVisibleMapRect(track->boundingMapRect());
    const MapPoint middle = track->points()[track->points().size() / 2];

    // One renderer through all zooms, in and out again: squares drawn at one zoom are reused as
    // buffers at the next and must not bring their old lines along.
    MapRenderer renderer;
    MapRenderer::Options options;
    options.cacheShapes = true;
    for (int zoomIn : {0, 2, 4, 6, 9, 3}) {
        MapViewport view = whole;
        view.setScale(whole.scale() * std::exp2(zoomIn));
        if (zoomIn > 0)
            view.setCenter(middle);
        view.panBy(QPointF(0.37, 0.61)); // squares off the pixel grid

        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&drawn);
            renderer.render(p, view, content, options);
        }
        QImage exact(size, QImage::Format_ARGB32_Premultiplied);
        exact.fill(Qt::white);
        drawExact(exact, view, *shadow);
        drawExact(exact, view, *track);

        int inked = 0;
        const int missing = strayPixels(exact, drawn, &inked);
        const int extra = strayPixels(drawn, exact);
        ASSERT_GT(inked, 500) << "the view should show a good stretch of line at zoom +" << zoomIn;
        EXPECT_LE(missing, inked / 2000) << "line missing at zoom +" << zoomIn;
        EXPECT_LE(extra, inked / 2000) << "ink where there is no line at zoom +" << zoomIn;
    }
}
