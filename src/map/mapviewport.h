#pragma once

// What part of the world a map shows and how: the projection between map points (Web Mercator,
// a world 2^28 points wide) and the view's own points, the visible region, zoom and camera.
//
// The view shows the map point `center` in its middle, `scale` view points per map point, turned
// so that the compass direction `heading` points up. Pitch is kept for the callers that ask for a
// tilted camera; drawing stays flat.

#include "platform/geo.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

namespace fq {

struct MapCamera
{
    GeoCoordinate centerCoordinate;
    double centerCoordinateDistance = 0; // metres from the eye to the centre
    double heading = 0;                  // degrees clockwise from north
    double pitch = 0;                    // degrees from looking straight down
    friend bool operator==(const MapCamera &, const MapCamera &) = default;
};

class MapViewport
{
public:
    // Closest and widest zoom, in view points per map point: at the closest a map point is two
    // view points (tile zoom 21), at the widest the whole world fits the view.
    static constexpr double maximumScale = 2.0;
    static constexpr double absoluteMinimumScale = 1.0 / (1 << 22);
    // Vertical field of view that relates camera distance to the visible ground.
    static constexpr double fieldOfViewDegrees = 30.0;

    MapViewport() = default;
    MapViewport(QSizeF viewSize, MapPoint center, double scale, double heading = 0);
    // A viewport taken exactly as given, without the limits of scale and centre: the piece of the
    // map drawn into one cached image of a larger view.
    static MapViewport exact(QSizeF viewSize, MapPoint center, double scale);

    QSizeF viewSize() const { return m_size; }
    void setViewSize(QSizeF size);
    MapPoint center() const { return m_center; }
    void setCenter(MapPoint center);
    double scale() const { return m_scale; }
    void setScale(double scale);
    double heading() const { return m_heading; }
    void setHeading(double degrees);
    double pitch() const { return m_pitch; }
    void setPitch(double degrees) { m_pitch = degrees; }

    double minimumScale() const;

    // Projection. A map point is placed at the copy of the world nearest to the centre, so
    // content near the antimeridian shows on the side the user looks at.
    QPointF viewPointForMapPoint(MapPoint p) const;
    MapPoint mapPointForViewPoint(QPointF p) const;
    QPointF viewPointForCoordinate(GeoCoordinate c) const;
    GeoCoordinate coordinateForViewPoint(QPointF p) const;
    // map point → view point for the world copy `worldOffset` map points to the east.
    QTransform transform(double worldOffset = 0) const;

    // The map rectangle the view covers (for a turned map, the rectangle around it).
    MapRect visibleMapRect() const;
    void setVisibleMapRect(const MapRect &rect, double paddingPoints = 0);
    // The visible region: centre under the view's middle; spans of the visible map rectangle.
    CoordinateRegion region() const;
    // Shows the whole region centred on its centre, as large as the view allows.
    void setRegion(const CoordinateRegion &region);

    // Tile zoom level of the current scale (a 256-point tile shown at natural size: zoom z).
    double zoomLevel() const { return zoomLevelForScale(m_scale); }
    static double zoomLevelForScale(double scale);
    static double scaleForZoomLevel(double level);
    // Scales by factor, keeping the map point under anchor (view point) where it is.
    void zoomBy(double factor, QPointF anchor);
    // Moves the content by delta view points (a drag to the right moves the map east of the view).
    void panBy(QPointF delta);

    MapCamera camera() const;
    void setCamera(const MapCamera &camera);

    friend bool operator==(const MapViewport &, const MapViewport &) = default;

private:
    void clampCenter();

    QSizeF m_size{256, 256};
    MapPoint m_center{geo::worldSize / 2, geo::worldSize / 2};
    double m_scale = 1.0 / 1024;
    double m_heading = 0;
    double m_pitch = 0;
};

// Zoom-level scale of the map commands: log2(360 / longitude span), limited to 2…19; a span of 0
// or less (or not a number) counts as 19. Level L spans 360 / 2^L degrees of longitude.
double zoomLevelForLongitudeSpan(double longitudeDelta);
double longitudeSpanForZoomLevel(double level);

} // namespace fq
