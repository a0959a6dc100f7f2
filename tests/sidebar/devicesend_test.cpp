// Sending library items from the sidebar to a drive, with a temporary folder as the device: the
// file names, the clash answers and the thinning notice.

#include "devices/devicefilesystem.h"
#include "devices/devicesendchecks.h"
#include "library/tracksegment.h"
#include "preferences/preferences.h"
#include "sidebar/devicesend.h"
#include "testsupport/libraryfixture.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace fq;
using namespace fq::test;
using SidebarSend::ClashAnswer;

namespace {

class DeviceSendTest : public LibraryFixture
{
protected:
    DeviceSendTest()
    {
        device.id = QUuid::createUuid();
        device.mountPath = dir.path();
        device.modelName = QStringLiteral("eTrex 32x");
        device.gpxFolderPath = dir.filePath(QStringLiteral("Garmin/GPX"));
        QDir().mkpath(device.gpxFolderPath);
        Preferences::remove(QStringLiteral("sendRouteAlsoAsTrack"));
        Preferences::remove(QStringLiteral("deviceSendMaxPoints"));
    }
    ~DeviceSendTest() override { Preferences::remove(QStringLiteral("sendRouteAlsoAsTrack")); }

    // Runs a send to the end; `answers` are given to the clash questions in turn.
    SidebarSend::Outcome send(const QList<LibraryItem> &items, QList<ClashAnswer> answers = {})
    {
        SidebarSend::Environment environment;
        environment.fs = std::make_shared<LocalFileSystem>();
        environment.checks = &checks;
        environment.now = [] { return QDateTime(QDate(2026, 7, 4), QTime(9, 5, 7)); };
        environment.askClash = [this, answers](QString name) mutable -> QCoro::Task<ClashAnswer> {
            asked << name;
            co_return answers.isEmpty() ? ClashAnswer::cancel : answers.takeFirst();
        };
        return QCoro::waitFor(SidebarSend::send(items, device, environment));
    }

    QStringList filesOnDevice() const
    {
        QStringList names = QDir(device.gpxFolderPath).entryList(QDir::Files, QDir::Name);
        return names;
    }

    void place(const QString &name) const
    {
        QFile file(QDir(device.gpxFolderPath).filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("<gpx/>");
    }

    QTemporaryDir dir;
    GarminDevice device;
    DeviceSendChecks checks;
    QStringList asked;
};

} // namespace

TEST_F(DeviceSendTest, NamesOfTheFiles)
{
    // One waypoint gives its own safe name; several give a dated name with C-locale digits.
    EXPECT_EQ(send({LibraryItem(waypoint("Summit: North/South"))}).written,
              QStringList{"Summit_ North_South.gpx"});
    const SidebarSend::Outcome two = send({LibraryItem(waypoint("A")), LibraryItem(waypoint("B"))});
    ASSERT_EQ(two.written.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Waypoints-\\d{8}-\\d{6}\\.gpx$"))
                    .match(two.written.first())
                    .hasMatch());
    EXPECT_EQ(two.written.first(), "Waypoints-20260704-090507.gpx");

    // The device's own Current.gpx is kept clear of, for waypoints and routes alike.
    EXPECT_EQ(send({LibraryItem(waypoint("Current"))}).written, QStringList{"Current (waypoint).gpx"});
    Preferences::setBoolean(QStringLiteral("sendRouteAlsoAsTrack"), true);
    EXPECT_EQ(send({LibraryItem(route("current"))}).written,
              (QStringList{"current (route).gpx", "current (route) (track).gpx"}));
    EXPECT_FALSE(QFile::exists(QDir(device.gpxFolderPath).filePath("current.gpx")));

    // Folders and lists in the items are skipped; a list's own items are not expanded here.
    EXPECT_TRUE(send({LibraryItem(list("Alps"))}).written.isEmpty());
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(DeviceSendTest, ClashAnswers)
{
    place(QStringLiteral("Route.gpx"));
    place(QStringLiteral("Route-1.gpx"));
    Route *r = route("Route");
    const SidebarSend::Outcome kept = send({LibraryItem(r)}, {ClashAnswer::keepBoth});
    EXPECT_EQ(asked, QStringList{"Route.gpx"});
    EXPECT_EQ(kept.written, QStringList{"Route-2.gpx"});

    // Cancel on the waypoints file writes nothing more: no tracks, no routes.
    place(QStringLiteral("Camp.gpx"));
    const QStringList before = filesOnDevice();
    const SidebarSend::Outcome cancelled =
        send({LibraryItem(waypoint("Camp")), LibraryItem(track("Ridge")), LibraryItem(route("Pass"))},
             {ClashAnswer::cancel});
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.written.isEmpty());
    EXPECT_EQ(filesOnDevice(), before);

    // Replace writes over the file and goes on with the next.
    const SidebarSend::Outcome replaced =
        send({LibraryItem(waypoint("Camp")), LibraryItem(route("Pass"))}, {ClashAnswer::replace});
    EXPECT_EQ(replaced.written, (QStringList{"Camp.gpx", "Pass.gpx"}));
    QFile camp(QDir(device.gpxFolderPath).filePath("Camp.gpx"));
    ASSERT_TRUE(camp.open(QIODevice::ReadOnly));
    EXPECT_TRUE(camp.readAll().contains("Camp"));
}

TEST_F(DeviceSendTest, LongTrackIsThinnedWithANotice)
{
    Track *long12 = track("Long");
    auto *segment = context().create<TrackSegment>(0);
    QList<TrackPointValue> points;
    for (int i = 0; i < 12'000; ++i)
        points.append({46.0 + i * 0.0001, 8.0 + std::sin(i * 0.05) * 0.01, {}, {}});
    segment->setPoints(points);
    long12->addSegment(segment);
    const SidebarSend::Outcome outcome = send({LibraryItem(long12)});
    ASSERT_TRUE(outcome.notice);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Track simplified from 12000 to (\\d+) points\\.$"))
            .match(*outcome.notice);
    ASSERT_TRUE(match.hasMatch()) << outcome.notice->toStdString();
    EXPECT_LE(match.captured(1).toInt(), 10'000);

    // A stored 0 sends every point, without a notice.
    Preferences::setText(QStringLiteral("deviceSendMaxPoints"), QStringLiteral("0"));
    const SidebarSend::Outcome all = send({LibraryItem(long12)}, {ClashAnswer::replace});
    EXPECT_FALSE(all.notice);
    Preferences::remove(QStringLiteral("deviceSendMaxPoints"));
}

TEST_F(DeviceSendTest, AFailedWriteEndsTheSendWithItsSentence)
{
    // The GPX folder is a file: nothing can be written into it.
    QDir(device.gpxFolderPath).removeRecursively();
    QFile blocker(device.gpxFolderPath);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const SidebarSend::Outcome outcome = send({LibraryItem(waypoint("Camp")), LibraryItem(route("Pass"))});
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.written.isEmpty());
}

namespace {

// A volume with little room left.
class SmallVolume : public VolumeInfo
{
public:
    QString rootPath;
    qint64 available = 0;
    std::optional<QString> root(const QString &) const override { return rootPath; }
    QString name(const QString &) const override { return QStringLiteral("GARMIN"); }
    std::optional<qint64> totalBytes(const QString &) const override { return 8'000'000; }
    std::optional<qint64> availableBytes(const QString &) const override { return available; }
    bool isReadOnly(const QString &) const override { return false; }
    StorageFormat format(const QString &) const override { return StorageFormat::fat(); }
    bool isRemovable(const QString &) const override { return true; }
};

} // namespace

TEST_F(DeviceSendTest, ASendThatCannotFitIsRefusedBeforeAnythingIsWritten)
{
    auto volume = std::make_shared<SmallVolume>();
    volume->rootPath = dir.path();
    volume->available = 100;
    SidebarSend::Environment environment;
    environment.fs = std::make_shared<LocalFileSystem>(volume);
    environment.checks = &checks;
    const SidebarSend::Outcome outcome = QCoro::waitFor(
        SidebarSend::send({LibraryItem(waypoint("Camp")), LibraryItem(route("Pass"))}, device, environment));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->startsWith("Not enough space. The files need "))
        << outcome.error->toStdString();
    EXPECT_TRUE(outcome.error->endsWith(", and only 100 bytes is free.")) << outcome.error->toStdString();
    EXPECT_TRUE(outcome.written.isEmpty());
    EXPECT_TRUE(filesOnDevice().isEmpty());
    EXPECT_TRUE(checks.results().isEmpty()) << "a file never tried was recorded";

    // With room, the same send goes through.
    volume->available = 4'000'000;
    const SidebarSend::Outcome sent = QCoro::waitFor(
        SidebarSend::send({LibraryItem(waypoint("Camp")), LibraryItem(route("Pass"))}, device, environment));
    EXPECT_FALSE(sent.error);
    EXPECT_EQ(filesOnDevice(), QStringList({"Camp.gpx", "Pass.gpx"}));
}
