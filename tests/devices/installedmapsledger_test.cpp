/*
 * Checks the record of installed maps that is kept as a JSON file, through its handles and through
 * its static encode, decode and headHash functions. Entries are grouped by a storage key and
 * identified within it by file name. Changes made through record and forget are written to the
 * file, and handles opened on one path share one set of entries. Strict decoding matters to the
 * rest: a file that fails it is moved aside, and the ledger starts empty.
 */
#include "devices/installedmapsledger.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace fq;

namespace {

// The hash is 64 letters, the length headHash returns. The 250 milliseconds are there on purpose:
// the file keeps whole seconds, so the tests can see them dropped.
InstalledMap map(const QString &storage, const QString &file, quint64 size = 100)
{
    return {storage,        file,
            size,           QString(64, u'a'),
            file + u".src", QDateTime(QDate(2026, 11, 22), QTime(10, 15, 30, 250), QTimeZone::utc())};
}

QStringList files(const QList<InstalledMap> &maps)
{
    QStringList names;
    for (const InstalledMap &m : maps)
        names.append(m.fileName);
    return names;
}

} // namespace

TEST(InstalledMapsLedger, RecordReplacesByNameIgnoringCaseWithinAStorage)
{
    QTemporaryDir dir;
    // Neither folder exists, so the first record has to create them.
    const QString path = dir.path() + "/missing/folder/installed-maps.json";
    {
        // The handle lives in its own block. If it were still held, the open further down would
        // get the same object and prove nothing about the file.
        auto ledger = InstalledMapsLedger::open(path);
        ASSERT_FALSE(ledger->record(map("unit:1", "gmapsupp.img")));
        ASSERT_FALSE(ledger->record(map("unit:1", "topo.img")));
        ASSERT_FALSE(ledger->record(map("unit:2", "gmapsupp.img")));
        // The old entry is removed and the new one goes to the end, so gmapsupp.img, topo.img
        // becomes topo.img, GMAPSUPP.IMG. The entry of the same name under unit:2 stays.
        ASSERT_FALSE(ledger->record(map("unit:1", "GMAPSUPP.IMG", 200)));
        EXPECT_EQ(files(ledger->entries("unit:1")), QStringList({"topo.img", "GMAPSUPP.IMG"}));
        EXPECT_EQ(ledger->entries("unit:1").last().size, 200u);
        EXPECT_EQ(files(ledger->entries("unit:2")), QStringList{"gmapsupp.img"});
        // Storage keys, unlike file names, are compared with their case.
        EXPECT_TRUE(ledger->entries("UNIT:1").isEmpty());
    }
    // A later handle reads what was saved, dates in whole seconds.
    auto reopened = InstalledMapsLedger::open(path);
    ASSERT_EQ(reopened->allEntries().size(), 3);
    EXPECT_EQ(reopened->entries("unit:1").last().installedAt,
              QDateTime(QDate(2026, 11, 22), QTime(10, 15, 30), QTimeZone::utc()));

    // Forgetting what is not listed still writes the file.
    QFile::remove(path);
    ASSERT_FALSE(reopened->forget("nothing.img", "unit:1"));
    EXPECT_TRUE(QFile::exists(path));
    ASSERT_FALSE(reopened->forget("Topo.IMG", "unit:1"));
    EXPECT_EQ(files(reopened->entries("unit:1")), QStringList{"GMAPSUPP.IMG"});
}

TEST(InstalledMapsLedger, FileFormat)
{
    const QByteArray json = InstalledMapsLedger::encode({map("path:/media/x", "a.img", 1234)});
    const QString text = QString::fromUtf8(json);
    const QStringList keys = {"fileName", "headHash", "installedAt", "size", "sourceName", "storageKey"};
    // indexOf gives -1 for a missing key, which is never greater than last, so the loop catches
    // absent keys as well as keys out of order.
    qsizetype last = -1;
    for (const QString &key : keys) {
        const qsizetype at = text.indexOf(u'"' + key + u'"');
        ASSERT_GT(at, last) << key.toStdString();
        last = at;
    }
    EXPECT_TRUE(text.contains("\"installedAt\": \"2026-11-22T10:15:30Z\""));
    EXPECT_TRUE(text.contains("\"size\": 1234"));
    EXPECT_TRUE(text.contains("\n        \"fileName\"")); // indented
    EXPECT_EQ(InstalledMapsLedger::decode(json)->first().installedAt,
              QDateTime(QDate(2026, 11, 22), QTime(10, 15, 30), QTimeZone::utc()));

    // Each of the first five rows spoils one detail of valid JSON: a fraction of a second, an
    // offset in place of Z, a negative size, a fractional size, a missing key. The copies are
    // needed because replace changes the array in place. One bad entry makes decode refuse the
    // whole file.
    const QByteArray bad[] = {
        QByteArray(json).replace("10:15:30Z", "10:15:30.5Z"),
        QByteArray(json).replace("10:15:30Z", "10:15:30+01:00"),
        QByteArray(json).replace("1234", "-1"),
        QByteArray(json).replace("1234", "12.5"),
        QByteArray(json).replace("\"size\"", "\"bytes\""),
        "{}",
        "[1]",
        "not json",
    };
    for (const QByteArray &b : bad)
        EXPECT_FALSE(InstalledMapsLedger::decode(b)) << b.constData();
}

TEST(InstalledMapsLedger, DamagedFileIsKeptAside)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/installed-maps.json";
    // Still well-formed JSON; the fraction in the date alone is enough to count as damage.
    QByteArray damaged =
        InstalledMapsLedger::encode({map("unit:1", "a.img")}).replace("10:15:30Z", "10:15:30.250Z");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    // Closing flushes the bytes to disk before the ledger reads them.
    file.close();

    auto ledger = InstalledMapsLedger::open(path);
    EXPECT_TRUE(ledger->allEntries().isEmpty());
    const QStringList aside = QDir(dir.path()).entryList({"installed-maps.json.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(aside.first().endsWith(u'Z'));
    QFile kept(dir.path() + u'/' + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file is kept byte for byte, so nothing in it is lost when the ledger starts again from
    // empty.
    EXPECT_EQ(kept.readAll(), damaged);

    ASSERT_FALSE(ledger->record(map("unit:1", "b.img")));
    // Saving has put a valid file in the old place, and no second copy is set aside.
    EXPECT_EQ(QDir(dir.path()).entryList({"installed-maps.json.damaged-*"}).size(), 1);
}

TEST(InstalledMapsLedger, HandlesOnOnePathShareTheirRecords)
{
    QTemporaryDir dir;
    auto first = InstalledMapsLedger::open(dir.path() + "/installed-maps.json");
    // The path is normalised before handles are matched, so "/./" leads to the same object. Two
    // separate objects would overwrite each other's entries.
    auto second = InstalledMapsLedger::open(dir.path() + "/./installed-maps.json");
    EXPECT_EQ(first, second);
    ASSERT_FALSE(first->record(map("unit:1", "a.img")));
    ASSERT_FALSE(second->record(map("unit:1", "b.img")));
    EXPECT_EQ(files(InstalledMapsLedger::open(dir.path() + "/installed-maps.json")->allEntries()),
              QStringList({"a.img", "b.img"}));
    EXPECT_EQ(InstalledMapsLedger::openInLibraryFolder(dir.path()), first);
}

TEST(InstalledMapsLedger, HeadHash)
{
    const QByteArray small(1000, 'x');
    // Input shorter than the hashed part gives the plain SHA-256 of all its bytes, with no padding
    // or length mixed in.
    EXPECT_EQ(InstalledMapsLedger::headHash(small),
              QString::fromLatin1(QCryptographicHash::hash(small, QCryptographicHash::Sha256).toHex()));
    QByteArray a(10'000'000, 'm');
    QByteArray b = a;
    // The hash covers the first 65,536 bytes, offsets 0 to 65,535. A change at offset 65,536 is
    // the first one it misses, and the change at 65,535 below is the last one it notices.
    b[65'536] = 'z';
    EXPECT_EQ(InstalledMapsLedger::headHash(a), InstalledMapsLedger::headHash(b));
    b[65'535] = 'z';
    EXPECT_NE(InstalledMapsLedger::headHash(a), InstalledMapsLedger::headHash(b));
    EXPECT_EQ(InstalledMapsLedger::headHash(a).size(), 64);
}
