#pragma once

// The latitude and longitude lines of the map grid for a visible region. Pure geometry: the map
// tools draw the lines, this only says where they lie.

#include <QList>

namespace fq {
namespace GridLines {

struct Line
{
    struct End
    {
        double lat = 0, lon = 0;
        friend bool operator==(const End &, const End &) = default;
    };
    End from, to;
    friend bool operator==(const Line &, const Line &) = default;
};

// The spacing (degrees) the grid uses for a region whose larger span is `span`: the widest of
// 30, 20, 10 … 0.001 that still gives at least four lines across it.
double spacingFor(double span);

// Meridians west to east, then parallels south to north, for a region centred on (lat, lon) with
// the given spans (callers pass the visible spans × 1.2 so the lines run past the edges).
// Parallels stop at ±85°; at most 200 lines of each kind, none when more would be needed.
QList<Line> lines(double lat, double lon, double latSpan, double lonSpan);
// The same at a given spacing.
QList<Line> lines(double lat, double lon, double latSpan, double lonSpan, double spacing);

} // namespace GridLines
} // namespace fq
