#pragma once

// The kinds of things the main window puts on its map, one class each, so that the look, hit
// testing, dragging and context menus can tell them apart by class alone. Track segments, route
// lines and device-preview lines are plain MapPolylines: which item a line belongs to is kept by
// whoever drew it, not by the line.

#include "library/persistentidentifier.h"
#include "map/mapannotation.h"
#include "map/mapoverlay.h"

namespace fq {

// An annotation that stands for (a part of) a library item. It knows the view the map made for
// it while it is on the map, so that a change of selection reaches thousands of views without
// looking each one up.
class LibraryItemAnnotation : public MapAnnotation
{
public:
    using MapAnnotation::MapAnnotation;
    MapAnnotationView *itemView() const { return m_itemView; }
    void setItemView(MapAnnotationView *view) { m_itemView = view; }

private:
    MapAnnotationView *m_itemView = nullptr;
};

// One point of a library route. isVia holds for via points and for the route's first and last
// points (they always show as via points); order is the point's RoutePoint order.
class RoutePointAnnotation : public LibraryItemAnnotation
{
public:
    // title: the point's name (empty when it has none).
    RoutePointAnnotation(GeoCoordinate coordinate, const QString &title, bool isVia, qint64 order)
        : LibraryItemAnnotation(coordinate, title), m_isVia(isVia), m_order(order)
    {
    }

    bool isVia() const { return m_isVia; }
    qint64 order() const { return m_order; }
    // Whether the route is selected; written by whoever draws and emphasises the route.
    bool isParentSelected() const { return m_isParentSelected; }
    void setParentSelected(bool selected) { m_isParentSelected = selected; }

private:
    bool m_isVia;
    qint64 m_order;
    bool m_isParentSelected = false;
};

// One library waypoint.
class WaypointAnnotation : public LibraryItemAnnotation
{
public:
    WaypointAnnotation(GeoCoordinate coordinate, const QString &title, PersistentIdentifier persistentID)
        : LibraryItemAnnotation(coordinate, title), m_persistentID(std::move(persistentID))
    {
    }
    const PersistentIdentifier &persistentID() const { return m_persistentID; }

private:
    const PersistentIdentifier m_persistentID;
};

// A waypoint of a GPX file previewed from a device.
class PreviewAnnotation : public MapAnnotation
{
public:
    using MapAnnotation::MapAnnotation;
};

// The place pin of the window.
class PlacePinAnnotation : public MapAnnotation
{
public:
    using MapAnnotation::MapAnnotation;
};

// One result of Find.
class FindResultAnnotation : public MapAnnotation
{
public:
    using MapAnnotation::MapAnnotation;
};

// An overnight stop of the selected trip.
class TripHubAnnotation : public MapAnnotation
{
public:
    using MapAnnotation::MapAnnotation;
};

// The dark outline under a track segment or route line: made from the same coordinates as its
// line and added just before it, so it lies beneath.
class OutlinePolyline : public MapPolyline
{
public:
    using MapPolyline::MapPolyline;
};

// The line of the selected trip.
class TripPolyline : public MapPolyline
{
public:
    using MapPolyline::MapPolyline;
};

} // namespace fq
