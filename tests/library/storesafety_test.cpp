// The library store seen from outside, as a user's machine treats it: crashes while the library is
// open, damaged and foreign files, a full disk, files the user may not write. A file the store
// refuses is never touched, a failed save is never reported as saved, and no crash locks the user
// out of the library.

#include "common/loopmount.h"
#include "library/gpxlist.h"
#include "library/librarylock.h"
#include "library/librarystore.h"
#include "library/sqlitedatabase.h"
#include "library/testsupport/fulldisk.h"
#include "library/testsupport/librarytesting.h"
#include "library/testsupport/readonlymount.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

using namespace fq;

namespace {

const QDateTime now = QDateTime::currentDateTimeUtc();
const char *const lockChildEnv = "FQ_STORE_LOCK_CHILD";
const char *const readOnlyChildEnv = "FQ_STORE_READ_ONLY_CHILD";
const char *const backupChildEnv = "FQ_STORE_BACKUP_CHILD";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList storeFiles(const QString &folder)
{
    return QDir(folder).entryList({"Library.store*"}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Every file of a store, with its bytes: what "left exactly as it was" compares.
QMap<QString, QByteArray> snapshot(const QString &store)
{
    QMap<QString, QByteArray> files;
    for (const char *suffix : {"", "-wal"}) {
        if (QFileInfo::exists(store + suffix))
            files.insert(suffix, readFile(store + suffix));
    }
    return files;
}

// A library with some waypoints and a long track, so damage can land where opening does not look.
void fillLibrary(ModelContext &c)
{
    auto *list = c.create<GPXList>("Trip", now);
    for (int i = 0; i < 50; ++i)
        list->addWaypoint(c.create<Waypoint>(QString("W%1").arg(i), 47 + i * 1e-3, 8));
    auto *track = c.create<Track>("Long");
    list->addTrack(track);
    QList<TrackPointValue> points(4000);
    for (int i = 0; i < points.size(); ++i)
        points[i] = {46 + i * 1e-5, 7 + i * 1e-5, 500.0 + i, double(i)};
    for (int s = 0; s < 10; ++s) {
        auto *segment = c.create<TrackSegment>(s);
        segment->setPointsData(TrackPointValue::encode(points));
        track->addSegment(segment);
    }
}

struct ChildResult
{
    int exitCode = -1;
    QByteArray output;
};

// This test program run again with one test selected, as another process.
QProcess *startChild(const char *filter, const char *env, const QString &value, QStringList prefix = {})
{
    auto *child = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(env, value);
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments = prefix;
    arguments << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=%1").arg(filter);
    child->start(arguments.takeFirst(), arguments);
    return child;
}

// What the child writes until it writes `line` or ends.
QByteArray outputUntil(QProcess &child, const char *line)
{
    QByteArray output;
    if (!child.waitForStarted())
        return output;
    while (!output.contains(line) && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        output += child.readAll();
    }
    return output + child.readAll();
}

class StoreSafety : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fq::testing::installWriteSeam();
        LibraryStore::clearBackupFailureMessage();
    }

    LibraryStore store() { return dir.store(); }
    QString storePath() { return store().storePath(); }

    // A library opened, filled and saved by build "1", which recorded it.
    void makeLibrary()
    {
        LibraryStoreError error;
        auto container = store().openContainer("1", &error);
        ASSERT_TRUE(container) << error.message.toStdString();
        fillLibrary(container->mainContext());
        ASSERT_TRUE(container->mainContext().save(&error)) << error.message.toStdString();
    }

    fq::testing::TempLibrary dir;
};

} // namespace

// Locks ------------------------------------------------------------------------------------------

TEST(StoreSafetyChild, HoldsTheLock)
{
    const QByteArray path = qgetenv(lockChildEnv);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of ACrashNeverLocksTheLibrary";
    LibraryStoreError error;
    auto lock = LibraryLock::tryLock(QString::fromUtf8(path), &error);
    ASSERT_TRUE(lock) << error.message.toStdString();
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    QThread::sleep(60); // killed long before
}

TEST_F(StoreSafety, ACrashNeverLocksTheLibrary)
{
    QDir().mkpath(store().folder);
    std::unique_ptr<QProcess> child(
        startChild("StoreSafetyChild.HoldsTheLock", lockChildEnv, store().lockPath()));
    const QByteArray output = outputUntil(*child, "locked\n");
    ASSERT_TRUE(output.contains("locked\n")) << output.toStdString();

    LibraryStoreError error;
    EXPECT_FALSE(store().openContainer("1", &error));
    EXPECT_EQ(error.code, LibraryStoreError::Code::alreadyInUse);
    EXPECT_TRUE(error.message.contains(QString::number(child->processId()))) << error.message.toStdString();

    child->kill(); // SIGKILL: the holder gets no chance to tidy up
    child->waitForFinished();
    auto container = store().openContainer("1", &error);
    EXPECT_TRUE(container) << error.message.toStdString();
    container.reset();

    // What a crash between making the lock file and writing it leaves: an empty file.
    writeFile(store().lockPath(), {});
    EXPECT_TRUE(store().openContainer("1", &error)) << error.message.toStdString();
}

TEST_F(StoreSafety, ALockFileThatCannotBeMadeIsNotAnotherFernquarry)
{
    QDir().mkpath(store().lockPath()); // a folder where the lock file belongs
    LibraryStoreError error;
    EXPECT_FALSE(store().openContainer("1", &error));
    EXPECT_EQ(error.code, LibraryStoreError::Code::lockFailed);
    EXPECT_TRUE(error.message.contains(store().lockPath())) << error.message.toStdString();
    EXPECT_FALSE(error.message.contains("already open"));
}

// Backups ----------------------------------------------------------------------------------------

TEST_F(StoreSafety, DamagedLaunchesNeverPushOutTheGoodBackup)
{
    makeLibrary();
    {
        // A new build: the sound store is backed up once it passed its check.
        LibraryStoreError error;
        auto container = store().openContainer("2", &error);
        ASSERT_TRUE(container && container->waitForCheck(&error)) << error.message.toStdString();
    }
    const QStringList good = QDir(store().backupsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(good.size(), 1);

    // The store is damaged; three new builds try to open it.
    QFile file(storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() - 1000));
    file.close();
    for (const char *build : {"3", "4", "5"}) {
        LibraryStoreError error;
        auto container = store().openContainer(build, &error);
        if (container) {
            EXPECT_FALSE(container->waitForCheck(&error)) << build;
        }
        EXPECT_EQ(error.code, LibraryStoreError::Code::damaged) << build;
    }
    EXPECT_EQ(QDir(store().backupsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(", ").toStdString(),
              good.join(", ").toStdString());
    EXPECT_EQ(dir.settings().value("libraryStoreAppBuild").toString(), "2");

    // Newer folders under backup names that hold no sound store are no backups: they are removed
    // and the known-good one stays.
    for (const char *name : {"2999-01-01T000000-x", "2999-01-02T000000-x", "2999-01-03T000000-x"})
        QDir().mkpath(store().backupsFolder() + "/" + name);
    writeFile(store().backupsFolder() + "/2999-01-03T000000-x/Library.store", QByteArray(4096, 0));
    store().pruneBackups();
    EXPECT_EQ(QDir(store().backupsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(", ").toStdString(),
              good.join(", ").toStdString());
}

// A launch of a new build killed while it copies the store into a backup: the child opens the
// library the test made, and its copy stalls a few pages in until it is killed.
TEST(StoreSafetyChild, IsKilledWhileBackingUp)
{
    const QByteArray folder = qgetenv(backupChildEnv);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of AKilledBackupIsNoBackup";
    const QList<QByteArray> values = folder.split('|'); // the test's folder, then the build
    ASSERT_EQ(values.size(), 2);
    const QString base = QString::fromUtf8(values[0]);
    LibraryStore store(base + "/com.fernquarry.app", std::nullopt,
                       std::make_shared<QSettings>(base + "/settings.ini", QSettings::IniFormat));
    fq::testing::StalledWrite stall("/Backups/", 16 * 1024, [] {
        std::fputs("copying\n", stdout);
        std::fflush(stdout);
    });
    LibraryStoreError error;
    auto container = store.openContainer(QString::fromUtf8(values[1]), &error);
    ASSERT_TRUE(container) << error.message.toStdString();
    container->waitForCheck(&error); // never answers: the copy stalls until the kill
    FAIL() << "the backup was not stalled";
}

TEST_F(StoreSafety, AKilledBackupIsNoBackup)
{
    makeLibrary();
    // Three sound backups, made by three new builds.
    for (const char *build : {"2", "3", "4"}) {
        LibraryStoreError error;
        auto container = store().openContainer(build, &error);
        ASSERT_TRUE(container && container->waitForCheck(&error)) << error.message.toStdString();
    }
    const QDir backups(store().backupsFolder());
    const QStringList good = backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    ASSERT_EQ(good.size(), 3);

    // Three launches of newer builds, each killed while copying the store into its backup.
    for (const char *build : {"5", "6", "7"}) {
        std::unique_ptr<QProcess> child(startChild("StoreSafetyChild.IsKilledWhileBackingUp", backupChildEnv,
                                                   dir.path("") + "|" + build));
        const QByteArray output = outputUntil(*child, "copying\n");
        ASSERT_TRUE(output.contains("copying\n")) << output.toStdString();
        child->kill(); // SIGKILL, in the middle of the copy
        child->waitForFinished();
    }
    EXPECT_EQ(dir.settings().value("libraryStoreAppBuild").toString(), "4");
    // What the kills left is never named as a backup.
    for (const QString &entry : backups.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!good.contains(entry)) {
            EXPECT_TRUE(entry.startsWith(LibraryStore::incomingPrefix())) << entry.toStdString();
        }
    }

    // The next launch backs up, removes the leftovers and keeps the three newest sound backups.
    {
        LibraryStoreError error;
        auto container = store().openContainer("8", &error);
        ASSERT_TRUE(container && container->waitForCheck(&error)) << error.message.toStdString();
    }
    const QStringList after = backups.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    ASSERT_EQ(after.size(), 3) << after.join(", ").toStdString();
    EXPECT_EQ(after.mid(0, 2).join(", ").toStdString(), good.mid(1).join(", ").toStdString());
    EXPECT_TRUE(after[2].endsWith("-before-1.0.0-build-8")) << after[2].toStdString();
    for (const QString &name : after) {
        const QString folder = backups.filePath(name);
        EXPECT_TRUE(QFileInfo::exists(folder + "/" + LibraryStore::checkedMarkerName())) << name.toStdString();
        LibraryStoreError error;
        auto copy = ModelContainer::open(folder + "/Library.store", &error);
        ASSERT_TRUE(copy) << name.toStdString() << ": " << error.message.toStdString();
        EXPECT_EQ(copy->mainContext().fetchCount<Waypoint>(), 50) << name.toStdString();
    }
}

// A backup made again in the same second by the same build: the child makes it where the one
// already there cannot move (it is a mount point in the child's namespace).
const char *const sameSecondChildEnv = "FQ_STORE_SAME_SECOND_CHILD";
const QDateTime sameSecond(QDate(2024, 5, 1), QTime(8, 30, 0));

TEST(StoreSafetyChild, BacksUpInTheSameSecond)
{
    const QByteArray base = qgetenv(sameSecondChildEnv);
    if (base.isEmpty())
        GTEST_SKIP() << "runs only as the child of ABackupInTheSameSecondReplacesTheOldOneOnlyOnceInPlace";
    LibraryStore store(
        QString::fromUtf8(base) + "/com.fernquarry.app", std::nullopt,
        std::make_shared<QSettings>(QString::fromUtf8(base) + "/settings.ini", QSettings::IniFormat));
    SqliteDatabase db;
    ASSERT_TRUE(db.open(store.storePath(), SqliteDatabase::Mode::readOnly));
    LibraryStoreError error;
    EXPECT_FALSE(store.backup(db, "before-2", sameSecond, &error));
    EXPECT_EQ(error.code, LibraryStoreError::Code::copyFailed);
    std::printf("backup refused: %s\n", qPrintable(error.message));
}

TEST_F(StoreSafety, ABackupInTheSameSecondReplacesTheOldOneOnlyOnceInPlace)
{
    makeLibrary();
    SqliteDatabase db;
    ASSERT_TRUE(db.open(storePath(), SqliteDatabase::Mode::readOnly));
    LibraryStoreError error;
    const std::optional<QString> first = store().backup(db, "before-2", sameSecond, &error);
    ASSERT_TRUE(first) << error.message.toStdString();
    const QDir backups(store().backupsFolder());
    const auto sound = [&](const QString &folder) {
        LibraryStoreError problem;
        return QFileInfo::exists(folder + "/" + LibraryStore::checkedMarkerName()) &&
               ModelContainer::isSound(folder + "/Library.store", &problem);
    };

    // Again in the same second: the new backup takes the name, and nothing else is left.
    EXPECT_EQ(store().backup(db, "before-2", sameSecond, &error), first) << error.message.toStdString();
    EXPECT_TRUE(sound(*first));
    EXPECT_EQ(backups.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QFileInfo(*first).fileName()});

    // Where the new one cannot take the name, the old one stays whole.
    QString skip;
    const QStringList prefix = fq::testing::mountedFolderPrefix(*first, false, &skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    std::unique_ptr<QProcess> child(
        startChild("StoreSafetyChild.BacksUpInTheSameSecond", sameSecondChildEnv, dir.path(""), prefix));
    const QByteArray output = outputUntil(*child, "never");
    child->waitForFinished();
    EXPECT_EQ(child->exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("backup refused")) << output.toStdString();
    EXPECT_TRUE(sound(*first)) << "the backup already there was lost";
    EXPECT_EQ(backups.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QFileInfo(*first).fileName()});
}

// A full disk ------------------------------------------------------------------------------------

TEST_F(StoreSafety, AFullDiskFailsTheSaveOutLoudAndTheNextSaveTriesAgain)
{
    makeLibrary();
    LibraryStoreError error;
    auto container = store().openContainer("1", &error);
    ASSERT_TRUE(container && container->waitForCheck(&error)) << error.message.toStdString();
    ModelContext &c = container->mainContext();
    QSignalSpy failed(&c, &ModelContext::saveFailed);
    c.create<GPXList>("Added while the disk was full", now);
    {
        fq::testing::FullDisk full("Library.store");
        EXPECT_FALSE(c.save(&error));
        EXPECT_EQ(error.code, LibraryStoreError::Code::saveFailed);
        EXPECT_TRUE(error.message.contains("The disk is full.")) << error.message.toStdString();
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed[0][0].toString(), error.message);
        EXPECT_TRUE(c.hasChanges());
    }
    EXPECT_TRUE(c.save(&error)) << error.message.toStdString();
    container.reset();
    auto reopened = ModelContainer::open(storePath(), &error);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->mainContext().fetchCount<GPXList>(), 2);
}

// Why a library cannot be opened ------------------------------------------------------------------

// A library marked with another format, or on a disk with no room left, is refused with the reason
// as it is, and left exactly as it was; one marked with this format spelled another way opens.
TEST_F(StoreSafety, OpeningSaysTrulyWhyTheLibraryCannotBeOpened)
{
    const auto markedWith = [](const char *version) {
        return [version](const QString &path) -> std::shared_ptr<void> {
            SqliteDatabase db;
            EXPECT_TRUE(db.open(path));
            SqliteStatement mark = db.prepare("UPDATE metadata SET value = ?1 WHERE key = 'schemaVersion'");
            mark.bind(1, QString::fromLatin1(version));
            EXPECT_TRUE(mark.run());
            return {};
        };
    };
    // The library's folder becomes a volume of its own, holding a copy of the library and no room.
    const auto onAFullDisk = [](const QString &path) -> std::shared_ptr<void> {
        const QString folder = QFileInfo(path).absolutePath();
        auto volume = std::make_shared<fq::test::LoopMount>(folder, folder);
        return volume->fill() ? volume : nullptr;
    };
    struct Case
    {
        const char *what;
        std::function<std::shared_ptr<void>(const QString &)> make; // null: the situation can't be made here
        LibraryStoreError::Code code;
        QString message;
        bool needsMount = false;
    };
    const Case cases[] = {
        {"an older format", markedWith("0.9.0"), LibraryStoreError::Code::unknownSchema,
         "The library uses an older library format (0.9.0) that this version of Fernquarry cannot open."},
        {"a newer format", markedWith("2.0.0"), LibraryStoreError::Code::unknownSchema,
         "The library was saved by a newer version of Fernquarry (library format 2.0.0) and cannot be opened "
         "by this one."},
        {"a format that is no version", markedWith("1.0.0-beta"), LibraryStoreError::Code::unknownSchema,
         "The library uses a library format this version of Fernquarry does not know (1.0.0-beta)."},
        // Versions compare as numbers: this format spelled another way is this format, and opens.
        {"this format with a leading zero", markedWith("01.0.0"), LibraryStoreError::Code::none, ""},
        {"this format after a space", markedWith(" 1.0.0"), LibraryStoreError::Code::none, ""},
        {"this format without its patch number", markedWith("1.0"), LibraryStoreError::Code::none, ""},
        {"a newer format with a leading zero", markedWith("02.0"), LibraryStoreError::Code::unknownSchema,
         "The library was saved by a newer version of Fernquarry (library format 02.0) and cannot be opened "
         "by this one."},
        {"a full disk", onAFullDisk, LibraryStoreError::Code::diskFull,
         "The library could not be opened: The disk is full.", true},
    };
    for (const Case &c : cases) {
        if (c.needsMount && !fq::test::LoopMount::refusal().isEmpty()) {
            std::printf("skipped %s: %s\n", c.what, qPrintable(fq::test::LoopMount::refusal()));
            continue;
        }
        fq::testing::TempLibrary fresh;
        std::swap(dir, fresh);
        makeLibrary();
        const std::shared_ptr<void> held = c.make(storePath());
        if (c.needsMount) {
            ASSERT_TRUE(held) << c.what;
        }
        const auto before = snapshot(storePath());
        const QStringList filesBefore = storeFiles(store().folder);

        LibraryStoreError error;
        auto container = store().openContainer("1", &error);
        if (container)
            container->waitForCheck(&error);
        container.reset();
        EXPECT_EQ(error.code, c.code) << c.what << ": " << error.message.toStdString();
        EXPECT_EQ(error.message.toStdString(), c.message.toStdString()) << c.what;
        EXPECT_EQ(snapshot(storePath()), before) << c.what;
        EXPECT_EQ(storeFiles(store().folder), filesBefore) << c.what;
        std::swap(dir, fresh);
    }
}

// Bringing a legacy store over -------------------------------------------------------------------

TEST_F(StoreSafety, ALegacyStoreComesOverWithItsLogOrNotAtAll)
{
    // A legacy store whose last commit is still in its write-ahead log.
    const QString legacy = dir.path("default.store");
    {
        LibraryStoreError error;
        auto container = ModelContainer::open(legacy, &error);
        ASSERT_TRUE(container);
        container->mainContext().create<Waypoint>("Checkpointed", 1, 2);
        ASSERT_TRUE(container->mainContext().save());
        container->database().execute("PRAGMA wal_checkpoint(TRUNCATE)");
        container->database().setCheckpointOnClose(false);
        container->mainContext().create<Waypoint>("Only in the log", 3, 4);
        ASSERT_TRUE(container->mainContext().save());
    }
    ASSERT_GT(QFileInfo(legacy + "-wal").size(), 0);
    const auto before = snapshot(legacy);

    {
        fq::testing::FullDisk full(".incoming", 4096);
        LibraryStoreError error;
        EXPECT_FALSE(store().openContainer("1", &error));
        EXPECT_EQ(error.code, LibraryStoreError::Code::copyFailed);
        EXPECT_GT(fq::testing::FullDisk::refusedWrites(), 0);
    }
    EXPECT_EQ(storeFiles(store().folder), QStringList());
    EXPECT_EQ(snapshot(legacy), before);

    LibraryStoreError error;
    auto container = store().openContainer("1", &error);
    ASSERT_TRUE(container) << error.message.toStdString();
    EXPECT_EQ(container->mainContext().fetchCount<Waypoint>(), 2);
    EXPECT_EQ(snapshot(legacy), before);
    EXPECT_FALSE(QFileInfo::exists(storePath() + ".incoming"));
}

// Damaged, foreign and newer stores --------------------------------------------------------------

TEST_F(StoreSafety, ADamagedStoreIsRefusedAndLeftAsItWas)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &)> damage;
        LibraryStoreError::Code code = LibraryStoreError::Code::damaged;
    };
    const Case cases[] = {
        {"the last 1,000 bytes cut",
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.resize(file.size() - 1000));
         }},
        // Opening reads the rows and fails on the way ("could not be read").
        {"junk on the last page",
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.seek(file.size() - 4096));
             QByteArray junk(4096, Qt::Uninitialized);
             for (qsizetype i = 0; i < junk.size(); ++i)
                 junk[i] = char((i * 131 + 7) % 251);
             ASSERT_EQ(file.write(junk), junk.size());
         },
         LibraryStoreError::Code::openFailed},
        {"a flipped page header",
         [](const QString &path) {
             // The root page of an index that opening never reads.
             qint64 root = 0, pageSize = 0;
             {
                 SqliteDatabase db;
                 ASSERT_TRUE(db.open(path, SqliteDatabase::Mode::readOnly));
                 SqliteStatement q =
                     db.prepare("SELECT rootpage FROM sqlite_master WHERE name = 'track_segment_track'");
                 ASSERT_TRUE(q.next());
                 root = q.int64(0);
                 SqliteStatement size = db.prepare("PRAGMA page_size");
                 ASSERT_TRUE(size.next());
                 pageSize = size.int64(0);
             }
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.seek((root - 1) * pageSize));
             char type = 0;
             ASSERT_TRUE(file.getChar(&type));
             ASSERT_TRUE(file.seek((root - 1) * pageSize));
             ASSERT_TRUE(file.putChar(char(type ^ 0xff)));
         }},
    };
    for (const Case &c : cases) {
        fq::testing::TempLibrary fresh;
        std::swap(dir, fresh);
        makeLibrary();
        c.damage(storePath());
        const auto before = snapshot(storePath());
        const QStringList filesBefore = storeFiles(store().folder);

        LibraryStoreError error;
        auto container = store().openContainer("2", &error); // a new build: a backup would be due
        if (container) {
            QSignalSpy refused(&container->mainContext(), &ModelContext::storeRefused);
            EXPECT_FALSE(container->waitForCheck(&error)) << c.what;
            EXPECT_EQ(refused.size(), 1) << c.what;
            ASSERT_TRUE(container->writeRefusal()) << c.what;
            // The user's changes go nowhere.
            container->mainContext().create<GPXList>("New", now);
            LibraryStoreError saveError;
            EXPECT_FALSE(container->mainContext().save(&saveError)) << c.what;
            EXPECT_EQ(saveError.code, c.code) << c.what;
            container.reset();
        }
        EXPECT_EQ(error.code, c.code) << c.what << ": " << error.message.toStdString();
        EXPECT_EQ(snapshot(storePath()), before) << c.what;
        // Nothing appears beside it either.
        EXPECT_EQ(storeFiles(store().folder), filesBefore) << c.what;
        EXPECT_FALSE(QFileInfo::exists(store().backupsFolder())) << c.what;
        EXPECT_EQ(dir.settings().value("libraryStoreAppBuild").toString(), "1") << c.what;
        std::swap(dir, fresh);
    }
}

TEST_F(StoreSafety, ARefusedStoreIsNeverWritten)
{
    // A library of a newer schema: the version is rewritten through a plain connection.
    auto newerLibrary = [](const QString &path, bool lastCommitInLog) {
        {
            LibraryStoreError error;
            auto container = ModelContainer::open(path, &error);
            container->mainContext().create<Waypoint>("W", 1, 2);
            container->mainContext().save();
        }
        SqliteDatabase db;
        ASSERT_TRUE(db.open(path));
        if (lastCommitInLog) {
            db.setCheckpointOnClose(false);
        } else {
            SqliteStatement mode = db.prepare("PRAGMA journal_mode = DELETE");
            ASSERT_TRUE(mode.next());
            ASSERT_EQ(mode.text(0), "delete");
        }
        ASSERT_TRUE(db.execute("UPDATE metadata SET value = '2.0.0' WHERE key = 'schemaVersion'"));
    };
    struct Case
    {
        const char *what;
        std::function<void(const QString &)> make;
        LibraryStoreError::Code code;
        bool hasLog;
    };
    const Case cases[] = {
        {"newer schema, rollback journal", [&](const QString &p) { newerLibrary(p, false); },
         LibraryStoreError::Code::unknownSchema, false},
        {"newer schema, last commit in the log", [&](const QString &p) { newerLibrary(p, true); },
         LibraryStoreError::Code::unknownSchema, true},
        {"a plain SQLite file",
         [](const QString &p) {
             SqliteDatabase db;
             ASSERT_TRUE(db.open(p));
             ASSERT_TRUE(db.execute("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')"));
         },
         LibraryStoreError::Code::unknownSchema, false},
    };
    for (const Case &c : cases) {
        fq::testing::TempLibrary fresh;
        std::swap(dir, fresh);
        QDir().mkpath(store().folder);
        c.make(storePath());
        const auto before = snapshot(storePath());
        ASSERT_EQ(before.contains("-wal"), c.hasLog) << c.what;

        LibraryStoreError error;
        EXPECT_FALSE(store().openContainer("1", &error)) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what;
        EXPECT_EQ(snapshot(storePath()), before) << c.what;
        EXPECT_FALSE(QFileInfo::exists(store().backupsFolder())) << c.what;
        std::swap(dir, fresh);
    }
}

// Read-only stores -------------------------------------------------------------------------------

// What the child expects: the waypoints it reads and a word of the read-only reason, or a word of
// the refusal when the library cannot be read at all.
const char *const readOnlyExpectEnv = "FQ_STORE_READ_ONLY_EXPECT";

TEST(StoreSafetyChild, OpensAReadOnlyStore)
{
    const QByteArray folder = qgetenv(readOnlyChildEnv);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of the read-only store tests";
    const QList<QByteArray> expect = qgetenv(readOnlyExpectEnv).split('|');
    ASSERT_EQ(expect.size(), 2);
    ASSERT_NE(::access(folder.constData(), F_OK), -1);
    auto settings =
        std::make_shared<QSettings>(QString::fromUtf8(folder) + "/child.ini", QSettings::IniFormat);
    LibraryStore store(QString::fromUtf8(folder) + "/com.fernquarry.app", std::nullopt, settings);
    LibraryStoreError error;
    auto container = store.openContainer("2", &error);
    if (expect[0] == "refused") {
        EXPECT_FALSE(container);
        EXPECT_EQ(error.code, LibraryStoreError::Code::openFailed);
        EXPECT_TRUE(error.message.contains(QString::fromUtf8(expect[1]))) << error.message.toStdString();
        return;
    }
    ASSERT_TRUE(container) << error.message.toStdString();
    EXPECT_TRUE(container->isReadOnly());
    EXPECT_FALSE(container->waitForCheck(&error));
    EXPECT_EQ(error.code, LibraryStoreError::Code::readOnly);
    EXPECT_TRUE(error.message.contains(QString::fromUtf8(expect[1]))) << error.message.toStdString();
    EXPECT_TRUE(error.message.contains("Fernquarry shows your library read-only")) << error.message.toStdString();
    ModelContext &c = container->mainContext();
    EXPECT_EQ(c.fetchCount<Waypoint>(), expect[0].toInt()); // shown as it is
    c.create<GPXList>("Not kept", now);
    EXPECT_FALSE(c.save(&error));
    EXPECT_EQ(error.code, LibraryStoreError::Code::readOnly);
}

class ReadOnlyStore : public StoreSafety
{
protected:
    // Runs the child test behind `prefix` and checks that it passed and changed nothing.
    void runChild(const QStringList &prefix, const QByteArray &expect, const char *what)
    {
        const auto before = snapshot(storePath());
        const QStringList filesBefore = storeFiles(store().folder);
        qputenv(readOnlyExpectEnv, expect);
        std::unique_ptr<QProcess> child(
            startChild("StoreSafetyChild.OpensAReadOnlyStore", readOnlyChildEnv, dir.path(""), prefix));
        qunsetenv(readOnlyExpectEnv);
        ASSERT_TRUE(child->waitForFinished(20000)) << what;
        const QByteArray output = child->readAll();
        if (child->exitStatus() != QProcess::NormalExit || child->exitCode() != 0 ||
            !output.contains("[  PASSED  ] 1"))
            ADD_FAILURE() << what << ":\n" << output.toStdString();
        EXPECT_EQ(snapshot(storePath()), before) << what;
        EXPECT_EQ(storeFiles(store().folder), filesBefore) << what;
        EXPECT_FALSE(QFileInfo::exists(store().backupsFolder())) << what;
    }

    // The child as an ordinary user: root may write any file whatever its permission bits.
    // Empty (and *skip set) when no ordinary user can be had.
    QStringList ordinaryUser(QString *skip)
    {
        if (::geteuid() != 0)
            return {};
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty()) {
            *skip = "running as root and setpriv is missing, so no ordinary user can try the store";
            return {};
        }
        // The child must reach the folders.
        QFile::setPermissions(dir.path(""), QFileDevice::Permissions(0x7755));
        return {setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
};

TEST_F(ReadOnlyStore, AStoreTheUserCannotWriteIsShownReadOnly)
{
    makeLibrary();
    QFile::setPermissions(storePath(),
                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QString skip;
    const QStringList prefix = ordinaryUser(&skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    // The child may write beside the store, but not the store.
    QFile::setPermissions(store().folder, QFileDevice::Permissions(0x7777));
    runChild(prefix, "50|permission", "a read-only store file");
}

// A folder the user may not write holds no write-ahead log or index: the store is read as it
// lies, without either.
TEST_F(ReadOnlyStore, AFolderTheUserCannotWriteIsShownReadOnly)
{
    makeLibrary();
    QString skip;
    const QStringList prefix = ordinaryUser(&skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    QFile::setPermissions(store().folder, QFileDevice::Permissions(0x5555));
    runChild(prefix, "50|permission", "a read-only folder");
    QFile::setPermissions(store().folder, QFileDevice::Permissions(0x7700));
}

// A read-only disk refuses root too. The store may come with its last commit still in its log
// (with the log's index, as a crash or a copy of a running library leaves them): then the log is
// read through the index as it is. A log without its index cannot be read without writing one:
// the library is refused with that reason rather than shown without its last changes.
TEST_F(ReadOnlyStore, AReadOnlyMountIsShownReadOnly)
{
    QString skip;
    fq::testing::readOnlyMountPrefix(dir.path(""), &skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();

    // The last commit only in the log: the files a running library has.
    auto withLog = [this](bool keepIndex) {
        makeLibrary();
        LibraryStoreError error;
        auto container = ModelContainer::open(storePath(), &error);
        ASSERT_TRUE(container) << error.message.toStdString();
        container->database().setCheckpointOnClose(false);
        container->mainContext().create<Waypoint>("Only in the log", 3, 4);
        ASSERT_TRUE(container->mainContext().save(&error)) << error.message.toStdString();
        const QByteArray index = readFile(storePath() + "-shm");
        container.reset();
        ASSERT_GT(QFileInfo(storePath() + "-wal").size(), 0);
        if (keepIndex)
            writeFile(storePath() + "-shm", index);
        else
            QFile::remove(storePath() + "-shm");
    };
    struct Case
    {
        const char *what;
        std::function<void()> make;
        QByteArray expect;
    };
    const Case cases[] = {
        {"a store closed cleanly", [this] { makeLibrary(); }, "50|read-only"},
        {"the last commit in the log, with its index", [&] { withLog(true); }, "51|read-only"},
        {"the last commit in the log, without its index", [&] { withLog(false); }, "refused|Library.store-wal"},
    };
    for (const Case &c : cases) {
        fq::testing::TempLibrary fresh;
        std::swap(dir, fresh);
        c.make();
        if (!::testing::Test::HasFatalFailure())
            runChild(fq::testing::readOnlyMountPrefix(store().folder, &skip), c.expect, c.what);
        std::swap(dir, fresh);
    }
}

TEST_F(StoreSafety, WritesWaitForTheCheckAndLandOnceItPassed)
{
    makeLibrary();
    LibraryStoreError error;
    auto container = store().openContainer("1", &error);
    ASSERT_TRUE(container) << error.message.toStdString();
    // Saved before the check may have answered: the save waits for it, then writes.
    container->mainContext().create<GPXList>("Right away", now);
    EXPECT_TRUE(container->mainContext().save(&error)) << error.message.toStdString();
    EXPECT_FALSE(container->checkPending());
    EXPECT_FALSE(container->writeRefusal());
    container.reset();
    auto reopened = ModelContainer::open(storePath(), &error);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->mainContext().fetchCount<GPXList>(), 2);
}
