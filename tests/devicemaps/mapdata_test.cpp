/*
 * Checks two operations on real temporary files: removing an installed map from a card, and
 * copying map data from an old folder to a new one. A removal goes through when the ledger entry
 * for that storage matches the file's name, size and first bytes; the ledger in the library and
 * its copy on the card are then both updated. Failures are injected at the unlink call to check
 * their wording. The migration fills in what the new folder lacks and sets a flag in the settings
 * once it has succeeded, so a failed run can be repeated.
 */
#include "devicemaps/mapdatamigration.h"
#include "devicemaps/mapremoval.h"
#include "devicemaps/testsupport/printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

using namespace fq;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that can't be opened gives empty bytes, the same as an empty file. The tests compare with
// text that isn't empty, so a missing file still fails them.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A card with two listed maps, x.img and other.img, and a hidden companion of the first. The
// folder member must stay first, because the root and the ledger path are built from it. The
// constructor writes the files before it records them, then puts a copy of the entries on the
// card.
struct RemovalBench
{
    QTemporaryDir dir;
    QString root = dir.path() + "/CARD";
    std::shared_ptr<InstalledMapsLedger> ledger =
        InstalledMapsLedger::open(dir.path() + "/installed-maps.json");
    LocalFileSystem fs;
    GarminDeviceStorage storage;
    const QString key = "volume:ABCD";
    const QByteArray map = QByteArray(100, 'm');

    RemovalBench()
    {
        storage.kind = GarminDeviceStorage::Kind::sdCard;
        storage.root = root;
        writeFile(root + "/Garmin/x.img", map);
        writeFile(root + "/Garmin/._x.img", "apple");
        writeFile(root + "/Garmin/other.img", "keep");
        // The entry holds what a removal compares: the storage key, the name, the size of 100 and
        // the hash of the map's first bytes. Changing one of them in a test is enough to bring
        // about a refusal.
        ledger->record({key, "x.img", 100, InstalledMapsLedger::headHash(map), "x.img",
                        QDateTime::currentDateTimeUtc()});
        // The hash "?" is a placeholder; this map is there to show that removing x.img leaves
        // other files and entries alone.
        ledger->record({key, "other.img", 4, "?", "o.img", QDateTime::currentDateTimeUtc()});
        writeStorageLedger(ledger->entries(key), root);
    }

    // The size is passed in by the caller and is separate from the one in the ledger, so a test
    // can name a size that fits the file on the card but not the entry.
    std::optional<MapRemoveFailure> remove(const QString &name, quint64 size)
    {
        return removeInstalledMap(name, size, storage, key, *ledger, fs);
    }
};

const std::string refusal = "Fernquarry only removes maps it installed. This map was put on the device "
                            "another way, so it's left as it is.";

// No value means the map was removed. Turning both outcomes into text lets one comparison show the
// actual message when a test fails.
std::string text(const std::optional<MapRemoveFailure> &failure)
{
    return failure ? failure->errorDescription().toStdString() : "<removed>";
}

} // namespace

TEST(MapRemoval, RemovesOnlyWhatTheLedgerProvesIsOurs)
{
    {
        SCOPED_TRACE("name, size and first bytes match");
        RemovalBench b;
        writeFile(b.dir.path() + "/MapBackups/eTrex/20250304-050607 x.img", "backup");
        // The name is given in capitals although the file and the entry use small letters, so the
        // match has to ignore case. The hidden companion goes with its map.
        EXPECT_EQ(text(b.remove("X.IMG", 100)), "<removed>");
        EXPECT_FALSE(QFileInfo::exists(b.root + "/Garmin/x.img"));
        EXPECT_FALSE(QFileInfo::exists(b.root + "/Garmin/._x.img"));
        EXPECT_EQ(readFile(b.root + "/Garmin/other.img"), "keep");
        EXPECT_EQ(b.ledger->entries(b.key).size(), 1);
        // The copy of the ledger on the card has to shrink along with the main one. If it didn't,
        // it would still claim a map that is gone.
        const auto onStorage =
            InstalledMapsLedger::decode(readFile(b.root + "/Fernquarry/installed-maps.json"));
        ASSERT_TRUE(onStorage);
        ASSERT_EQ(onStorage->size(), 1);
        EXPECT_EQ(onStorage->first().fileName, "other.img");
        EXPECT_EQ(readFile(b.dir.path() + "/MapBackups/eTrex/20250304-050607 x.img"), "backup");
    }
    {
        SCOPED_TRACE("the file grew since");
        RemovalBench b;
        // The caller's size of 101 fits the file, but the entry says 100. The file has changed
        // since the install, so it stays.
        writeFile(b.root + "/Garmin/x.img", QByteArray(101, 'm'));
        EXPECT_EQ(text(b.remove("x.img", 101)), refusal);
        EXPECT_TRUE(QFileInfo::exists(b.root + "/Garmin/x.img"));
    }
    {
        SCOPED_TRACE("another map of that name and size");
        RemovalBench b;
        // Name and size fit the entry; the content differs from the first byte, so the hash alone
        // stops this removal. The refusal also leaves both entries in the ledger.
        writeFile(b.root + "/Garmin/x.img", QByteArray(100, 'o'));
        EXPECT_EQ(text(b.remove("x.img", 100)), refusal);
        EXPECT_EQ(readFile(b.root + "/Garmin/x.img"), QByteArray(100, 'o'));
        EXPECT_EQ(b.ledger->entries(b.key).size(), 2);
    }
    {
        SCOPED_TRACE("a link where the map was");
        RemovalBench b;
        QFile::remove(b.root + "/Garmin/x.img");
        // The link's target has exactly the bytes of the recorded map, so size and hash would
        // match when read through the link. The refusal therefore rests on it being a link.
        writeFile(b.dir.path() + "/target", b.map);
        QFile::link(b.dir.path() + "/target", b.root + "/Garmin/x.img");
        EXPECT_EQ(text(b.remove("x.img", 100)), refusal);
        EXPECT_EQ(readFile(b.dir.path() + "/target"), b.map);
    }
    {
        SCOPED_TRACE("purchased map, though listed");
        RemovalBench b;
        writeFile(b.root + "/Garmin/gmapsupp.img", b.map);
        writeFile(b.root + "/Garmin/unlock.gma", "key");
        // The entry fits the file in name, size and hash. The unlock file in the same folder still
        // takes precedence over the ledger.
        b.ledger->record({b.key, "gmapsupp.img", 100, InstalledMapsLedger::headHash(b.map), "g.img",
                          QDateTime::currentDateTimeUtc()});
        EXPECT_EQ(text(b.remove("gmapsupp.img", 100)), refusal);
        EXPECT_TRUE(QFileInfo::exists(b.root + "/Garmin/gmapsupp.img"));
    }
    {
        SCOPED_TRACE("listed for another storage");
        RemovalBench b;
        EXPECT_EQ(text(removeInstalledMap("x.img", 100, b.storage, "volume:OTHER", *b.ledger, b.fs)),
                  refusal);
        EXPECT_TRUE(QFileInfo::exists(b.root + "/Garmin/x.img"));
    }
}

namespace {

// Fails the deletion of a map with an errno, running `atFailure` first (a card pulled out then).
class FailingUnlink : public SystemCalls
{
public:
    int error = 0;
    std::function<void()> atFailure;
    // With no error set, the real call runs. Otherwise the callback goes first and errno is set
    // after it, since the callback's own file operations could change errno.
    int unlink(const char *path) override
    {
        if (!error)
            return SystemCalls::unlink(path);
        if (atFailure)
            atFailure();
        errno = error;
        return -1;
    }
};

} // namespace

// A removal that fails says why in the user's words, with a code the problem report can carry.
TEST(MapRemoval, AFailureIsSaidInTheUsersWords)
{
    const struct
    {
        const char *what;
        int error;
        bool pulledOut;
        const char *text;
        // A null code marks a case where the failure is a general file error rather than a
        // MapRemoveError, so the code isn't checked.
        const char *code;
    } cases[] = {
        {"a locked card", EROFS, false,
         "This device or card is write-protected, so the map can't be removed. If it's an SD card, slide its "
         "lock "
         "switch up, then insert it again.",
         "MapRemoveError.writeProtected"},
        {"a card pulled out", ENOENT, true,
         "The device was disconnected before the map could be removed. Connect it and try again.",
         "MapRemoveError.deviceDisconnected"},
        {"anything else", EIO, false, "The map couldn't be removed. Input/output error.", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RemovalBench b;
        FailingUnlink calls;
        calls.error = c.error;
        // Renaming the root during the failing call makes the whole card disappear. ENOENT by
        // itself would mean a missing file; the missing root is what turns it into a disconnected
        // device.
        if (c.pulledOut)
            calls.atFailure = [&b] { QDir().rename(b.root, b.dir.path() + "/gone"); };
        LocalFileSystem fs(nullptr, &calls);
        const std::optional<MapRemoveFailure> failure =
            removeInstalledMap("x.img", 100, b.storage, b.key, *b.ledger, fs);
        EXPECT_EQ(text(failure), c.text);
        if (c.code) {
            ASSERT_TRUE(std::holds_alternative<MapRemoveError>(failure->error));
            EXPECT_EQ(std::get<MapRemoveError>(failure->error).errorCode(), c.code);
        }
        // The entry must go after the file, not before it. Were it dropped first, a failed
        // deletion would leave a map that can no longer be removed.
        EXPECT_EQ(b.ledger->entries(b.key).size(), 2) << "the ledger forgot a map still on the card";
    }
}

TEST(MapRemoval, ListsTheGarminFolderWithoutHiddenEntries)
{
    RemovalBench b;
    // The result is sorted by name, with sizes of 4 bytes for "keep" and 100 for the map. A root
    // that doesn't exist gives an empty list, not an error.
    EXPECT_EQ(listGarminFolder(b.root), (QList<MapFileInfo>{{"other.img", 4}, {"x.img", 100}}));
    EXPECT_TRUE(listGarminFolder(b.dir.path() + "/nowhere").isEmpty());
}

namespace {

// The old folder holds a ledger and the backups x and y; the new one already has its own x. Two
// files are therefore missing, the ledger and y. The settings file lies outside both folders, so
// it isn't part of what is copied.
struct MigrationBench
{
    QTemporaryDir dir;
    QString oldFolder = dir.path() + "/Fernquarry";
    QString newFolder = dir.path() + "/com.fernquarry.app";
    QSettings defaults{dir.path() + "/settings.ini", QSettings::IniFormat};

    MigrationBench()
    {
        writeFile(oldFolder + "/installed-maps.json", "[]");
        writeFile(oldFolder + "/MapBackups/D/x", "old x");
        writeFile(oldFolder + "/MapBackups/D/y", "old y");
        writeFile(newFolder + "/MapBackups/D/x", "new x");
    }
    bool migrated() const { return defaults.value(mapDataMigratedKey).toBool(); }
};

} // namespace

TEST(MapDataMigration, CopiesWhatIsMissingOnce)
{
    MigrationBench b;
    QFile::link(b.dir.path() + "/settings.ini", b.oldFolder + "/MapBackups/D/link");
    // The count is 2: the ledger and y. The existing x keeps its new content, and the link is
    // skipped. The old files stay where they are, as this is a copy and not a move.
    EXPECT_EQ(migrateMapDataFolder(b.oldFolder, b.newFolder, b.defaults), 2);
    EXPECT_EQ(readFile(b.newFolder + "/installed-maps.json"), "[]");
    EXPECT_EQ(readFile(b.newFolder + "/MapBackups/D/x"), "new x");
    EXPECT_EQ(readFile(b.newFolder + "/MapBackups/D/y"), "old y");
    EXPECT_FALSE(QFileInfo(b.newFolder + "/MapBackups/D/link").exists());
    EXPECT_TRUE(b.migrated());
    EXPECT_EQ(readFile(b.oldFolder + "/MapBackups/D/x"), "old x");

    QDir(b.oldFolder).removeRecursively();
    EXPECT_EQ(migrateMapDataFolder(b.oldFolder, b.newFolder, b.defaults), 0);
}

TEST(MapDataMigration, KeepsTheNewLedgerAndRetriesAfterAFailure)
{
    MigrationBench b;
    // The extra space makes the new ledger differ from the old "[]", so a check can tell whether
    // it was overwritten.
    writeFile(b.newFolder + "/installed-maps.json", "[ ]");
    QDir(b.newFolder + "/MapBackups/D").removeRecursively();
    // A plain file in the place of folder D makes it impossible to create the folder, so neither x
    // nor y can be copied. The ledger is already there, which makes the count 0, and the flag must
    // stay unset.
    writeFile(b.newFolder + "/MapBackups/D", "a file where the device folder goes");
    EXPECT_EQ(migrateMapDataFolder(b.oldFolder, b.newFolder, b.defaults), 0);
    EXPECT_EQ(readFile(b.newFolder + "/installed-maps.json"), "[ ]");
    EXPECT_FALSE(b.migrated());

    QFile::remove(b.newFolder + "/MapBackups/D");
    // With the obstacle gone, the second run copies x and y. It runs at all because the first one
    // didn't set the flag.
    EXPECT_EQ(migrateMapDataFolder(b.oldFolder, b.newFolder, b.defaults), 2);
    EXPECT_TRUE(b.migrated());
}

TEST(MapDataMigration, NoOldFolderMeansDone)
{
    QTemporaryDir dir;
    QSettings defaults(dir.path() + "/settings.ini", QSettings::IniFormat);
    // Having nothing to copy counts as finished: the flag is set, and no empty new folder is
    // created.
    EXPECT_EQ(migrateMapDataFolder(dir.path() + "/missing", dir.path() + "/new", defaults), 0);
    EXPECT_TRUE(defaults.value(mapDataMigratedKey).toBool());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/new"));
}
