#pragma once

// Things drawn over the map's area rather than at a point: lines, filled shapes and tile layers.
// An overlay carries its own look (colour, width, caps, joins, opacity, dashes); changing it while
// the overlay is on a map repaints that map.

#include "map/polylinelod.h"
#include "map/tilesource.h"
#include "platform/geo.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace fq {

class MapContent;
class MapViewport;

// MapKit-like drawing levels: tile layers and areas usually lie above the roads, lines above the
// labels. Within a level, overlays are drawn in list order, later ones on top.
enum class OverlayLevel { aboveRoads, aboveLabels };

class MapOverlay
{
public:
    MapOverlay();
    virtual ~MapOverlay();
    MapOverlay(const MapOverlay &) = delete;
    MapOverlay &operator=(const MapOverlay &) = delete;

    // Unique in the process, never reused.
    quint64 id() const { return m_id; }
    // The overlay revision of its map when it was last added there or changed (0 before).
    quint64 revision() const { return m_revision; }
    virtual MapRect boundingMapRect() const = 0;

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

protected:
    void changed();

private:
    friend class MapContent;
    MapContent *m_owner = nullptr;
    quint64 m_id;
    quint64 m_revision = 0;
    QString m_title;
};

struct ShapeStyle
{
    QColor strokeColor = QColor(0, 122, 255);
    QColor fillColor = Qt::transparent;
    double lineWidth = 1.0; // view points
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    double alpha = 1.0;
    QList<double> dashPattern; // view points: dash, gap, dash, gap …; empty: solid
    double dashPhase = 0;
    friend bool operator==(const ShapeStyle &, const ShapeStyle &) = default;
};

class MapShapeOverlay : public MapOverlay
{
public:
    // Points that are no place (not finite; coordinates that are not GeoCoordinate::isValid) are
    // left out: the shape runs from the point before to the point after.
    explicit MapShapeOverlay(std::vector<MapPoint> points);
    explicit MapShapeOverlay(const std::vector<GeoCoordinate> &coordinates);

    const std::vector<MapPoint> &points() const { return m_points; }
    std::vector<GeoCoordinate> coordinates() const;
    MapRect boundingMapRect() const override { return m_bounds; }

    const ShapeStyle &style() const { return m_style; }
    void setStyle(const ShapeStyle &style);
    void setStrokeColor(const QColor &color);
    void setAlpha(double alpha);

protected:
    std::vector<MapPoint> m_points;
    MapRect m_bounds;
    ShapeStyle m_style;
};

class MapPolyline : public MapShapeOverlay
{
public:
    explicit MapPolyline(std::vector<MapPoint> points);
    explicit MapPolyline(const std::vector<GeoCoordinate> &coordinates);

    const PolylineLod &lod() const { return m_lod; }

    // Drawn after the line itself with the points of the current level of detail, in view points
    // of the given world copy (for example the direction arrows of a route).
    using Decorator =
        std::function<void(QPainter &, const MapViewport &, const MapPolyline &, double worldOffset)>;
    void setDecorator(Decorator decorator);
    const Decorator &decorator() const { return m_decorator; }

private:
    PolylineLod m_lod{&m_points};
    Decorator m_decorator;
};

class MapPolygon : public MapShapeOverlay
{
public:
    using MapShapeOverlay::MapShapeOverlay;
};

// A layer of raster tiles over the map. One that replaces the map's content hides the base tiles
// beneath it (and they are not fetched while it is shown).
class MapTileOverlay : public MapOverlay
{
public:
    explicit MapTileOverlay(TileSource source);
    const TileSource &source() const { return m_source; }
    MapRect boundingMapRect() const override { return MapRect::world(); }

    bool canReplaceMapContent() const { return m_replacesMapContent; }
    void setCanReplaceMapContent(bool replaces);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);

private:
    TileSource m_source;
    bool m_replacesMapContent = false;
    double m_alpha = 1.0;
};

} // namespace fq
