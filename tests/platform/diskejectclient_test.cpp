// Ejecting through UDisks2, against a stand-in service on a private bus; and the error tables of
// both ways of ejecting.

#include "common/fakeudisks.h"
#include "common/loopmount.h"
#include "platform/diskejectclient.h"
#include "platform/mounttable.h"
#include "platform/udisks.h"
#include "platform/volumenotices.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <gtest/gtest.h>

using namespace fq;
using test::FakeUDisks;

namespace {

// A Garmin whose memory (sdb1) and card (sdc1) are two drives of one USB device, a USB stick on
// a drive of its own with two partitions, and a disk image on a loop device.
struct UDisksFixture : ::testing::Test
{
    test::PrivateBus bus;
    QTemporaryDir dir;
    QString table;
    std::unique_ptr<FakeUDisks> udisks;
    std::unique_ptr<UDisksEjectClient> client;

    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon could not be started";
        table = dir.filePath(QStringLiteral("mountinfo"));
        QFile file(table);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                   "40 27 8:17 / /media/u/GARMIN rw - vfat /dev/sdb1 rw\n"
                   "41 27 8:33 / /media/u/CARD rw - vfat /dev/sdc1 rw\n"
                   "42 27 8:49 / /media/u/STICK1 rw - vfat /dev/sdd1 rw\n"
                   "43 27 8:50 / /media/u/STICK2 rw - vfat /dev/sdd2 rw\n"
                   "44 27 7:0 / /media/u/IMAGE rw - vfat /dev/loop0 rw\n");
        file.close();
        udisks = std::make_unique<FakeUDisks>(bus.connect(QStringLiteral("fake-udisks")));
        udisks->addDrive(QStringLiteral("garmin"), false, true, QStringLiteral("/sys/devices/usb1/1-1.2"));
        udisks->addDrive(QStringLiteral("garmincard"), false, true,
                         QStringLiteral("/sys/devices/usb1/1-1.2"));
        udisks->addDrive(QStringLiteral("stick"), true, true, QString());
        udisks->addFilesystem(QStringLiteral("sdb1"), QStringLiteral("/dev/sdb1"), QStringLiteral("garmin"),
                              {QStringLiteral("/media/u/GARMIN")});
        udisks->addFilesystem(QStringLiteral("sdc1"), QStringLiteral("/dev/sdc1"),
                              QStringLiteral("garmincard"), {QStringLiteral("/media/u/CARD")});
        udisks->addFilesystem(QStringLiteral("sdd1"), QStringLiteral("/dev/sdd1"), QStringLiteral("stick"),
                              {QStringLiteral("/media/u/STICK1")});
        udisks->addFilesystem(QStringLiteral("sdd2"), QStringLiteral("/dev/sdd2"), QStringLiteral("stick"),
                              {QStringLiteral("/media/u/STICK2")});
        udisks->addFilesystem(QStringLiteral("loop0"), QStringLiteral("/dev/loop0"), QStringLiteral("/"),
                              {QStringLiteral("/media/u/IMAGE")});
        udisks->addInterface(QStringLiteral("loop0"), QString::fromLatin1(FakeUDisks::loopInterface));
        const QDBusConnection clientBus = bus.connect(QStringLiteral("udisks-client"));
        ASSERT_TRUE(clientBus.isConnected());
        client = std::make_unique<UDisksEjectClient>(QStringLiteral("udisks-client"), table);
    }

    DiskEjectStatus eject(const QString &root) { return QCoro::waitFor(client->ejectVolume(root)); }
};

} // namespace

TEST_F(UDisksFixture, TheBusHasUDisks)
{
    EXPECT_TRUE(udisks::busHasUDisks(QStringLiteral("udisks-client")));
}

TEST_F(UDisksFixture, AGarminStaysPoweredWhileItsCardIsMounted)
{
    EXPECT_EQ(eject(QStringLiteral("/media/u/GARMIN")), DiskEjectStatus::ejected());
    EXPECT_EQ(udisks->calls, QStringList{"Unmount sdb1"});
    udisks->calls.clear();
    // The card goes last: now nothing of the device is mounted and it may be powered off.
    EXPECT_EQ(eject(QStringLiteral("/media/u/CARD")), DiskEjectStatus::ejected());
    EXPECT_EQ(udisks->calls, (QStringList{"Unmount sdc1", "PowerOff garmincard"}));
}

TEST_F(UDisksFixture, EveryFileSystemOfTheDriveIsUnmountedThenItIsEjected)
{
    EXPECT_EQ(eject(QStringLiteral("/media/u/STICK2")), DiskEjectStatus::ejected());
    EXPECT_EQ(udisks->calls, (QStringList{"Unmount sdd2", "Unmount sdd1", "Eject stick", "PowerOff stick"}));
}

TEST_F(UDisksFixture, ALoopDeviceIsDetached)
{
    EXPECT_EQ(eject(QStringLiteral("/media/u/IMAGE")), DiskEjectStatus::ejected());
    EXPECT_EQ(udisks->calls, (QStringList{"Unmount loop0", "Delete loop0"}));
}

TEST_F(UDisksFixture, RefusalsMapToBusyOrANumber)
{
    udisks->failNext(QStringLiteral("sdb1"), QStringLiteral("Unmount"),
                     QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"));
    EXPECT_EQ(eject(QStringLiteral("/media/u/GARMIN")), DiskEjectStatus::busy());

    udisks->failNext(QStringLiteral("sdb1"), QStringLiteral("Unmount"),
                     QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"));
    EXPECT_EQ(eject(QStringLiteral("/media/u/GARMIN")), DiskEjectStatus::failed(-1005));

    // The unmount went through, the eject was refused: the refusal is the answer.
    udisks->calls.clear();
    udisks->failNext(QStringLiteral("stick"), QStringLiteral("Eject"),
                     QStringLiteral("org.freedesktop.UDisks2.Error.Failed"));
    EXPECT_EQ(eject(QStringLiteral("/media/u/STICK1")), DiskEjectStatus::failed(-1001));
    EXPECT_EQ(udisks->calls, (QStringList{"Unmount sdd1", "Unmount sdd2", "Eject stick"}));
}

TEST_F(UDisksFixture, ARefusalAfterWhichTheVolumeIsGoneIsNoFailure)
{
    // The kernel's table follows the unmounts, as the real one does.
    udisks->onUnmount = [this](const QString &, const QStringList &points) {
        QFile file(table);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        for (const QString &point : points)
            lines.removeIf([&](const QByteArray &line) {
                return line.contains(QByteArray(" " + point.toUtf8() + " "));
            });
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join('\n'));
    };
    // `mount -o loop` detached the loop device with the unmount, so detaching it is refused.
    udisks->failNext(QStringLiteral("loop0"), QStringLiteral("Delete"),
                     QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"));
    EXPECT_EQ(eject(QStringLiteral("/media/u/IMAGE")), DiskEjectStatus::ejected());
    EXPECT_EQ(udisks->calls, (QStringList{"Unmount loop0", "Delete loop0"}));

    // A drive that refuses its eject after its file systems went: that refusal stands.
    udisks->failNext(QStringLiteral("stick"), QStringLiteral("Eject"),
                     QStringLiteral("org.freedesktop.UDisks2.Error.Failed"));
    EXPECT_EQ(eject(QStringLiteral("/media/u/STICK1")), DiskEjectStatus::failed(-1001));
    EXPECT_FALSE(mountedVolumePaths(table).contains("/media/u/STICK1"));

    // A refusal that left the volume mounted stays one, in the system's words.
    udisks->failNext(QStringLiteral("sdb1"), QStringLiteral("Unmount"),
                     QStringLiteral("org.example.Unheard"));
    const DiskEjectStatus refused = eject(QStringLiteral("/media/u/GARMIN"));
    EXPECT_EQ(refused, DiskEjectStatus::failed(unknownEjectErrorCode));
    EXPECT_EQ(refused.detail, "refused by the test");
}

TEST_F(UDisksFixture, AVolumeNoLongerMountedCountsAsEjected)
{
    EXPECT_EQ(eject(QStringLiteral("/media/u/GONE")), DiskEjectStatus::ejected());
    EXPECT_TRUE(udisks->calls.isEmpty());
}

TEST_F(UDisksFixture, AVolumeInATableThatCannotBeReadIsNotEjected)
{
    // Without the table nothing tells whether the volume went: an error with the table's errno.
    UDisksEjectClient blind(QStringLiteral("udisks-client"), dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(QCoro::waitFor(blind.ejectVolume(QStringLiteral("/media/u/GARMIN"))),
              DiskEjectStatus::failed(-ENOENT));
    EXPECT_TRUE(udisks->calls.isEmpty());
}

TEST_F(UDisksFixture, MountPointChangesBecomeNotices)
{
    UDisksVolumeSource source(QStringLiteral("udisks-client"), table);
    QSignalSpy mounted(&source, &VolumeNoticeSource::volumeMounted);
    QSignalSpy unmounted(&source, &VolumeNoticeSource::volumeUnmounted);
    source.start();
    EXPECT_EQ(source.mountedVolumes().size(), 6);
    // Let the first listing arrive, so that the change is told against it.
    QTest::qWait(100);
    udisks->setMountPoints(QStringLiteral("sdb1"), {});
    ASSERT_TRUE(unmounted.wait(5000));
    EXPECT_EQ(unmounted.at(0).at(0).toString(), "/media/u/GARMIN");
    // A mount point that the table does not show as a volume (here: not in it at all) is no notice.
    udisks->setMountPoints(QStringLiteral("sdb1"), {QStringLiteral("/media/u/GARMIN")});
    udisks->setMountPoints(QStringLiteral("sdc1"),
                           {QStringLiteral("/media/u/CARD"), QStringLiteral("/srv/bind")});
    QTest::qWait(200);
    ASSERT_EQ(mounted.size(), 1);
    EXPECT_EQ(mounted.at(0).at(0).toString(), "/media/u/GARMIN");
}

TEST(DiskEjectStatus, ErrorTables)
{
    EXPECT_EQ(udisksErrorStatus("org.freedesktop.UDisks2.Error.DeviceBusy"), DiskEjectStatus::busy());
    EXPECT_EQ(udisksErrorStatus("org.freedesktop.UDisks2.Error.Failed"), DiskEjectStatus::failed(-1001));
    EXPECT_EQ(udisksErrorStatus("org.example.Unheard"), DiskEjectStatus::failed(-1000));
    EXPECT_EQ(unmountErrnoStatus(EBUSY), DiskEjectStatus::busy());
    EXPECT_EQ(unmountErrnoStatus(EINVAL), DiskEjectStatus::ejected());
    EXPECT_EQ(unmountErrnoStatus(EPERM), DiskEjectStatus::failed(-EPERM));
}

TEST(DiskEjectStatus, UnmountingSomethingThatIsNoMountPoint)
{
    QTemporaryDir dir;
    UnmountEjectClient client;
    const DiskEjectStatus status = QCoro::waitFor(client.ejectVolume(dir.path()));
    // EINVAL (not a mount point, and the table agrees) for root, EPERM for anyone else.
    EXPECT_TRUE(status == DiskEjectStatus::ejected() || status == DiskEjectStatus::failed(-EPERM))
        << status.code;
    // Not a mount point, but no table to confirm that it is gone: no claim that it was ejected.
    UnmountEjectClient blind(dir.filePath(QStringLiteral("missing")));
    const DiskEjectStatus unknown = QCoro::waitFor(blind.ejectVolume(dir.path()));
    EXPECT_EQ(unknown.kind, DiskEjectStatus::Kind::failed) << unknown.code;
}

TEST(DiskEjectStatus, UnmountingARealVolume)
{
    if (const QString refused = test::LoopMount::refusal(); !refused.isEmpty())
        GTEST_SKIP() << "this machine lets no test mount a file system: " << refused.toStdString();
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("GARMIN"));
    test::LoopMount volume(root);
    ASSERT_TRUE(volume.isMounted()) << volume.whyNot().toStdString();
    ASSERT_TRUE(mountedVolumePaths().contains(root));

    UnmountEjectClient client;
    EXPECT_EQ(QCoro::waitFor(client.ejectVolume(root)), DiskEjectStatus::ejected());
    const std::optional<QList<MountTableEntry>> table = readMountTable();
    ASSERT_TRUE(table && !table->isEmpty());
    EXPECT_FALSE(mountEntryAt(*table, root));
}
