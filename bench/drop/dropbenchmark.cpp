// The drop path against the streaming import, and a KMZ that lies about its size.
//
// Without arguments it generates the GPX file of 1,000,000 track points that bench_import reads
// and runs each path on it in a process of its own (peak memory only grows), three times each,
// printing the median time and peak memory of each path and their ratios:
//   import  the Import command's road: readImportFile streams the file through the GPX reader,
//           then the importer and a save;
//   drop    a file dropped on the window: importDroppedFiles with the application's readers;
//   whole   the former drop path, for comparison: the whole file read into memory first.
// Then it builds a 1.1 MB KMZ whose zip directory claims 1,000 bytes for a KML entry that
// inflates to 1.15 GB, and reports how long refusing it takes and the peak memory.
//
//   bench_drop [import|drop|whole FILE.gpx | kmz]

#include "app/dropimport.h"
#include "import/gpximporter.h"
#include "formats/gpxparser.h"
#include "library/droptarget.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "library/modelcontext.h"
#include "library/track.h"
#include "library/waypoint.h"

#include "../common/generatedgpx.h"
#include "lyingkmz.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

using namespace fq;

namespace {

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One line the parent reads: mode, wall and processor seconds, peak memory, then the counts.
void report(const char *mode, const QElapsedTimer &timer, double cpuStart, double peak, GPXList *list)
{
    qsizetype trackPoints = 0;
    if (list) {
        for (const Track *track : list->tracks())
            trackPoints += track->points().size();
    }
    std::printf("%s %.3f %.3f %.1f %lld %lld %lld\n", mode, double(timer.nsecsElapsed()) / 1e9,
                cpuSeconds() - cpuStart, peak, qlonglong(list ? list->waypoints().size() : 0),
                qlonglong(list ? list->tracks().size() : 0), qlonglong(trackPoints));
}

int runOne(const QString &mode, const QString &path)
{
    // A library file next to the GPX file, as the application keeps one on disk: an in-memory
    // store would count the saved points twice.
    QTemporaryDir store;
    LibraryStoreError error;
    std::unique_ptr<ModelContainer> container =
        ModelContainer::open(store.filePath(QStringLiteral("library.sqlite")), &error);
    if (!container || !container->loadMainContext(&error)) {
        std::fprintf(stderr, "cannot open a library\n");
        return 1;
    }
    ModelContext &context = container->mainContext();
    const double cpuStart = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    GPXList *list = nullptr;
    if (mode == u"drop") {
        const DroppedFilesResult result = importDroppedFiles({path}, nullptr, context);
        if (!result.errorLines.isEmpty() || result.lists.size() != 1) {
            std::fprintf(stderr, "%s\n", qPrintable(result.errorLines.join(u'\n')));
            return 1;
        }
        list = result.lists.first();
    } else {
        std::optional<GPXDocument> document;
        std::optional<QString> defaultName = QFileInfo(path).completeBaseName();
        if (mode == u"import") {
            ImportFile file = readImportFile(path);
            document = std::move(file.document);
            if (!document) {
                std::fprintf(stderr, "%s\n", qPrintable(file.error));
                return 1;
            }
        } else {
            const std::optional<QByteArray> bytes = readRegularFile(path);
            if (bytes)
                document = GPXParser::parse(*bytes);
            if (!document) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
        }
        list = context.create<GPXList>(QFileInfo(path).completeBaseName(), QDateTime::currentDateTimeUtc());
        GPXImporter::importDocument(*document, *list, context, defaultName);
        document.reset();
        context.save();
    }
    const double peak = peakMegabytes();
    report(qPrintable(mode), timer, cpuStart, peak, list);
    return 0;
}

int runKmz()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lying.kmz"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(kmzfixture::lyingKmz(kmzfixture::deflatedBlanks(1150))) < 0) {
            std::fprintf(stderr, "cannot write the archive\n");
            return 1;
        }
    }
    const double peakBefore = peakMegabytes();
    const double cpuStart = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const ImportFile file = readImportFile(path);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("lying KMZ (%.1f MB on disk, claims 1000 bytes, inflates to 1150 MiB): %s\n"
                "  refused in %.1f ms (processor %.1f ms), peak memory %.0f MB, %.1f MB more than before "
                "the read\n",
                double(QFileInfo(path).size()) / 1e6,
                file.document ? "accepted (wrong)" : qPrintable(file.error), seconds * 1e3,
                (cpuSeconds() - cpuStart) * 1e3, peakMegabytes(), peakMegabytes() - peakBefore);
    return file.document ? 1 : 0;
}

struct Run
{
    double seconds = 0, processor = 0, peak = 0;
    QByteArray counts;
};

std::optional<Run> runChild(const QString &mode, const QString &path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {mode, path});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 7)
        return std::nullopt;
    return Run{fields[1].toDouble(), fields[2].toDouble(), fields[3].toDouble(),
               fields[4] + " waypoints, " + fields[5] + " tracks, " + fields[6] + " track points"};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 2)
        return runOne(arguments[0], arguments[1]);
    if (arguments == QStringList{QStringLiteral("kmz")})
        return runKmz();
    if (!arguments.isEmpty()) {
        std::fprintf(stderr, "usage: bench_drop [import|drop|whole FILE.gpx | kmz]\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("generated-1000000.gpx"));
    {
        QFile gpx(path);
        if (!gpx.open(QIODevice::WriteOnly) || !bench::writeGeneratedGPX(gpx, 1'000'000)) {
            std::fprintf(stderr, "cannot write the generated file\n");
            return 1;
        }
    }
    const double fileMegabytes = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    std::printf("%s: %.0f MB\n", qPrintable(QFileInfo(path).fileName()), fileMegabytes);

    const QStringList modes{QStringLiteral("import"), QStringLiteral("drop"), QStringLiteral("whole")};
    std::map<QString, std::vector<Run>> runs;
    for (int round = 0; round < 3; ++round) {
        for (const QString &mode : modes) {
            const std::optional<Run> run = runChild(mode, path);
            if (!run) {
                std::fprintf(stderr, "%s failed\n", qPrintable(mode));
                return 1;
            }
            runs[mode].push_back(*run);
        }
    }
    std::map<QString, std::pair<double, double>> medians; // seconds, peak
    for (const QString &mode : modes) {
        std::vector<double> seconds, processor, peaks;
        for (const Run &run : runs[mode]) {
            seconds.push_back(run.seconds);
            processor.push_back(run.processor);
            peaks.push_back(run.peak);
        }
        medians[mode] = {median(seconds), median(peaks)};
        std::printf("%-7s median %.3f s (processor %.3f s), peak memory %.0f MB (%.0f %% of the file); %s\n",
                    qPrintable(mode), median(seconds), median(processor), median(peaks),
                    100.0 * median(peaks) / fileMegabytes, runs[mode].front().counts.constData());
    }
    std::printf("drop / import: time %.2f, peak memory %.2f\n",
                medians["drop"].first / medians["import"].first,
                medians["drop"].second / medians["import"].second);
    std::fflush(stdout);

    QProcess kmz;
    kmz.setProcessChannelMode(QProcess::ForwardedChannels);
    kmz.start(QCoreApplication::applicationFilePath(), {QStringLiteral("kmz")});
    kmz.waitForFinished(-1);
    return kmz.exitCode();
}
