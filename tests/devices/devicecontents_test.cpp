#include "devices/devicecontents.h"
#include "devices/testsupport/fakedrive.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace fq;
using namespace fq::test;
using DeviceContents::Item;
using DeviceContents::Kind;

namespace {

QByteArray fixture()
{
    QFile file(testData("Contents.gpx"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    drive.writeFile("Garmin/GPX/Broken.gpx", "<gpx");
    const QString trip = drive.path("Garmin/GPX/Trip.gpx");
    const QList<Item> items =
        DeviceContents::items({trip, drive.path("Garmin/GPX/Broken.gpx"), drive.path("Garmin/GPX/Gone.gpx")});
    EXPECT_EQ(described(items), QStringList({"route 0 Pass", "route 1 Valley", "track 0 Morning",
                                             "waypoint 0 Hut", "waypoint 1 Ridge", "waypoint 2 Untitled"}));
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
    expected.replace("\n  <wpt lat=\"46.6\" lon=\"8.2\"><name>Ridge</name></wpt>", "");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(described(DeviceContents::items({trip})),
              QStringList({"route 0 Pass", "route 1 Valley", "track 0 Morning", "waypoint 0 Hut",
                           "waypoint 1 Untitled"}));
    // The rewrite went through the checked write, which says the file was replaced.
    EXPECT_EQ(drive.checks.results().last().summary(), u"\u2713 Trip.gpx \u2014 replaced, on device");
    EXPECT_EQ(drive.entries("Garmin/GPX"), QStringList{"Trip.gpx"});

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
    EXPECT_EQ(drive.readFile("Garmin/GPX/Trip.gpx").count("<gpxtpx:hr>"), 2);
    EXPECT_TRUE(drive.readFile("Garmin/GPX/Trip.gpx").contains("<text>Garmin International</text>"));
}

TEST(DeviceContents, DeletingTheOnlyEntryDeletesTheFile)
{
    FakeDrive drive;
    drive.writeFile("Garmin/GPX/One.gpx",
                    "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"x\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"1\" lon=\"2\"/></gpx>");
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
    const Item ridge{Kind::waypoint, "Ridge", trip, 1};
    ASSERT_TRUE(listed.contains(ridge));
    const auto error = DeviceContents::deleteItem(ridge, *drive.fs, drive.checks);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              u"Could not write file: This file has changed on the device. Fernquarry has "
              u"refreshed the list; please try again.");
    EXPECT_EQ(drive.readFile("Garmin/GPX/Trip.gpx"), renamed);
    // An index past the end is a changed file too.
    EXPECT_TRUE(DeviceContents::deleteItem({Kind::route, "Pass", trip, 7}, *drive.fs, drive.checks));

    drive.writeFile("Garmin/GPX/Current.gpx", fixture());
    for (const Item &item : DeviceContents::items({drive.path("Garmin/GPX/Current.gpx")})) {
        const auto refused = DeviceContents::deleteItem(item, *drive.fs, drive.checks);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->description(),
                  u"Could not write file: Fernquarry never changes the device's own Current.gpx.");
    }
    EXPECT_EQ(drive.readFile("Garmin/GPX/Current.gpx"), fixture());
    EXPECT_TRUE(drive.checks.results().isEmpty());
}

TEST(DeviceContents, WithoutElementOnlyTouchesTopLevelEntries)
{
    const QByteArray bytes =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx><wpt n=\"0\"/>\n  <wpt n=\"1\">"
        "<extensions><wpt/></extensions></wpt>\n  <wpt n=\"2\"/>\n</gpx>";
    EXPECT_EQ(
        DeviceContents::withoutElement(bytes, Kind::waypoint, 1),
        QByteArray(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx><wpt n=\"0\"/>\n  <wpt n=\"2\"/>\n</gpx>"));
    EXPECT_FALSE(DeviceContents::withoutElement(bytes, Kind::waypoint, 3));
    EXPECT_FALSE(DeviceContents::withoutElement(bytes, Kind::route, 0));
    EXPECT_FALSE(DeviceContents::withoutElement(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><gpx><wpt/></gpx>", Kind::waypoint, 0));
    // Latin-1 bytes stay the bytes they were.
    EXPECT_EQ(
        DeviceContents::withoutElement(
            "<?xml version=\"1.0\" "
            "encoding=\"ISO-8859-1\"?><gpx><wpt><name>Z\xFCrich</name></wpt><wpt/></gpx>",
            Kind::waypoint, 1),
        QByteArray(
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx><wpt><name>Z\xFCrich</name></wpt></gpx>"));
    // Non-ASCII text before the entry keeps its place.
    EXPECT_EQ(
        DeviceContents::withoutElement("<gpx><wpt><name>Zürich</name></wpt><wpt/></gpx>", Kind::waypoint, 1),
        QByteArray("<gpx><wpt><name>Zürich</name></wpt></gpx>"));
}

TEST(DeviceContents, FreeSpace)
{
    FakeDrive drive;
    drive.volume->available = 123'456;
    EXPECT_EQ(DeviceContents::freeSpace(drive.root, *drive.fs), 123'456);
    drive.volume->available.reset();
    EXPECT_FALSE(DeviceContents::freeSpace(drive.root, *drive.fs));
}
