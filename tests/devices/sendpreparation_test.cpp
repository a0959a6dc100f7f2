/*
 * Covers the steps that prepare library data for a device: thinning tracks to a point limit,
 * adding shaping points to routes, and planning file names and contents. It also checks the tables
 * that tell what a device model can do. Most inputs are generated, with spacings chosen so that
 * the expected counts can be worked out by hand. Two settings steer the preparation, and their
 * tests write to the shared preferences store and remove the key at the end, so that later tests
 * see the defaults again.
 */
#include "devices/devicecapabilities.h"
#include "devices/devicesendplan.h"
#include "devices/shapingpoints.h"
#include "devices/trackthinning.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "preferences/preferences.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <cmath>
#include <memory>
#include <vector>

using namespace fq;

namespace {

// A zigzag so that every point matters to the line: thinning has to choose.
QList<TrackPointValue> zigzag(int n, double latitude = 46.0)
{
    QList<TrackPointValue> points;
    points.reserve(n);
    // Latitude grows steadily while longitude combines a seven-step sawtooth with a slow sine
    // wave, so no long run of points lies on a straight line.
    for (int i = 0; i < n; ++i)
        points.append({latitude + i * 0.0001, 8.0 + ((i % 7) * 0.00003) + std::sin(i * 0.01) * 0.01, {}, {}});
    return points;
}

// Owns the segments that the track refers to by plain pointer. Holding them through unique_ptr
// keeps their addresses valid when the vector grows, and the object must outlive every use of its
// track.
struct TestTrack
{
    Track track{QStringLiteral("Ridge")};
    std::vector<std::unique_ptr<TrackSegment>> segments;
    void add(const QList<TrackPointValue> &points)
    {
        // The argument is the number of segments before this one is added, so they are numbered 0,
        // 1 and so on.
        segments.push_back(std::make_unique<TrackSegment>(qint64(segments.size())));
        segments.back()->setPoints(points);
        track.addSegment(segments.back().get());
    }
};

} // namespace

TEST(TrackThinning, CapsSegmentsAndReports)
{
    struct Case
    {
        const char *what;
        QList<int> segments;
        qint64 cap;
        qint64 maxPerSegment; // at most this many after
        bool untouched;
    };
    // The cap applies to each segment, not to the track: 3,000 and 2,500 points with a cap of
    // 1,000 may leave up to 2,000. A cap of 0 or less means 10,000 here, unlike a stored
    // preference of 0, which means no limit. Two points survive a cap of 1 because the ends are
    // kept.
    const Case cases[] = {
        {"exactly the cap", {10'000}, 10'000, 10'000, true},
        {"one over the cap", {10'001}, 10'000, 10'000, false},
        {"cap below 1 means 10,000", {10'001}, 0, 10'000, false},
        {"negative cap", {10'001}, -5, 10'000, false},
        {"no cap", {20'000}, unlimitedDevicePoints, 20'000, true},
        {"two segments add up", {3'000, 2'500}, 1'000, 1'000, false},
        {"two points, cap 1", {2}, 1, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestTrack t;
        qint64 total = 0;
        for (int n : c.segments) {
            t.add(zigzag(n));
            total += n;
        }
        const auto [document, report] = DeviceTransfer::simplifyTracks({&t.track}, c.cap);
        ASSERT_EQ(document.tracks.size(), 1);
        EXPECT_TRUE(document.waypoints.isEmpty());
        EXPECT_EQ(document.tracks[0].name, u"Ridge");
        EXPECT_EQ(report.originalPoints, total);
        qint64 after = 0;
        for (const GPXTrackSegment &segment : document.tracks[0].segments) {
            EXPECT_LE(segment.points.size(), c.maxPerSegment);
            after += segment.points.size();
        }
        EXPECT_EQ(report.simplifiedPoints, after);
        // The lower bound stops a thinning that throws away far too much from passing. For the two
        // segments it is 1,000 * 2 * 9 / 10, so more than 1,800 points must remain.
        if (c.untouched)
            EXPECT_EQ(after, total);
        else
            EXPECT_GT(after, c.maxPerSegment * qint64(c.segments.size()) * 9 / 10)
                << "keeps close to the cap";
    }
}

TEST(TrackThinning, ThreePointsCapTwoKeepTheEnds)
{
    QList<GPXTrackPoint> points{{46, 8, {}, {}}, {46.001, 8.001, {}, {}}, {46.002, 8, {}, {}}};
    const QList<GPXTrackPoint> original = points;
    // With room for two points the middle one has to go, although it is the one that bends the
    // line.
    thinSegment(points, 2);
    EXPECT_EQ(points, (QList<GPXTrackPoint>{original.first(), original.last()}));
}

TEST(TrackThinning, PointsKeepElevationAndTime)
{
    QList<GPXTrackPoint> points;
    for (int i = 0; i < 50; ++i)
        points.append({46 + i * 0.001, 8 + (i % 2) * 0.001, 1000.0 + i,
                       QDateTime::fromSecsSinceEpoch(1'700'000'000 + i)});
    const QList<GPXTrackPoint> original = points;
    thinSegment(points, 10);
    // Without this the loop below would also pass on an empty list.
    ASSERT_FALSE(points.isEmpty());
    for (const GPXTrackPoint &p : points)
        EXPECT_TRUE(original.contains(p));
}

TEST(TrackThinning, PreferenceCap)
{
    // Numbers and their text forms are treated alike, since an INI file hands values back as text.
    // A whole number above 0 is taken as it is and 0 lifts the limit. Anything else falls back to
    // 10,000, including true, which must not be read as 1.
    const std::pair<QVariant, qint64> cases[] = {
        {QVariant(), 10'000},
        {QVariant(0), unlimitedDevicePoints},
        {QVariant("0"), unlimitedDevicePoints},
        {QVariant("5000"), 5000},
        {QVariant(-3), 10'000},
        {QVariant("-3"), 10'000},
        {QVariant("12.5"), 10'000},
        {QVariant("lots"), 10'000},
        {QVariant(true), 10'000},
    };
    for (const auto &[stored, cap] : cases)
        EXPECT_EQ(deviceSendMaxPointsFromStored(stored), cap) << stored.toString().toStdString();

    Preferences::store().setValue("deviceSendMaxPoints", 0);
    Preferences::store().sync();
    EXPECT_EQ(deviceSendMaxPoints(), unlimitedDevicePoints);
    // With the key gone the default must apply at once, so the value is read afresh and not
    // remembered.
    Preferences::remove("deviceSendMaxPoints");
    EXPECT_EQ(deviceSendMaxPoints(), 10'000);
}

TEST(ShapingPoints, Haversine)
{
    // One degree along the equator on a sphere of radius 6,371,000 m: 6,371,000 * pi / 180 =
    // 111,194.93 m.
    EXPECT_NEAR(haversineDistance(0, 0, 0, 1), 111'194.93, 0.01);
    EXPECT_EQ(haversineDistance(46, 8, 46, 8), 0);
    // NaN is passed on, not turned into 0, so a broken coordinate cannot pass for a point that did
    // not move.
    EXPECT_TRUE(std::isnan(haversineDistance(std::nan(""), 8, 46, 8)));
}

namespace {

// A route of two via points whose first leg runs north along a meridian for `metres`, with a
// road-snapped point every `step` metres.
GPXRoute northRoute(double metres, double step)
{
    // Uses the same metres per degree that haversineDistance gives, so distances measured in the
    // tests match the ones asked for here.
    const double degreesPerMetre = 1.0 / 111'194.93;
    GPXRoutePoint start;
    start.name = QStringLiteral("Start");
    // Rounding means the leg may end short of metres: 50,000 / 700 gives 71 steps and a leg of
    // 49,700 m.
    const int steps = int(std::round(metres / step));
    // The road points of a leg are stored on the route point where it starts, so End carries none.
    for (int i = 0; i <= steps; ++i)
        start.roadSnappedPoints.append({i * step * degreesPerMetre, 0, {}, {}});
    GPXRoutePoint end;
    end.latitude = start.roadSnappedPoints.last().latitude;
    end.name = QStringLiteral("End");
    GPXRoute route;
    route.name = QStringLiteral("North");
    route.points = {start, end};
    return route;
}

} // namespace

TEST(ShapingPoints, SpacingAndCuts)
{
    {
        SCOPED_TRACE("50 km: spacing 8,000 m");
        // Road points every 700 m: each cut lands on the first one at or beyond 8 km walked since
        // the last cut, at 8,400 m, 16,800 m … 42,000 m; never at the leg's end (49,700 m).
        const GPXRoute shaped = addShapingPointsToRoute(northRoute(50'000, 700));
        // Five cuts fit, as the sixth would fall at 50,400 m, past the end of the leg.
        ASSERT_EQ(shaped.points.size(), 2 + 5);
        EXPECT_EQ(shaped.points[0].name, u"Start");
        EXPECT_EQ(shaped.points[0].pointType, GPXRoutePointType::via);
        // From 0 to 8,400 m in steps of 700 m is 12 steps, hence 13 points with both ends.
        EXPECT_EQ(shaped.points[0].roadSnappedPoints.size(), 13);
        for (int i = 1; i <= 5; ++i) {
            EXPECT_EQ(shaped.points[i].pointType, GPXRoutePointType::shaping);
            EXPECT_FALSE(shaped.points[i].name);
            EXPECT_NEAR(haversineDistance(0, 0, shaped.points[i].latitude, 0), 8400.0 * i, 1);
            // Each cut belongs to both stretches.
            EXPECT_EQ(shaped.points[i].roadSnappedPoints.first(),
                      shaped.points[i - 1].roadSnappedPoints.last());
        }
        EXPECT_EQ(shaped.points.last().name, u"End");
    }
    {
        SCOPED_TRACE("2,000 km: spacing 16,806.72 m");
        const GPXRoute shaped = addShapingPointsToRoute(northRoute(2'000'000, 100));
        // A route may hold 120 points, which leaves 119 stretches between them. On long routes the
        // spacing grows to the length divided by 119, so that the limit holds.
        const double spacing = 2'000'000.0 / 119;
        EXPECT_NEAR(spacing, 16'806.72, 0.01);
        ASSERT_GT(shaped.points.size(), 3);
        EXPECT_NEAR(haversineDistance(0, 0, shaped.points[1].latitude, 0), 16'900,
                    1); // first step at or beyond
        // Cuts fall every 16,900 m, the first multiple of 100 at or above the spacing. 118 of them
        // fit into 2,000 km, and with the two via points that makes 120.
        EXPECT_LE(shaped.points.size(), 120);
    }
}

TEST(ShapingPoints, ChangeNothing)
{
    GPXRoute full = northRoute(50'000, 1000);
    // Repeats the end point until the route is at the limit, so there is no room for a shaping
    // point.
    while (full.points.size() < 120)
        full.points.append(full.points.last());
    EXPECT_EQ(addShapingPointsToRoute(full), full);

    // Both road points are ends of the leg, and a cut needs a point between them.
    GPXRoute straight = northRoute(50'000, 50'000); // 2 road-snapped points
    EXPECT_EQ(addShapingPointsToRoute(straight), straight);

    // The spacing is reached exactly at the last road-snapped point.
    GPXRoutePoint exact = northRoute(8000, 4000).points[0];
    // A cut there would put a shaping point on top of the next route point, so the leg stays in
    // one piece.
    EXPECT_EQ(splitLeg(exact, haversineDistance(0, 0, exact.roadSnappedPoints.last().latitude, 0)).size(), 1);

    GPXRoute notANumber = northRoute(50'000, 1000);
    notANumber.points[0].roadSnappedPoints[3].latitude = std::nan("");
    // Compares the count and not the whole route: NaN is not equal to itself, so even an unchanged
    // route would compare unequal.
    EXPECT_EQ(addShapingPointsToRoute(notANumber).points.size(), 2);

    GPXDocument document;
    document.routes.append(northRoute(50'000, 700));
    EXPECT_EQ(addShapingPoints(false, document), document);
    EXPECT_EQ(addShapingPoints(true, document).routes[0].points.size(), 7);
}

TEST(ShapingPoints, PreferenceReadAtEachUse)
{
    Preferences::setBoolean("deviceAddShapingPoints", false);
    Preferences::store().sync();
    {
        QSettings fresh(Preferences::store().fileName(), QSettings::IniFormat);
        // The switch is stored as the text "false", not in a binary form of QVariant.
        EXPECT_EQ(fresh.value("deviceAddShapingPoints").toString(), u"false");
    }
    EXPECT_FALSE(shapingPointsEnabled());
    // Text that is not a recognised boolean counts as if nothing were stored, and the default is
    // on.
    Preferences::setText("deviceAddShapingPoints", "no");
    EXPECT_TRUE(shapingPointsEnabled());
    Preferences::remove("deviceAddShapingPoints");
    EXPECT_TRUE(shapingPointsEnabled());
}

TEST(DeviceSendPlan, SmallTexts)
{
    using namespace DeviceSendPlan;
    // Kinds with a count of zero are left out, and the singular is used for 1.
    EXPECT_EQ(countsText(0, 0, 0), u"no items");
    EXPECT_EQ(countsText(1, 3, 0), u"1 waypoint, 3 routes");
    EXPECT_EQ(countsText(1, 0, 2), u"1 waypoint, 2 tracks");
    EXPECT_EQ(countsText(0, 0, 2), u"2 tracks");

    EXPECT_EQ(uniqueFileName("Loop.gpx", {}), u"Loop.gpx");
    // Taken names are compared without regard to case. "Loop (2).GPX" therefore blocks number 2 as
    // well, and the number goes in front of the extension.
    EXPECT_EQ(uniqueFileName("Loop.gpx", {"loop.gpx", "Loop (2).GPX"}), u"Loop (3).gpx");
    EXPECT_EQ(uniqueFileName("Name", {"name"}), u"Name (2)");
    EXPECT_EQ(uniqueFileName("Trip.gpx", {"Other.gpx"}), u"Trip.gpx");
}

TEST(DeviceSendPlan, PlannedFileLeavesImpossiblePointsOut)
{
    GPXDocument document;
    GPXWaypoint bad;
    // Latitude ends at 90, so this waypoint cannot be written.
    bad.latitude = 95;
    bad.name = QStringLiteral("Bad");
    GPXWaypoint hut;
    hut.latitude = 46;
    hut.name = QStringLiteral("Hut");
    document.waypoints = {bad, hut};
    const PlannedDeviceFile file = DeviceSendPlan::plannedFile("Trip.gpx", document);
    // The expected count describes what is in the file, not what was asked for. A later comparison
    // would otherwise miss the dropped waypoint.
    EXPECT_EQ(file.expected.waypoints, 1);
    EXPECT_EQ(file.leftOut.size(), 1);
    // The space after wpt makes the count match opening tags and not closing ones.
    EXPECT_EQ(file.data.count("<wpt "), 1);
    EXPECT_TRUE(file.data.contains("creator=\"Fernquarry\""));
}

TEST(DeviceCapabilities, MapSupport)
{
    // Spaces and tabs around the name are ignored, and so is its case, but a leading newline is
    // not stripped and leads to unknown. Within one family the model decides: eTrex 10 is
    // notSupported while eTrex 20 takes several images. A name that matches no rule gives unknown,
    // which is kept apart from notSupported.
    const std::pair<QString, MapSupport> cases[] = {
        {" \tOregon 750t  ", MapSupport::multipleImg},
        {"oregon", MapSupport::multipleImg},
        {"GPSMAP 64st", MapSupport::multipleImg},
        {"eTrex 22x", MapSupport::multipleImg},
        {"GPSMAP 76CSx", MapSupport::singleGmapsupp},
        {"GPSMAP 60CSx", MapSupport::singleGmapsupp},
        {"eTrex 10", MapSupport::notSupported},
        {"Edge 530", MapSupport::unknown},
        {"", MapSupport::unknown},
        {"\neTrex 20", MapSupport::unknown},
        {"eTrex 20", MapSupport::multipleImg},
    };
    for (const auto &[model, support] : cases)
        EXPECT_EQ(DeviceCapabilities::mapSupport(model), support) << model.toStdString();
    EXPECT_EQ(mapSupportFromRawValue("singleGmapsupp"), MapSupport::singleGmapsupp);
    EXPECT_FALSE(mapSupportFromRawValue("single"));
}

TEST(DeviceCapabilities, USBProducts)
{
    const auto product = DeviceCapabilities::usbProduct(2334, 20201);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->model, u"DriveSmart 66");
    EXPECT_EQ(product->reportsAs, u"Drive x6");
    EXPECT_EQ(product->transport, DeviceTransportKind::mtp);
    // The set lists features one by one: receiving being confirmed says nothing about sending.
    EXPECT_TRUE(product->confirmed.contains(DeviceCapabilities::MTPFeature::receive));
    EXPECT_FALSE(product->confirmed.contains(DeviceCapabilities::MTPFeature::send));
    // Both numbers have to match; the two lines change one of them each.
    EXPECT_FALSE(DeviceCapabilities::usbProduct(1, 20201));
    EXPECT_FALSE(DeviceCapabilities::usbProduct(2334, 1));
    // The enumerator ends in an underscore because delete is a C++ keyword, while the raw value
    // stays "delete".
    EXPECT_EQ(DeviceCapabilities::mtpFeatureFromRawValue("delete"), DeviceCapabilities::MTPFeature::delete_);
    EXPECT_FALSE(DeviceCapabilities::mtpFeatureFromRawValue("Delete"));
}
