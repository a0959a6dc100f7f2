/*
 * Checks how routes, tracks and waypoints in a device's GPX files are listed, and how one of them
 * is deleted without disturbing the rest of the file. An item is known by its kind, name, file and
 * index, and the index counts from 0 within its kind and file, so it goes stale as soon as an
 * earlier entry is deleted. deleteItem() gives back an error or nothing, which is why ASSERT_FALSE
 * on it means success. Successful rewrites leave a result in drive.checks, while refusals leave
 * neither a result nor a changed byte.
 */
#include "devices/devicecontents.h"
#include "devices/testsupport/fakedrive.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace fq;
using namespace fq::test;
using DeviceContents::Item;
using DeviceContents::Kind;

namespace {

// Gives an empty array if the file can't be opened, so the tests then fail on their expected
// lists.
QByteArray fixture()
{
    QFile file(testData("Contents.gpx"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes each item as kind, index and name, such as "route 1 Valley", so that a whole list can be
// compared at once. The file isn't part of it and has to be checked on its own.
QStringList described(const QList<Item> &items)
{
    QStringList result;
    for (const Item &item : items)
        result.append(DeviceContents::rawValue(item.kind) + u' ' + QString::number(item.index) + u' ' +
                      item.name);
    return result;
}

} // namespace

TEST(DeviceContents, ListsRoutesTracksWaypointsPerFile)
{
    FakeDrive drive;
    drive.writeFile("Garmin/GPX/Trip.gpx", fixture());
    // Cut off in the middle of a tag. Neither this file nor the missing Gone.gpx adds an item or
    // keeps Trip.gpx from being listed.
    drive.writeFile("Garmin/GPX/Broken.gpx", "<gpx");
    const QString trip = drive.path("Garmin/GPX/Trip.gpx");
    const QList<Item> items =
        DeviceContents::items({trip, drive.path("Garmin/GPX/Broken.gpx"), drive.path("Garmin/GPX/Gone.gpx")});
    EXPECT_EQ(described(items), QStringList({"route 0 Pass", "route 1 Valley", "track 0 Morning",
                                             "waypoint 0 Hut", "waypoint 1 Ridge", "waypoint 2 Untitled"}));
    // Path, kind and index together make the identity, so equal names in one file still differ.
    EXPECT_EQ(items[2].identity(), trip + "#track#0");
    EXPECT_EQ(items[2].fileURL, trip);
}

TEST(DeviceContents, DeletingOneEntryKeepsEverythingElseAsItWas)
{
    FakeDrive drive;
    const QByteArray original = fixture();
    drive.writeFile("Garmin/GPX/Trip.gpx", original);
    const QString trip = drive.path("Garmin/GPX/Trip.gpx");

    ASSERT_FALSE(DeviceContents::deleteItem({Kind::waypoint, "Ridge", trip, 1}, *drive.fs, drive.checks));
    const QByteArray after = drive.readFile("Garmin/GPX/Trip.gpx");
    // Exactly the Ridge line is gone; extensions, links, types and metadata stay byte for byte.
    QByteArray expected = original;
    // The line break and indent in front of the element go with it, so no blank line is left
    // behind.
    expected.replace("\n  <wpt lat=\"46.6\" lon=\"8.2\"><name>Ridge</name></wpt>", "");
    EXPECT_EQ(after, expected);
    // The unnamed waypoint moves up from 2 to 1 once Ridge is gone.
    EXPECT_EQ(described(DeviceContents::items({trip})),
              QStringList({"route 0 Pass", "route 1 Valley", "track 0 Morning", "waypoint 0 Hut",
                           "waypoint 1 Untitled"}));
    // The rewrite went through the checked write, which says the file was replaced.
    EXPECT_EQ(drive.checks.results().last().summary(), u"\u2713 Trip.gpx \u2014 replaced, on device");
    // No temporary file is left beside the rewritten one.
    EXPECT_EQ(drive.entries("Garmin/GPX"), QStringList{"Trip.gpx"});

    // Each kind is counted by itself: removing route 0 makes Valley the new route 0, but Morning
    // is still track 0.
    ASSERT_FALSE(DeviceContents::deleteItem({Kind::route, "Pass", trip, 0}, *drive.fs, drive.checks));
    ASSERT_FALSE(DeviceContents::deleteItem({Kind::track, "Morning", trip, 0}, *drive.fs, drive.checks));
    EXPECT_TRUE(drive.readFile("Garmin/GPX/Trip.gpx").contains("<link href=\"https://example.org/hut\">"));
    EXPECT_TRUE(drive.readFile("Garmin/GPX/Trip.gpx").contains("<type>user</type>"));
    EXPECT_EQ(described(DeviceContents::items({trip})),
              QStringList({"route 0 Valley", "waypoint 0 Hut", "waypoint 1 Untitled"}));
}

TEST(DeviceContents, HeartRateStaysWithTheTrack)
{
    FakeDrive drive;
    drive.writeFile("Garmin/GPX/Trip.gpx", fixture());
    const QString trip = drive.path("Garmin/GPX/Trip.gpx");
    ASSERT_FALSE(DeviceContents::deleteItem({Kind::waypoint, "Hut", trip, 0}, *drive.fs, drive.checks));
    // Both heart rate values sit in the track's extensions and outlive the removal of a waypoint.
    EXPECT_EQ(drive.readFile("Garmin/GPX/Trip.gpx").count("<gpxtpx:hr>"), 2);
    EXPECT_TRUE(drive.readFile("Garmin/GPX/Trip.gpx").contains("<text>Garmin International</text>"));
}

TEST(DeviceContents, DeletingTheOnlyEntryDeletesTheFile)
{
    FakeDrive drive;
    drive.writeFile("Garmin/GPX/One.gpx",
                    "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"x\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"1\" lon=\"2\"/></gpx>");
    // The waypoint has no name, so it is addressed by the "Untitled" it is listed under.
    ASSERT_FALSE(DeviceContents::deleteItem({Kind::waypoint, "Untitled", drive.path("Garmin/GPX/One.gpx"), 0},
                                            *drive.fs, drive.checks));
    EXPECT_FALSE(drive.exists("Garmin/GPX/One.gpx"));
}

TEST(DeviceContents, RefusesChangedFilesAndCurrentGPX)
{
    FakeDrive drive;
    drive.writeFile("Garmin/GPX/Trip.gpx", fixture());
    const QString trip = drive.path("Garmin/GPX/Trip.gpx");
    const QList<Item> listed = DeviceContents::items({trip});

    // Renamed on the device after the listing.
    QByteArray renamed = fixture();
    renamed.replace("<name>Ridge</name>", "<name>Crest</name>");
    drive.writeFile("Garmin/GPX/Trip.gpx", renamed);
    // Index 1 still exists in the changed file, but it is now called Crest. The name has to match
    // as well as the index, or the wrong entry would be deleted.
    const Item ridge{Kind::waypoint, "Ridge", trip, 1};
    ASSERT_TRUE(listed.contains(ridge));
    const auto error = DeviceContents::deleteItem(ridge, *drive.fs, drive.checks);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              u"Could not write file: This file has changed on the device. Fernquarry has "
              u"refreshed the list; please try again.");
    // The refusal leaves the device's newer version in place.
    EXPECT_EQ(drive.readFile("Garmin/GPX/Trip.gpx"), renamed);
    // An index past the end is a changed file too.
    EXPECT_TRUE(DeviceContents::deleteItem({Kind::route, "Pass", trip, 7}, *drive.fs, drive.checks));

    drive.writeFile("Garmin/GPX/Current.gpx", fixture());
    // Goes through every listed item, so routes, tracks and waypoints are all refused, and by the
    // file's name, since the same content can be edited in Trip.gpx.
    for (const Item &item : DeviceContents::items({drive.path("Garmin/GPX/Current.gpx")})) {
        const auto refused = DeviceContents::deleteItem(item, *drive.fs, drive.checks);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->description(),
                  u"Could not write file: Fernquarry never changes the device's own Current.gpx.");
    }
    EXPECT_EQ(drive.readFile("Garmin/GPX/Current.gpx"), fixture());
    // None of the refusals got as far as the checked write.
    EXPECT_TRUE(drive.checks.results().isEmpty());
}

// A file with a waypoint the reader can't take (a comma for a decimal point) before the two it
// lists: the entry deleted is the one chosen, counted as the reader counts, and the unreadable one
// stays in the file as it was.
TEST(DeviceContents, DeletesTheChosenEntryPastOneTheReaderPassedOver)
{
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"x\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
        "  <wpt lat=\"46,5\" lon=\"8.1\"><name>Broken</name></wpt>\n"
        "  <wpt lat=\"46.6\" lon=\"8.2\"><name>Home</name></wpt>\n"
        "  <wpt lat=\"46.7\" lon=\"8.3\"><name>Cabin</name></wpt>\n"
        "</gpx>\n";
    // The index is the one in the listing, not the position in the text: listed entry 1 is Cabin,
    // the third waypoint in the file, because Broken isn't counted.
    const struct
    {
        int index;
        const char *stays;
        const char *line; // the chosen entry's line, which goes
    } cases[] = {{1, "Home", "\n  <wpt lat=\"46.7\" lon=\"8.3\"><name>Cabin</name></wpt>"},
                 {0, "Cabin", "\n  <wpt lat=\"46.6\" lon=\"8.2\"><name>Home</name></wpt>"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A new drive for each case, as the deletion changes the file.
        FakeDrive drive;
        drive.writeFile("Garmin/GPX/Places.gpx", file);
        const QString places = drive.path("Garmin/GPX/Places.gpx");
        const QList<Item> listed = DeviceContents::items({places});
        ASSERT_EQ(described(listed), QStringList({"waypoint 0 Home", "waypoint 1 Cabin"}));

        ASSERT_FALSE(DeviceContents::deleteItem(listed[c.index], *drive.fs, drive.checks));
        EXPECT_EQ(described(DeviceContents::items({places})),
                  QStringList{QStringLiteral("waypoint 0 ") + QString::fromUtf8(c.stays)});
        // replace() edits in place, so it works on a copy and the original text stays whole for
        // the next case.
        EXPECT_EQ(drive.readFile("Garmin/GPX/Places.gpx"), QByteArray(file).replace(c.line, ""));
        EXPECT_EQ(drive.checks.results().last().summary(), u"\u2713 Places.gpx \u2014 replaced, on device");
    }

    // The last entry the reader lists goes, the one it can't read stays: the file is rewritten, not
    // deleted.
    FakeDrive drive;
    drive.writeFile("Garmin/GPX/Places.gpx", file);
    const QString places = drive.path("Garmin/GPX/Places.gpx");
    // Index 0 both times: once Home is gone, Cabin has moved up from 1 to 0.
    ASSERT_FALSE(DeviceContents::deleteItem({Kind::waypoint, "Home", places, 0}, *drive.fs, drive.checks));
    ASSERT_FALSE(DeviceContents::deleteItem({Kind::waypoint, "Cabin", places, 0}, *drive.fs, drive.checks));
    EXPECT_TRUE(drive.readFile("Garmin/GPX/Places.gpx").contains("<name>Broken</name>"));
    EXPECT_TRUE(DeviceContents::items({places}).isEmpty());
}

TEST(DeviceContents, AnEntryThatCannotBeCutOutCleanlyChangesNothing)
{
    // The first waypoint is written by an entity: it stands nowhere in the text on its own.
    const QByteArray file =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE gpx [<!ENTITY pass \"<wpt lat='46.1' lon='8.1'><name>Pass</name></wpt>\">]>\n"
        "<gpx version=\"1.1\" creator=\"x\">\n  &pass;\n"
        "  <wpt lat=\"46.2\" lon=\"8.2\"><name>Lake</name></wpt>\n</gpx>\n";
    FakeDrive drive;
    drive.writeFile("Garmin/GPX/Trip.gpx", file);
    const QString trip = drive.path("Garmin/GPX/Trip.gpx");
    // The reader expands the entity, so Pass is listed like any other waypoint although its tag
    // isn't in the body of the file.
    ASSERT_EQ(described(DeviceContents::items({trip})), QStringList({"waypoint 0 Pass", "waypoint 1 Lake"}));

    const auto error = DeviceContents::deleteItem({Kind::waypoint, "Pass", trip, 0}, *drive.fs, drive.checks);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              u"Fernquarry can't remove \"Pass\" from Trip.gpx without changing the rest of "
              u"the file, so the file was left as it is.");
    // The error comes before anything is written: same bytes, no check result and no extra file in
    // the folder.
    EXPECT_EQ(drive.readFile("Garmin/GPX/Trip.gpx"), file);
    EXPECT_TRUE(drive.checks.results().isEmpty());
    EXPECT_EQ(drive.entries("Garmin/GPX"), QStringList{"Trip.gpx"});

    // The entry beside it is cut out as usual.
    ASSERT_FALSE(DeviceContents::deleteItem({Kind::waypoint, "Lake", trip, 1}, *drive.fs, drive.checks));
    EXPECT_EQ(described(DeviceContents::items({trip})), QStringList{"waypoint 0 Pass"});
}

TEST(DeviceContents, WithoutElementCutsTheReadersEntryAndNothingElse)
{
    // The waypoint inside the extensions isn't an entry of its own. It goes with the one around it
    // and doesn't shift the count, so the last waypoint is number 2.
    const QByteArray bytes =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx><wpt lat=\"1\" lon=\"1\"/>\n"
        "  <wpt lat=\"2\" lon=\"2\"><extensions><wpt lat=\"9\" lon=\"9\"/></extensions></wpt>\n"
        "  <wpt lat=\"3\" lon=\"3\"/>\n</gpx>";
    EXPECT_EQ(DeviceContents::withoutElement(bytes, Kind::waypoint, 1),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx><wpt lat=\"1\" lon=\"1\"/>\n"
                         "  <wpt lat=\"3\" lon=\"3\"/>\n</gpx>"));
    // Three waypoints count as 0 to 2, so 3 is past the end; it would be found if the nested one
    // were counted. A kind that isn't there and broken XML give no result either.
    EXPECT_FALSE(DeviceContents::withoutElement(bytes, Kind::waypoint, 3));
    EXPECT_FALSE(DeviceContents::withoutElement(bytes, Kind::route, 0));
    EXPECT_FALSE(DeviceContents::withoutElement("<gpx><wpt", Kind::waypoint, 0));
    // Latin-1 and Windows-1252 bytes stay the bytes they were.
    for (const char *encoding : {"ISO-8859-1", "windows-1252"}) {
        SCOPED_TRACE(encoding);
        const QByteArray head = QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>";
        // The byte FC is ü in both encodings but isn't valid UTF-8 on its own, so it survives only
        // if the bytes around the cut are kept and not encoded afresh.
        EXPECT_EQ(DeviceContents::withoutElement(
                      head + "<gpx><wpt lat=\"1\" lon=\"1\"><name>Z\xFCrich</name></wpt><wpt lat=\"2\" "
                             "lon=\"2\"/></gpx>",
                      Kind::waypoint, 1),
                  head + "<gpx><wpt lat=\"1\" lon=\"1\"><name>Z\xFCrich</name></wpt></gpx>");
    }
    // Non-ASCII text before the entry keeps its place.
    EXPECT_EQ(DeviceContents::withoutElement(
                  "<gpx><wpt lat=\"1\" lon=\"1\"><name>Zürich</name></wpt><wpt lat=\"2\" lon=\"2\"/></gpx>",
                  Kind::waypoint, 1),
              QByteArray("<gpx><wpt lat=\"1\" lon=\"1\"><name>Zürich</name></wpt></gpx>"));
    // UTF-16 is cut where the reader found the entry, two bytes a character.
    const QString wide = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><gpx><wpt lat=\"1\" lon=\"1\"/>"
                         "<wpt lat=\"2\" lon=\"2\"/></gpx>";
    // Puts the byte order mark FF FE, for little-endian, before the text. utf16() gives units in
    // the machine's own order, so this fits a little-endian machine; size() counts units, hence
    // twice as many bytes.
    const auto utf16 = [](const QString &text) -> QByteArray {
        return QByteArray("\xFF\xFE") +
               QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    // The mark and the declaration stay, and the cut falls on whole two-byte units.
    EXPECT_EQ(DeviceContents::withoutElement(utf16(wide), Kind::waypoint, 0),
              utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><gpx><wpt lat=\"2\" lon=\"2\"/></gpx>"));
}

TEST(DeviceContents, FreeSpace)
{
    FakeDrive drive;
    drive.volume->available = 123'456;
    EXPECT_EQ(DeviceContents::freeSpace(drive.root, *drive.fs), 123'456);
    // An unknown amount comes back as no value, which keeps it apart from a full drive with 0
    // bytes free.
    drive.volume->available.reset();
    EXPECT_FALSE(DeviceContents::freeSpace(drive.root, *drive.fs));
}
