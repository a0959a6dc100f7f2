#pragma once

// Level of detail for long lines. A recorded track can hold a million points; most of them fall
// within a fraction of a screen point of their neighbours at any but the closest zoom. For each
// zoom level (a power of two of the scale) the line is thinned once, keeping only points at least
// half a screen point from the last kept one, and cut into runs of consecutive points with their
// bounding rectangles, so that a frame draws only the runs that cross the view. Levels are made
// when first asked for and kept; nothing is recomputed while the user pans at one zoom level.

#include "platform/geo.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace fq {

class PolylineLod
{
public:
    static constexpr int chunkSize = 256;
    static constexpr int levelCount = 32;
    // The largest distance between the drawn and the true line, in screen points.
    static constexpr double tolerancePoints = 0.5;

    struct Chunk
    {
        uint32_t begin = 0; // index into Level::indices; the chunk runs to `end` inclusive, so
        uint32_t end = 0;   // consecutive chunks share their joining point
        MapRect bounds;
    };
    struct Level
    {
        std::vector<uint32_t> indices; // into the line's points, ascending
        std::vector<Chunk> chunks;
    };

    explicit PolylineLod(const std::vector<MapPoint> *points) : m_points(points) {}

    // The level for drawing at `scale` view points per map point.
    const Level &levelForScale(double scale) const;
    static int levelIndexForScale(double scale);
    const Level &level(int index) const;

private:
    Level build(int index) const;

    const std::vector<MapPoint> *m_points;
    mutable std::mutex m_mutex;
    mutable std::unique_ptr<Level> m_levels[levelCount];
};

} // namespace fq
