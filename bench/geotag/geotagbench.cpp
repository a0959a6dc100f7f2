// Placing a day's photos on a long recorded track: 10,000 photos against 1,000,000 timed points
// (one a second for about 11.5 days). The goal is well under 50 ms for the whole match.
#include "geotag/geotagger.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace fq;

namespace {

const QDateTime start(QDate(2024, 6, 1), QTime(6, 0), Qt::UTC);

QList<TrackPointValue> longTrack(int count)
{
    QList<TrackPointValue> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        TrackPointValue point{46.0 + i * 1e-6, 7.5 + i * 2e-6, 1500.0 + (i % 500), {}};
        point.setDateTime(start.addSecs(i));
        points.append(point);
    }
    return points;
}

QList<Geotagger::Photo> photos(int count, int spanSeconds)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> second(-600, spanSeconds + 600);
    QList<Geotagger::Photo> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i)
        result.append({QUrl::fromLocalFile(QStringLiteral("/photos/IMG_%1.jpg").arg(i)),
                       start.addSecs(second(random) + 7200)});
    return result;
}

// Sorting (here: checking the order of) the track's points and every look-up.
void BM_MatchPhotosAgainstTrack(benchmark::State &state)
{
    const QList<TrackPointValue> track = longTrack(1'000'000);
    const QList<Geotagger::Photo> shots = photos(10'000, 1'000'000);
    for (auto _ : state) {
        QList<Geotagger::Match> matches = Geotagger::match(shots, track, 2);
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_MatchPhotosAgainstTrack)->Unit(benchmark::kMillisecond);

// The same track with its points out of order (merged segments): a full stable sort.
void BM_MatchPhotosAgainstShuffledTrack(benchmark::State &state)
{
    QList<TrackPointValue> track = longTrack(1'000'000);
    std::shuffle(track.begin(), track.end(), std::mt19937(3));
    const QList<Geotagger::Photo> shots = photos(10'000, 1'000'000);
    for (auto _ : state) {
        QList<Geotagger::Match> matches = Geotagger::match(shots, track, 2);
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_MatchPhotosAgainstShuffledTrack)->Unit(benchmark::kMillisecond);

// A new offset with the track already prepared, as the sheet does when the stepper moves.
void BM_RematchAfterOffsetChange(benchmark::State &state)
{
    const Geotagger::TimedTrack track(longTrack(1'000'000));
    const QList<Geotagger::Photo> shots = photos(10'000, 1'000'000);
    double offset = 0;
    for (auto _ : state) {
        QList<Geotagger::Match> matches = Geotagger::match(shots, track, offset);
        offset = offset == 0 ? 0.5 : 0;
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_RematchAfterOffsetChange)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
