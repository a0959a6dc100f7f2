// The ascent and descent of a path, as the track and route panels show them: the time and the
// peak memory of one computation, for pathStatistics and for the way it was computed before (every
// 50 m sample, its running sum and its mean held in arrays), on an ordinary track and on tracks
// with GPS glitches that make them tens of thousands of kilometres long.
//
//   bench_pathstatistics
//   bench_pathstatistics --benchmark_filter=Glitch
//
// Counter peakMB: the memory allocated during the computation, at its peak. The label gives the
// ascent and descent in full (metres; the two ways must agree on ordinary tracks).

#include "library/routepath.h"
#include "library/routestatistics.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

// What this program allocates through operator new (every std::vector of either computation),
// with its peak.
namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void *counted(std::size_t size)
{
    void *block = std::malloc(size + 16);
    if (!block)
        throw std::bad_alloc();
    *static_cast<std::size_t *>(block) = size;
    const long long now = liveBytes += (long long)size;
    long long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char *>(block) + 16;
}

void uncounted(void *pointer)
{
    if (!pointer)
        return;
    void *block = static_cast<char *>(pointer) - 16;
    liveBytes -= (long long)*static_cast<std::size_t *>(block);
    std::free(block);
}
} // namespace

void *operator new(std::size_t size)
{
    return counted(size);
}
void *operator new[](std::size_t size)
{
    return counted(size);
}
void operator delete(void *pointer) noexcept
{
    uncounted(pointer);
}
void operator delete[](void *pointer) noexcept
{
    uncounted(pointer);
}
void operator delete(void *pointer, std::size_t) noexcept
{
    uncounted(pointer);
}
void operator delete[](void *pointer, std::size_t) noexcept
{
    uncounted(pointer);
}

using namespace fq;

namespace {

// pathStatistics as it was: all samples, their running sums and their means in arrays.
std::optional<AscentDescent> arrayPathStatistics(const QList<RptPointValue> &path, const QList<double> &along)
{
    struct ElevationSample
    {
        double distance;
        double elevation;
    };
    std::vector<ElevationSample> series;
    series.reserve(std::size_t(path.size()));
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i].elevation)
            series.push_back({along[i], *path[i].elevation});
    }
    const std::size_t count = series.size();
    if (count < 2 || double(count) < 0.8 * double(path.size()))
        return std::nullopt;

    std::vector<double> samples;
    const double total = series.back().distance;
    if (total <= 0) {
        for (const ElevationSample &s : series)
            samples.push_back(s.elevation);
    } else {
        samples.reserve(std::size_t(total / 50) + 2);
        std::size_t b = 0;
        for (std::size_t k = 0;; ++k) {
            const double c = double(k) * 50.0;
            if (c > total)
                break;
            while (b < count - 2 && c > series[b + 1].distance)
                ++b;
            const ElevationSample &from = series[b];
            const ElevationSample &to = b + 1 < count ? series[b + 1] : series[b];
            double t = 0;
            if (to.distance > from.distance)
                t = std::clamp((c - from.distance) / (to.distance - from.distance), 0.0, 1.0);
            samples.push_back(from.elevation + (to.elevation - from.elevation) * t);
        }
        if (samples.size() == 1)
            samples.push_back(series.back().elevation);
    }

    const std::size_t n = samples.size();
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + samples[i];
    std::vector<double> smoothed(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t lo = k >= 5 ? k - 5 : 0;
        const std::size_t hi = std::min(n - 1, k + 5);
        smoothed[k] = (prefix[hi + 1] - prefix[lo]) / double(hi - lo + 1);
    }

    AscentDescent result;
    double anchor = smoothed.front();
    for (std::size_t i = 1; i < n; ++i) {
        const double d = smoothed[i] - anchor;
        if (d >= 15.0) {
            result.ascent += d;
            anchor = smoothed[i];
        } else if (d <= -15.0) {
            result.descent -= d;
            anchor = smoothed[i];
        }
    }
    const double rest = smoothed.back() - anchor;
    if (rest > 0)
        result.ascent += rest;
    else
        result.descent -= rest;
    return result;
}

enum Track { ordinary, glitch, europeWithJumps };

// An ordinary hike: 20,000 points about 7 m apart over hills, with a little noise.
// A glitch: 200 points jumping between longitude 0 and 180 on the equator (about 20,000 km a leg).
// A European track of 20,000 points with five jumps to (0, 0) and back.
QList<RptPointValue> makeTrack(Track kind)
{
    QList<RptPointValue> points;
    if (kind == glitch) {
        for (int i = 0; i < 200; ++i)
            points.append({0.0, i % 2 ? 180.0 : 0.0, OptionalDouble(100.0 + (i % 7) * 40.0)});
        return points;
    }
    unsigned noise = 12345;
    for (int i = 0; i < 20000; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double jitter = double((noise >> 16) % 1000) / 250.0 - 2.0;
        points.append(
            {46.5 + i * 5e-5, 8.0 + i * 3e-5 + 1e-4 * std::sin(i / 40.0),
             OptionalDouble(900.0 + 400.0 * std::sin(i / 900.0) + 30 * std::sin(i / 37.0) + jitter)});
        if (kind == europeWithJumps && i % 4000 == 2000)
            points.append({0.0, 0.0, OptionalDouble(0.0)});
    }
    return points;
}

template <class Compute> void run(benchmark::State &state, Compute compute)
{
    const QList<RptPointValue> path = makeTrack(Track(state.range(0)));
    const QList<double> along = distancesAlong(path);
    std::optional<AscentDescent> result;
    long long peak = 0;
    for (auto _ : state) {
        const long long before = liveBytes.load();
        peakBytes = before;
        result = compute(path, along);
        peak = std::max(peak, peakBytes.load() - before);
        benchmark::DoNotOptimize(result);
    }
    state.counters["peakMB"] = double(peak) / (1 << 20);
    // In full, so that the two ways can be compared digit for digit.
    char figures[96];
    std::snprintf(figures, sizeof figures, "ascent %.17g descent %.17g", result ? result->ascent : -1.0,
                  result ? result->descent : -1.0);
    state.SetLabel(figures);
}

void BM_PathStatistics(benchmark::State &state)
{
    run(state, [](const QList<RptPointValue> &path, const QList<double> &along) {
        return pathStatistics(path, along);
    });
}

void BM_PathStatisticsInArrays(benchmark::State &state)
{
    run(state, arrayPathStatistics);
}

void tracks(benchmark::internal::Benchmark *bench)
{
    bench->ArgName("track")->Arg(ordinary)->Arg(glitch)->Arg(europeWithJumps)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_PathStatistics)->Apply(tracks);
BENCHMARK(BM_PathStatisticsInArrays)
    ->ArgName("track")
    ->Arg(ordinary)
    ->Arg(europeWithJumps)
    ->Unit(benchmark::kMillisecond);
// The glitch costs the arrays seconds and gigabytes: one run is enough.
BENCHMARK(BM_PathStatisticsInArrays)
    ->ArgName("track")
    ->Arg(glitch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
