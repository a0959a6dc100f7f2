#pragma once

// Level of detail for long lines. A recorded track can hold a million points; most of them fall
// within a fraction of a screen point of their neighbours at any but the closest zoom.
//
// The line is cut once into runs of consecutive points with their bounding rectangles, so that a
// frame only looks at the runs that cross the view. For each zoom level (a power of two of the
// scale) a run is thinned the first time it is drawn at that level: points nearer than half a
// screen point to the last kept one go first, then every point that lies within half a screen
// point of the line through its neighbours. Nothing is recomputed while the user pans at one
// zoom level, and a closely zoomed view only ever thins the few runs it shows.

#include "platform/geo.h"

#include <cstdint>
#include <vector>

namespace fq {

class PolylineLod
{
public:
    static constexpr uint32_t runLength = 1024; // points of the line per run
    static constexpr int levelCount = 32;
    // The largest distance between the drawn and the true line, in screen points.
    static constexpr double tolerancePoints = 0.5;

    struct Run
    {
        uint32_t begin = 0; // the run covers points begin … end; consecutive runs share the point
        uint32_t end = 0;   // where they join
        MapRect bounds;
    };

    // Cuts the line into runs at once: a line is made when content arrives, and its first frame
    // then only thins what it shows.
    explicit PolylineLod(const std::vector<MapPoint> *points);

    const std::vector<Run> &runs() const;
    // The level for drawing at `scale` view points per map point.
    static int levelIndexForScale(double scale);
    // The kept points of one run at one level, ascending indices into the line's points, the
    // run's first and last point always among them.
    const std::vector<uint32_t> &keptPoints(int level, size_t run) const;

private:
    const std::vector<MapPoint> *m_points;
    std::vector<Run> m_runs;
    mutable std::vector<std::vector<uint32_t>> m_levels[levelCount];
};

} // namespace fq
