// Thins one segment of 1,000,000 points to the device limit of 10,000 with the tolerance search,
// and prints the time and the memory beyond the segment itself, next to gpsbabel's
// "-x simplify,count=10000" on the same track written as GPX.
//
//   bench_trackthinning [points] [cap]

#include "benchsupport.h"
#include "devices/trackthinning.h"
#include "formats/gpxwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace fq;
using namespace fq::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int points = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const qint64 cap = argc > 2 ? std::atoll(argv[2]) : 10'000;

    GPXDocument document = windingTrack(points);
    QList<GPXTrackPoint> &segment = document.tracks[0].segments[0].points;
    const double segmentMegabytes = segment.size() * sizeof(GPXTrackPoint) / 1e6;

    // The same track as a file for gpsbabel, written before anything is measured.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("track.gpx"));
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(GPXWriter::write(document, QStringLiteral("Fernquarry")));
    }

    const long before = statusKilobytes("VmRSS");
    resetPeakMemory();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    thinSegment(segment, cap);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double extra = (statusKilobytes("VmHWM") - before) / 1024.0 * 1.048576;

    std::printf("segment        %d points (%.1f MB as GPX track points)\n", points, segmentMegabytes);
    std::printf("thinSegment    %.3f s (%.3f s cpu) to %lld points (cap %lld)\n", seconds, cpu,
                static_cast<long long>(segment.size()), static_cast<long long>(cap));
    std::printf("memory         %.1f MB beyond the segment, %.2f copies of it\n", extra,
                extra / segmentMegabytes);

    const Timing gpsbabel =
        timeProgram(QStringLiteral("gpsbabel"),
                    {"-i", "gpx", "-f", path, "-x", QStringLiteral("simplify,count=%1").arg(cap), "-o", "gpx",
                     "-F", dir.filePath(QStringLiteral("out.gpx"))},
                    60);
    if (gpsbabel.wall > 0)
        std::printf("gpsbabel       %.3f s (%.3f s cpu) read, simplify,count=%lld, write: gpsbabel / ours = "
                    "%.2f (cpu %.2f)\n",
                    gpsbabel.wall, gpsbabel.cpu, static_cast<long long>(cap), gpsbabel.wall / seconds,
                    gpsbabel.cpu / cpu);
    return 0;
}
