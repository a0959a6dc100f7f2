/*
 * Exercises the layer between the device code and the operating system: reading a volume's format,
 * removability and identity, wording sizes and errors, and writing, copying, replacing and
 * removing files. File operations mostly run on a FakeDrive whose `calls` can be armed to make a
 * chosen system call fail; a test then compares the returned error with what is left in the
 * folder. An empty optional means success, so EXPECT_FALSE around a write or a removal is the good
 * outcome. Where a full, read-only or vanished volume has to be real, a forked child mounts a
 * tmpfs in its own namespace and reports the number of its failed check as its exit code.
 */
#include "common/loopmount.h"
#include "devices/bytecount.h"
#include "devices/devicefilesystem.h"
#include "devices/testsupport/fakedrive.h"
#include "devices/volumeinfo.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fq;
using namespace fq::test;

// The first argument is the type name the kernel gives, the second the type udev recorded. FAT and
// exFAT names are recognised in mixed case, while an unrecognised name keeps its spelling, so
// "Ext4" becomes other("Ext4"). "fuseblk" says only that a FUSE driver serves a block device, so
// there udev decides: with "ntfs" the result is other("ntfs"), and with no udev type it stays
// other("fuseblk").
TEST(StorageFormat, FromLinuxTypeNames)
{
    struct Case
    {
        QString type;
        QString udev;
        StorageFormat expected;
    };
    const Case cases[] = {
        {"vfat", {}, StorageFormat::fat()},
        {"MSDOS", {}, StorageFormat::fat()},
        {"VFat", {}, StorageFormat::fat()},
        {"exfat", {}, StorageFormat::exFAT()},
        {"ExFAT", {}, StorageFormat::exFAT()},
        {"fuseblk", "exfat", StorageFormat::exFAT()},
        {"fuseblk", "vfat", StorageFormat::fat()},
        {"fuseblk", "ntfs", StorageFormat::other("ntfs")},
        {"fuseblk", {}, StorageFormat::other("fuseblk")},
        {"", {}, StorageFormat::unknown()},
        {"Ext4", {}, StorageFormat::other("Ext4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.toStdString() + "/" + c.udev.toStdString());
        EXPECT_EQ(StorageFormat::fromTypeName(c.type, c.udev), c.expected);
    }
    // Formats made with other() compare by exact spelling, so two spellings of one type are two
    // different formats.
    EXPECT_NE(StorageFormat::other("ext4"), StorageFormat::other("Ext4"));
}

namespace {

// Builds a small sysfs tree: the disk's real folder under devices/, its partition inside, and
// class/block/<partition> linking to it, as the kernel lays them out.
void makeBlock(const QString &sysfs, const QString &devicePath, const QString &disk, const QString &partition,
               const QByteArray &removable)
{
    // The removable flag is written in the disk's folder and not in the partition's, as in sysfs.
    // A lookup that starts at class/block/<partition> therefore has to resolve the link and go up
    // one folder to find it.
    const QString diskDir = sysfs + u"/devices/" + devicePath + u"/block/" + disk;
    QDir().mkpath(diskDir + u'/' + partition);
    QFile r(diskDir + u"/removable");
    r.open(QIODevice::WriteOnly);
    // Sysfs attributes end in a newline, so a reader has to accept "0\n" and not just "0".
    r.write(removable + '\n');
    // The `partition` file is what tells a partition's folder from a disk's; the disk's folder
    // gets none.
    QFile p(diskDir + u'/' + partition + u"/partition");
    p.open(QIODevice::WriteOnly);
    p.write("1\n");
    QDir().mkpath(sysfs + u"/class/block");
    // Both links hold absolute paths into the temporary tree, so resolving them stays inside it
    // instead of reaching the machine's real /sys.
    QFile::link(diskDir + u'/' + partition, sysfs + u"/class/block/" + partition);
    QFile::link(diskDir, sysfs + u"/class/block/" + disk);
}

} // namespace

// The removable flag alone does not decide. sdb and mmcblk0 report 0 just as sda does, and only
// the path sets them apart: theirs runs through usb2 or mmc_host, sda's through ata1. The flag
// still counts where the path says nothing, as sdc shows, which sits on an ATA path like sda but
// reports 1.
TEST(SystemVolumeInfo, RemovableFromSysfs)
{
    QTemporaryDir dir;
    const QString sysfs = dir.path() + u"/sys";
    makeBlock(sysfs, "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "sdb", "sdb1",
              "0");
    makeBlock(sysfs, "pci0000:00/0000:00:1c.0/0000:02:00.0/mmc_host/mmc0/mmc0:aaaa", "mmcblk0", "mmcblk0p1",
              "0");
    makeBlock(sysfs, "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "sda", "sda1", "0");
    makeBlock(sysfs, "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", "sdc", "sdc1", "1");
    // A loop device with an image behind it, and one without.
    for (const QString &loop : {QStringLiteral("loop0"), QStringLiteral("loop1")}) {
        // Loop devices live under devices/virtual, so their path names no bus, and here they have
        // no partition either: the name under class/block is the disk itself.
        const QString loopDir = sysfs + u"/devices/virtual/block/" + loop;
        QDir().mkpath(loopDir + u"/loop");
        QFile r(loopDir + u"/removable");
        r.open(QIODevice::WriteOnly);
        r.write("0\n");
        // Both loop devices report removable 0. The backing_file entry is the one difference
        // between loop0, which is expected to count as removable, and loop1, which is not.
        if (loop == u"loop0") {
            QFile b(loopDir + u"/loop/backing_file");
            b.open(QIODevice::WriteOnly);
            b.write("/home/me/card.img\n");
        }
        QFile::link(loopDir, sysfs + u"/class/block/" + loop);
    }

    struct Case
    {
        const char *block;
        bool removable;
    };
    // nvme0n1 has no entry in the tree, so a device that can't be looked up counts as not
    // removable. A name that climbs out of class/block gets the same answer.
    const Case cases[] = {{"sdb1", true},  {"mmcblk0p1", true}, {"sda1", false},    {"sdc1", true},
                          {"loop0", true}, {"loop1", false},    {"nvme0n1", false}, {"../sda1", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(SystemVolumeInfo::isRemovableBlockDevice(sysfs, c.block), c.removable);
    }
}

// udev keeps one record per block device, named b<major>:<minor>, so makedev(8, 17) leads to the
// file b8:17. A property is a line made of "E:", the name, '=' and the value.
TEST(SystemVolumeInfo, UdevProperties)
{
    QTemporaryDir dir;
    QFile file(dir.path() + u"/b8:17");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The S: line names a link and is no property. ID_FS_LABEL is also the beginning of
    // ID_FS_LABEL_ENC, so a lookup has to compare the name right up to the '='.
    file.write(
        "S:disk/by-label/GARMIN\nE:ID_FS_TYPE=exfat\nE:ID_FS_LABEL=GARMIN\nE:ID_FS_LABEL_ENC=GARMIN\n");
    file.close();
    const quint64 sdb1 = makedev(8, 17);
    EXPECT_EQ(SystemVolumeInfo::udevProperty(dir.path(), sdb1, "ID_FS_TYPE"), u"exfat");
    EXPECT_EQ(SystemVolumeInfo::udevProperty(dir.path(), sdb1, "ID_FS_LABEL"), u"GARMIN");
    // A property the record lacks gives an empty string, and so does a device that has no record,
    // such as 8:18 below. A caller can't tell the two cases apart by the result.
    EXPECT_EQ(SystemVolumeInfo::udevProperty(dir.path(), sdb1, "ID_FS_UUID"), u"");
    EXPECT_EQ(SystemVolumeInfo::udevProperty(dir.path(), makedev(8, 18), "ID_FS_TYPE"), u"");
}

// This runs against the machine's own mounts, so it asserts no particular values, only what is
// true of a fresh temporary folder: it has a root and free space, it can be written, and its
// volume has an identity. A path that does not exist has no identity.
TEST(SystemVolumeInfo, AnswersForARealFolder)
{
    QTemporaryDir dir;
    SystemVolumeInfo info;
    EXPECT_TRUE(info.root(dir.path()));
    EXPECT_TRUE(info.availableBytes(dir.path()));
    EXPECT_FALSE(info.isReadOnly(dir.path()));
    LocalFileSystem fs;
    EXPECT_TRUE(fs.volumeIdentity(dir.path()));
    EXPECT_FALSE(fs.volumeIdentity(dir.path() + u"/missing"));
}

// Steps are 1000, not 1024. Kilobytes are whole numbers, so 1499 becomes "1 KB", while larger
// units may show decimals, which are dropped when they are zero: 3'200'000 is "3.2 MB" but
// 3'000'000 is "3 MB". Rounding can carry into the next unit: 999'499 is still "999 KB", but
// 999'500 would round to 1000 KB and is therefore written "1 MB".
TEST(ByteCount, FileStyleDecimalUnits)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "Zero KB"},        {1, "1 byte"},       {999, "999 bytes"},         {1000, "1 KB"},
        {1499, "1 KB"},        {12'345, "12 KB"},   {999'499, "999 KB"},        {999'500, "1 MB"},
        {3'200'000, "3.2 MB"}, {3'000'000, "3 MB"}, {1'250'000'000, "1.25 GB"}, {4'000'000'000'000, "4 TB"},
    };
    for (const auto &[bytes, text] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(formatByteCount(bytes), QString::fromUtf8(text));
    }
}

// The system's texts end up inside messages and are compared word for word elsewhere, for instance
// in the test with a really full volume. A text that followed the locale would break those
// comparisons.
TEST(SystemError, EnglishWhateverTheLocale)
{
    EXPECT_EQ(SystemError::fromErrno(ENOSPC).description(), u"No space left on device");
    EXPECT_EQ(SystemError::fromErrno(EROFS).description(), u"Read-only file system");
    EXPECT_EQ(DeviceTransferError::writeFailure("x").description(), u"Could not write file: x");
    // The detail is placed in the middle of the message, between two sentences, so it has to bring
    // its own full stop.
    EXPECT_EQ(DeviceTransferError::verificationFailed("Trip.gpx", "Missing.").description(),
              u"Trip.gpx did not arrive complete. Missing. Try sending it again, and check the device has "
              u"free space.");
    EXPECT_EQ(DeviceTransferError::gpxFolderCreateFailed("GARMIN").description(),
              u"Couldn't create the GPX folder on GARMIN. Is the device or card locked/read-only?");
    EXPECT_EQ(DeviceTransferError::fileAlreadyExists("Trip.gpx").description(),
              u"Trip.gpx already exists on the device.");
    EXPECT_EQ(DeviceTransferError::readFailure("Ride.fit").description(), u"Could not read file: Ride.fit");
    // plainForm() gives the kind of the error with its quoted argument, where description() gives
    // a sentence to read.
    EXPECT_EQ(DeviceTransferError::writeFailure("Read-only file system").plainForm(),
              u"writeFailure(\"Read-only file system\")");
}

// The old file survives each row because the new bytes go into the .part file and the old name is
// touched by nothing before the rename. The flush of the folder, which comes after the rename, has
// no row here: by then the new file is already in place, so the old one could not be expected
// back.
TEST(LocalFileSystem, WriteAtomicallyFailingEachStepKeepsTheOldFile)
{
    using Step = FailingCalls::Step;
    struct Case
    {
        const char *what;
        Step step;
        int error;
        // How many bytes get through before the write fails. With 4096 of the 64 KiB, the .part
        // file exists and is partly filled, so the clean-up has something real to remove; with 0
        // it is still empty.
        qint64 bytesBeforeFailure;
    };
    // Calls of a write: unlinkat(.part), openat, write…, fsync(file), renameat(.part → file),
    // fsync(folder). Whatever fails, the old file stays whole under its name and nothing else is
    // left: no ".part", and no ".old" ever.
    const Case cases[] = {
        {"creating .part on a read-only card", Step::open, EROFS, 0},
        {"disk full halfway through", Step::write, ENOSPC, 4096},
        {"write error at once", Step::write, EIO, 0},
        {"flush fails", Step::fsync, EIO, 0},
        {"moving the new file in fails", Step::rename, EIO, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDrive drive;
        const QByteArray old = "<gpx>old trip</gpx>";
        drive.writeFile("Garmin/GPX/Trip.gpx", old);
        drive.calls.failStep = c.step;
        // Calls are counted per step from 1, so the Step::fsync row hits the flush of the file and
        // not the later one of the folder.
        drive.calls.failOnCall = 1;
        drive.calls.failErrno = c.error;
        drive.calls.writeBytesBeforeFailure = c.bytesBeforeFailure;

        const auto error =
            drive.fs->writeAtomically(QByteArray(64 * 1024, 'n'), drive.path("Garmin/GPX/Trip.gpx"));
        // ASSERT rather than EXPECT, because the next line dereferences the optional.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.error);
        EXPECT_EQ(drive.readFile("Garmin/GPX/Trip.gpx"), old);
        EXPECT_EQ(drive.entries("Garmin/GPX"), QStringList{"Trip.gpx"});
    }
}

// A .part file left by an earlier write must neither block the new write nor mix with it:
// afterwards the target holds exactly the new bytes and the stale file is gone.
TEST(LocalFileSystem, WriteAtomicallyReplacesAndCleansUp)
{
    FakeDrive drive;
    drive.writeFile("Garmin/GPX/Trip.gpx", "old");
    drive.writeFile("Garmin/GPX/Trip.gpx.part", "stale");
    EXPECT_FALSE(drive.fs->writeAtomically("new", drive.path("Garmin/GPX/Trip.gpx")));
    EXPECT_EQ(drive.readFile("Garmin/GPX/Trip.gpx"), "new");
    EXPECT_EQ(drive.entries("Garmin/GPX"), QStringList{"Trip.gpx"});

    // Into a folder that does not exist: nothing to write into.
    const auto error = drive.fs->writeAtomically("x", drive.path("Missing/Trip.gpx"));
    // ENOENT shows that writeAtomically creates no folders. A caller that may meet a missing
    // folder has to make it first.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ENOENT);
}

// Opening an existing name for writing with truncation follows a symbolic link and empties the
// file behind it. So a link to a file outside the drive is placed at both names that get opened
// for writing, the .part name of an atomic write and the destination of a copy, and that outside
// file must keep its content.
TEST(LocalFileSystem, PlantedLinksNeverHaveTheirTargetsTruncated)
{
    FakeDrive drive;
    QTemporaryDir outside;
    const QString precious = outside.path() + u"/precious.txt";
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();

    drive.mkpath("Garmin/GPX");
    // The write unlinks the .part name before it opens it. Unlinking takes away the link itself,
    // not the file it points to, and the open then creates a new regular file.
    ASSERT_TRUE(QFile::link(precious, drive.path("Garmin/GPX/Trip.gpx.part")));
    EXPECT_FALSE(drive.fs->writeAtomically("new", drive.path("Garmin/GPX/Trip.gpx")));
    EXPECT_EQ(drive.readFile("Garmin/GPX/Trip.gpx"), "new");

    ASSERT_TRUE(QFile::link(precious, drive.path("copy.img")));
    drive.writeFile("source.img", "map bytes");
    EXPECT_TRUE(drive.fs->copyHashing(drive.path("source.img"), drive.path("copy.img")).ok());
    // The content check below would also pass when read through the link, so this line is what
    // proves that the copy put a regular file in the link's place.
    EXPECT_FALSE(QFileInfo(drive.path("copy.img")).isSymLink());
    EXPECT_EQ(drive.readFile("copy.img"), "map bytes");

    QFile check(precious);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "keep me");
}

// replaceItem uses up the new file either way: after success it carries the destination's name,
// after a failure it is deleted. A caller can't try again with the same file and has to produce it
// anew.
TEST(LocalFileSystem, ReplaceItem)
{
    {
        SCOPED_TRACE("no destination: a plain move");
        FakeDrive drive;
        drive.writeFile("new", "N");
        EXPECT_FALSE(drive.fs->replaceItem(drive.path("new"), drive.path("dest")));
        EXPECT_EQ(drive.entries(""), QStringList{"dest"});
    }
    {
        SCOPED_TRACE("one rename over the old file, which no side file ever holds");
        FakeDrive drive;
        drive.writeFile("new", "N");
        drive.writeFile("dest", "O");
        EXPECT_FALSE(drive.fs->replaceItem(drive.path("new"), drive.path("dest")));
        EXPECT_EQ(drive.entries(""), QStringList{"dest"});
        EXPECT_EQ(drive.readFile("dest"), "N");
    }
    {
        SCOPED_TRACE("the move fails: the old file stays, the new one is gone");
        FakeDrive drive;
        drive.writeFile("new", "N");
        drive.writeFile("dest", "O");
        // Only the rename is armed to fail, so the clean-up after it can still delete "new".
        // Without that clean-up the listing would hold both names.
        drive.calls.failNext(FailingCalls::Step::rename, EIO);
        EXPECT_TRUE(drive.fs->replaceItem(drive.path("new"), drive.path("dest")));
        EXPECT_EQ(drive.entries(""), QStringList{"dest"});
        EXPECT_EQ(drive.readFile("dest"), "O");
    }
}

// A copy returns the SHA-256 of the bytes it copied as lower-case hex, so a caller can compare
// digests without reading the source a second time.
TEST(LocalFileSystem, CopiesHashWhatTheyCopy)
{
    FakeDrive drive;
    // A chunk is 4 MiB, so this size gives two full chunks and a last one of 1 MiB and 5 bytes.
    // The short remainder checks that the end of the file is neither dropped nor padded.
    const QByteArray bytes(9 * 1024 * 1024 + 5, 'm'); // three chunks
    drive.writeFile("map.img", bytes);
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    QList<double> fractions;
    // Progress is the bytes copied divided by the expected size the caller passes in. With 1000
    // the first chunk alone would give 4194304 / 1000, about 4194, so each of the three reports is
    // held at 1.0.
    const CopyResult copied = drive.fs->copyWithProgress(
        drive.path("map.img"), drive.path("copy.img"), 1000, [] { return false; },
        [&](double f) { fractions.append(f); });
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(copied.digest, expected);
    EXPECT_EQ(fractions, QList<double>({1.0, 1.0, 1.0})); // expected count too small: capped
    EXPECT_EQ(sha256HexOfData(bytes), expected);

    // Cancelled after the first chunk: the partial copy stays for the caller.
    int asked = 0;
    // The question about cancelling is answered with yes the first time it is asked. As one whole
    // chunk of 4 MiB is in the file by then, the copy asks after writing a chunk and not before
    // the first one.
    const CopyResult cancelled = drive.fs->copyWithProgress(
        drive.path("map.img"), drive.path("cancelled.img"), quint64(bytes.size()),
        [&] { return ++asked == 1; }, [](double) {});
    EXPECT_EQ(cancelled.outcome, CopyResult::Outcome::cancelled);
    EXPECT_EQ(QFileInfo(drive.path("cancelled.img")).size(), 4 * 1024 * 1024);

    // Empty source: the digest of nothing, no progress.
    drive.writeFile("empty", "");
    fractions.clear();
    // An empty source has no chunk, so the progress callback is not called and the expected size
    // of 0 is never divided by. `fractions` had to be cleared first, since it still held the three
    // values of the earlier copy.
    const CopyResult empty = drive.fs->copyWithProgress(
        drive.path("empty"), drive.path("empty.copy"), 0, [] { return false; },
        [&](double f) { fractions.append(f); });
    EXPECT_EQ(empty.digest, u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(fractions.isEmpty());

    // A full disk halfway.
    drive.calls.failNext(FailingCalls::Step::write, ENOSPC);
    const CopyResult failed = drive.fs->copyHashing(drive.path("map.img"), drive.path("full.img"));
    // The outcome keeps a failure apart from a cancelled copy; a failure also carries the system
    // error that stopped it.
    EXPECT_EQ(failed.outcome, CopyResult::Outcome::failed);
    EXPECT_EQ(failed.error, SystemError::fromErrno(ENOSPC));
}

// A recursive removal has to delete a symbolic link as a link. Folder/link points to a folder
// outside the drive, and a walk that followed it would delete the file `keep` there.
TEST(LocalFileSystem, RemoveItemRemovesLinksNotTargets)
{
    FakeDrive drive;
    QTemporaryDir outside;
    // Opening the file for writing creates it, and the unnamed QFile closes it again at the end of
    // the statement.
    QFile(outside.path() + u"/keep").open(QIODevice::WriteOnly);
    drive.mkpath("Folder");
    QFile::link(outside.path(), drive.path("Folder/link"));
    EXPECT_FALSE(drive.fs->removeItem(drive.path("Folder")));
    EXPECT_FALSE(drive.exists("Folder"));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + u"/keep"));
    // Removing something that is already gone is reported as ENOENT and not passed over as
    // success.
    EXPECT_EQ(drive.fs->removeItem(drive.path("missing"))->code, ENOENT);
}

namespace {

// Runs `body` in a child process with its own user and mount namespace, where it may mount a
// tmpfs. Returns the child's exit code, or -1 when mounting is not possible here.
int inMountNamespace(const std::function<int(const QString &mountPoint)> &body, const QString &mountPoint,
                     QString *why)
{
    // The pipe carries one byte that says whether mounting worked. The exit code alone could not,
    // because it is also how `body` reports its result.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    // The ids are read before the fork and the unshare: inside a new user namespace that has no id
    // map yet, getuid() and getgid() return the overflow ids instead of the real ones.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t pid = ::fork();
    // The child must not return into the test runner, or the remaining tests would run twice. It
    // ends in _exit(), which also skips exit handlers and the destructors of the parent's objects,
    // so it doesn't delete the parent's temporary folder.
    if (pid == 0) {
        ::close(pipeFds[0]);
        // The kernel wants an id map written in a single write, hence the raw call instead of a
        // buffered QFile. A short write counts as a failure.
        const auto writeFile = [](const char *path, const QByteArray &text) {
            const int fd = ::open(path, O_WRONLY);
            if (fd < 0)
                return false;
            const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
            ::close(fd);
            return ok;
        };
        char ok = 0;
        // The order matters. unshare() gives the child rights within its own namespaces; an
        // unprivileged process may write gid_map only after setgroups is denied; the maps then
        // make the current user root inside, "0 1000 1" for uid 1000. Making / private keeps the
        // tmpfs from showing up in other namespaces. The first step that fails ends the chain and
        // leaves `ok` at 0.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeFile("/proc/self/setgroups", "deny") &&
            writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") &&
            writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1") &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=1m") == 0)
            ok = 1;
        ::write(pipeFds[1], &ok, 1);
        ::close(pipeFds[1]);
        ::_exit(ok ? body(mountPoint) : 0);
    }
    ::close(pipeFds[1]);
    char ok = 0;
    // The parent has closed its own writing end, so a child that dies before it reports gives end
    // of file here instead of a read that waits for ever. That case counts as not mounted.
    if (::read(pipeFds[0], &ok, 1) != 1)
        ok = 0;
    ::close(pipeFds[0]);
    // The child is waited for even when it could not mount, so that it doesn't stay behind as a
    // zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ok) {
        *why = QStringLiteral("this system lets the test mount no tmpfs (no user namespaces)");
        return -1;
    }
    // A child killed by a signal has no exit code and is given 100, a number outside those the
    // bodies below return (0 and 10 to 17), so the caller's comparison with 0 fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

} // namespace

// The body runs in a forked child, where a failed assertion would not reach the parent, so each
// check returns its own number instead. The full volume is tried first, while writing is still
// possible; the same volume is then remounted read-only and must still hold the same old file.
TEST(LocalFileSystem, FullAndReadOnlyRealVolumes)
{
    QTemporaryDir dir;
    QString why;
    const int code = inMountNamespace(
        [](const QString &mountPoint) {
            LocalFileSystem fs;
            const QString trip = mountPoint + u"/Trip.gpx";
            QFile old(trip);
            if (!old.open(QIODevice::WriteOnly) || old.write("old trip") != 8)
                return 10;
            // Closing flushes QFile's buffer to the volume, so that later readers see the 8 bytes.
            // A file still open for writing would also make the read-only remount further down
            // fail as busy.
            old.close();
            // A 2 MiB file on a 1 MiB volume.
            const auto full = fs.writeAtomically(QByteArray(2 * 1024 * 1024, 'x'), trip);
            if (!full || full->description() != u"No space left on device")
                return 11;
            // Hidden files are listed too, so a leftover whose name begins with a dot would show
            // up as well.
            if (QDir(mountPoint).entryList(QDir::Files | QDir::Hidden) != QStringList{"Trip.gpx"})
                return 12;
            QFile check(trip);
            if (!check.open(QIODevice::ReadOnly) || check.readAll() != "old trip")
                return 13;
            check.close();
            // MS_REMOUNT changes the flags of the mount that is already there. Its files stay, and
            // neither source nor type has to be given.
            if (::mount(nullptr, QFile::encodeName(mountPoint).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                        nullptr) != 0)
                return 14;
            if (!fs.isReadOnlyVolume(mountPoint))
                return 15;
            const auto readOnly = fs.writeAtomically("new", trip);
            if (!readOnly || readOnly->description() != u"Read-only file system")
                return 16;
            QFile again(trip);
            if (!again.open(QIODevice::ReadOnly) || again.readAll() != "old trip")
                return 17;
            return 0;
        },
        dir.path(), &why);
    // A machine that can't create the namespace skips the test. It can fail only when the child
    // really ran its checks.
    if (code < 0)
        GTEST_SKIP() << why.toStdString();
    EXPECT_EQ(code, 0) << "the child's check number that failed";
}

namespace {

// Pulls the volume out (a lazy unmount, as a desktop does when a device goes) at the first write.
class PullingOutCalls : public SystemCalls
{
public:
    // The path in the encoding the system call takes; it has to be set before the first write.
    QByteArray mountPoint;
    // Makes sure the volume is detached only once, at the first write. The test reads it
    // afterwards to know that the write was reached at all.
    bool pulled = false;
    // After a lazy unmount the path is gone, but descriptors that are already open keep working.
    // The write that follows can therefore succeed on a volume that can no longer be reached by
    // its path.
    ssize_t write(int fd, const void *buffer, size_t count) override
    {
        if (!pulled) {
            pulled = true;
            ::umount2(mountPoint.constData(), MNT_DETACH);
        }
        return SystemCalls::write(fd, buffer, count);
    }
};

} // namespace

// The trouble here is that no system call has to fail: the descriptors opened before the pull
// still work. The write must notice by itself that the folder's path no longer leads to the volume
// it is writing to, report ENODEV, and remove its .part file from the detached volume.
TEST(LocalFileSystem, AVolumePulledOutDuringTheWriteKeepsItsOldFileAndNoPart)
{
    QTemporaryDir dir;
    QString why;
    const int code = inMountNamespace(
        [](const QString &mountPoint) {
            const QString trip = mountPoint + u"/Trip.gpx";
            QFile old(trip);
            if (!old.open(QIODevice::WriteOnly) || old.write("old trip") != 8)
                return 10;
            old.close();
            // The volume as the kernel still holds it once it is gone from the path.
            const int volume = ::open(QFile::encodeName(mountPoint).constData(), O_RDONLY | O_DIRECTORY);
            if (volume < 0)
                return 11;
            PullingOutCalls calls;
            calls.mountPoint = QFile::encodeName(mountPoint);
            LocalFileSystem fs(nullptr, &calls);
            const auto error = fs.writeAtomically(QByteArray(64 * 1024, 'n'), trip);
            // Checking `pulled` as well rules out a pass in which the write failed for another
            // reason before the volume was detached.
            if (!calls.pulled || !error || error->code != ENODEV)
                return 12;
            if (QFileInfo::exists(trip))
                return 13; // the path does not lead to the volume any more
            // The descriptor opened before the write keeps the detached volume alive, and its
            // entry in /proc/self/fd leads to the open folder itself and not to its former path.
            // That is how the content can still be listed and read here.
            const QString held = u"/proc/self/fd/" + QString::number(volume);
            if (QDir(held).entryList(QDir::Files | QDir::Hidden) != QStringList{"Trip.gpx"})
                return 14;
            QFile check(held + u"/Trip.gpx");
            if (!check.open(QIODevice::ReadOnly) || check.readAll() != "old trip")
                return 15;
            return 0;
        },
        dir.path(), &why);
    if (code < 0)
        GTEST_SKIP() << why.toStdString();
    EXPECT_EQ(code, 0) << "the child's check number that failed";
}

// Where udev keeps no record of a volume (it isn't running, say), a drive folder is known by the
// UUID the volume itself holds, read from its device: two cards used in turn in one reader slot,
// mounted at one folder, are two drives, and each is itself again when it comes back.
TEST(LocalFileSystem, AFolderIsKnownByItsVolumesOwnUUIDWhereUdevKeepsNoRecord)
{
    // refusal() gives the reason when loop mounts can't be used on this machine, and an empty
    // string when they can.
    if (const QString refused = LoopMount::refusal(); !refused.isEmpty())
        GTEST_SKIP() << refused.toStdString();
    QTemporaryDir dir;
    // An empty folder in place of udev's records: a lookup there finds nothing, so the UUID has to
    // be read from the device.
    QTemporaryDir noUdevRecords;
    // Both cards are mounted at this one path, so an identity built on the path would take them
    // for the same drive.
    const QString slot = dir.filePath(QStringLiteral("GARMIN"));
    const LocalFileSystem fs(
        std::make_shared<SystemVolumeInfo>(QStringLiteral("/sys"), noUdevRecords.path()));
    for (const char *card : {"the first card", "the second card"}) {
        SCOPED_TRACE(card);
        LoopMount volume(slot);
        ASSERT_TRUE(volume.isMounted()) << volume.whyNot().toStdString();
        ASSERT_FALSE(volume.uuid().isEmpty());
        // The identity is made of the volume's UUID and the folder's path within the volume. The
        // mount point is no part of it, so a card keeps its identity wherever it is mounted.
        const QString expected = u"uuid:" + volume.uuid() + u":Garmin/GPX";
        EXPECT_EQ(fs.folderIdentity(slot + u"/Garmin/GPX"), expected);
        ASSERT_TRUE(volume.unmount());
        ASSERT_TRUE(volume.mountAgain());
        EXPECT_EQ(fs.folderIdentity(slot + u"/Garmin/GPX"), expected);
    }
}
