#include "library/gpxlist.h"
#include "library/modelcontainer.h"
#include "library/testsupport/librarytesting.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <cstdio>

using namespace fq;

namespace {

constexpr int importedWaypoints = 20000;
constexpr int importedSegments = 100;
constexpr int pointsPerSegment = 5000;
const char *const childEnv = "FQ_KILL_DURING_SAVE_STORE";

struct Snapshot
{
    qsizetype lists = 0;
    qsizetype waypoints = 0;
    qsizetype tracks = 0;
    qsizetype points = 0;
    QString integrity;
};

Snapshot inspect(const QString &path)
{
    Snapshot s;
    LibraryStoreError error;
    auto container = ModelContainer::open(path, &error);
    if (!container)
        return s;
    SqliteStatement check = container->database().prepare("PRAGMA integrity_check");
    s.integrity = check.next() ? check.text(0) : container->database().errorMessage();
    ModelContext &c = container->mainContext();
    s.lists = c.fetchCount<GPXList>();
    s.waypoints = c.fetchCount<Waypoint>();
    s.tracks = c.fetchCount<Track>();
    for (Track *track : c.fetch<Track>())
        s.points += track->points().size();
    return s;
}

} // namespace

// Run by KillDuringSave.StoreIsWholeAfterSigkill in a child process: one large import, saved at
// once, while the parent kills the process at some moment.
TEST(KillDuringSave, ChildWriter)
{
    const QByteArray path = qgetenv(childEnv);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of StoreIsWholeAfterSigkill";
    LibraryStoreError error;
    auto container = ModelContainer::open(QString::fromUtf8(path), &error);
    ASSERT_TRUE(container);
    ModelContext &c = container->mainContext();
    auto *list = c.create<GPXList>("Import", QDateTime::currentDateTimeUtc());
    for (int i = 0; i < importedWaypoints; ++i) {
        auto *waypoint = c.create<Waypoint>(QString("WP %1").arg(i), 47 + i * 1e-5, 8);
        list->addWaypoint(waypoint);
    }
    auto *track = c.create<Track>("Long");
    list->addTrack(track);
    QList<TrackPointValue> points(pointsPerSegment);
    for (int i = 0; i < pointsPerSegment; ++i)
        points[i] = {46 + i * 1e-5, 7 + i * 1e-5, 500.0 + i, double(i)};
    const QByteArray packed = TrackPointValue::encode(points);
    for (int s = 0; s < importedSegments; ++s) {
        auto *segment = c.create<TrackSegment>(s);
        segment->setPointsData(packed);
        track->addSegment(segment);
    }
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    ASSERT_TRUE(c.save());
    std::fputs("saved\n", stdout);
    std::fflush(stdout);
}

TEST(KillDuringSave, StoreIsWholeAfterSigkill)
{
    fq::testing::TempLibrary dir;
    const QString path = dir.path("Library.store");
    dir.makeStore("Library.store", [](ModelContext &c) {
        auto *list = c.create<GPXList>("Old", QDateTime::currentDateTimeUtc());
        for (int i = 0; i < 10; ++i)
            list->addWaypoint(c.create<Waypoint>(QString("Old %1").arg(i), 1, 2));
    });

    int killedMidSave = 0;
    for (int delayMs : {0, 2, 10, 30, 80, 200}) {
        const Snapshot before = inspect(path);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(childEnv, path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=KillDuringSave.ChildWriter"});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        while (!output.contains("saving\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            output += child.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains("saving\n")) << output.toStdString();
        QThread::msleep(delayMs);
        child.kill(); // SIGKILL: no handler, no clean-up
        child.waitForFinished();
        output += child.readAllStandardOutput();
        if (!output.contains("saved\n"))
            ++killedMidSave;

        const Snapshot after = inspect(path);
        EXPECT_EQ(after.integrity, "ok") << "delay " << delayMs;
        const bool old = after.lists == before.lists && after.waypoints == before.waypoints &&
                         after.tracks == before.tracks && after.points == before.points;
        const bool whole = after.lists == before.lists + 1 &&
                           after.waypoints == before.waypoints + importedWaypoints &&
                           after.tracks == before.tracks + 1 &&
                           after.points == before.points + importedSegments * pointsPerSegment;
        EXPECT_TRUE(old || whole) << "delay " << delayMs << ": " << after.waypoints << " waypoints, "
                                  << after.points << " points";
    }
    EXPECT_GT(killedMidSave, 0);
}
