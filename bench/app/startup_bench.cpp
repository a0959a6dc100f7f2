// Time from starting the application to its main window shown, with an empty library and with a
// library of 100,000 items (1,000 lists of 100 waypoints, written with the library's own store).
// Each launch runs the real program on the offscreen platform in a home of its own (data,
// settings, state and runtime folders), waits for "Main window shown" in its launch log, notes
// the time since the process was started, and ends it. The launches of both libraries alternate;
// the medians are printed.
//
//   bench_startup [RUNS]

#include "app/appinfo.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/waypoint.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace fq;

namespace {

// A home for one kind of launch. The variables are set in this process while its library is
// written, so the store lands where the launched program looks for it.
struct Home
{
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    Home()
    {
        const QString root = dir.path();
        const std::pair<const char *, const char *> folders[] = {
            {"HOME", "home"},          {"XDG_DATA_HOME", "data"},   {"XDG_CONFIG_HOME", "config"},
            {"XDG_STATE_HOME", "state"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"}};
        for (const auto &[variable, folder] : folders) {
            const QString path = root + QLatin1Char('/') + QLatin1String(folder);
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QLatin1String(variable), path);
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void useHere() const
    {
        for (const QString &key : environment.keys())
            qputenv(key.toLocal8Bit().constData(), environment.value(key).toLocal8Bit());
    }

    QString launchLog() const { return environment.value(QStringLiteral("XDG_STATE_HOME")) + "/Fernquarry/launch.log"; }
};

bool writeLibrary(const Home &home, int lists, int waypointsPerList)
{
    const QByteArray saved[] = {qgetenv("HOME"), qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME")};
    home.useHere();
    LibraryStoreError error;
    const QString build = appinfo::build().isEmpty() ? QStringLiteral("0") : appinfo::build();
    std::unique_ptr<ModelContainer> container = LibraryStore().openContainer(build, &error);
    bool ok = container && container->loadMainContext(&error);
    if (ok) {
        ModelContext &context = container->mainContext();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int l = 0; l < lists; ++l) {
            GPXList *list = context.create<GPXList>(QStringLiteral("List %1").arg(l), now);
            list->setSortIndex(l);
            for (int w = 0; w < waypointsPerList; ++w) {
                Waypoint *waypoint = context.create<Waypoint>(QStringLiteral("Waypoint %1-%2").arg(l).arg(w),
                                                              46.0 + l * 1e-3, 7.0 + w * 1e-3);
                waypoint->setSortIndex(w);
                list->addWaypoint(waypoint);
            }
        }
        ok = context.save(&error);
    }
    if (!ok)
        std::fprintf(stderr, "cannot write the library: %s\n", qPrintable(error.message));
    qputenv("HOME", saved[0]);
    qputenv("XDG_DATA_HOME", saved[1]);
    qputenv("XDG_CONFIG_HOME", saved[2]);
    return ok;
}

// Seconds from starting the program until its launch log says the main window is shown, or a
// negative number when it does not within a minute.
double launch(const Home &home)
{
    QFile::remove(home.launchLog());
    QProcess process;
    process.setProcessEnvironment(home.environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(FQ_APP_PROGRAM), {});
    double shown = -1;
    while (timer.elapsed() < 60'000 && process.state() != QProcess::NotRunning) {
        QFile log(home.launchLog());
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains("Main window shown")) {
            shown = double(timer.nsecsElapsed()) / 1e9;
            break;
        }
        QThread::usleep(2000);
    }
    process.terminate();
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished();
    }
    return shown;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The same names as the application, so the store and its settings are the ones it opens.
    QCoreApplication::setOrganizationDomain(QStringLiteral("com.fernquarry.app"));
    QCoreApplication::setOrganizationName(QStringLiteral("com.fernquarry.app"));
    QCoreApplication::setApplicationName(QStringLiteral("Fernquarry"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    Home empty, big;
    QElapsedTimer writing;
    writing.start();
    if (!writeLibrary(big, 1000, 100))
        return 1;
    std::printf("library of 100,000 waypoints in 1,000 lists written in %.2f s\n", writing.nsecsElapsed() / 1e9);

    // One launch each first, so both start with the program and its libraries in the page cache.
    if (launch(empty) < 0 || launch(big) < 0) {
        std::fprintf(stderr, "the main window was not shown\n");
        return 1;
    }
    std::vector<double> emptyTimes, bigTimes;
    for (int run = 0; run < runs; ++run) {
        emptyTimes.push_back(launch(empty));
        bigTimes.push_back(launch(big));
        std::printf("run %d: empty library %.3f s, 100,000 items %.3f s\n", run + 1, emptyTimes.back(),
                    bigTimes.back());
    }
    const double emptyMedian = median(emptyTimes), bigMedian = median(bigTimes);
    std::printf("median of %d: empty library %.3f s, 100,000 items %.3f s (%.2fx)\n", runs, emptyMedian,
                bigMedian, bigMedian / emptyMedian);
    return 0;
}
