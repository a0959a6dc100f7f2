#include "formats/gfireader.h"

#include "gfibuilder_test.h"
#include "testsupport/printers.h"

#include <gtest/gtest.h>

namespace fq {
namespace {

using test::childFolder;
using test::childList;
using test::cString;
using test::GfiBuilder;
using test::uint32LE;

GfiContents parsed(const QByteArray &bytes)
{
    GfiError error;
    std::optional<GfiContents> contents = parseGfi(bytes, &error);
    EXPECT_TRUE(contents) << error.description().toStdString();
    return contents.value_or(GfiContents{});
}

TEST(GfiReader, skipsTheHeaderStringsAndReadsEveryRecordKindInFileOrder)
{
    const QByteArray bytes = GfiBuilder(cString("abc"))
                                 .folder(0xFFFFFFFF, "My Collection", {childFolder(7), childList(10), {9, 3}})
                                 .list(10, "Misc")
                                 .record('X', "opaque")
                                 .folder(7, "Trips", {childList(11)})
                                 .list(11, "Alps", 2)
                                 .member('W', 11, "Summit")
                                 .record('X', QByteArray(3, '\0'))
                                 .member('T', 11, "Ascent")
                                 .record('Z', {})
                                 .member('R', 10, "Loop")
                                 .bytes();
    GfiContents expected;
    expected.folders = {{0xFFFFFFFF, "My Collection", {childFolder(7), childList(10), {9, 3}}},
                        {7, "Trips", {childList(11)}}};
    expected.lists = {{10, "Misc", 0}, {11, "Alps", 2}};
    expected.memberships = {{'W', 11, "Summit"}, {'T', 11, "Ascent"}, {'R', 10, "Loop"}};
    expected.otherRecordTypes = {"X", "Z"};
    expected.recordCount = 10;
    EXPECT_EQ(parsed(bytes), expected);

    // Without header strings the first record sits right after the 20-byte head.
    EXPECT_EQ(parsed(GfiBuilder(QByteArray()).list(1, "Only").bytes()).lists,
              (QList<GfiList>{{1, "Only", 0}}));
    // The length bound that recognises the first record does not limit the records after it.
    const QByteArray longName(5000, 'n');
    EXPECT_EQ(parsed(GfiBuilder().list(1, "a").list(2, longName).bytes()).lists.last().name,
              QString(longName));
}

TEST(GfiReader, decodesNamesAsUtf8OrByteForByte)
{
    const struct
    {
        QByteArray raw;
        QString name;
    } cases[] = {
        {"\xE9", QStringLiteral("\u00E9")},                     // a lone Windows-1252 é
        {"Caf\xC3\xA9 \xE2\x9B\xB0", QStringLiteral("Café ⛰")}, // valid UTF-8 stays as it is
        {"Caf\xE9 Sch\xF6nblick", QStringLiteral("Café Schönblick")},
        {"\xC3", QStringLiteral("\u00C3")},                     // a UTF-8 sequence cut short
        {"\xC0\xAF", QStringLiteral("\u00C0\u00AF")},           // an overlong encoding of "/"
        {"\xED\xA0\x80", QStringLiteral("\u00ED\u00A0\u0080")}, // an encoded surrogate
        {"", QString()},
    };
    for (const auto &c : cases) {
        const GfiContents contents = parsed(GfiBuilder().member('W', 1, c.raw).bytes());
        ASSERT_EQ(contents.memberships.size(), 1) << c.raw.toHex().toStdString();
        EXPECT_EQ(contents.memberships[0].itemName, c.name) << c.raw.toHex().toStdString();
    }
}

TEST(GfiReader, dropsBookkeepingListKindsAndRecordsWhoseFieldsDoNotFit)
{
    GfiBuilder builder;
    for (quint32 kind : {0, 1, 2, 3, 4, 5})
        builder.list(kind, "List " + QByteArray::number(kind), kind);
    QList<quint32> kinds;
    for (const GfiList &list : parsed(builder.bytes()).lists)
        kinds.append(list.kind);
    EXPECT_EQ(kinds, (QList<quint32>{0, 1, 2, 5}));

    // A folder declaring 3 children with room for only 2, and one declaring four billion.
    const QByteArray twoOfThree = GfiBuilder().folder(1, "Short", {childList(5), childList(6)}, 3).bytes();
    EXPECT_EQ(parsed(twoOfThree).folders[0].children, (QList<GfiFolderChild>{childList(5), childList(6)}));
    const QByteArray huge = GfiBuilder().folder(1, "Huge", {childFolder(2)}, 0xFFFFFFFF).bytes();
    EXPECT_EQ(parsed(huge).folders[0].children, (QList<GfiFolderChild>{childFolder(2)}));

    // Fields are bounded by the end of the file, not by the record: a name without its NUL, or a
    // list without its kind, at the very end yields nothing but does not fail the file.
    const QByteArray good = GfiBuilder().list(1, "Kept").bytes();
    const GfiContents cutName =
        parsed(GfiBuilder().list(1, "Kept").record('W', uint32LE(1) + "Summ").bytes());
    EXPECT_EQ(cutName.lists.size(), 1);
    EXPECT_TRUE(cutName.memberships.isEmpty());
    EXPECT_TRUE(parsed(GfiBuilder().record('I', uint32LE(1) + cString("NoKind")).bytes()).lists.isEmpty());
    EXPECT_TRUE(
        parsed(GfiBuilder().record('F', uint32LE(1) + cString("NoCount") + QByteArray(2, '\0')).bytes())
            .folders.isEmpty());
}

TEST(GfiReader, overlappingFolderRecordsCannotMultiplyTheChildrenRead)
{
    // Each record's length ends it where its children begin, so every folder would read all the
    // records after it as its children: quadratic in the file size without a bound.
    GfiBuilder builder;
    const QByteArray header = uint32LE(1) + cString("a") + uint32LE(0) + uint32LE(100000);
    for (int i = 0; i < 400; ++i)
        builder.record('F', header);
    const QByteArray bytes = builder.bytes();
    const GfiContents contents = parsed(bytes);
    ASSERT_EQ(contents.folders.size(), 400);
    qsizetype children = 0;
    for (const GfiFolder &folder : contents.folders)
        children += folder.children.size();
    EXPECT_LE(children, bytes.size() / 8);
    EXPECT_GT(contents.folders[0].children.size(), 0);
}

TEST(GfiReader, aRecordOfLengthZeroReadsItsFieldsFromTheBytesAfterIt)
{
    // The W record declares no payload, so its list id and name come from the list record that
    // follows (its length 13, then "I", the id bytes "DCBA" and the name), and the walk goes on
    // with that list record.
    const QByteArray bytes = GfiBuilder().record('W', {}, 0).list(0x41424344, "Alps").bytes();
    const GfiContents contents = parsed(bytes);
    EXPECT_EQ(contents.memberships, (QList<GfiMembership>{{'W', 13, "IDCBAAlps"}}));
    EXPECT_EQ(contents.lists, (QList<GfiList>{{0x41424344, "Alps", 0}}));
}

TEST(GfiReader, refusesOnlyFilesThatAreNotGfiAndReadsDamagedOnesAsFarAsTheyGo)
{
    const QByteArray head = GfiBuilder(QByteArray()).bytes();
    GfiContents keptBeforeTheEnd;
    keptBeforeTheEnd.lists = {{1, "Kept", 0}};
    keptBeforeTheEnd.recordCount = 1;
    keptBeforeTheEnd.endedEarly = true;
    // The 5-byte header of the record that would follow "Kept": its length, then its type letter.
    const QByteArray nextHeader = uint32LE(13) + 'W';
    const QByteArray kept = GfiBuilder(QByteArray()).list(1, "Kept").bytes();
    const struct
    {
        const char *what;
        QByteArray bytes;
        std::optional<GfiContents> read; // nothing: refused as not a .gfi
    } cases[] = {
        {"empty", {}, std::nullopt},
        {"the magic alone", "DifGf", std::nullopt},
        {"other magic", "DifGx" + head.mid(5), std::nullopt},
        {"a GPX file", "<?xml version=\"1.0\"?><gpx version=\"1.1\"/>", std::nullopt},
        {"6 bytes", "DifGf\x01", GfiContents{}},
        {"24 bytes", head + "abc", GfiContents{}},
        {"header strings without any record", GfiBuilder(cString("BaseCamp") + "xyzxyz").bytes(),
         GfiContents{}},
        {"the header and no records", GfiBuilder().bytes(), GfiContents{}},
        {"cut 1 byte into a record's header", kept + nextHeader.left(1), keptBeforeTheEnd},
        {"cut 2 bytes into a record's header", kept + nextHeader.left(2), keptBeforeTheEnd},
        {"cut 3 bytes into a record's header", kept + nextHeader.left(3), keptBeforeTheEnd},
        {"cut 4 bytes into a record's header", kept + nextHeader.left(4), keptBeforeTheEnd},
        {"cut after a record's header", kept + nextHeader, keptBeforeTheEnd},
        {"a record longer than the file",
         GfiBuilder(QByteArray()).list(1, "Kept").record('W', uint32LE(1) + cString("S"), 40).bytes(),
         keptBeforeTheEnd},
        {"a length near 4 GiB",
         GfiBuilder(QByteArray()).list(1, "Kept").record('F', uint32LE(1), 0xFFFFFFFF).bytes(),
         keptBeforeTheEnd},
    };
    for (const auto &c : cases) {
        GfiError error{GfiError::Kind::invalidMagic, -1};
        EXPECT_EQ(parseGfi(c.bytes, &error), c.read) << c.what;
        if (!c.read) {
            EXPECT_EQ(error, GfiError{GfiError::Kind::invalidMagic}) << c.what;
        }
    }
    EXPECT_EQ(GfiError{GfiError::Kind::invalidMagic}.description(), "Not a .gfi file (bad magic)");
}

TEST(GfiReader, primitiveReadsStayInsideTheBuffer)
{
    const QByteArray bytes("\x01\x02\x03\x04\x05"
                           "ab\0c",
                           9);
    EXPECT_EQ(readUInt32LE(bytes, 0), 0x04030201u);
    EXPECT_EQ(readUInt32LE(bytes, 5), 0x63006261u);
    for (qsizetype offset : {qsizetype(-1), qsizetype(6), qsizetype(9), qsizetype(100)})
        EXPECT_EQ(readUInt32LE(bytes, offset), 0u) << offset;

    qsizetype offset = 5;
    EXPECT_EQ(readCString(bytes, &offset), QStringLiteral("ab"));
    EXPECT_EQ(offset, 8);
    for (qsizetype start : {qsizetype(-1), qsizetype(8), qsizetype(9), qsizetype(100)}) {
        qsizetype unchanged = start;
        EXPECT_FALSE(readCString(bytes, &unchanged)) << start; // "c" has no NUL before the end
        EXPECT_EQ(unchanged, start);
    }
    EXPECT_FALSE(parseFolderRecord(bytes, 4));
}

} // namespace
} // namespace fq
