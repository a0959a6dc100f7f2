/*
 * Checks how the outcome of a send is worded, stored and announced. Each record() goes into a
 * bounded list of results, where a newer write of a file replaces the lines of the older one, and
 * into a bounded log, where nothing is replaced; addLogLine() adds to the log alone. The `changed`
 * signal is delivered through the main thread's event loop, so the tests have to run
 * processEvents() before they count it. Recording may happen on several threads at once.
 */
#include "devices/devicesendchecks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <thread>
#include <vector>

using namespace fq;

// A summary is a mark, the file name and the status: a warning sign when not confirmed, an
// information sign when points were left out, a tick otherwise. The third member describes the
// contents and goes in front, as in "3 routes, on device" or "2 tracks sent". The status for
// points left out has a text of its own and drops it, which the value "ignored" proves.
TEST(DeviceSendCheck, Summaries)
{
    using Status = DeviceSendCheck::Status;
    struct Case
    {
        DeviceSendCheck check;
        QString summary;
    };
    const Case cases[] = {
        {{"Trip.gpx", Status::notConfirmed("no GPX folder"), {}},
         QStringLiteral("\u26A0 Trip.gpx \u2014 not confirmed \u2014 try sending again (no GPX folder)")},
        {{"Trip.gpx", Status::pointsLeftOut("1 point was left out"), QStringLiteral("ignored")},
         QStringLiteral("\u2139 Trip.gpx \u2014 1 point was left out")},
        {{"Trip.gpx", Status::onDevice(), QStringLiteral("3 routes")},
         QStringLiteral("\u2713 Trip.gpx \u2014 3 routes, on device")},
        {{"Trip.gpx", Status::onDevice(), {}}, QStringLiteral("\u2713 Trip.gpx \u2014 on device")},
        {{"Trip.gpx", Status::importedByDevice(), QStringLiteral("2 tracks")},
         QStringLiteral("\u2713 Trip.gpx \u2014 2 tracks sent \u2014 the device took the file in; check it "
                        "appears on the device")},
        {{"Trip.gpx", Status::importedByDevice(), {}},
         QStringLiteral("\u2713 Trip.gpx \u2014 sent \u2014 the device took the file in; check it appears on "
                        "the device")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.check.summary(), c.summary);
}

TEST(DeviceSendChecks, KeepsTheNewestAndTheLog)
{
    DeviceSendChecks checks;
    QSignalSpy changed(&checks, &DeviceSendChecks::changed);
    // The names have to differ, because a second record for the same file on the same device could
    // replace the first, and the limit would not be reached.
    for (int i = 0; i < 51; ++i)
        checks.record({QString::number(i) + ".gpx", DeviceSendCheck::Status::onDevice(), {}}, "GARMIN");
    checks.addLogLine("Created the missing GPX folder \"GPX\"", "GARMIN");
    EXPECT_EQ(checks.results().size(), 50);
    EXPECT_EQ(checks.results().first().fileName, u"1.gpx");
    EXPECT_EQ(checks.logLines().size(), 52);
    EXPECT_EQ(checks.logLines().first(), u"Send check (GARMIN): \u2713 0.gpx \u2014 on device");
    EXPECT_EQ(checks.logLines().last(), u"Send (GARMIN): Created the missing GPX folder \"GPX\"");

    // Queued: nothing has arrived yet; a log line never notifies.
    EXPECT_EQ(changed.count(), 0);
    // Running the event loop delivers one signal for each record. They are not merged into one,
    // though the list changed 51 times in a row.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 51);

    checks.clear();
    EXPECT_TRUE(checks.results().isEmpty());
    // clear() empties the results only; the log keeps its lines.
    EXPECT_EQ(checks.logLines().size(), 52);

    for (int i = 0; i < 300; ++i)
        checks.addLogLine(QString::number(i), "X");
    EXPECT_EQ(checks.logLines().size(), 200);
    // 52 lines were there and 300 came, 352 in all, so the oldest 152 are dropped: the 52 earlier
    // ones and the new ones numbered 0 to 99.
    EXPECT_EQ(checks.logLines().first(), u"Send (X): 100");
}

// A newer write of a file takes the place of what the earlier one said on the same device; the
// lines of one write stay together whichever order its path records them in; two drives of one
// label keep their own lines; the log keeps every line.
TEST(DeviceSendChecks, ANewerWriteOfAFileTakesThePlaceOfTheOlder)
{
    using Path = DeviceSendChecks::Path;
    using Status = DeviceSendCheck::Status;
    // One call of record(). The defaults describe a send to a mounted drive, so a row has to name
    // only what differs from that.
    struct Record
    {
        const char *file;
        Status status;
        const char *folder = "/media/u/GARMIN/Garmin/GPX";
        Path path = Path::drive;
        const char *device = "GARMIN";
    };
    const auto left = [](const char *what) { return Status::pointsLeftOut(what); };
    const auto failed = [](const char *why) { return Status::notConfirmed(why); };
    struct Case
    {
        const char *name;
        QList<Record> records;
        QStringList kept; // "<place>: <summary>"
    };
    // The place of a drive's entry is its folder, which keeps two drives labelled GARMIN apart. An
    // MTP entry has no folder and shows the device's name instead, "Edge 840".
    const QString a = QStringLiteral("/media/u/GARMIN/Garmin/GPX: ");
    const QString b = QStringLiteral("/media/u/GARMIN1/Garmin/GPX: ");
    // Which record begins a new write depends on the path. On a drive, points left out come before
    // the outcome, so "3 points" after a finished write starts a new one and none of the earlier
    // Trip.gpx lines remains, while Other.gpx stays. Over MTP the outcome comes first, so there
    // the next outcome begins the new write. A second outcome on a drive with nothing in between
    // replaces the first.
    const Case cases[] = {
        {"a failure mended by a second send",
         {{"Trip.gpx", failed("couldn't be written")}, {"Trip.gpx", Status::onDevice()}},
         {a + "\u2713 Trip.gpx \u2014 on device"}},
        {"a drive's write: points left out, then the outcome; written again, only the new write stays",
         {{"Trip.gpx", left("1 point")},
          {"Trip.gpx", left("2 points")},
          {"Trip.gpx", Status::onDevice()},
          {"Other.gpx", Status::onDevice()},
          {"Trip.gpx", left("3 points")},
          {"Trip.gpx", failed("not found on the device")}},
         {a + "\u2713 Other.gpx \u2014 on device", a + "\u2139 Trip.gpx \u2014 3 points",
          a + "\u26A0 Trip.gpx \u2014 not confirmed \u2014 try sending again (not found on the device)"}},
        {"a read-back that fails after the size matched has the last word",
         {{"Trip.gpx", Status::onDevice()}, {"Trip.gpx", failed("it didn't read back complete")}},
         {a +
          "\u26A0 Trip.gpx \u2014 not confirmed \u2014 try sending again (it didn't read back complete)"}},
        {"an MTP send: the outcome, then the points left out; sent again",
         {{"Trip.gpx", Status::onDevice(), "", Path::mtp, "Edge 840"},
          {"Trip.gpx", left("1 point"), "", Path::mtp, "Edge 840"},
          {"Trip.gpx", Status::importedByDevice(), "", Path::mtp, "Edge 840"},
          {"Trip.gpx", left("4 points"), "", Path::mtp, "Edge 840"}},
         {"Edge 840: \u2713 Trip.gpx \u2014 sent \u2014 the device took the file in; check it appears on the "
          "device",
          "Edge 840: \u2139 Trip.gpx \u2014 4 points"}},
        {"two drives of one label keep their own lines",
         {{"Trip.gpx", failed("couldn't be written")},
          {"Trip.gpx", Status::onDevice(), "/media/u/GARMIN1/Garmin/GPX"},
          {"Trip.gpx", Status::onDevice(), "/media/u/GARMIN1/Garmin/GPX"}},
         {a + "\u26A0 Trip.gpx \u2014 not confirmed \u2014 try sending again (couldn't be written)",
          b + "\u2713 Trip.gpx \u2014 on device"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceSendChecks checks;
        for (const Record &r : c.records)
            checks.record({QString::fromUtf8(r.file), r.status, {}}, QString::fromUtf8(r.device), r.path,
                          QString::fromUtf8(r.folder));
        QStringList kept;
        for (const DeviceSendChecks::Entry &entry : checks.entries())
            kept << entry.place + u": " + entry.check.summary();
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(checks.logLines().size(), c.records.size());
    }
}

// Eight threads each add 40 records and 40 log lines, 320 and 640 in all, far beyond both limits.
// The lists are therefore trimmed while other threads are still adding to them.
TEST(DeviceSendChecks, RecordingFromManyThreads)
{
    DeviceSendChecks checks;
    int onMainThread = 0;
    int elsewhere = 0;
    // No context object is passed to connect(), so the lambda runs in whichever thread emits the
    // signal. `elsewhere` thus counts emissions outside the main thread.
    QObject::connect(&checks, &DeviceSendChecks::changed, [&] {
        (QThread::currentThread() == QCoreApplication::instance()->thread() ? onMainThread : elsewhere)++;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&checks, t] {
            for (int i = 0; i < 40; ++i) {
                checks.record(
                    {QStringLiteral("t%1-%2.gpx").arg(t).arg(i), DeviceSendCheck::Status::onDevice(), {}},
                    QStringLiteral("DEV%1").arg(t));
                checks.addLogLine(QStringLiteral("line %1 of thread %2").arg(i).arg(t),
                                  QStringLiteral("DEV%1").arg(t));
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(checks.results().size(), 50);
    const QStringList lines = checks.logLines();
    EXPECT_EQ(lines.size(), 200);
    // The order in which threads get their turn is not fixed, so only the form of each line is
    // checked: a known beginning and a known ending show that no line was torn or mixed with
    // another.
    for (const QString &line : lines) {
        EXPECT_TRUE(line.startsWith(u"Send check (DEV") || line.startsWith(u"Send (DEV"))
            << line.toStdString();
        EXPECT_TRUE(line.endsWith(u"on device") || line.contains(u" of thread ")) << line.toStdString();
    }
    // The main thread was busy joining and ran no events, so all 320 notifications are still
    // waiting here. The log lines add none.
    QCoreApplication::processEvents();
    EXPECT_EQ(onMainThread, 8 * 40);
    EXPECT_EQ(elsewhere, 0);
}

// If this is the first use of shared(), the instance is created from the worker thread. It must
// belong to the main thread even then, or its queued signals would wait for the event loop of a
// thread that has already ended.
TEST(DeviceSendChecks, SharedInstanceLivesOnTheMainThread)
{
    DeviceSendChecks *fromWorker = nullptr;
    std::thread([&] { fromWorker = &DeviceSendChecks::shared(); }).join();
    EXPECT_EQ(fromWorker, &DeviceSendChecks::shared());
    EXPECT_EQ(fromWorker->thread(), QCoreApplication::instance()->thread());
}
