// Reads a big GPX file into a document and prints points per second and peak memory, next to
// the time libxml2's streaming parser needs merely to parse it (`xmllint --stream --noout`) and the
// time gpsbabel needs to read it and write it as `unicsv` to /dev/null (each when installed;
// `scripts/install-deps.sh --bench` installs gpsbabel). The process and its peers are pinned to
// one processor; each is run RUNS times in turn (5 unless given) and the medians are compared.
//
//   bench_gpxread [file.gpx [RUNS]]
//
// Without a file it writes a track of 1,000,000 points with Garmin track point extensions (about
// 240 MB, as a day's logging at one-second intervals comes out of a device) to the temp folder.

#include "formats/gpxparser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace fq;

namespace {

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Fresh pages the process has touched so far. On virtual machines whose memory is backed lazily
// each one can cost tens of microseconds, so they explain much of the spread between runs.
long minorPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString generate(int points)
{
    const QString path = QDir::temp().filePath(QStringLiteral("fernquarry-bench-%1-points.gpx").arg(points));
    if (QFileInfo(path).size() > 0)
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx xmlns="http://www.topografix.com/GPX/1/1" xmlns:gpxx="http://www.garmin.com/xmlschemas/GpxExtensions/v3" xmlns:gpxtpx="http://www.garmin.com/xmlschemas/TrackPointExtension/v1" creator="eTrex 32x" version="1.1">
  <trk>
    <name>Long day</name>
    <extensions><gpxx:TrackExtension><gpxx:DisplayColor>Cyan</gpxx:DisplayColor></gpxx:TrackExtension></extensions>
    <trkseg>
)");
    QByteArray chunk;
    const qint64 start = QDateTime(QDate(2024, 5, 1), QTime(6, 0), Qt::UTC).toSecsSinceEpoch();
    for (int i = 0; i < points; ++i) {
        const double latitude = 47.0 + i * 1e-6;
        const double longitude = 11.0 + (i % 5000) * 2e-6;
        chunk += "<trkpt lat=\"" + QByteArray::number(latitude, 'f', 9) + "\" lon=\"" +
                 QByteArray::number(longitude, 'f', 9) + "\">\n<ele>" +
                 QByteArray::number(500 + (i % 1000) * 0.25, 'f', 2) + "</ele>\n<time>" +
                 QDateTime::fromSecsSinceEpoch(start + i, Qt::UTC).toString(Qt::ISODate).toLatin1() +
                 "</time>\n<extensions>\n<gpxtpx:TrackPointExtension>\n<gpxtpx:hr>" +
                 QByteArray::number(100 + i % 60) + "</gpxtpx:hr>\n<gpxtpx:cad>" +
                 QByteArray::number(80 + i % 20) +
                 "</gpxtpx:cad>\n</gpxtpx:TrackPointExtension>\n</extensions>\n</trkpt>\n";
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    chunk += "    </trkseg>\n  </trk>\n</gpx>\n";
    file.write(chunk);
    return path;
}

struct Timing
{
    double wall = -1; // negative when the program is not installed
    double cpu = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Series
{
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(const Timing &t)
    {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    bool empty() const { return wall.empty(); }
    Timing medians() const { return {median(wall), median(cpu)}; }
};

// Stays on the processor it runs on now, and so do the peers it starts: the runs then share one
// cache and one clock and do not wander between busy cores.
void pinToOneProcessor()
{
    const int processor = sched_getcpu();
    if (processor < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    if (sched_setaffinity(0, sizeof set, &set) == 0)
        std::printf("pinned to     processor %d\n", processor);
}

// Wall and processor time of another program over the file. Processor time is the fairer
// comparison on a busy machine.
Timing timeProgram(const QString &program, const QStringList &arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return {};
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        std::printf("  (%s exited with code %d)\n", qPrintable(program), process.exitCode());
    return {timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : generate(1000000);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const double megabytes = QFileInfo(path).size() / 1e6;
    if (path.isEmpty() || !QFileInfo(path).isReadable()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    pinToOneProcessor();
    std::printf("file           %s (%.1f MB)\n", qPrintable(path), megabytes);

    Series ours, xmllint, gpsbabel;
    for (int run = 0; run < runs; ++run) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
            return 1;
        }
        const long baseline = peakResidentKilobytes();
        const long faultsBefore = minorPageFaults();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer timer;
        timer.start();
        GPXParseError error;
        std::optional<GPXDocument> document = GPXParser::parse(file, &error);
        const Timing read{timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_SELF) - cpuBefore};
        const long faults = minorPageFaults() - faultsBefore;
        if (!document) {
            std::fprintf(stderr, "%s\n", qPrintable(error.description()));
            return 1;
        }
        qint64 points = document->waypoints.size();
        for (const GPXTrack &track : document->tracks) {
            for (const GPXTrackSegment &segment : track.segments)
                points += segment.points.size();
        }
        for (const GPXRoute &route : document->routes)
            points += route.points.size();
        const long peak = peakResidentKilobytes();
        document.reset();
        ours.add(read);
        std::printf("GPXParser      %.3f s (%.3f s cpu), %lld points, %.0f points/s, %.0f MB/s\n", read.wall,
                    read.cpu, static_cast<long long>(points), points / read.wall, megabytes / read.wall);
        // The peak only says something on the first run; later ones reuse what it allocated.
        if (run == 0)
            std::printf("peak memory    %.1f MB (%.1f MB before reading), %.3f of the file size, %ld page faults\n",
                        peak / 1024.0, baseline / 1024.0, peak / 1024.0 / (megabytes / 1.048576), faults);

        const Timing lint = timeProgram(QStringLiteral("xmllint"), {"--stream", "--noout", path});
        if (lint.wall > 0) {
            xmllint.add(lint);
            std::printf("xmllint        %.3f s (%.3f s cpu) --stream --noout\n", lint.wall, lint.cpu);
        }
        const Timing babel = timeProgram(QStringLiteral("gpsbabel"),
                                         {"-i", "gpx", "-f", path, "-o", "unicsv", "-F", "/dev/null"});
        if (babel.wall > 0) {
            gpsbabel.add(babel);
            std::printf("gpsbabel       %.3f s (%.3f s cpu) -o unicsv\n", babel.wall, babel.cpu);
        }
    }

    const Timing mine = ours.medians();
    std::printf("median of %d   GPXParser %.3f s (%.3f s cpu)\n", runs, mine.wall, mine.cpu);
    if (!xmllint.empty()) {
        const Timing lint = xmllint.medians();
        std::printf("median of %d   xmllint --stream %.3f s (%.3f s cpu): ours / xmllint = %.2f (cpu %.2f)\n", runs,
                    lint.wall, lint.cpu, mine.wall / lint.wall, mine.cpu / lint.cpu);
    }
    if (!gpsbabel.empty()) {
        const Timing babel = gpsbabel.medians();
        std::printf("median of %d   gpsbabel %.3f s (%.3f s cpu): gpsbabel / ours = %.2f (cpu %.2f)\n", runs,
                    babel.wall, babel.cpu, babel.wall / mine.wall, babel.cpu / mine.cpu);
    }
    return 0;
}
