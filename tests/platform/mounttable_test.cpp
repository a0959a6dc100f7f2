// The mount table as volumes: escapes, pseudo and network file systems, bind mounts, and the
// notices that come from comparing two tables; and the kernel's own table, read and watched with a
// real volume mounted where the machine lets a test mount one.

#include "common/loopmount.h"
#include "platform/mounttable.h"
#include "platform/volumenotices.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

using namespace fq;

namespace {

QString mountTableFixture()
{
    return qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/devices/mountinfo.txt");
}

void writeTable(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

TEST(MountTable, VolumesAreBlockDeviceMountsInTableOrder)
{
    const QList<MountTableEntry> entries = readMountTable(mountTableFixture()).value();
    ASSERT_EQ(entries.size(), 17);
    QStringList roots;
    for (const MountTableEntry &entry : volumeMounts(entries))
        roots << entry.mountPoint;
    // Left out: proc, sysfs, devtmpfs, tmpfs, cgroup2, squashfs, overlay, the bind of a folder of
    // the root file system, the FUSE folder of gvfs, NFS, and the second mount of the Garmin.
    EXPECT_EQ(roots, (QStringList{"/", "/media/user/GARMIN", "/media/user/GARMIN SD",
                                  "/media/user/Trail Card", "/media/user/NTFS\\Data"}));
    EXPECT_EQ(mountedVolumePaths(mountTableFixture()), roots);
}

TEST(MountTable, FieldsAndEscapes)
{
    const QList<MountTableEntry> entries = readMountTable(mountTableFixture()).value();
    const std::optional<MountTableEntry> card =
        mountEntryAt(entries, QStringLiteral("/media/user/Trail Card"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->major, 179u);
    EXPECT_EQ(card->minor, 1u);
    EXPECT_EQ(card->fileSystemType, "exfat");
    EXPECT_EQ(card->source, "/dev/mmcblk0p1");
    EXPECT_EQ(card->root, "/");

    EXPECT_EQ(decodeMountTableField("a\\040b\\011c\\012d\\134e"), QStringLiteral("a b\tc\nd\\e"));
    EXPECT_EQ(decodeMountTableField("trailing\\04"), QStringLiteral("trailing\\04"));
    EXPECT_EQ(decodeMountTableField("caf\\303\\251"), QStringLiteral("café"));
    // Broken lines are skipped, the rest kept.
    EXPECT_EQ(
        parseMountTable("garbage\n40 27 8:17 / /m rw - vfat /dev/sdb1 rw\n1 2 x / /n rw - vfat /dev/x rw\n")
            .size(),
        1);
}

TEST(MountTable, Diffs)
{
    EXPECT_EQ(diffVolumeLists({"/", "/a", "/b"}, {"/", "/c", "/b", "/d"}),
              (VolumeListChange{{"/a"}, {"/c", "/d"}}));
    EXPECT_EQ(diffVolumeLists({}, {}), VolumeListChange{});
}

TEST(MountTable, SourceTellsWhatChangedBetweenReads)
{
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("mountinfo"));
    writeTable(table, "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n");
    MountTableVolumeSource source(table);
    QSignalSpy mounted(&source, &VolumeNoticeSource::volumeMounted);
    QSignalSpy unmounted(&source, &VolumeNoticeSource::volumeUnmounted);
    source.start();
    source.start(); // once
    EXPECT_EQ(source.mountedVolumes(), QStringList{"/"});
    // A plain file has no change mark to watch: the source reads it every 2 s instead.
    EXPECT_TRUE(source.isPolling());

    writeTable(table, "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                      "40 27 8:17 / /media/u/GARMIN\\040X rw - vfat /dev/sdb1 rw\n"
                      "41 27 0:50 / /tmp/t rw - tmpfs tmpfs rw\n");
    source.reread();
    ASSERT_EQ(mounted.size(), 1);
    EXPECT_EQ(mounted.at(0).at(0).toString(), "/media/u/GARMIN X");
    EXPECT_TRUE(unmounted.isEmpty());

    writeTable(table, "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n");
    source.reread();
    ASSERT_EQ(unmounted.size(), 1);
    EXPECT_EQ(unmounted.at(0).at(0).toString(), "/media/u/GARMIN X");
    EXPECT_EQ(mounted.size(), 1);

    // A table that cannot be read says nothing about what went: no notice, the list stays.
    ASSERT_TRUE(QFile::remove(table));
    source.reread();
    EXPECT_EQ(unmounted.size(), 1);
    EXPECT_EQ(source.mountedVolumes(), QStringList{"/"});
}

TEST(MountTable, TheKernelsTableIsReadToItsEndAndAMissingOneIsAnError)
{
    // The kernel's file reports a size of 0: a reader that trusts it sees no mount at all.
    int error = -1;
    const std::optional<QList<MountTableEntry>> entries =
        readMountTable(QString::fromLatin1(systemMountTablePath), &error);
    ASSERT_TRUE(entries) << qPrintable(qt_error_string(error));
    ASSERT_FALSE(entries->isEmpty());
    // This very file is read through /proc, so /proc is mounted.
    const std::optional<MountTableEntry> proc = mountEntryAt(*entries, QStringLiteral("/proc"));
    ASSERT_TRUE(proc);
    EXPECT_EQ(proc->fileSystemType, "proc");

    EXPECT_FALSE(readMountTable(QStringLiteral("/proc/self/no-such-table"), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(readMountedVolumePaths(QStringLiteral("/proc/self/no-such-table")));
}

namespace {

// A real volume mounted for the test, in the kernel's own table.
struct KernelTable : ::testing::Test
{
    QTemporaryDir dir;
    QString mountPoint;
    std::unique_ptr<test::LoopMount> volume;

    void SetUp() override
    {
        if (const QString refused = test::LoopMount::refusal(); !refused.isEmpty())
            GTEST_SKIP() << "this machine lets no test mount a file system: " << refused.toStdString();
        mountPoint = dir.filePath(QStringLiteral("GARMIN"));
        volume = std::make_unique<test::LoopMount>(mountPoint);
        ASSERT_TRUE(volume->isMounted()) << volume->whyNot().toStdString();
    }
};

} // namespace

TEST_F(KernelTable, AMountedVolumeIsInTheTableUntilItIsUnmounted)
{
    const QStringList volumes = mountedVolumePaths();
    ASSERT_FALSE(volumes.isEmpty());
    EXPECT_TRUE(volumes.contains(mountPoint)) << volumes.join(", ").toStdString();
    const std::optional<MountTableEntry> entry = mountEntryAt(readMountTable().value(), mountPoint);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->fileSystemType, "ext2");
    EXPECT_TRUE(entry->source.startsWith("/dev/loop")) << entry->source.toStdString();

    ASSERT_TRUE(volume->unmount());
    EXPECT_FALSE(mountedVolumePaths().contains(mountPoint));
}

TEST_F(KernelTable, TheSystemTableIsWatchedByItsChangeMark)
{
    MountTableVolumeSource source;
    QSignalSpy mounted(&source, &VolumeNoticeSource::volumeMounted);
    QSignalSpy unmounted(&source, &VolumeNoticeSource::volumeUnmounted);
    source.start();
    EXPECT_FALSE(source.isPolling());
    ASSERT_FALSE(source.mountedVolumes().isEmpty());
    EXPECT_TRUE(source.mountedVolumes().contains(mountPoint));

    // The kernel's mark arrives long before the 2 s a polled table would take.
    ASSERT_TRUE(volume->unmount());
    ASSERT_TRUE(unmounted.wait(1500)) << "no notice of the unmount";
    EXPECT_EQ(unmounted.at(0).at(0).toString(), mountPoint);

    test::LoopMount again(mountPoint);
    ASSERT_TRUE(again.isMounted()) << again.whyNot().toStdString();
    ASSERT_TRUE(mounted.wait(1500)) << "no notice of the mount";
    EXPECT_EQ(mounted.at(0).at(0).toString(), mountPoint);
}
