// Imports a file into an in-memory library and saves it, printing the counts, the time of each
// step and the peak memory; then once more into a library file in a temporary folder, saved as
// the application saves its library (write-ahead log, full sync). Without arguments it generates a GPX file of 1,000,000 track points
// and a FIT file of 100,000 records and imports both; when gpsbabel is installed, it also times
// gpsbabel converting the same GPX file, for comparison. Each GPX file is then imported a second
// time the way the sidebar's Import menu does it (look-alike check, reading on a worker, insert,
// save, listing the library again, showing everything), and both times are printed side by side.
//
//   bench_import [file.gpx|file.kml|file.kmz|file.fit ...]

#include "state/appstate.h"
#include "formats/fitdecoder.h"
#include "import/gpximporter.h"
#include "import/trackpointpacker.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontainer.h"
#include "library/trackpointvalue.h"
#include "sidebar/libraryitemsync.h"
#include "sidebar/sidebarimport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "../common/generatedgpx.h"

using namespace fq;

namespace {

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Processor time of this process: on a busy machine it says more about the work than the wall clock.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void appendLittleEndian(QByteArray &bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

QByteArray generatedFIT(int records)
{
    QByteArray data;
    // A record definition: timestamp, latitude, longitude, altitude, heart rate, enhanced altitude.
    data.append("\x40\x00\x00\x14\x00\x06", 6);
    data.append("\xFD\x04\x86\x00\x04\x85\x01\x04\x85\x02\x02\x84\x03\x01\x02\x4E\x04\x86", 18);
    for (int i = 0; i < records; ++i) {
        data.append('\0');
        appendLittleEndian(data, 1'000'000'000u + quint32(i), 4);
        appendLittleEndian(data, quint32(qint32((46.0 + i * 1e-6) * 2147483648.0 / 180.0)), 4);
        appendLittleEndian(data, quint32(qint32((7.0 + i * 1e-6) * 2147483648.0 / 180.0)), 4);
        appendLittleEndian(data, quint32((500 + 400) * 5), 2);
        data.append(char(120));
        appendLittleEndian(data, quint32((500 + 400 + (i % 100)) * 5), 4);
    }
    QByteArray file("\x0E\x20\x08\x08", 4);
    appendLittleEndian(file, quint32(data.size()), 4);
    file.append(".FIT");
    appendLittleEndian(file, FITDecoder::crc16(file), 2);
    file.append(data);
    appendLittleEndian(file, FITDecoder::crc16(file), 2);
    return file;
}

double lastPlainSeconds = 0;

// `storePath` is ":memory:" or a library file to create.
bool importFile(const QString &path, const QString &storePath)
{
    const double cpuStart = cpuSeconds();
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    // The application's road: track points are packed on a second thread while the file is read.
    PackedImportFile read = readPackedImportFile(path);
    const double readTime = seconds(step);
    if (!read.file.document) {
        std::fprintf(stderr, "%s\n", qPrintable(read.file.error));
        return false;
    }
    const GPXDocument &document = *read.file.document;
    qsizetype trackPoints = 0, routePoints = 0;
    for (const GPXTrack &track : document.tracks) {
        for (const GPXTrackSegment &segment : track.segments) {
            if (segment.sinkSegment >= 0 && size_t(segment.sinkSegment) < read.segments.size())
                trackPoints += std::max<qsizetype>(0, read.segments[size_t(segment.sinkSegment)].points.size() - 1) /
                               qsizetype(sizeof(TrackPointValue));
            else
                trackPoints += segment.points.size();
        }
    }
    for (const GPXRoute &route : document.routes)
        routePoints += route.points.size();

    LibraryStoreError error;
    std::unique_ptr<ModelContainer> container = ModelContainer::open(storePath, &error);
    if (!container || !container->loadMainContext(&error)) {
        std::fprintf(stderr, "cannot open the library %s\n", qPrintable(storePath));
        return false;
    }
    ModelContext &context = container->mainContext();
    step.restart();
    GPXList *list =
        context.create<GPXList>(QFileInfo(path).completeBaseName(), QDateTime::currentDateTimeUtc());
    const ImportResult result = GPXImporter::importDocument(read, *list, context);
    const double importTime = seconds(step);
    step.restart();
    const bool saved = context.save(&error);
    const double saveTime = seconds(step);

    std::printf(
        "%s into %s\n  waypoints %lld, tracks %lld (%lld points), routes %lld (%lld points), broken points %lld\n"
        "  read %.3f s, import %.3f s, save %.3f s%s, total %.3f s (processor %.3f s), peak memory %.0f MB\n",
        qPrintable(QFileInfo(path).fileName()),
        storePath == QLatin1String(":memory:") ? "an in-memory library" : "a library file",
        qlonglong(result.waypoints), qlonglong(result.tracks),
        qlonglong(trackPoints), qlonglong(result.routes), qlonglong(routePoints),
        qlonglong(result.brokenPointsSkipped), readTime, importTime, saveTime, saved ? "" : " (failed)",
        seconds(total), cpuSeconds() - cpuStart, peakMegabytes());
    lastPlainSeconds = seconds(total);
    return saved;
}

// The sidebar's whole road for one picked file, in a fresh in-memory library, until its report.
// With `sameNamedList` the library holds an empty list named like the file, so the look-alike
// check must read the whole file too (it finds no look-alike: the counts differ).
bool sidebarImport(const QString &path, double plainSeconds, bool sameNamedList)
{
    LibraryStoreError error;
    std::unique_ptr<ModelContainer> container = ModelContainer::open(QStringLiteral(":memory:"), &error);
    if (!container || !container->loadMainContext(&error)) {
        std::fprintf(stderr, "cannot open an in-memory library\n");
        return false;
    }
    ModelContext &context = container->mainContext();
    if (sameNamedList)
        context.create<GPXList>(QFileInfo(path).completeBaseName(), QDateTime::currentDateTimeUtc());
    AppState state;
    SidebarImportRunner runner(state, context, [&] {
        syncLibraryItems(state, context.fetch<Folder>(), context.fetch<GPXList>());
    });
    bool reported = false;
    QObject::connect(&runner, &SidebarImportRunner::importReported, [&](const ImportReport &) { reported = true; });
    QElapsedTimer timer;
    timer.start();
    // Waits in an event loop, as the application's main thread does. (processEvents with a time
    // limit drops WaitForMoreEvents and would keep a processor spinning beside the reading worker.)
    QEventLoop loop;
    QObject::connect(&runner, &SidebarImportRunner::busyChanged, &loop, [&](bool busy) {
        if (!busy)
            loop.quit();
    });
    runner.handlePickedFiles({path});
    if (runner.isBusy())
        loop.exec();
    const double sidebarSeconds = seconds(timer);
    std::printf("sidebar import of %s (check%s, read, insert, save, sync, show): %.3f s, plain import %.3f s, "
                "ratio %.2f, %lld items listed%s\n",
                qPrintable(QFileInfo(path).fileName()), sameNamedList ? " reading the file" : "", sidebarSeconds, plainSeconds, sidebarSeconds / plainSeconds,
                qlonglong(state.libraryItems().size()), reported ? "" : " (no report)");
    return reported;
}

void timeGpsbabel(const QString &path)
{
    const QString gpsbabel = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
    if (gpsbabel.isEmpty()) {
        std::printf("gpsbabel not installed: no comparison\n");
        return;
    }
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(gpsbabel, {QStringLiteral("-i"), QStringLiteral("gpx"), QStringLiteral("-f"), path,
                             QStringLiteral("-o"), QStringLiteral("gpx"), QStringLiteral("-F"),
                             QStringLiteral("/dev/null")});
    process.waitForFinished(-1);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const double processor = double(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
                             double(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
    std::printf("gpsbabel -i gpx -f %s -o gpx -F /dev/null: %.3f s (processor %.3f s, exit %d)\n",
                qPrintable(QFileInfo(path).fileName()), seconds(timer), processor, process.exitCode());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList paths = app.arguments().mid(1);
    QTemporaryDir dir;
    const bool generated = paths.isEmpty();
    if (generated) {
        const QString gpxPath = dir.filePath(QStringLiteral("generated-1000000.gpx"));
        const QString fitPath = dir.filePath(QStringLiteral("generated-100000.fit"));
        QFile gpx(gpxPath), fit(fitPath);
        if (!gpx.open(QIODevice::WriteOnly) || !bench::writeGeneratedGPX(gpx, 1'000'000) ||
            !fit.open(QIODevice::WriteOnly) || fit.write(generatedFIT(100'000)) < 0) {
            std::fprintf(stderr, "cannot write the generated files\n");
            return 1;
        }
        gpx.close();
        fit.close();
        // The small file first: peak memory only grows, so each figure belongs to its own file.
        paths = {fitPath, gpxPath};
    }
    bool ok = true;
    for (const QString &path : paths) {
        ok = importFile(path, QStringLiteral(":memory:")) && ok;
        const double inMemorySeconds = lastPlainSeconds;
        QTemporaryDir libraryFolder;
        ok = importFile(path, libraryFolder.filePath(QStringLiteral("Library.store"))) && ok;
        lastPlainSeconds = inMemorySeconds;
        if (QFileInfo(path).suffix().compare(QStringLiteral("gpx"), Qt::CaseInsensitive) == 0)
            ok = sidebarImport(path, lastPlainSeconds, false) && sidebarImport(path, lastPlainSeconds, true) && ok;
    }
    for (const QString &path : paths) {
        if (QFileInfo(path).suffix().compare(QStringLiteral("gpx"), Qt::CaseInsensitive) == 0)
            timeGpsbabel(path);
    }
    return ok ? 0 : 1;
}
