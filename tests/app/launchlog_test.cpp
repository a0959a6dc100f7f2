/*
 * Checks the launch log against exact text, with a fixed start time and given offsets in place of
 * the clock. A LaunchLog takes the previous launch's block from its file when it is built and
 * leaves the file with that block and its own, while recentLines() lists both with headings and
 * indents. The tests compare these two views, also with many threads marking at once, and then
 * follow LaunchLog::shared(), which goes by XDG_STATE_HOME.
 */
#include "app/launchlog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace fq;

namespace {
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
const QDateTime t0 = QDateTime(QDate(2025, 5, 4), QTime(8, 15, 30), Qt::UTC);
} // namespace

TEST(LaunchLog, FileKeepsThisLaunchAndTheOneBefore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state/Fernquarry/launch.log");
    {
        LaunchLog first(path, "Fernquarry 1.0 (7), Linux", t0);
        // 1.23456 seconds is written as +1.235s, rounded to milliseconds. mark() takes a point in
        // time instead, and 2,500 ms after t0 gives +2.500s.
        first.markAfter("App started", 1.23456);
        first.mark("Finished launching", t0.addMSecs(2500));
        EXPECT_EQ(readFile(path), "Launch 2025-05-04T08:15:30Z Fernquarry 1.0 (7), Linux\n"
                                  "+1.235s App started\n"
                                  "+2.500s Finished launching\n");
        EXPECT_EQ(first.recentLines(),
                  (QStringList{"This launch:", "  Launch 2025-05-04T08:15:30Z Fernquarry 1.0 (7), Linux",
                               "  +1.235s App started", "  +2.500s Finished launching"}));
    }
    {
        LaunchLog second(path, "H2", t0.addDays(1));
        second.markAfter("Quitting", 0.5);
        EXPECT_EQ(second.recentLines().mid(0, 5),
                  (QStringList{"Previous launch:", "  Launch 2025-05-04T08:15:30Z Fernquarry 1.0 (7), Linux",
                               "  +1.235s App started", "  +2.500s Finished launching", ""}));
        EXPECT_EQ(second.recentLines().at(5), "This launch:");
    }
    // Building a log already writes its header. The file now holds the second launch and the
    // third, and the first has dropped out.
    LaunchLog third(path, "H3", t0.addDays(2));
    EXPECT_EQ(readFile(path),
              "Launch 2025-05-05T08:15:30Z H2\n+0.500s Quitting\nLaunch 2025-05-06T08:15:30Z H3\n");
}

TEST(LaunchLog, ReadsOnlyTheLastLaunchBlockOfAnOldFile)
{
    // The block starts at the last line that begins with "Launch"; without one the result is
    // empty, even if there are marks. Blank lines are dropped, so the third text gives "Launch b"
    // and "+2s y".
    const std::pair<QString, QStringList> cases[] = {
        {"", {}},
        {"stray line\n+1.000s mark\n", {}},
        {"Launch a\n+1s x\n\nLaunch b\n\n+2s y\n", {"Launch b", "+2s y"}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(LaunchLog::lastLaunch(text), expected) << text.toStdString();
}

TEST(LaunchLog, ConcurrentMarksAllReachTheFileInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("launch.log");
    LaunchLog log(path, "H", t0);
    // marks must stay a constant, because the lambda below reads it without capturing it.
    const int threads = 8, marks = 40;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([&log, t] {
            for (int i = 0; i < marks; ++i)
                log.markAfter(QStringLiteral("thread %1 mark %2").arg(t).arg(i), t + i / 1000.0);
        });
        workers.last()->start();
    }
    for (QThread *w : workers) {
        w->wait();
        delete w;
    }
    // The file holds exactly what the log collected, so the last write was not a stale one.
    const QStringList fileLines = readFile(path).split('\n', Qt::SkipEmptyParts);
    // One header and 8 times 40 marks make 321 lines.
    ASSERT_EQ(fileLines.size(), 1 + threads * marks);
    // recentLines() puts "This launch:" first and indents by two spaces; both have to go before
    // the comparison with the file.
    QStringList shown = log.recentLines().mid(1);
    for (QString &line : shown)
        line = line.mid(2);
    EXPECT_EQ(fileLines, shown);
    // Each thread's marks stay in the order it made them.
    for (int t = 0; t < threads; ++t) {
        int last = -1;
        for (const QString &line : fileLines) {
            // The space after the number would keep thread 1 from matching thread 10 if there were
            // more threads.
            if (!line.contains(QStringLiteral("thread %1 ").arg(t)))
                continue;
            const int i = line.section(' ', -1).toInt();
            EXPECT_EQ(i, last + 1);
            last = i;
        }
        EXPECT_EQ(last, marks - 1);
    }
}

TEST(LaunchLog, WithoutAFileMarksStayInMemory)
{
    LaunchLog log(QString(), "H", t0);
    log.markAfter("App started", 0);
    EXPECT_EQ(log.recentLines().last(), "  +0.000s App started");
    EXPECT_TRUE(LaunchLog::defaultHeader().startsWith("Fernquarry "));
    EXPECT_TRUE(LaunchLog::defaultHeader().contains(", Linux "));
    EXPECT_TRUE(LaunchLog::defaultPath().endsWith("/Fernquarry/launch.log"));
}

TEST(LaunchLog, OnceMarksAndTheSharedLogFollowTheStateFolder)
{
    const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
    QTemporaryDir a, b;
    qputenv("XDG_STATE_HOME", QFile::encodeName(a.path()));
    // shared() picks the log by the state folder set at the time of the call and gives the same
    // object for the same folder, so this reference stays good while the variable changes.
    LaunchLog &first = LaunchLog::shared();
    EXPECT_EQ(first.path(), a.filePath("Fernquarry/launch.log"));
    EXPECT_TRUE(first.markOnce("Main window shown"));
    EXPECT_FALSE(first.markOnce("Main window shown"));
    EXPECT_TRUE(first.hasMark("Main window shown"));
    EXPECT_EQ(readFile(first.path()).count("Main window shown"), 1);

    // Another state folder is another launch; the first one's log and marks stay as they were.
    qputenv("XDG_STATE_HOME", QFile::encodeName(b.path()));
    LaunchLog &second = LaunchLog::shared();
    EXPECT_EQ(second.path(), b.filePath("Fernquarry/launch.log"));
    EXPECT_FALSE(second.hasMark("Main window shown"));
    qputenv("XDG_STATE_HOME", QFile::encodeName(a.path()));
    EXPECT_EQ(&LaunchLog::shared(), &first);
    qputenv("XDG_STATE_HOME", stateBefore);
}
