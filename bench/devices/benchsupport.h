#pragma once

// What the device benchmarks share: a generated track, the process's memory figures and the
// timing of a peer program over the same file.

#include "formats/gpxdocument.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>

namespace fq::bench {

inline double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
inline long statusKilobytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    // Files under /proc report no size, so read until the read itself ends.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Starts a new high-water mark of resident memory at the current size.
inline void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// One segment of a winding track with elevation and time, about 100 bytes a point as GPX.
inline GPXDocument windingTrack(int points)
{
    GPXDocument document;
    GPXTrack track;
    track.name = QStringLiteral("Long day");
    GPXTrackSegment segment;
    segment.points.resize(points);
    const qint64 start = QDateTime(QDate(2024, 5, 1), QTime(6, 0), Qt::UTC).toMSecsSinceEpoch();
    for (int i = 0; i < points; ++i) {
        segment.points[i] = {47.0 + i * 1e-6 + std::sin(i * 0.001) * 0.01, 11.0 + std::cos(i * 0.0007) * 0.01,
                             500 + (i % 1000) * 0.25,
                             OptionalDateTime::fromMSecsSinceEpoch(start + i * 1000LL)};
    }
    track.segments.append(std::move(segment));
    document.tracks.append(std::move(track));
    return document;
}

struct Timing
{
    double wall = -1; // negative when the program is not installed or failed
    double cpu = 0;
};

inline Timing timeProgram(const QString &program, const QStringList &arguments, int timeoutSeconds = 120)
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
    if (!process.waitForFinished(timeoutSeconds * 1000)) {
        process.kill();
        process.waitForFinished();
        std::printf("  (%s did not finish within %d s)\n", qPrintable(program), timeoutSeconds);
        return {};
    }
    if (process.exitCode() != 0) {
        std::printf("  (%s exited with code %d)\n", qPrintable(program), process.exitCode());
        return {};
    }
    return {timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
}

} // namespace fq::bench
