#include "map/polylinelod.h"

#include <algorithm>
#include <cmath>

namespace fq {

int PolylineLod::levelIndexForScale(double scale)
{
    // Level i is exact to tolerancePoints at scale 2^(i - 24) and at every smaller scale.
    if (!(scale > 0))
        return 0;
    return std::clamp(int(std::ceil(std::log2(scale))) + 24, 0, levelCount - 1);
}

const PolylineLod::Level &PolylineLod::levelForScale(double scale) const
{
    return level(levelIndexForScale(scale));
}

const PolylineLod::Level &PolylineLod::level(int index) const
{
    index = std::clamp(index, 0, levelCount - 1);
    std::lock_guard lock(m_mutex);
    if (!m_levels[index])
        m_levels[index] = std::make_unique<Level>(build(index));
    return *m_levels[index];
}

PolylineLod::Level PolylineLod::build(int index) const
{
    Level level;
    const std::vector<MapPoint> &pts = *m_points;
    const size_t n = pts.size();
    if (n == 0)
        return level;
    const double scale = std::exp2(index - 24);
    const double tol = tolerancePoints / scale;
    const double tol2 = tol * tol;
    level.indices.reserve(std::min<size_t>(n, 1 << 16));
    level.indices.push_back(0);
    MapPoint last = pts[0];
    for (size_t i = 1; i + 1 < n; ++i) {
        const double dx = pts[i].x - last.x, dy = pts[i].y - last.y;
        if (dx * dx + dy * dy >= tol2) {
            level.indices.push_back(uint32_t(i));
            last = pts[i];
        }
    }
    if (n > 1)
        level.indices.push_back(uint32_t(n - 1));
    level.indices.shrink_to_fit();

    const size_t m = level.indices.size();
    for (size_t begin = 0; begin < m; begin += chunkSize) {
        const size_t end = std::min(m - 1, begin + chunkSize);
        double x0 = pts[level.indices[begin]].x, x1 = x0, y0 = pts[level.indices[begin]].y, y1 = y0;
        for (size_t k = begin + 1; k <= end; ++k) {
            const MapPoint &p = pts[level.indices[k]];
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        level.chunks.push_back(Chunk{uint32_t(begin), uint32_t(end), MapRect{{x0, y0}, {x1 - x0, y1 - y0}}});
        if (end == m - 1)
            break;
    }
    return level;
}

} // namespace fq
