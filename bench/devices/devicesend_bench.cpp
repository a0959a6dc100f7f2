// Sends a 200,000-point track (about 20 MB of GPX) to a folder on a tmpfs standing in for a
// Garmin drive: render, write through .part, flush, swap, read back from the medium and count.
// Prints the time and the memory the send needed beyond the document it was given, next to
// gpsbabel converting the same file from GPX to GPX on the same folder.
//
//   bench_devicesend [points]

#include "benchsupport.h"
#include "devices/devicefilesystem.h"
#include "devices/devicetransfer.h"
#include "formats/gpxparser.h"
#include "formats/gpxwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace fq;
using namespace fq::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int points = argc > 1 ? std::atoi(argv[1]) : 200'000;
    // /dev/shm is a tmpfs on Linux: the figures are the program's, not the disk's.
    const QString base =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir drive(base + QStringLiteral("/fernquarry-bench-XXXXXX"));
    QDir().mkpath(drive.path() + QStringLiteral("/Garmin/GPX"));
    const QString target = drive.path() + QStringLiteral("/Garmin/GPX/Long day.gpx");

    const GPXDocument document = windingTrack(points);
    LocalFileSystem fs;
    DeviceSendChecks checks;

    const long before = statusKilobytes("VmRSS");
    resetPeakMemory();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    const auto error = DeviceTransfer::writeDocument(document, target, fs, checks);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const long peak = statusKilobytes("VmHWM");
    if (error) {
        std::fprintf(stderr, "%s\n", qPrintable(error->description()));
        return 1;
    }
    const double megabytes = QFileInfo(target).size() / 1e6;
    const double extra = (peak - before) / 1024.0 * 1.048576;

    std::printf("file           %s (%.1f MB, %d points)\n", qPrintable(target), megabytes, points);
    std::printf("writeDocument  %.3f s (%.3f s cpu): render, write, fsync, swap, read back, count\n", seconds,
                cpu);
    std::printf("memory         %.1f MB beyond the document, %.2f times the file\n", extra,
                extra / megabytes);
    std::printf("checks         %s\n", qPrintable(checks.results().value(0).summary()));

    // Where the time goes: the two passes over the text, each on its own.
    timer.restart();
    const QByteArray rendered = GPXWriter::write(document, QStringLiteral("Fernquarry"));
    const double renderSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    const bool parsed = GPXParser::parse(rendered).has_value();
    std::printf("parts          render %.3f s, parse %.3f s%s\n", renderSeconds, timer.nsecsElapsed() / 1e9,
                parsed ? "" : " (parse failed)");

    const QString out = drive.path() + QStringLiteral("/gpsbabel-out.gpx");
    const Timing gpsbabel =
        timeProgram(QStringLiteral("gpsbabel"), {"-i", "gpx", "-f", target, "-o", "gpx", "-F", out});
    if (gpsbabel.wall > 0)
        std::printf("gpsbabel       %.3f s (%.3f s cpu) GPX to GPX: gpsbabel / ours = %.2f (cpu %.2f)\n",
                    gpsbabel.wall, gpsbabel.cpu, gpsbabel.wall / seconds, gpsbabel.cpu / cpu);
    return 0;
}
