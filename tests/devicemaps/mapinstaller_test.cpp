/*
 * Runs map installs against temporary folders and compares the files, ledger entries, progress
 * reports and error texts they leave behind. A Bench holds one install's inputs together with the
 * fake card and the computer side; a test adjusts the job, writes the source map, then calls
 * install() and reads the folders back. Faults come in at two levels: a system call wrapper that
 * fails renames, and file systems that damage a copy after it was written. The last test covers
 * something separate, the order and details of the storages listed for a device.
 */
#include "devicemaps/mapinstaller.h"
#include "devicemaps/testsupport/printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cerrno>

using namespace fq;

namespace {

// Fails every rename with an errno.
class FailingRename : public SystemCalls
{
public:
    // An errno value such as EIO; while it is 0, renames go through to the real call.
    int error = 0;
    int rename(const char *from, const char *to) override
    {
        // The failure is returned before the real rename runs, so both files stay exactly as they
        // were, as they do when the system refuses a rename.
        if (error) {
            errno = error;
            return -1;
        }
        return SystemCalls::rename(from, to);
    }
};

// A file system whose backups come out with one byte changed, as a failing card reader might.
class CorruptingBackups : public LocalFileSystem
{
public:
    using LocalFileSystem::LocalFileSystem;
    CopyResult copyHashing(const QString &source, const QString &destination) override
    {
        // The real copy finishes first, so whatever the result says was settled before the byte
        // changed. Only a check that looks at the written backup again can notice the difference.
        CopyResult result = LocalFileSystem::copyHashing(source, destination);
        QFile file(destination);
        // ReadWrite doesn't truncate, so the size stays the same: "old map" becomes "Xld map",
        // still 7 bytes.
        if (file.open(QIODevice::ReadWrite)) {
            file.seek(0);
            file.write("X");
        }
        return result;
    }
};

// A file system whose map copies arrive damaged: one byte changed, or one byte too many.
class DamagingCopies : public LocalFileSystem
{
public:
    // Picks the damage: false overwrites the middle byte and keeps the size, true appends one byte
    // at the end.
    bool grow = false;
    CopyResult copyWithProgress(const QString &source, const QString &destination, quint64 expectedBytes,
                                const std::function<bool()> &shouldCancel,
                                const std::function<void(double)> &progress) override
    {
        CopyResult result =
            LocalFileSystem::copyWithProgress(source, destination, expectedBytes, shouldCancel, progress);
        QFile file(destination);
        if (file.open(QIODevice::ReadWrite)) {
            // For a 5 MiB pattern() map the middle is offset 2621440, where the pattern holds 203.
            // "X" is 88, so the write really changes the content. A source that already had "X"
            // there would pass through undamaged.
            file.seek(grow ? file.size() : file.size() / 2);
            file.write("X");
        }
        return result;
    }
};

// Makes repeatable test data. The i / 251 term stops the bytes from repeating every 256 positions:
// byte 0 is 0 and byte 256 is (1792 + 1) & 0xff = 1. Blocks that were swapped or written twice
// therefore show up in a comparison.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Creates missing parent folders and overwrites an existing file. ASSERT_TRUE returns only from
// this helper, so a test carries on after a failed open, although it is marked as failed.
void writeMapFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that can't be opened reads as empty, the same as an empty file. Tests that care about the
// difference check for existence as well.
QByteArray readMapFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A storage (a temporary folder standing in for a card), a computer side with the source map,
// the ledger and the backups folder, and one install's inputs.
struct Bench
{
    // Member order matters here: root and backups are built from the two temporary folders, and fs
    // takes the address of calls, so each must be declared after what it uses.
    QTemporaryDir drive;
    QTemporaryDir computer;
    // A subfolder rather than the temporary folder itself, so a test can delete the whole card
    // while the folder around it remains.
    QString root = drive.path() + "/CARD";
    FailingRename calls;
    // Goes through calls, so setting calls.error makes this file system's renames fail. A file
    // system passed to install() doesn't use calls.
    std::unique_ptr<LocalFileSystem> fs = std::make_unique<LocalFileSystem>(nullptr, &calls);
    std::shared_ptr<InstalledMapsLedger> ledger;
    QString backups = computer.path() + "/MapBackups";
    // Fixed, so that names are predictable: a backup made with it starts with "20250304-050607".
    QDateTime timestamp{QDate(2025, 3, 4), QTime(5, 6, 7)};
    CancelFlag flag;
    QList<MapInstallProgress> reports;
    // Optional hook that runs during the install, after the report was stored. Tests use it to
    // cancel or to remove the card at a known point.
    std::function<void(const MapInstallProgress &)> onReport;
    MapInstallJob job;

    Bench()
    {
        // The map folder exists from the start; cases that need it to be something else remove it
        // first.
        QDir().mkpath(root + "/Garmin");
        ledger = InstalledMapsLedger::open(computer.path() + "/installed-maps.json");
        job.source = computer.path() + "/x.img";
        job.storage.root = root;
        job.storage.format = StorageFormat::fat();
        // The ledger files entries under this key, so tests look them up with the same text.
        job.storageKey = "unit:123";
        job.deviceName = "eTrex 32x";
        job.fileName = "x.img";
    }

    QString garmin(const QString &name) const { return root + "/Garmin/" + name; }

    // Runs the install on the calling thread and returns when it is over, so reports and files can
    // be checked straight away. Passing a file system replaces the bench's own for this one run.
    MapInstallOutcome install(DeviceFileSystem *other = nullptr)
    {
        return installMap(
            job, other ? *other : *fs, *ledger, backups, timestamp,
            [this](const MapInstallProgress &p) {
                reports.append(p);
                if (onReport)
                    onReport(p);
            },
            flag);
    }

    // Turns the job into a replacement: puts an old map on the card and asks for a backup of it.
    // With deleteFirst the old map is removed before the new one is copied; otherwise it stays
    // until the rename. Call it before install(); the source map still has to be written
    // separately.
    void replacing(const QByteArray &old, bool deleteFirst = false)
    {
        writeMapFile(garmin("gmapsupp.img"), old);
        job.fileName = "gmapsupp.img";
        job.backupExisting = MapFileInfo{"gmapsupp.img", quint64(old.size())};
        job.deleteFirst = deleteFirst;
    }
};

// Gives a readable text for both outcomes, so comparing it with an expected error also fails
// clearly when the install unexpectedly succeeded.
std::string errorText(const MapInstallOutcome &outcome)
{
    if (const auto *error = std::get_if<MapInstallError>(&outcome))
        return error->errorDescription().toStdString();
    return "<installed>";
}

const MapInstallProgress::Phase copying = MapInstallProgress::Phase::copying;
const MapInstallProgress::Phase verifying = MapInstallProgress::Phase::verifying;

} // namespace

TEST(MapInstaller, CopiesVerifiesAndRecords)
{
    Bench b;
    // One byte more than two 4 MiB chunks, which forces a third chunk of a single byte and so
    // covers the short last read.
    const QByteArray map = pattern(8 * 1024 * 1024 + 1);
    writeMapFile(b.job.source, map);
    // A hidden companion file next to the map's name. The folder listing below includes hidden
    // files, so it passes only if this one is gone and no ".part" file is left.
    writeMapFile(b.garmin("._x.img"), "apple");

    const MapInstallOutcome outcome = b.install();
    ASSERT_TRUE(std::holds_alternative<MapInstallResult>(outcome)) << errorText(outcome);
    const MapInstallResult result = std::get<MapInstallResult>(outcome);

    EXPECT_EQ(readMapFile(b.garmin("x.img")), map);
    EXPECT_EQ(QDir(b.root + "/Garmin").entryList(QDir::Files | QDir::Hidden), QStringList{"x.img"});
    // The size is 8 * 1024 * 1024 + 1 = 8388609. The bench's local time is converted to whole
    // seconds in UTC, because that is the form the entry is expected to carry.
    const InstalledMap expected{
        "unit:123", "x.img",
        8388609,    InstalledMapsLedger::headHash(map),
        "x.img",    QDateTime::fromSecsSinceEpoch(b.timestamp.toSecsSinceEpoch(), QTimeZone::utc())};
    EXPECT_EQ(result.installed, expected);
    EXPECT_FALSE(result.backup);
    EXPECT_EQ(b.ledger->entries("unit:123"), QList<InstalledMap>{expected});

    // The card gets its own copy of the list, and it must decode to the same entry as the ledger
    // on the computer.
    const QByteArray onStorage = readMapFile(b.root + "/Fernquarry/installed-maps.json");
    EXPECT_EQ(InstalledMapsLedger::decode(onStorage), QList<InstalledMap>{expected});
    // Pins the indented text layout as well, which decoding alone wouldn't notice.
    EXPECT_TRUE(onStorage.contains("\n    {\n        \"fileName\": \"x.img\",")) << onStorage.toStdString();

    // Three 4 MiB chunks each way, then the closing report.
    ASSERT_EQ(b.reports.size(), 7);
    EXPECT_EQ(b.reports.first().phase, copying);
    // Index 2 is the third and last copying report. It must reach 1.0 before verifying starts
    // again from its own first chunk at index 3.
    EXPECT_DOUBLE_EQ(b.reports[2].fraction, 1.0);
    EXPECT_EQ(b.reports[3].phase, verifying);
    EXPECT_EQ(b.reports.last(), (MapInstallProgress{verifying, 1.0}));
}

TEST(MapInstaller, EmptyMapReportsOnlyTheEnd)
{
    Bench b;
    writeMapFile(b.job.source, {});
    const MapInstallOutcome outcome = b.install();
    ASSERT_TRUE(std::holds_alternative<MapInstallResult>(outcome)) << errorText(outcome);
    // No bytes means no chunks, so neither phase reports along the way and just the closing report
    // arrives. The inner parentheses keep the macro from splitting its arguments at the comma.
    EXPECT_EQ(b.reports, QList<MapInstallProgress>{(MapInstallProgress{verifying, 1.0})});
    EXPECT_TRUE(QFileInfo(b.garmin("x.img")).exists());
}

TEST(MapInstaller, FailuresSayWhatHappened)
{
    struct Case
    {
        const char *name;
        // Runs after the source map was written and just before the install, so a case can undo or
        // replace what the bench prepared.
        std::function<void(Bench &)> setup;
        std::string text;
    };
    const Case cases[] = {
        {"missing source", [](Bench &b) { QFile::remove(b.job.source); },
         "The map couldn't be copied. The map file can't be read."},
        {"cancelled after one chunk",
         [](Bench &b) { b.onReport = [&b](const MapInstallProgress &) { b.flag.cancel(); }; },
         "The install was cancelled. Nothing was changed on the device."},
        {"cancelled while verifying",
         [](Bench &b) {
             // Lets the copying reports pass and cancels at the first verifying one, when the
             // complete copy is already on the card but not yet renamed.
             b.onReport = [&b](const MapInstallProgress &p) {
                 if (p.phase == verifying)
                     b.flag.cancel();
             };
         },
         "The install was cancelled. Nothing was changed on the device."},
        {"card pulled during the copy",
         [](Bench &b) {
             // Deleting the root in the middle of the copy must be reported as a disconnected
             // device, not as a general copy error.
             b.onReport = [&b](const MapInstallProgress &) { QDir(b.root).removeRecursively(); };
         },
         "The device was disconnected during the install. Connect it and try again."},
        {"cancelled after the old map was deleted",
         [](Bench &b) {
             // With deleteFirst the old map is already gone when the first report arrives. The
             // message can't claim that nothing was changed, so it points to the backup instead.
             b.replacing("old map", true);
             b.onReport = [&b](const MapInstallProgress &) { b.flag.cancel(); };
         },
         "The map couldn't be copied. It was cancelled. The old map was removed first; choose Restore Backup "
         "to "
         "put it back."},
        {"Garmin folder is a link",
         [](Bench &b) {
             // The link leads to a real folder outside the card, so following it would put the map
             // there. The checks after the install look in that folder too.
             QDir(b.root + "/Garmin").removeRecursively();
             QDir().mkpath(b.computer.path() + "/elsewhere");
             QFile::link(b.computer.path() + "/elsewhere", b.root + "/Garmin");
         },
         "The map couldn't be copied. The Garmin folder on the device isn't a real folder."},
        {"Garmin is a file",
         [](Bench &b) {
             QDir(b.root + "/Garmin").removeRecursively();
             writeMapFile(b.root + "/Garmin", "x");
         },
         "The map couldn't be copied. The Garmin folder on the device isn't a real folder."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        // 9 MiB makes three chunks (4 + 4 + 1), so a cancel at the first report still has work
        // left to stop.
        writeMapFile(b.job.source, pattern(9 * 1024 * 1024));
        c.setup(b);
        EXPECT_EQ(errorText(b.install()), c.text);
        // Both names are checked because the replacing case installs as gmapsupp.img and the
        // others as x.img.
        EXPECT_FALSE(QFileInfo::exists(b.garmin("x.img.part")));
        EXPECT_FALSE(QFileInfo::exists(b.garmin("gmapsupp.img.part")));
        EXPECT_TRUE(b.ledger->allEntries().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(b.computer.path() + "/elsewhere/x.img"));
        EXPECT_FALSE(QFileInfo::exists(b.computer.path() + "/elsewhere/x.img.part"));
    }
}

// Damage has to be found while the new map is still a ".part" file; that is why the old map can
// survive and no ledger entry is made.
TEST(MapInstaller, DamagedCopyIsRemovedAndTheOldMapKept)
{
    for (const bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "size" : "data");
        Bench b;
        b.replacing("old map");
        writeMapFile(b.job.source, pattern(5 * 1024 * 1024));
        DamagingCopies damaging;
        damaging.grow = grow;
        EXPECT_EQ(
            errorText(b.install(&damaging)),
            grow ? "The copied map didn't match the original, so it was removed. The size is different."
                 : "The copied map didn't match the original, so it was removed. The data is different.");
        EXPECT_EQ(readMapFile(b.garmin("gmapsupp.img")), "old map");
        EXPECT_FALSE(QFileInfo::exists(b.garmin("gmapsupp.img.part")));
        EXPECT_TRUE(b.ledger->allEntries().isEmpty());
    }
}

TEST(MapInstaller, ReplaceBacksUpAndRenamesOverTheOldMap)
{
    Bench b;
    const QByteArray old = pattern(300'000);
    b.replacing(old);
    // Dropping three bytes makes the new map start with 21 where the old one starts with 0, so one
    // can't be mistaken for the other.
    writeMapFile(b.job.source, pattern(5 * 1024 * 1024).mid(3));
    // A stale ".part" from an earlier, interrupted install is replaced, not appended to.
    writeMapFile(b.garmin("gmapsupp.img.part"), "stale");

    const MapInstallOutcome outcome = b.install();
    ASSERT_TRUE(std::holds_alternative<MapInstallResult>(outcome)) << errorText(outcome);
    const QString backup = b.backups + "/eTrex 32x/20250304-050607 gmapsupp.img";
    EXPECT_EQ(std::get<MapInstallResult>(outcome).backup, backup);
    EXPECT_EQ(readMapFile(backup), old);
    EXPECT_EQ(readMapFile(b.garmin("gmapsupp.img")), pattern(5 * 1024 * 1024).mid(3));
    EXPECT_FALSE(QFileInfo::exists(b.garmin("gmapsupp.img.part")));
}

TEST(MapInstaller, FailingRenameKeepsTheOldMap)
{
    Bench b;
    b.replacing("old map");
    writeMapFile(b.job.source, "new map");
    // Set before the install, so the copy and its check succeed and the last step, putting the new
    // map in place, is the one that fails. The message ends with the system's own text for EIO.
    b.calls.error = EIO;

    const MapInstallOutcome outcome = b.install();
    EXPECT_EQ(errorText(outcome), "The map couldn't be copied. Input/output error");
    EXPECT_EQ(readMapFile(b.garmin("gmapsupp.img")), "old map");
    EXPECT_FALSE(QFileInfo::exists(b.garmin("gmapsupp.img.part")));
    // The checked backup stays, so it can still be restored.
    EXPECT_EQ(readMapFile(b.backups + "/eTrex 32x/20250304-050607 gmapsupp.img"), "old map");
}

TEST(MapInstaller, BackupThatDiffersIsDeletedAndDeviceUntouched)
{
    Bench b;
    // deleteFirst makes this the strictest case: the old map would be removed next, so a bad
    // backup has to stop the install before that.
    b.replacing("old map", true);
    writeMapFile(b.job.source, "new map");
    CorruptingBackups corrupting;

    EXPECT_EQ(
        errorText(b.install(&corrupting)),
        "The current map couldn't be backed up to your computer, so nothing was changed on the device. The "
        "backup didn't match the map on the device.");
    EXPECT_EQ(readMapFile(b.garmin("gmapsupp.img")), "old map");
    EXPECT_EQ(QDir(b.root + "/Garmin").entryList(QDir::Files | QDir::Hidden), QStringList{"gmapsupp.img"});
    // The differing backup must not stay behind, where it could later be restored as if it were
    // good.
    EXPECT_TRUE(QDir(b.backups + "/eTrex 32x").entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(MapInstaller, BackupFoldersStayInsideTheBackupsFolder)
{
    // Names that would leave the folder, name it itself, be hidden or contain a line break fall
    // back to a fixed name. Otherwise just the unusable characters are replaced, as the ":" and
    // "/" in the next check.
    for (const QString &name :
         {QString(".."), QString("."), QString(""), QString(".hidden"), QString("a\nb")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(backupDeviceFolderName(name), "Untitled");
    }
    EXPECT_EQ(backupDeviceFolderName("GPSMAP: 66i/x"), "GPSMAP_ 66i_x");

    Bench b;
    // Used unchanged, ".." would put the backup next to MapBackups instead of inside it.
    b.job.deviceName = "..";
    b.replacing("old map");
    writeMapFile(b.job.source, "new map");
    ASSERT_TRUE(std::holds_alternative<MapInstallResult>(b.install()));
    EXPECT_EQ(readMapFile(b.backups + "/Untitled/20250304-050607 gmapsupp.img"), "old map");
    QStringList outside = QDir(b.computer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The comparison is case-sensitive, so the capital "M" sorts before the lowercase names.
    outside.sort();
    EXPECT_EQ(outside, (QStringList{"MapBackups", "installed-maps.json", "x.img"}));
}

TEST(MapInstaller, BackupOfALinkIsRefused)
{
    Bench b;
    writeMapFile(b.computer.path() + "/secret", "secret");
    QFile::link(b.computer.path() + "/secret", b.garmin("gmapsupp.img"));
    b.job.fileName = "gmapsupp.img";
    // The size matches the 6 bytes of the link's target, so a size difference can't be the reason
    // for the refusal. The expected text is the system's for ELOOP, which an open that doesn't
    // follow links gives.
    b.job.backupExisting = MapFileInfo{"gmapsupp.img", 6};
    writeMapFile(b.job.source, "new map");
    EXPECT_EQ(
        errorText(b.install()),
        "The current map couldn't be backed up to your computer, so nothing was changed on the device. Too "
        "many levels of symbolic links");
    EXPECT_FALSE(QFileInfo::exists(b.backups + "/eTrex 32x/20250304-050607 gmapsupp.img"));
}

TEST(MapInstaller, StorageLedgerFailureDoesNotFailTheInstall)
{
    Bench b;
    // A plain file where the card's list needs a folder, so that list can't be written. The map
    // and the computer's ledger entry must still be there afterwards.
    writeMapFile(b.root + "/Fernquarry", "not a folder");
    writeMapFile(b.job.source, "map");
    ASSERT_TRUE(std::holds_alternative<MapInstallResult>(b.install()));
    EXPECT_EQ(readMapFile(b.garmin("x.img")), "map");
    EXPECT_EQ(b.ledger->entries("unit:123").size(), 1);
}

// The same install through the asynchronous entry point, with shared ownership of the file system,
// ledger and flag. Waiting on the future comes first, since the map on the card is only complete
// after that.
TEST(MapInstaller, RunsOnAWorker)
{
    Bench b;
    writeMapFile(b.job.source, "map");
    auto flag = std::make_shared<CancelFlag>();
    QFuture<MapInstallOutcome> future =
        runMapInstall(b.job, std::make_shared<LocalFileSystem>(), b.ledger, {}, flag);
    future.waitForFinished();
    ASSERT_TRUE(std::holds_alternative<MapInstallResult>(future.result())) << errorText(future.result());
    EXPECT_EQ(readMapFile(b.garmin("x.img")), "map");
}

TEST(MapInstaller, ErrorTexts)
{
    // The flag says whether the old map was removed first; true adds the sentence about restoring
    // it, and false, as in the next check, leaves it out.
    EXPECT_EQ(
        MapInstallError::deviceDisconnected(true).errorDescription(),
        "The device was disconnected during the install. Connect it and try again. The old map was removed "
        "first; choose Restore Backup to put it back.");
    EXPECT_EQ(MapInstallError::verifyFailed("The data is different.", false).errorDescription(),
              "The copied map didn't match the original, so it was removed. The data is different.");
    EXPECT_EQ(MapInstallError::verifyFailed("x", true).errorCode(), "MapInstallError.verifyFailed");
}

namespace {

// Volume names by root; every volume FAT.
class NamedVolumes : public VolumeInfo
{
public:
    QHash<QString, QString> names;
    std::optional<QString> root(const QString &path) const override { return path; }
    // A path without an entry gives a null string, which is how the test gets a volume without a
    // name.
    QString name(const QString &path) const override { return names.value(path); }
    std::optional<qint64> totalBytes(const QString &) const override { return std::nullopt; }
    std::optional<qint64> availableBytes(const QString &) const override { return std::nullopt; }
    bool isReadOnly(const QString &) const override { return false; }
    StorageFormat format(const QString &path) const override
    {
        // The last letter of the path selects the format: "/media/me/CARDX" is exFAT,
        // "/media/me/GARMIN" is FAT.
        return path.endsWith(u"X") ? StorageFormat::exFAT() : StorageFormat::fat();
    }
    bool isRemovable(const QString &) const override { return true; }
};

} // namespace

TEST(MassStorageDeviceIO, DeviceMemoryFirstThenCards)
{
    auto volumes = std::make_shared<NamedVolumes>();
    volumes->names = {{"/media/me/GARMIN", "GARMIN"}, {"/media/me/CARDX", "Topo card"}};
    MassStorageDeviceIO io;
    io.device.mountPath = "/media/me/GARMIN";
    io.fs = std::make_shared<LocalFileSystem>(volumes);
    io.volumes = volumes;

    // One mount path plus two cards gives three storages, the device memory first and the cards in
    // the order passed in. The unnamed card must end up with no name at all rather than an empty
    // one.
    const QList<GarminDeviceStorage> storages = io.storages({"/media/me/CARDX", "/media/me/unnamed"});
    ASSERT_EQ(storages.size(), 3);
    EXPECT_EQ(storages[0], (GarminDeviceStorage{GarminDeviceStorage::Kind::deviceMemory, "/media/me/GARMIN",
                                                StorageFormat::fat(), QString("GARMIN")}));
    EXPECT_EQ(storages[1], (GarminDeviceStorage{GarminDeviceStorage::Kind::sdCard, "/media/me/CARDX",
                                                StorageFormat::exFAT(), QString("Topo card")}));
    EXPECT_EQ(storages[2], (GarminDeviceStorage{GarminDeviceStorage::Kind::sdCard, "/media/me/unnamed",
                                                StorageFormat::fat(), std::nullopt}));
}
