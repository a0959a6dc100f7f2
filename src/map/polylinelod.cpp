/*
 * Thins a long line for drawing, run by run and level by level. The constructor cuts the line into
 * runs with bounds; a caller then picks a level from the scale and asks for a run's kept points,
 * which are worked out on the first request and cached. The object holds only a pointer to the
 * points, so they must outlive it and stay unchanged.
 */
#include "map/polylinelod.h"

#include <algorithm>
#include <cmath>

namespace fq {

namespace {
// Keeps, of the candidate points, those the line cannot do without: a point is dropped when it
// lies within tol of the segment between the points kept around it.
std::vector<uint32_t> douglasPeucker(const std::vector<MapPoint> &pts,
                                     const std::vector<uint32_t> &candidates, double tol)
{
    const size_t m = candidates.size();
    if (m < 3)
        return candidates;
    std::vector<char> keep(m, 0);
    keep[0] = keep[m - 1] = 1;
    // An explicit stack of index pairs replaces recursion, so a winding line cannot exhaust the
    // call stack.
    std::vector<std::pair<size_t, size_t>> stack{{0, m - 1}};
    const double tol2 = tol * tol;
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        if (b <= a + 1)
            continue;
        const MapPoint &p = pts[candidates[a]], &q = pts[candidates[b]];
        const double dx = q.x - p.x, dy = q.y - p.y;
        const double len2 = dx * dx + dy * dy;
        double worst = -1;
        size_t worstAt = a;
        for (size_t k = a + 1; k < b; ++k) {
            const MapPoint &r = pts[candidates[k]];
            // Distance to the segment, not to its line, so that a line folding back keeps its fold.
            const double t =
                len2 == 0 ? 0.0 : std::clamp(((r.x - p.x) * dx + (r.y - p.y) * dy) / len2, 0.0, 1.0);
            const double ex = p.x + t * dx - r.x, ey = p.y + t * dy - r.y;
            const double d2 = ex * ex + ey * ey;
            if (d2 > worst) {
                worst = d2;
                worstAt = k;
            }
        }
        // With tolerance 1, the point (5, 3) between (0, 0) and (10, 0) has a squared distance of
        // 9, so it stays and both halves are examined in turn.
        if (worst > tol2) {
            keep[worstAt] = 1;
            stack.emplace_back(a, worstAt);
            stack.emplace_back(worstAt, b);
        }
    }
    std::vector<uint32_t> out;
    for (size_t k = 0; k < m; ++k) {
        if (keep[k])
            out.push_back(candidates[k]);
    }
    return out;
}
} // namespace

PolylineLod::PolylineLod(const std::vector<MapPoint> *points) : m_points(points)
{
    const std::vector<MapPoint> &pts = *m_points;
    const size_t n = pts.size();
    m_runs.reserve(n / runLength + 1);
    for (size_t begin = 0; begin < n; begin += runLength) {
        const size_t end = std::min(n - 1, begin + runLength);
        double x0 = pts[begin].x, x1 = x0, y0 = pts[begin].y, y1 = y0;
        for (size_t k = begin + 1; k <= end; ++k) {
            x0 = std::min(x0, pts[k].x);
            x1 = std::max(x1, pts[k].x);
            y0 = std::min(y0, pts[k].y);
            y1 = std::max(y1, pts[k].y);
        }
        m_runs.push_back(Run{uint32_t(begin), uint32_t(end), MapRect{{x0, y0}, {x1 - x0, y1 - y0}}});
        // 2049 points give the runs 0…1024 and 1024…2048; without this stop a third run would hold
        // the last point alone.
        if (end == n - 1)
            break;
    }
}

const std::vector<PolylineLod::Run> &PolylineLod::runs() const
{
    return m_runs;
}

int PolylineLod::levelIndexForScale(double scale)
{
    // Level i is exact to tolerancePoints at scale 2^(i - 24) and at every smaller scale.
    if (!(scale > 0))
        return 0;
    // Rounding up picks the finer level: scale 0.3 has a logarithm of about -1.74, which gives -1
    // and level 23, whose tolerance of 1 map point shows as 0.3 screen points.
    return std::clamp(int(std::ceil(std::log2(scale))) + 24, 0, levelCount - 1);
}

const std::vector<uint32_t> &PolylineLod::keptPoints(int level, size_t runIndex) const
{
    level = std::clamp(level, 0, levelCount - 1);
    const std::vector<Run> &all = runs();
    std::vector<std::vector<uint32_t>> &perRun = m_levels[level];
    if (perRun.size() != all.size())
        perRun.assign(all.size(), {});
    std::vector<uint32_t> &kept = perRun[runIndex];
    // Empty means not thinned yet, since a finished list holds at least the run's first point. The
    // cache is filled without a lock.
    if (!kept.empty())
        return kept;

    const std::vector<MapPoint> &pts = *m_points;
    const Run &run = all[runIndex];
    const double tol = tolerancePoints / std::exp2(level - 24);
    const double tol2 = tol * tol;
    std::vector<uint32_t> candidates;
    candidates.push_back(run.begin);
    MapPoint last = pts[run.begin];
    for (uint32_t i = run.begin + 1; i < run.end; ++i) {
        const double dx = pts[i].x - last.x, dy = pts[i].y - last.y;
        if (dx * dx + dy * dy >= tol2) {
            candidates.push_back(i);
            last = pts[i];
        }
    }
    // The last point stays however near it is, so that neighbouring runs join; a run of one point
    // must not list it twice.
    if (run.end != run.begin)
        candidates.push_back(run.end);
    kept = douglasPeucker(pts, candidates, tol);
    return kept;
}

} // namespace fq
