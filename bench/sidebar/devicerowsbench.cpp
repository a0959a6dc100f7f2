// The rows of a Garmin drive that holds 100 MB of GPX files (20 files, each a long track, two
// routes and forty waypoints), from the mount notice until every route, track and waypoint is
// listed, and the longest the window's thread went without turning its event loop meanwhile (a
// 1 ms timer notes every gap). Two ways of reading the files:
//
//   windowThread  every file parsed in one go on the window's thread, as the rows once were built
//   worker        the section's rows as they are now (parsed on a worker, shown when done)
//
//   QT_QPA_PLATFORM=offscreen bench_devicerows
//
// "longest_stall_ms" is the figure that matters: the goal is under 50 ms.

#include "devices/devicecontents.h"
#include "devices/devicefilesystem.h"
#include "devices/volumewatcher.h"
#include "formats/gpxdocument.h"
#include "formats/gpxwriter.h"
#include "platform/volumenotices.h"
#include "sidebar/devicessectionmodel.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <memory>

using namespace fq;

namespace {

constexpr int fileCount = 20;
constexpr int trackPoints = 42'500;
constexpr int routesPerFile = 2;
constexpr int waypointsPerFile = 40;

GPXDocument fileDocument(int n)
{
    GPXDocument document;
    GPXTrack track;
    track.name = QStringLiteral("Day %1").arg(n);
    GPXTrackSegment segment;
    segment.points.resize(trackPoints);
    const qint64 start = QDateTime(QDate(2024, 5, 1), QTime(6, 0), Qt::UTC).toMSecsSinceEpoch();
    for (int i = 0; i < trackPoints; ++i)
        segment.points[i] = {46.0 + n * 0.01 + i * 1e-6 + std::sin(i * 0.001) * 0.01,
                             8.0 + std::cos(i * 0.0007) * 0.01, 500 + (i % 1000) * 0.25,
                             OptionalDateTime::fromMSecsSinceEpoch(start + i * 1000LL)};
    track.segments.append(std::move(segment));
    document.tracks.append(std::move(track));
    for (int r = 0; r < routesPerFile; ++r) {
        GPXRoute route;
        route.name = QStringLiteral("Route %1.%2").arg(n).arg(r);
        for (int p = 0; p < 200; ++p) {
            GPXRoutePoint point;
            point.latitude = 46.0 + p * 0.001;
            point.longitude = 8.0 + r * 0.01;
            route.points.append(point);
        }
        document.routes.append(std::move(route));
    }
    for (int w = 0; w < waypointsPerFile; ++w) {
        GPXWaypoint waypoint;
        waypoint.name = QStringLiteral("Hut %1.%2").arg(n).arg(w);
        waypoint.latitude = 46.2 + w * 0.001;
        waypoint.longitude = 8.2;
        document.waypoints.append(std::move(waypoint));
    }
    return document;
}

// A Garmin laid out in a temporary folder, its GPX folder holding the files.
struct Drive
{
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("GARMIN"));
    qint64 bytes = 0;

    Drive()
    {
        QDir().mkpath(root + QStringLiteral("/Garmin/GPX"));
        QFile xml(root + QStringLiteral("/Garmin/GarminDevice.xml"));
        xml.open(QIODevice::WriteOnly);
        xml.write("<?xml version=\"1.0\"?><Device xmlns=\"http://www.garmin.com/xmlschemas/GarminDevice/v2\">"
                  "<Model><Description>GPSMAP 66i</Description></Model><MassStorageMode><DataType>"
                  "<Name>GPSData</Name><File><Location><Path>Garmin/GPX</Path><FileExtension>GPX"
                  "</FileExtension></Location><TransferDirection>InputToUnit</TransferDirection></File>"
                  "</DataType></MassStorageMode></Device>");
        for (int n = 0; n < fileCount; ++n) {
            QFile file(root + QStringLiteral("/Garmin/GPX/Day %1.gpx").arg(n, 2, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
            bytes += file.write(GPXWriter::write(fileDocument(n), QStringLiteral("Fernquarry")));
        }
    }
};

Drive &drive()
{
    static Drive instance;
    return instance;
}

class OneDriveSource : public VolumeNoticeSource
{
public:
    QStringList mounted;
    QStringList mountedVolumes() const override { return mounted; }
    void start() override {}
    void plugIn(const QString &root)
    {
        mounted << root;
        Q_EMIT volumeMounted(root);
    }
};

constexpr qsizetype entriesOnTheDrive = fileCount * (1 + routesPerFile + waypointsPerFile);

// Notes the longest gap between the ticks of a 1 ms timer while the event loop runs.
struct StallMeter
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;

    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    void tickNow()
    {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    }
};

// Turns the event loop until `done` holds; false after a minute.
template <typename Done> bool turnUntil(Done done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 60'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

qsizetype entryRows(const DevicesSectionModel &model)
{
    qsizetype entries = 0;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            entries += model.rowKind(index) == DevicesSectionModel::RowKind::item;
            walk(index);
        }
    };
    walk({});
    return entries;
}

void BM_DriveRows(benchmark::State &bench)
{
    const bool worker = bench.range(0) == 1;
    Drive &garmin = drive();
    double longest = 0;
    for (auto _ : bench) {
        OneDriveSource source;
        VolumeWatcher watcher(source, std::make_shared<LocalFileSystem>());
        std::unique_ptr<DevicesSectionModel> model;
        if (worker)
            model = std::make_unique<DevicesSectionModel>(&watcher);
        watcher.start();
        QList<DeviceContents::Item> parsed;
        StallMeter meter;
        source.plugIn(garmin.root);
        bool listed = false;
        if (worker) {
            listed = turnUntil([&] { return entryRows(*model) == entriesOnTheDrive && !model->isReading(); });
        } else {
            // The files as the watcher lists them, parsed where the rows were built.
            listed = turnUntil([&] {
                if (!watcher.connectedDevices().isEmpty() && parsed.isEmpty())
                    parsed = DeviceContents::items(watcher.connectedDevices().first().gpxFiles);
                return parsed.size() == entriesOnTheDrive;
            });
        }
        meter.tickNow();
        if (!listed) {
            bench.SkipWithError("the drive's rows never listed every entry");
            return;
        }
        longest = std::max(longest, meter.longest / 1e6);
    }
    bench.counters["longest_stall_ms"] = longest;
    bench.counters["gpx_MB"] = double(garmin.bytes) / 1e6;
    bench.counters["entries"] = double(entriesOnTheDrive);
}
BENCHMARK(BM_DriveRows)->ArgName("worker")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
