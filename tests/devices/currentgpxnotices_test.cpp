/*
 * Checks the notices about impossible positions in a Garmin's Current.gpx, first from bytes in
 * memory and then from files on a FakeDrive. Both tests use one GPX text in which a route, a track
 * and a waypoint each hold a bad coordinate, while a last, good waypoint must not be mentioned.
 * The second test rewrites one of two files and reads from the number of notices whether that file
 * was taken in.
 */
#include "devices/currentgpxnotices.h"
#include "devices/testsupport/fakedrive.h"
#include "formats/gpxwriter.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace fq;
using namespace fq::test;

namespace {

// A Current.gpx whose items each hold an impossible position, written as a device would.
QByteArray brokenCurrent(bool routeName = true)
{
    // Latitude has to lie within ±90 and longitude within ±180, so 95, 200 and -91 are each out of
    // range.
    return QByteArray(
               "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"eTrex\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">"
               "<wpt lat=\"95\" lon=\"8\"></wpt>"
               "<trk><name>Morning</name><trkseg><trkpt lat=\"46\" lon=\"8\"/><trkpt lat=\"46\" lon=\"200\"/>"
               "</trkseg></trk>"
               "<rte>") +
           (routeName ? "<name>Pass</name>" : "") +
           "<rtept lat=\"-91\" lon=\"0\"/></rte>"
           "<wpt lat=\"46\" lon=\"8\"><name>Fine</name></wpt></gpx>";
}

const QString tail =
    QStringLiteral(" on this Garmin has a broken point (the device lost its position). BaseCamp can't "
                   "read the device until you delete that ");

} // namespace

TEST(CurrentGPXNotices, OneNoticePerBrokenItemRoutesFirst)
{
    EXPECT_EQ(brokenPointNotices(brokenCurrent()),
              QStringList({"Route 'Pass'" + tail + "route on the Garmin.",
                           "Track 'Morning'" + tail + "track on the Garmin.",
                           "A waypoint" + tail + "waypoint on the Garmin."}));
    // Without a name the notice says "A route" in place of "Route 'Pass'".
    EXPECT_EQ(brokenPointNotices(brokenCurrent(false)).first(), "A route" + tail + "route on the Garmin.");
    EXPECT_TRUE(brokenPointNotices("not gpx").isEmpty());
    GPXDocument fine;
    fine.waypoints.append(GPXWaypoint{});
    EXPECT_TRUE(brokenPointNotices(GPXWriter::write(fine, "Fernquarry")).isEmpty());
}

TEST(CurrentGPXNotices, BothFilesInOrderAndTheSizeLimit)
{
    FakeDrive drive;
    drive.writeFile("Garmin/GPX/Current/Current.gpx", brokenCurrent());
    drive.writeFile("Garmin/GPX/Current.gpx", brokenCurrent(false));
    const QString folder = drive.path("Garmin/GPX");
    EXPECT_EQ(currentGPXFiles(folder),
              QStringList({folder + "/Current/Current.gpx", folder + "/Current.gpx"}));
    const QStringList notices = currentGPXNotices(folder);
    // Three notices from each of the two files, those of Current/Current.gpx first.
    ASSERT_EQ(notices.size(), 6);
    EXPECT_TRUE(notices[0].startsWith("Route 'Pass'"));
    EXPECT_TRUE(notices[3].startsWith("A route"));

    // Padded with a comment after the root element: exactly 32 MiB is read, one byte more is not.
    QByteArray exact = brokenCurrent() + "<!--";
    // The size already counts the opening "<!--", and the 3 leaves room for "-->", so the finished
    // file is exactly maxCurrentGPXBytes long.
    exact.append(QByteArray(maxCurrentGPXBytes - exact.size() - 3, 'x'));
    exact.append("-->");
    drive.writeFile("Garmin/GPX/Current.gpx", exact);
    EXPECT_EQ(currentGPXNotices(folder).size(), 6);
    drive.writeFile("Garmin/GPX/Current.gpx", exact + ' ');
    // One byte over, the second file is skipped whole and only the first file's three notices
    // remain.
    EXPECT_EQ(currentGPXNotices(folder).size(), 3);

    EXPECT_TRUE(currentGPXNotices(drive.path("Missing")).isEmpty());
}
