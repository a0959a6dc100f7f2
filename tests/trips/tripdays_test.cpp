/*
 * Tests how a route line is cut into days, with results that can be worked out by hand: the lines
 * run along the equator, where a distance in metres converts directly to a longitude. The tests
 * follow the planner's own path, from cut distances and positions on a line to hubs placed at
 * those cuts, then to dated days and the notes about them. The last test covers merging looked-up
 * place names into hubs that were edited in the meantime. The tests share no state; each builds
 * its own line and hubs.
 */
#include "trips/tripdays.h"

#include "testsupport/tripfixtures.h"

#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

constexpr double kKm = 1000;

// Sets the distance and the longitude from the same value, so the hub lies on the equator lines
// used below. Each call makes a new id, so two hubs with the same name and place still differ.
TripHub pinnedAt(const QString &name, double along)
{
    TripHub hub;
    hub.id = QUuid::createUuid();
    hub.name = name;
    hub.alongMeters = along;
    hub.longitude = equatorDegrees(along);
    hub.isPinned = true;
    return hub;
}

QList<double> alongOf(const QList<TripHub> &hubs)
{
    QList<double> along;
    // Rounded to whole metres so that lists can be compared with exact equality despite
    // floating-point error.
    for (const TripHub &hub : hubs)
        along.append(std::round(hub.alongMeters));
    return along;
}

QStringList namesOf(const QList<TripHub> &hubs)
{
    QStringList names;
    for (const TripHub &hub : hubs)
        names.append(hub.name);
    return names;
}

} // namespace

TEST(TripDayCuts, Table)
{
    struct Case
    {
        double day;
        QList<double> cuts;
    };
    // The day length is a target, not a limit. On 100 km, 40 km days leave a last day of 20 km,
    // while 95 km days leave only 5 km over, which is not worth a cut, so the single day is 100 km
    // long. Zero and negative lengths give no cuts.
    const Case cases[] = {
        {40 * kKm, {40 * kKm, 80 * kKm}},
        {30 * kKm, {25 * kKm, 50 * kKm, 75 * kKm}}, // 10 km left over is spread over four days
        {95 * kKm, {}},
        {105 * kKm, {}},
        {0, {}},
        {-5 * kKm, {}},
    };
    for (const Case &c : cases) {
        const QList<double> cuts = tripDayCuts(100 * kKm, c.day);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the size of
        // the first.
        ASSERT_EQ(cuts.size(), c.cuts.size()) << c.day;
        for (qsizetype i = 0; i < cuts.size(); ++i)
            EXPECT_NEAR(cuts[i], c.cuts[i], 1e-6) << c.day;
    }
}

TEST(TripLine, PositionsAndPieces)
{
    // Points at 0, 1000 and 2000 m; the middle one has no elevation, so each half of the line has
    // just one end to take an elevation from.
    const QList<RptPointValue> line = {
        {0, 0, 100.0}, {0, equatorDegrees(1000), {}}, {0, equatorDegrees(2000), 300.0}};
    const QList<double> along = alongDistances(line);
    ASSERT_EQ(along.size(), 3);
    EXPECT_NEAR(along[2], 2000, 1e-6);
    const auto middle = pointAlong(line, along, 500);
    ASSERT_TRUE(middle.has_value());
    EXPECT_NEAR(middle->longitude, equatorDegrees(500), 1e-9);
    EXPECT_EQ(middle->elevation.value(), 100); // the later point has none: the earlier one's
    // The mirrored case: the point before has no elevation, so the one after it supplies 300.
    EXPECT_EQ(pointAlong(line, along, 1500)->elevation.value(), 300);
    // A distance past the end, 5000 m on a 2000 m line, is held at the last point.
    EXPECT_EQ(pointAlong(line, along, 5000)->longitude, line.last().longitude);
    EXPECT_FALSE(pointAlong({}, {}, 0).has_value());
    const QList<RptPointValue> piece = dayLine(line, along, 500, 1500);
    // The two cut ends at 500 and 1500 m plus the stored point at 1000 m between them.
    ASSERT_EQ(piece.size(), 3);
    EXPECT_EQ(piece[1], line[1]);
    EXPECT_TRUE(dayLine({}, {}, 0, 1).isEmpty());
}

TEST(PlaceHubs, Table)
{
    const QList<RptPointValue> line = equatorLine(100);
    const TripHub p = pinnedAt("P", 50 * kKm);

    QList<TripHub> hubs = placeHubs(line, {}, 40 * kKm);
    EXPECT_EQ(alongOf(hubs), (QList<double>{40 * kKm, 80 * kKm}));
    EXPECT_EQ(namesOf(hubs), (QStringList{"Night 1", "Night 2"}));
    // Generated hubs stay unpinned, which lets a later placement replace them.
    EXPECT_FALSE(hubs[0].isPinned);
    EXPECT_NEAR(hubs[0].longitude, equatorDegrees(40 * kKm), 1e-9);

    // The pinned hub splits the line, and each side is cut on its own: 30 km in 0–50, then 50 + 30
    // = 80 km in 50–100. The night number is the hub's position among all hubs, so the one after P
    // is Night 3.
    hubs = placeHubs(line, {p}, 30 * kKm);
    EXPECT_EQ(alongOf(hubs), (QList<double>{30 * kKm, 50 * kKm, 80 * kKm}));
    EXPECT_EQ(namesOf(hubs), (QStringList{"Night 1", "P", "Night 3"}));
    EXPECT_EQ(hubs[1], p);

    // Two pinned at one distance: the first stored stays. Pinned at the start or end: dropped.
    const TripHub twin = pinnedAt("Twin", 50 * kKm);
    // With 95 km days neither 50 km side of P needs a cut, so no generated hub hides what happens
    // to the pinned ones.
    hubs = placeHubs(line, {p, twin, pinnedAt("Zero", 0), pinnedAt("End", 100 * kKm)}, 95 * kKm);
    EXPECT_EQ(namesOf(hubs), (QStringList{"P"}));

    // Unpinned hubs, place names and all, give way to new ones.
    TripHub named = pinnedAt("Vipiteno", 40 * kKm);
    named.isPinned = false;
    hubs = placeHubs(line, {named}, 40 * kKm);
    EXPECT_EQ(namesOf(hubs), (QStringList{"Night 1", "Night 2"}));
    // The new hub sits at the same 40 km but has an id of its own; the old hub is not reused.
    EXPECT_NE(hubs[0].id, named.id);

    // Without a usable day length or a line the result is empty, even for a pinned hub.
    EXPECT_TRUE(placeHubs(line, {p}, 0).isEmpty());
    EXPECT_TRUE(placeHubs({}, {p}, 40 * kKm).isEmpty());
}

TEST(AddHub, WidestGapFirst)
{
    const QList<RptPointValue> line = equatorLine(100);
    QList<TripHub> hubs = addHub({}, line);
    ASSERT_EQ(hubs.size(), 1);
    EXPECT_EQ(hubs[0].name, "New hub");
    EXPECT_TRUE(hubs[0].isPinned);
    // The hub is pinned, but its default name does not count as one chosen by the user.
    EXPECT_FALSE(hubs[0].userNamed.has_value());
    EXPECT_NEAR(hubs[0].alongMeters, 50 * kKm, 1e-6);
    hubs = addHub(hubs, line); // two gaps of 50 kKm: the first
    EXPECT_EQ(alongOf(hubs), (QList<double>{25 * kKm, 50 * kKm}));

    // The hubs are given out of order. Sorted, the gaps are 20, 40 and 40 km; the first of the
    // widest runs from 20 to 60 km, so the new hub lands at 40 km, and the result comes back in
    // order of distance.
    hubs = addHub({pinnedAt("A", 60 * kKm), pinnedAt("B", 20 * kKm)}, line);
    EXPECT_EQ(alongOf(hubs), (QList<double>{20 * kKm, 40 * kKm, 60 * kKm}));
    EXPECT_EQ(addHub({}, {}), QList<TripHub>{});
}

TEST(TripDays, TimesAndDistances)
{
    const QTimeZone vienna("Europe/Vienna");
    const QList<RptPointValue> line = equatorLine(100, 500.0);
    const QDateTime start(QDate(2025, 6, 2), QTime(14, 0), vienna);
    // 510 minutes after midnight is 8:30, which replaces the 14:00 of the start date. At 15 km/h
    // the first 40 km take 40 / 15 h = 9600 s.
    QList<TripDay> days = tripDays(line, {pinnedAt("Camp", 40 * kKm)}, start, 510, "Home", "Lake", 15, vienna);
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].number, 1);
    EXPECT_NEAR(days[0].durationSeconds, 9600, 1e-6);
    EXPECT_EQ(days[0].departure, QDateTime(QDate(2025, 6, 2), QTime(8, 30), vienna));
    EXPECT_EQ(days[0].arrival, days[0].departure.addSecs(9600));
    EXPECT_EQ(days[1].departure, QDateTime(QDate(2025, 6, 3), QTime(8, 30), vienna));
    EXPECT_EQ(days[0].startName, "Home");
    EXPECT_EQ(days[0].endName, "Camp");
    EXPECT_EQ(days[1].startName, "Camp");
    EXPECT_EQ(days[1].endName, "Lake");
    EXPECT_NEAR(days[1].endAlong, 100 * kKm, 1e-6);
    // A level line with elevations climbs 0 m, which is kept apart from the missing value of a
    // line without elevations.
    EXPECT_EQ(days[0].climbMeters, std::optional<double>(0));

    // Speed 0: no travel time. Without elevations: no climb.
    days = tripDays(equatorLine(40), {}, start, 510, "A", "B", 0, vienna);
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0].durationSeconds, 0);
    EXPECT_EQ(days[0].arrival, days[0].departure);
    EXPECT_FALSE(days[0].climbMeters.has_value());
    EXPECT_FALSE(days[0].descentMeters.has_value());

    // The day the clocks go forward: the start of the day plus 8.5 hours of elapsed time.
    const QDateTime spring(QDate(2025, 3, 30), QTime(12, 0), vienna);
    days = tripDays(line, {pinnedAt("Camp", 40 * kKm)}, spring, 510, "A", "B", 15, vienna);
    // Midnight plus 8.5 hours reads 9:30, because the clock skips an hour that night. The next day
    // has its usual length and starts at 8:30 again.
    EXPECT_EQ(days[0].departure.time(), QTime(9, 30));
    EXPECT_EQ(days[1].departure.time(), QTime(8, 30));
    EXPECT_EQ(days[1].departure.date(), QDate(2025, 3, 31));

    // Two hubs at one distance make a day of no length; hubs at the ends cut nothing.
    days = tripDays(line, {pinnedAt("X", 30 * kKm), pinnedAt("Y", 30 * kKm), pinnedAt("End", 100 * kKm)}, start,
                    0, "A", "B", 15, vienna);
    // The days are 0–30, 30–30 and 30–100 km; the hub at 100 km adds none.
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days[1].endAlong - days[1].startAlong, 0);
    EXPECT_TRUE(tripDays({}, {}, start, 0, "A", "B", 15, vienna).isEmpty());
}

TEST(TripDays, NotesForShortDaysAfterAFixedHub)
{
    const QList<RptPointValue> line = equatorLine(50);
    const QList<TripHub> hubs = {pinnedAt("Fixed", 40 * kKm)};
    const QList<TripDay> days = tripDays(line, hubs, QDateTime::currentDateTime(), 0, "A", "B", 15);
    const QMap<qint64, QString> notes = dayNotes(days, hubs, 40 * kKm);
    // Day 2 covers only 40–50 km against a target of 40 km. The map's key is the day number,
    // counted from 1, not the index in the list.
    EXPECT_EQ(notes, (QMap<qint64, QString>{{2, "Day 2 is short because you fixed the hub on Day 1."}}));
    // An unpinned hub explains nothing.
    QList<TripHub> unpinned = hubs;
    // The days stay the same and only the hubs change, so the pin is read from the hubs passed in.
    unpinned[0].isPinned = false;
    EXPECT_TRUE(dayNotes(days, unpinned, 40 * kKm).isEmpty());
}

TEST(MergeHubNameLookups, EditsMadeMeanwhileWin)
{
    TripHub a = pinnedAt("Night 1", 10 * kKm), b = pinnedAt("Night 2", 20 * kKm);
    a.isPinned = b.isPinned = false;
    // The merge needs three lists: the hubs as they were when the look-ups began, the same hubs
    // with the names found, and the hubs as they are now. Comparing the first with the last shows
    // what was edited meanwhile.
    const QList<TripHub> snapshot{a, b};
    QList<TripHub> lookedUp = snapshot;
    lookedUp[0].name = "Brenner";
    lookedUp[1].name = "Bolzano";
    QList<TripHub> current = snapshot;
    current[1].name = "My camp"; // renamed by the user during the look-ups
    current[1].userNamed = true;
    TripHub added = pinnedAt("New hub", 30 * kKm);
    current.append(added);
    const QList<TripHub> merged = mergeHubNameLookups(lookedUp, snapshot, current);
    // The first hub was untouched and takes its looked-up name, the second keeps the user's name
    // over "Bolzano", and the third, which only the current list has, survives.
    EXPECT_EQ(namesOf(merged), (QStringList{"Brenner", "My camp", "New hub"}));
}
