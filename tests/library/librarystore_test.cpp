#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/testsupport/librarytesting.h"
#include "library/waypoint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace fq;

namespace {

const QDateTime storeNow = QDateTime::currentDateTimeUtc();

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LibraryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { LibraryStore::clearBackupFailureMessage(); }

    std::unique_ptr<ModelContainer> open(const QString &build, LibraryStoreError *error = nullptr)
    {
        // As the user meets it: once the check in the background has answered.
        LibraryStoreError ignored;
        auto container = dir.store().openContainer(build, error ? error : &ignored);
        if (container && !container->waitForCheck(error ? error : &ignored))
            return nullptr;
        return container;
    }
    QString recorded(const char *key) { return dir.settings().value(key).toString(); }
    QString backups() { return dir.store().backupsFolder(); }

    fq::testing::TempLibrary dir;
};

} // namespace

TEST_F(LibraryStoreTest, FirstLaunchCreatesTheStoreAndRecordsVersionAndBuild)
{
    ASSERT_TRUE(open("100"));
    EXPECT_TRUE(QFileInfo::exists(dir.store().storePath()));
    EXPECT_FALSE(QFileInfo::exists(backups()));
    // The folder also holds the service key file: nobody else may list it.
    const auto othersMay = QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                           QFileDevice::ExeOther | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    EXPECT_FALSE(QFileInfo(QFileInfo(dir.store().storePath()).absolutePath()).permissions() & othersMay);
    EXPECT_EQ(recorded("libraryStoreSchemaVersion"), "1.0.0");
    EXPECT_EQ(recorded("libraryStoreAppBuild"), "100");

    ASSERT_TRUE(open("100")); // the same build again: nothing to back up
    EXPECT_FALSE(QFileInfo::exists(backups()));
}

TEST_F(LibraryStoreTest, ANewBuildBacksUpFirst)
{
    {
        auto container = open("100");
        container->mainContext().create<GPXList>("Kept", storeNow);
    }
    ASSERT_TRUE(open("12/3"));
    const QStringList made = entries(backups());
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}T\\d{6}-before-1\\.0\\.0-build-12_3$")
                    .match(made[0])
                    .hasMatch())
        << made[0].toStdString();
    // The copy is a library of its own that holds what was saved.
    LibraryStoreError error;
    auto copy = LibraryStore::makeContainer(backups() + "/" + made[0] + "/Library.store", &error);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->mainContext().fetchCount<GPXList>(), 1);
    EXPECT_EQ(recorded("libraryStoreAppBuild"), "12/3");
}

TEST_F(LibraryStoreTest, AFailedBackupIsToleratedOnlyWhenTheSchemaIsCurrent)
{
    {
        ASSERT_TRUE(open("1"));
    }
    writeFile(backups(), "a file where the backups folder belongs");

    // Recorded "1.0.0": only the build changed, so the library opens and the failure is kept.
    ASSERT_TRUE(open("2"));
    ASSERT_TRUE(LibraryStore::backupFailureMessage());
    EXPECT_FALSE(LibraryStore::backupFailureMessage()->isEmpty());

    // No recorded version (a store from elsewhere): the library must not open unprotected.
    dir.settings().remove("libraryStoreSchemaVersion");
    LibraryStoreError error;
    EXPECT_FALSE(open("3", &error));
    EXPECT_EQ(error.code, LibraryStoreError::Code::copyFailed);
    EXPECT_EQ(recorded("libraryStoreAppBuild"), "2");
    EXPECT_TRUE(makeInMemoryLibraryContainer());
}

TEST_F(LibraryStoreTest, AFailedOpenLeavesTheBookkeepingAlone)
{
    {
        ASSERT_TRUE(open("1"));
    }
    QFile::remove(dir.store().storePath());
    writeFile(dir.store().storePath(), QByteArray(8192, 'x'));
    LibraryStoreError error;
    EXPECT_FALSE(open("2", &error));
    EXPECT_EQ(error.code, LibraryStoreError::Code::openFailed);
    EXPECT_EQ(recorded("libraryStoreAppBuild"), "1");
}

// Only sound backups count: a marked one, or an unmarked one (made before backups were marked)
// whose store passes the check, which is marked now. What a copy cut short left, under the
// backup's name or its hidden one, is removed. Whatever else lies in the folder stays.
TEST_F(LibraryStoreTest, PruningKeepsTheNewestThreeSoundBackupsAndNothingElseIsTouched)
{
    dir.makeStore("sound.store", [](ModelContext &c) { c.create<Waypoint>("W", 1, 2); });
    const QByteArray sound = readFile(dir.path("sound.store"));
    enum Kind { marked, unmarkedSound, unmarkedEmpty, unmarkedBroken, other };
    const struct
    {
        const char *name;
        Kind kind;
        bool stays;
    } cases[] = {
        {"2023-01-01T000000-before-1.0.0-build-0", marked, false},
        {"2024-05-01T093012-before-1.0.0-build-1", unmarkedSound, false},
        {"2024-05-02T093012-before-1.0.0-build-2", marked, true},
        {"2024-05-03T093012-before-1.0.0-build-3", unmarkedSound, true},
        {"2024-06-01T120000-before-1.0.0-build-4", marked, true},
        {"2024-06-02T120000-before-1.0.0-build-5", unmarkedEmpty, false},
        {"2024-06-03T120000-before-1.0.0-build-6", unmarkedBroken, false},
        {".incoming-2024-06-04T120000-before-1.0.0-build-7", marked, false},
        {"notes", other, true},
        {"2024-05-01", unmarkedEmpty, true},
        {".hidden", other, true},
    };
    QStringList expected;
    for (const auto &c : cases) {
        const QString folder = backups() + "/" + c.name;
        QDir().mkpath(folder);
        if (c.kind == marked || c.kind == unmarkedSound)
            writeFile(folder + "/Library.store", sound);
        if (c.kind == marked)
            writeFile(folder + "/" + LibraryStore::checkedMarkerName(), {});
        if (c.kind == unmarkedBroken)
            writeFile(folder + "/Library.store", sound.left(sound.size() / 2));
        if (c.stays)
            expected.append(c.name);
    }
    dir.store().pruneBackups();
    expected.sort();
    const QStringList left =
        QDir(backups()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left.join(", ").toStdString(), expected.join(", ").toStdString());
    EXPECT_TRUE(QFileInfo::exists(backups() + "/2024-05-03T093012-before-1.0.0-build-3/" +
                                  LibraryStore::checkedMarkerName()));
    EXPECT_EQ(readFile(backups() + "/2024-05-03T093012-before-1.0.0-build-3/Library.store"), sound);
    EXPECT_EQ(entries(backups() + "/notes"), QStringList());
}

TEST_F(LibraryStoreTest, ALegacyStoreWithItemsIsCopiedAndBackedUp)
{
    dir.makeStore("default.store", [](ModelContext &c) { c.create<Waypoint>("Old", 1, 2); });
    const QByteArray legacyBytes = readFile(dir.path("default.store"));

    auto container = open("5");
    ASSERT_TRUE(container);
    EXPECT_EQ(container->mainContext().fetchCount<Waypoint>(), 1);
    EXPECT_EQ(readFile(dir.path("default.store")), legacyBytes); // left where it was, unchanged
    EXPECT_EQ(entries(backups()).size(), 1);                     // no recorded version yet
}

TEST_F(LibraryStoreTest, LegacyStoresThatAreNotBroughtOver)
{
    struct Case
    {
        const char *what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"only folders",
         [&] { dir.makeStore("default.store", [](ModelContext &c) { c.create<Folder>("Empty", storeNow); }); }},
        {"not a store", [&] { writeFile(dir.path("default.store"), QByteArray(4096, 'x')); }},
    };
    for (const Case &c : cases) {
        fq::testing::TempLibrary fresh;
        std::swap(dir, fresh);
        c.prepare();
        auto container = open("1");
        ASSERT_TRUE(container) << c.what;
        EXPECT_EQ(container->mainContext().fetchCount<Folder>(), 0) << c.what;
        EXPECT_FALSE(QFileInfo::exists(backups())) << c.what;
        container.reset();
        std::swap(dir, fresh);
    }

    // A library already in place wins over the legacy store.
    {
        ASSERT_TRUE(open("1"));
    }
    dir.makeStore("default.store", [](ModelContext &c) { c.create<Waypoint>("Old", 1, 2); });
    EXPECT_EQ(open("1")->mainContext().fetchCount<Waypoint>(), 0);
}

TEST_F(LibraryStoreTest, CopiesNeverKeepAStaleLogBesideTheCopy)
{
    const QString source = dir.path("source/Library.store");
    const QString destination = dir.path("destination/Library.store");
    writeFile(source, "main");
    writeFile(source + "-wal", "log");
    writeFile(destination, "old main");
    writeFile(destination + "-wal", "old log");
    writeFile(destination + "-shm", "old index");
    LibraryStoreError error;
    ASSERT_TRUE(LibraryStore::copyStoreFiles(source, destination, &error)) << error.message.toStdString();
    EXPECT_EQ(readFile(destination), "main");
    EXPECT_EQ(readFile(destination + "-wal"), "log");
    EXPECT_FALSE(QFileInfo::exists(destination + "-shm"));
    EXPECT_EQ(readFile(source), "main"); // the source is untouched
}

TEST_F(LibraryStoreTest, TheProbeCleansUpItsCopy)
{
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    dir.makeStore("default.store", [](ModelContext &c) { c.create<GPXList>("L", storeNow); });
    EXPECT_TRUE(LibraryStore::legacyStoreHasItems(dir.path("default.store")));
    EXPECT_FALSE(LibraryStore::legacyStoreHasItems(dir.path("missing.store")));
    EXPECT_EQ(entries(temp.path()), QStringList());
    qputenv("TMPDIR", oldTemp);
}

TEST_F(LibraryStoreTest, OnlyOneProcessHoldsALibrary)
{
    auto first = open("1");
    ASSERT_TRUE(first);
    LibraryStoreError error;
    EXPECT_FALSE(open("2", &error));
    EXPECT_EQ(error.code, LibraryStoreError::Code::alreadyInUse);
    EXPECT_FALSE(QFileInfo::exists(backups())); // told before anything was touched
    EXPECT_EQ(recorded("libraryStoreAppBuild"), "1");
    first.reset();
    EXPECT_TRUE(open("2"));
}

TEST_F(LibraryStoreTest, TheInMemoryFallbackHasTheWholeSchema)
{
    auto container = makeInMemoryLibraryContainer();
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->isInMemory());
    ModelContext &c = container->mainContext();
    auto *list = c.create<GPXList>("L", storeNow);
    list->addWaypoint(c.create<Waypoint>("W", 1, 2));
    c.create<Folder>("F", storeNow)->addList(list);
    EXPECT_TRUE(c.save());
    // Nothing reached the disk.
    EXPECT_FALSE(QFileInfo::exists(dir.store().storePath()));
}
