// The volume watcher over temporary folders standing in for volumes, with notices from a fake
// source: what is listed, in which order it is published, and what an unmount undoes.

#include "devices/devicesendchecks.h"
#include "devices/devicetransfer.h"
#include "devices/volumewatcher.h"
#include "platform/volumenotices.h"
#include "testsupport/fakedrive.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QWaitCondition>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace fq;

namespace {

class FakeVolumeSource : public VolumeNoticeSource
{
public:
    QStringList mounted;
    int starts = 0;
    QStringList mountedVolumes() const override { return mounted; }
    void start() override { ++starts; }
    void mount(const QString &root)
    {
        mounted << root;
        Q_EMIT volumeMounted(root);
    }
    void unmount(const QString &root)
    {
        mounted.removeAll(root);
        Q_EMIT volumeUnmounted(root);
    }
};

// Volume facts per root folder: removable FAT unless a test says otherwise.
class PerRootVolumeInfo : public VolumeInfo
{
public:
    QHash<QString, bool> removable;
    QHash<QString, StorageFormat> formats;

    std::optional<QString> root(const QString &path) const override { return path; }
    QString name(const QString &path) const override { return QFileInfo(path).fileName(); }
    std::optional<qint64> totalBytes(const QString &) const override { return 8'000'000'000; }
    std::optional<qint64> availableBytes(const QString &) const override { return 4'000'000'000; }
    bool isReadOnly(const QString &) const override { return false; }
    StorageFormat format(const QString &path) const override
    {
        return formats.value(path, StorageFormat::fat());
    }
    bool isRemovable(const QString &path) const override { return removable.value(path, true); }
};

// A gate a slow read waits at until the test opens it.
struct Gate
{
    QMutex mutex;
    QWaitCondition opened;
    bool open = false;
    void wait()
    {
        QMutexLocker lock(&mutex);
        while (!open)
            opened.wait(&mutex);
    }
    void release()
    {
        QMutexLocker lock(&mutex);
        open = true;
        opened.wakeAll();
    }
};

struct WatcherFixture : ::testing::Test
{
    QTemporaryDir dir;
    FakeVolumeSource source;
    std::shared_ptr<PerRootVolumeInfo> volumes = std::make_shared<PerRootVolumeInfo>();
    std::unique_ptr<VolumeWatcher> watcher;

    void SetUp() override
    {
        watcher = std::make_unique<VolumeWatcher>(source, std::make_shared<LocalFileSystem>(volumes));
    }

    QString makeVolume(const QString &name, const QStringList &folders, bool deviceXML = false)
    {
        const QString root = dir.filePath(name);
        QDir().mkpath(root);
        for (const QString &folder : folders)
            QDir().mkpath(root + u'/' + folder);
        if (deviceXML)
            QFile::copy(test::testData(QStringLiteral("GarminDevice.xml")),
                        root + u"/Garmin/GarminDevice.xml");
        return root;
    }
    QString garmin(const QString &name) { return makeVolume(name, {"Garmin/GPX"}, true); }
    QString card(const QString &name) { return makeVolume(name, {"Garmin"}); }

    void settle()
    {
        if (!watcher->isIdle()) {
            QSignalSpy idle(watcher.get(), &VolumeWatcher::becameIdle);
            ASSERT_TRUE(idle.wait(5000));
        }
    }
    QStringList deviceRoots() const
    {
        QStringList roots;
        for (const GarminDevice &device : watcher->connectedDevices())
            roots << device.mountPath;
        return roots;
    }
    QStringList cardRoots() const
    {
        QStringList roots;
        for (const GarminDevice &card : watcher->sdCards())
            roots << card.mountPath;
        return roots;
    }
};

} // namespace

TEST_F(WatcherFixture, StartTakesInWhatIsMounted)
{
    const QString device = garmin("GARMIN");
    const QString sd = card("CARD");
    source.mounted = {dir.filePath("SYSTEM"), device, sd};
    QDir().mkpath(dir.filePath("SYSTEM"));
    watcher->start();
    settle();
    EXPECT_EQ(deviceRoots(), QStringList{device});
    EXPECT_EQ(watcher->connectedDevices().at(0).modelName, "GPSMAP 66i");
    EXPECT_EQ(watcher->cardVolumes(), QStringList{sd});
    EXPECT_EQ(cardRoots(), QStringList{sd});
    EXPECT_TRUE(watcher->sdCards().at(0).isSDCard);
}

TEST_F(WatcherFixture, WhatIsNotACardOrDevice)
{
    const QString noGarmin = makeVolume("STICK", {"Photos"});
    const QString garminFile = makeVolume("FILE", {});
    QFile file(garminFile + u"/Garmin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString fixed = card("FIXED");
    volumes->removable.insert(fixed, false);
    const QString ntfs = card("NTFS");
    volumes->formats.insert(ntfs, StorageFormat::other("ntfs"));

    source.mounted = {noGarmin, garminFile, fixed, ntfs};
    watcher->start();
    settle();
    EXPECT_TRUE(watcher->connectedDevices().isEmpty());
    // A card that is not FAT or exFAT passes the card test but gets no card record.
    EXPECT_EQ(watcher->cardVolumes(), QStringList{ntfs});
    EXPECT_TRUE(watcher->sdCards().isEmpty());
    EXPECT_EQ(
        VolumeWatcher::findCardVolumes({noGarmin, garminFile, fixed, ntfs, garmin("DEV")}, watcher->fs()),
        QStringList{ntfs});
}

TEST_F(WatcherFixture, NoticesInOrderRepeatsIgnoredUnmountsRemove)
{
    watcher->start();
    EXPECT_EQ(source.starts, 1);
    const QString first = garmin("A");
    const QString second = garmin("B");
    const QString sd = card("C");
    QSignalSpy devicesChanged(watcher.get(), &VolumeWatcher::connectedDevicesChanged);
    QSignalSpy cardsChanged(watcher.get(), &VolumeWatcher::sdCardsChanged);
    source.mount(first);
    source.mount(sd);
    source.mount(second);
    source.mount(first); // repeated by the system
    settle();
    source.mount(second);
    settle();
    EXPECT_EQ(deviceRoots(), (QStringList{first, second}));
    EXPECT_EQ(devicesChanged.size(), 2);

    source.unmount(sd);
    settle();
    EXPECT_TRUE(watcher->cardVolumes().isEmpty());
    EXPECT_TRUE(watcher->sdCards().isEmpty());
    EXPECT_EQ(cardsChanged.size(), 2);
    source.unmount(first);
    EXPECT_EQ(deviceRoots(), QStringList{second});

    // Refreshing a record that is gone changes nothing.
    const QUuid gone = QUuid::createUuid();
    devicesChanged.clear();
    watcher->refreshFiles(gone);
    EXPECT_TRUE(devicesChanged.isEmpty());
    QFile gpx(second + u"/Garmin/GPX/Route.gpx");
    ASSERT_TRUE(gpx.open(QIODevice::WriteOnly));
    gpx.close();
    watcher->refreshFiles(watcher->connectedDevices().at(0).id);
    EXPECT_EQ(devicesChanged.size(), 1);
    EXPECT_EQ(watcher->connectedDevices().at(0).gpxFiles.size(), 1);
}

TEST_F(WatcherFixture, ASlowReadHoldsBackLaterNoticesAndAnUnmountDropsIt)
{
    const QString slow = garmin("SLOW");
    const QString quick = garmin("QUICK");
    Gate gate;
    watcher->setReadHook([&gate, slow](const QString &root) {
        if (root == slow)
            gate.wait();
    });
    watcher->start();
    QStringList published;
    QObject::connect(watcher.get(), &VolumeWatcher::connectedDevicesChanged, watcher.get(),
                     [&] { published = deviceRoots(); });
    source.mount(slow);
    source.mount(quick);
    QTest::qWait(100);
    // The quick volume is read, but waits for the slow one ahead of it.
    EXPECT_TRUE(published.isEmpty());
    gate.release();
    settle();
    EXPECT_EQ(published, (QStringList{slow, quick}));

    // Unplugged while it is read: the record is dropped rather than pointing at an empty folder.
    const QString pulled = garmin("PULLED");
    Gate second;
    watcher->setReadHook([&second](const QString &) { second.wait(); });
    source.mount(pulled);
    source.unmount(pulled);
    second.release();
    settle();
    EXPECT_EQ(deviceRoots(), (QStringList{slow, quick}));
}

TEST_F(WatcherFixture, AReadThatNeverReturnsDoesNotHoldUpTheWatchersEnd)
{
    const QString hung = garmin("HUNG");
    auto gate = std::make_shared<Gate>();
    auto reading = std::make_shared<std::atomic<bool>>(false);
    watcher->setReadHook([gate, reading](const QString &) {
        *reading = true;
        gate->wait();
        *reading = false;
    });
    watcher->start();
    source.mount(hung);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading->load(); }, 5000));
    // Should the end wait for the read after all, it is let go in the end, and the check fails.
    std::promise<void> checked;
    std::thread rescue([gate, done = checked.get_future()] {
        done.wait_for(std::chrono::seconds(5));
        gate->release();
    });
    watcher.reset();
    EXPECT_TRUE(reading->load()) << "the watcher's end waited for the read";
    checked.set_value();
    rescue.join();
}

TEST_F(WatcherFixture, ASecondStartScansAgainWithoutSubscribingAgain)
{
    const QString device = garmin("G");
    source.mounted = {device};
    watcher->start();
    settle();
    // Meanwhile, notices lost: the device went, a card came.
    const QString sd = card("SD");
    source.mounted = {sd};
    watcher->start();
    settle();
    EXPECT_EQ(source.starts, 1);
    EXPECT_TRUE(watcher->connectedDevices().isEmpty());
    EXPECT_EQ(watcher->cardVolumes(), QStringList{sd});
    // One subscription: a notice is handled once.
    QSignalSpy changes(watcher.get(), &VolumeWatcher::connectedDevicesChanged);
    source.mount(device);
    settle();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(deviceRoots(), QStringList{device});
}

// A device and a card back after an interrupted send: the temporary files this application's
// writes left are gone before the rows list anything, every file it did not write stays (a side
// file from someone else included), and the send log says what was done (under "device": these
// folders are not mounted where volumes are named).
TEST_F(WatcherFixture, ADeviceBackAfterAnInterruptedSendIsPutRightBeforeItIsListed)
{
    const QString device = garmin("GARMIN");
    const QString sd = card("CARD");
    QDir().mkpath(sd + "/Garmin/GPX");
    const auto put = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(put(device + "/Garmin/GPX/Lake.gpx.old", "<gpx/>"));
    ASSERT_TRUE(put(device + "/Garmin/GPX/Hut.gpx.part", ""));
    // Sends cut off before their files took their names: the temporary files stay on the volumes.
    test::FailingCalls calls;
    LocalFileSystem cut(volumes, &calls);
    GPXDocument document;
    document.waypoints.append(GPXWaypoint());
    document.waypoints[0].name = QStringLiteral("Hut");
    document.waypoints[0].latitude = 46.5;
    document.waypoints[0].longitude = 8.1;
    for (const QString &file : QStringList{device + "/Garmin/GPX/Trip.gpx", sd + "/Garmin/GPX/Ride.gpx"}) {
        calls.failNext(test::FailingCalls::Step::rename, EIO);
        calls.onFailure = [&calls] {
            calls.onFailure = nullptr;
            calls.failNext(test::FailingCalls::Step::unlink, EIO);
        };
        DeviceSendChecks checks;
        ASSERT_TRUE(DeviceTransfer::writeDocument(document, file, cut, checks));
        ASSERT_TRUE(QFile::exists(file + ".part"));
    }

    watcher->start();
    source.mount(device);
    source.mount(sd);
    settle();
    ASSERT_EQ(deviceRoots(), QStringList{device});
    EXPECT_TRUE(watcher->connectedDevices().at(0).gpxFiles.isEmpty());
    EXPECT_EQ(QDir(device + "/Garmin/GPX").entryList(QDir::Files),
              QStringList({"Hut.gpx.part", "Lake.gpx.old"}));
    ASSERT_EQ(cardRoots(), QStringList{sd});
    EXPECT_TRUE(QDir(sd + "/Garmin/GPX").entryList(QDir::Files).isEmpty());

    const QStringList log = DeviceSendChecks::shared().logLines();
    EXPECT_TRUE(
        log.contains("Send (device): Removed \"Trip.gpx.part\", left by a write that was interrupted"))
        << log.join("\n").toStdString();
    EXPECT_TRUE(
        log.contains("Send (device): Removed \"Ride.gpx.part\", left by a write that was interrupted"));
    EXPECT_TRUE(log.filter("Lake.gpx").isEmpty() && log.filter("Hut.gpx.part").isEmpty());
}
