// A track's points as rows and totals, the panel's statistics, the table's model and the track
// editor's ranges, without a window.
#include "inspector/trackpointrows.h"
#include "inspector/trackpointsmodel.h"
#include "preferences/appsettings.h"

#include <QItemSelection>
#include <gtest/gtest.h>

#include <cmath>

using namespace fq;

namespace {

// Feeds short hand-made tracks to the code behind the points table and the track editor, and
// compares the rows, totals, texts and ranges it returns. This helper builds a point in which
// elevation and time may be absent, as most of the cases turn on how gaps are treated. Rows
// describe the leg from the previous point, totals span the whole track, and the footer and the
// table's model turn these into text. The editor's ranges depend on the number of points alone.
TrackPointValue point(double lat, double lon, std::optional<double> ele = {}, std::optional<double> time = {})
{
    TrackPointValue p;
    p.latitude = lat;
    p.longitude = lon;
    p.elevation = ele;
    p.time = time;
    return p;
}

} // namespace

TEST(TrackPointRows, LegsAndCoursesFollowThePreviousPoint)
{
    // North, south (at another longitude), east and west on the equator.
    const QList<TrackPointValue> points{point(0, 0, 100, 0), point(1, 0, 90, 60),  point(0, 0, {}, 60),
                                        point(0, 1, 95, 50), point(0, 0, 80, 100), point(0, 0, 80, 110)};
    const QList<TrackPointRow> rows = buildTrackPointRows(points);
    ASSERT_EQ(rows.size(), 6);
    // The first row has no previous point, so everything that describes a leg is absent, not zero.
    EXPECT_FALSE(rows[0].legDistance || rows[0].legTime || rows[0].legSpeed || rows[0].course);
    EXPECT_EQ(rows[1].course, 0.0);
    // One degree along a meridian is about 111195 m on a sphere of 6371 km radius; covered in 60 s
    // that is 1853 m/s.
    EXPECT_NEAR(*rows[1].legDistance, 111195, 1);
    EXPECT_EQ(rows[1].legTime, 60);
    EXPECT_NEAR(*rows[1].legSpeed, 111195 / 60.0, 0.1);
    EXPECT_EQ(rows[2].course, 180.0);
    EXPECT_EQ(rows[2].legTime, 0); // equal times: no speed
    EXPECT_FALSE(rows[2].legSpeed);
    EXPECT_NEAR(*rows[3].course, 90, 1e-9);
    // The negative leg time is kept and shown as it is. Only the speed is dropped, since it needs
    // a duration above zero.
    EXPECT_EQ(rows[3].legTime, -10); // time runs backwards: no speed
    EXPECT_FALSE(rows[3].legSpeed);
    EXPECT_NEAR(*rows[4].course, 270, 1e-9);
    EXPECT_EQ(rows[5].legDistance, 0.0); // same place: no course
    EXPECT_FALSE(rows[5].course);
    // Standing still for 10 s is a real speed of zero, while a course between two equal places has
    // no meaning and is left out.
    EXPECT_EQ(rows[5].legSpeed, 0.0);
    // Rows on demand are the rows of the list.
    for (qsizetype i = 0; i < points.size(); ++i)
        EXPECT_EQ(trackPointRowAt(points, i), rows[i]);
}

TEST(TrackPointRows, TotalsSpanTheFirstAndLastTimesPresent)
{
    EXPECT_EQ(trackPointTotals({}), TrackPointTotals{});
    const TrackPointTotals one = trackPointTotals({point(46, 8, 500)});
    EXPECT_EQ(one.count, 1);
    EXPECT_FALSE(one.duration);
    EXPECT_EQ(one.minElevation, 500);
    EXPECT_EQ(one.maxElevation, 500);

    // The first and last points have no time, so the duration runs from the first time present, 0,
    // to the last, 120. The distance still covers all four legs of 111.195 m, and the average
    // divides that whole 444.78 m by 120 s.
    const TrackPointTotals gaps =
        trackPointTotals({point(46, 8), point(46.001, 8, 510, 0), point(46.002, 8, {}, 60),
                          point(46.003, 8, 490, 120), point(46.004, 8)});
    EXPECT_EQ(gaps.count, 5);
    EXPECT_EQ(gaps.duration, 120);
    EXPECT_NEAR(gaps.distance, 4 * 111.195, 0.01);
    EXPECT_NEAR(*gaps.averageSpeed, gaps.distance / 120, 1e-9);
    EXPECT_EQ(gaps.minElevation, 490);
    EXPECT_EQ(gaps.maxElevation, 510);
    // A single time spans nothing, so the duration is absent, not zero.
    EXPECT_FALSE(trackPointTotals({point(46, 8, {}, 5), point(46.1, 8)}).duration);
}

TEST(TrackPointRows, SortedIndicesKeepTheLowestValidFiveHundred)
{
    // The second argument is the number of points: −1 and 12 are no indices into 10 points and are
    // dropped before sorting.
    EXPECT_EQ(sortedIndices({7, -1, 3, 12}, 10), (QList<int>{3, 7}));
    QSet<int> many;
    for (int i = 599; i >= 0; --i)
        many.insert(i);
    // All 600 indices are valid for 1000 points, so only the cap shortens the list. It has to be
    // applied after sorting, as a QSet has no order and would otherwise give up an arbitrary 500.
    const QList<int> sorted = sortedIndices(many, 1000);
    ASSERT_EQ(sorted.size(), 500);
    EXPECT_EQ(sorted.first(), 0);
    EXPECT_EQ(sorted.last(), 499);
}

TEST(TrackPointRows, CourseTextsRoundHalvesAwayFromZero)
{
    // 359.6 rounds to 360, which has to wrap round to "0°"; a course of 360 is never shown.
    const std::pair<double, const char *> cases[] = {{359.6, "0°"}, {0.4, "0°"},     {180.5, "181°"},
                                                     {90, "90°"},   {359.4, "359°"}, {270.5, "271°"}};
    for (const auto &[course, text] : cases)
        EXPECT_EQ(courseText(course), QString::fromUtf8(text)) << course;
    EXPECT_EQ(courseText(std::nullopt), "\u2014");
}

TEST(TrackPointRows, TheFooterOfAnEmptyTrack)
{
    const TotalsFooter footer = totalsFooter(trackPointTotals({}), MeasurementSystem::metric);
    // Distance is a sum and reads 0 m for no points, while what can't be known without points
    // shows as a dash.
    EXPECT_EQ(footer.helpText(), "Totals: 0 points · 0 m · — · —");
    ASSERT_EQ(footer.lines().size(), 3);
    // The third line-up is the shortest, with the count and distance alone, and so has no dashes
    // even for an empty track.
    EXPECT_EQ(footer.lines()[2], (QStringList{"0 points", "0 m"}));
    const TotalsFooter feet = totalsFooter(trackPointTotals({}), MeasurementSystem::imperial);
    EXPECT_EQ(feet.basic[1], "0 ft");
    const TotalsFooter full = totalsFooter(
        trackPointTotals({point(46, 8, 312, 0), point(46.01, 8, 1204, 600)}), MeasurementSystem::metric);
    EXPECT_EQ(full.extra.last(), "312 m – 1204 m");
}

TEST(TrackStatistics, DurationsAndDescents)
{
    // Part minutes are cut off: 7530 s is 2 h 5 min 30 s and reads "2h 5m". Thirty seconds still
    // give "0m", but equal times give no text. The times start at 100, so using the last time in
    // place of the difference would show.
    const std::pair<double, std::optional<QString>> durations[] = {
        {3599, "59m"}, {3600, "1h 0m"}, {7530, "2h 5m"}, {30, "0m"}, {0, std::nullopt}};
    for (const auto &[seconds, text] : durations)
        EXPECT_EQ(TrackStatistics::durationText({point(46, 8, {}, 100), point(46, 8, {}, 100 + seconds)}),
                  text)
            << seconds;
    EXPECT_EQ(TrackStatistics::durationText({point(46, 8), point(46, 8)}), std::nullopt);

    // Falls are added up and rises are not taken off: 100 to 90 is 10, 95 to 80 is 15, together
    // 25.
    EXPECT_EQ(
        TrackStatistics::rawDescent({point(0, 0, 100), point(0, 0, 90), point(0, 0, 95), point(0, 0, 80)}),
        25);
    // A point without elevation breaks the chain. The 10 m between its neighbours is not bridged,
    // so no descent is counted.
    EXPECT_EQ(TrackStatistics::rawDescent({point(0, 0, 100), point(0, 0), point(0, 0, 90)}), 0);
    EXPECT_FALSE(TrackStatistics::hasElevation({point(0, 0), point(1, 1)}));
}

TEST(TrackPointsModel, RowsOnDemandEqualTheBuiltRowsAndSelectionsRoundTrip)
{
    const QList<TrackPointValue> points{point(46, 8, 500, 0), point(46.001, 8, {}, 10),
                                        point(46.002, 8.001, 520), point(46.003, 8.001, 515, 40)};
    // The flag chooses the compact layout: false gives eight columns and true gives four.
    TrackPointsModel full(false);
    full.setPoints(points);
    EXPECT_EQ(full.columnCount(), 8);
    EXPECT_EQ(full.rowCount(), 4);
    TrackPointsModel compact(true);
    EXPECT_EQ(compact.columnCount(), 4);
    EXPECT_EQ(compact.headerData(2, Qt::Horizontal).toString(), "Leg");

    using C = TrackPointsModel::Column;
    EXPECT_EQ(full.cellText(0, C::number), "1");
    EXPECT_EQ(full.cellText(0, C::legDistance), "\u2014");
    EXPECT_EQ(full.cellText(1, C::elevation), "\u2014");
    EXPECT_EQ(full.cellText(2, C::legTime), "\u2014"); // its time is missing
    EXPECT_EQ(full.cellText(1, C::legTime), "0:10");

    // Row 9 is beyond the four rows and is dropped. Rows 0 and 1 join into one range and 3 stands
    // alone, so there are two ranges, and turning them back into indices returns just the valid
    // ones.
    const QItemSelection selection = full.selectionOf({0, 1, 3, 9});
    EXPECT_EQ(selection.size(), 2); // runs, not single rows
    EXPECT_EQ(full.indicesOf(selection), (QSet<int>{0, 1, 3}));
}

TEST(TrackEditorRanges, FollowThePointCount)
{
    struct Case
    {
        qsizetype count;
        qsizetype trimEnd, splitAt;
        std::pair<qsizetype, qsizetype> splitRange;
        bool enough;
    };
    // For 10 points the end of the trim is the last index, 9, the split starts at 10 / 2 = 5 and
    // may go from 1 to 8, which leaves a point on either side. Below three points the split range
    // shrinks to 1 to 1, and trimming and splitting are off.
    const Case cases[] = {{0, 0, 1, {1, 1}, false},
                          {2, 1, 1, {1, 1}, false},
                          {3, 2, 1, {1, 1}, true},
                          {10, 9, 5, {1, 8}, true}};
    for (const Case &c : cases) {
        const TrackEditorRanges r = TrackEditorRanges::initial(c.count);
        EXPECT_EQ(r.trimEnd, c.trimEnd) << c.count;
        EXPECT_EQ(r.splitRange(), c.splitRange) << c.count;
        EXPECT_EQ(r.canTrimOrSplit(), c.enough) << c.count;
        EXPECT_EQ(TrackEditorRanges::reset(c.count).splitAt, c.splitAt) << c.count;
    }
    // Two points start with the split at 1 (2 / 2); the end never falls below one after the start.
    EXPECT_EQ(TrackEditorRanges::initial(2).splitAt, 1);
    TrackEditorRanges r = TrackEditorRanges::initial(10);
    // With the start on the last index the range's upper end rises to 10, past the last point, so
    // that its minimum of start plus one never exceeds its maximum. With the start at 4 it is the
    // plain 5 to 9.
    r.trimStart = 9;
    EXPECT_EQ(r.trimEndRange(), (std::pair<qsizetype, qsizetype>{9, 10}));
    r.trimStart = 4;
    EXPECT_EQ(r.trimEndRange(), (std::pair<qsizetype, qsizetype>{5, 9}));
}
