// Installs one map file into a folder standing in for a card: copy through .part while hashing,
// read the copy back from the medium and hash it again, rename, record. Prints the time and the
// memory the install needed beyond what the program held before. With no source given it makes a
// map of the given size (MiB, 1024 by default) in a temporary folder first.
//
//   bench_mapinstall [SOURCE STORAGE_ROOT | SIZE_MIB] [RUNS]
//
// Each run is followed by its peer on the same files and disk, the least a careful copy needs:
// `cp` of the map next to the installed one, then `sha256sum` of that copy. The medians of the
// runs are printed with their ratio (3 runs unless RUNS is given).

#include "devicemaps/mapinstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace fq;

namespace {

long statusKilobytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double selfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Timing
{
    double wall = 0;
    double cpu = 0;
};

bool makeMap(const QString &path, qint64 mebibytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 i = 0; i < mebibytes; ++i) {
        for (qsizetype j = 0; j < block.size(); ++j)
            block[j] = char((i * 31 + j * 7 + j / 4093) & 0xff);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/fernquarry-mapbench-XXXXXX"));
    QString source;
    QString root;
    int runs = 3;
    if (argc >= 3) {
        source = QString::fromLocal8Bit(argv[1]);
        root = QString::fromLocal8Bit(argv[2]);
        if (argc >= 4)
            runs = std::max(1, std::atoi(argv[3]));
    } else {
        const qint64 mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
        if (argc > 2)
            runs = std::max(1, std::atoi(argv[2]));
        source = scratch.path() + QStringLiteral("/map.img");
        root = scratch.path() + QStringLiteral("/CARD");
        if (!makeMap(source, mebibytes)) {
            std::fprintf(stderr, "could not make the map\n");
            return 1;
        }
    }
    QDir().mkpath(root + QStringLiteral("/Garmin"));
    const QString installed = root + QStringLiteral("/Garmin/x.img");
    const QString peerCopy = root + QStringLiteral("/peer.img");

    LocalFileSystem fs;
    auto ledger = InstalledMapsLedger::open(scratch.path() + QStringLiteral("/installed-maps.json"));
    MapInstallJob job;
    job.source = source;
    job.storage.root = root;
    job.storageKey = QStringLiteral("path:") + root;
    job.deviceName = QStringLiteral("Bench");
    job.fileName = QStringLiteral("x.img");
    CancelFlag flag;

    std::vector<double> ourWall, ourCpu, peerWall, peerCpu;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(installed);
        QFile::remove(peerCopy);
        int reports = 0;
        const long before = statusKilobytes("VmRSS");
        resetPeakMemory();
        const double cpuBefore = selfCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        const MapInstallOutcome outcome = installMap(
            job, fs, *ledger, scratch.path() + QStringLiteral("/MapBackups"), QDateTime::currentDateTime(),
            [&](const MapInstallProgress &) { ++reports; }, flag);
        const Timing ours{timer.nsecsElapsed() / 1e9, selfCpuSeconds() - cpuBefore};
        const long peak = statusKilobytes("VmHWM");
        if (const auto *error = std::get_if<MapInstallError>(&outcome)) {
            std::fprintf(stderr, "%s\n", qPrintable(error->errorDescription()));
            return 1;
        }
        const double megabytes = QFileInfo(installed).size() / 1e6;
        std::printf("installMap  %.1f MB in %.3f s (%.0f MB/s), %.3f s CPU, %d progress reports\n", megabytes,
                    ours.wall, megabytes / ours.wall, ours.cpu, reports);
        // Later runs reuse what the first one allocated, so only the first says what an install needs.
        if (run == 0) {
            std::printf("memory      %.1f MiB peak beyond the start\n", (peak - before) / 1024.0);
            std::printf("head hash   %s\n", qPrintable(std::get<MapInstallResult>(outcome).installed.headHash));
        }

        const double peerCpuBefore = childCpuSeconds();
        timer.restart();
        if (!runProgram(QStringLiteral("cp"), {source, peerCopy}) ||
            !runProgram(QStringLiteral("sha256sum"), {peerCopy})) {
            std::fprintf(stderr, "the peer cp + sha256sum failed\n");
            return 1;
        }
        const Timing peer{timer.nsecsElapsed() / 1e9, childCpuSeconds() - peerCpuBefore};
        std::printf("peer        cp + sha256sum in %.3f s, %.3f s CPU\n", peer.wall, peer.cpu);
        ourWall.push_back(ours.wall);
        ourCpu.push_back(ours.cpu);
        peerWall.push_back(peer.wall);
        peerCpu.push_back(peer.cpu);
    }
    QFile::remove(peerCopy);
    std::printf("median of %d: install %.3f s wall, %.3f s CPU; cp + sha256sum %.3f s wall, %.3f s CPU; "
                "ratio %.2fx wall, %.2fx CPU\n",
                runs, median(ourWall), median(ourCpu), median(peerWall), median(peerCpu),
                median(ourWall) / median(peerWall), median(ourCpu) / median(peerCpu));
    return 0;
}
