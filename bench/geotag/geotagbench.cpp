// Placing a day's photos on a long recorded track: 10,000 photos against 1,000,000 timed points
// (one a second for about 11.5 days). The goal is well under 50 ms for the whole match.
//
// Writing a folder of phone photos (HEIC, written by exiftool): one exiftool process for the whole
// folder against one started for each photo. The goal is a folder of 500 in well under a minute.
#include "geotag/geotagger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

// A folder of `count` copies of the phone photo, each matched to a position.
QList<Geotagger::Match> phonePhotos(const QDir &folder, int count)
{
    QList<Geotagger::Match> matches;
    for (int i = 0; i < count; ++i) {
        const QString path = folder.absoluteFilePath(QStringLiteral("IMG_%1.HEIC").arg(i));
        QFile::copy(QStringLiteral(FQ_PHONE_HEIC), path);
        matches.append({{QUrl::fromLocalFile(path), start.addSecs(i)}, 46 + i * 1e-4, 7.5, 1500.0 + i});
    }
    return matches;
}

// Copies of the photos written by one writer for all of them (exiftool starts once), or by a
// writer, and so an exiftool process, for each.
void writeHeicFolder(benchmark::State &state, bool oneWriter)
{
    QTemporaryDir dir;
    const QList<Geotagger::Match> matches = phonePhotos(QDir(dir.path()), int(state.range(0)));
    const QString copies = dir.filePath(QStringLiteral("Geotagged"));
    QDir().mkpath(copies);
    for (auto _ : state) {
        Geotagger::Writer shared;
        for (const Geotagger::Match &match : matches) {
            const Geotagger::WriteResult result =
                oneWriter ? shared.write(match, copies, 2) : Geotagger::write(match, copies, 2);
            if (result.error)
                state.SkipWithError("a photo was not written (is exiftool installed?)");
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WriteHeicFolderThroughOneExifTool(benchmark::State &state)
{
    writeHeicFolder(state, true);
}
BENCHMARK(BM_WriteHeicFolderThroughOneExifTool)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

void BM_WriteHeicFolderOneExifToolEach(benchmark::State &state)
{
    writeHeicFolder(state, false);
}
BENCHMARK(BM_WriteHeicFolderOneExifToolEach)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
