// Installs one map file into a folder standing in for a card: copy through .part while hashing,
// read the copy back from the medium, rename, record. Prints the time and the memory the install
// needed beyond what the program held before. With no source given it makes a map of the given
// size (MiB, 1024 by default) in a temporary folder first.
//
//   bench_mapinstall [SOURCE STORAGE_ROOT | SIZE_MIB]
//
// Timed against a peer that does the least a careful copy needs, on the same disk:
//   farm-bench --vs "sh -c 'cp SRC DST/x.img && sha256sum DST/x.img'" -- bench_mapinstall SRC DST

#include "devicemaps/mapinstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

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
    if (argc >= 3) {
        source = QString::fromLocal8Bit(argv[1]);
        root = QString::fromLocal8Bit(argv[2]);
    } else {
        const qint64 mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
        source = scratch.path() + QStringLiteral("/map.img");
        root = scratch.path() + QStringLiteral("/CARD");
        if (!makeMap(source, mebibytes)) {
            std::fprintf(stderr, "could not make the map\n");
            return 1;
        }
    }
    QDir().mkpath(root + QStringLiteral("/Garmin"));
    QFile::remove(root + QStringLiteral("/Garmin/x.img"));

    LocalFileSystem fs;
    auto ledger = InstalledMapsLedger::open(scratch.path() + QStringLiteral("/installed-maps.json"));
    MapInstallJob job;
    job.source = source;
    job.storage.root = root;
    job.storageKey = QStringLiteral("path:") + root;
    job.deviceName = QStringLiteral("Bench");
    job.fileName = QStringLiteral("x.img");
    CancelFlag flag;
    int reports = 0;

    const long before = statusKilobytes("VmRSS");
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    const MapInstallOutcome outcome = installMap(
        job, fs, *ledger, scratch.path() + QStringLiteral("/MapBackups"), QDateTime::currentDateTime(),
        [&](const MapInstallProgress &) { ++reports; }, flag);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long peak = statusKilobytes("VmHWM");
    if (const auto *error = std::get_if<MapInstallError>(&outcome)) {
        std::fprintf(stderr, "%s\n", qPrintable(error->errorDescription()));
        return 1;
    }
    const double megabytes = QFileInfo(root + QStringLiteral("/Garmin/x.img")).size() / 1e6;
    std::printf("installMap  %.1f MB in %.3f s (%.0f MB/s), %d progress reports\n", megabytes, seconds,
                megabytes / seconds, reports);
    std::printf("memory      %.1f MiB peak beyond the start\n", (peak - before) / 1024.0);
    std::printf("head hash   %s\n", qPrintable(std::get<MapInstallResult>(outcome).installed.headHash));
    return 0;
}
