#pragma once

// The map's editing tools and its one-shot commands, as the window state holds them.

#include <QKeySequence>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace fq {

enum class MapTool { hand, zoom, selector, waypoint, route, track, measure };

inline QList<MapTool> allMapTools()
{
    return {MapTool::hand,  MapTool::zoom,  MapTool::selector, MapTool::waypoint,
            MapTool::route, MapTool::track, MapTool::measure};
}

// Clicks select items with these tools; the others place or draw.
inline bool mapToolSelectsOnClick(MapTool tool)
{
    return tool == MapTool::hand || tool == MapTool::selector;
}

// The tool's stored name ("hand", "zoom", …), and the tool of a name: exactly those seven texts,
// case-sensitive, none for anything else.
QString mapToolRawValue(MapTool tool);
std::optional<MapTool> mapToolFromRawValue(const QString &text);

// The key that chooses the tool: Alt+Shift with its letter (Alt+Shift+H for the hand tool, then Z,
// S, W, R, T and M). GNOME, KDE Plasma and Xfce bind no Alt+Shift letter by default, while they
// keep Super letters (GNOME minimises with Super+H) and Ctrl+Alt+T (a terminal) for themselves, and
// Alt+Shift+letter is no other shortcut of ours nor a menu's Alt+letter. While the map has the
// focus the bare letter chooses the tool too.
QKeySequence mapToolShortcut(MapTool tool);

// The short help shown over the map while the tool is current; none for the hand tool.
std::optional<QString> mapToolHint(MapTool tool);

// The name of the tool's symbol ("hand.raised", "ruler", …): beside its title in the tool picker
// and in its hint over the map.
QString mapToolSymbol(MapTool tool);

inline size_t qHash(MapTool tool, size_t seed = 0)
{
    return qHash(mapToolRawValue(tool), seed);
}

struct MapCommand
{
    enum class Kind {
        pan,
        setZoomLevel,
        setHeading,
        zoomIn,
        zoomOut,
        maxZoomIn,
        maxZoomOut,
        northUp,
        fitSelection
    };
    Kind kind = Kind::zoomIn;
    double dx = 0, dy = 0; // pan
    double value = 0;      // zoom level, or heading in degrees

    static MapCommand of(Kind kind) { return MapCommand{kind}; }
    static MapCommand pan(double dx, double dy) { return MapCommand{Kind::pan, dx, dy}; }
    static MapCommand setZoomLevel(double level) { return MapCommand{Kind::setZoomLevel, 0, 0, level}; }
    static MapCommand setHeading(double degrees) { return MapCommand{Kind::setHeading, 0, 0, degrees}; }
    friend bool operator==(const MapCommand &, const MapCommand &) = default;
};

} // namespace fq
