#pragma once

// The view of one library waypoint: a round marker, accent-coloured when the waypoint is selected
// and orange otherwise, sized by the "waypointSize" preference. Hovering it shows its name beside
// the marker ("Route to <name>" while a route is being created) and, while a route is being
// created, rings it in the accent colour as the point a click would route to.

#include "library/waypointsize.h"
#include "map/mapannotation.h"

#include <QString>

#include <optional>

namespace fq {

class WaypointAnnotationView : public MapAnnotationView
{
public:
    static constexpr char reuseIdentifier[] = "waypoint";

    struct HoverLabel
    {
        QString text;
        QRectF frame; // relative to the view's top-left corner
    };

    explicit WaypointAnnotationView(MapAnnotation *annotation);

    // Marker side and the left edge of the hover label, in points.
    static double markerSide(WaypointSize size);
    static double labelOffset(WaypointSize size);

    // The size setting all waypoint views use; read from the preference on first use and again by
    // reloadSizeSetting (once per change, not once per view).
    static WaypointSize sizeSetting();
    static void setSizeSetting(WaypointSize size);
    static void reloadSizeSetting();
    // Whether a route is being created: one flag for every waypoint view of the process.
    static bool routeMode();
    static void setRouteMode(bool on);

    bool isItemSelected() const { return m_isItemSelected; }
    void setItemSelected(bool selected);
    bool isSnapHover() const { return m_isSnapHover; }
    const std::optional<HoverLabel> &labelField() const { return m_label; }

    // The marker size preference changed: resize, keeping the label beside the marker.
    void sizeChanged();
    void mouseEntered();
    void mouseExited();
    void showHoverLabel();

    void paint(QPainter &painter) const override;
    QRectF paintBounds() const override;
    quint64 appearanceKey() const override;
    void hoverChanged(bool hovered) override;

private:
    bool m_isItemSelected = false;
    bool m_isSnapHover = false;
    std::optional<HoverLabel> m_label;
};

} // namespace fq
