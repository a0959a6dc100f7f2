// Naming a trip sheet's labelled stops after the places they lie in: which stops are asked for,
// what a placemark gives them, and that the lookups run one after another.
#include "trips/tripsheetstops.h"

#include <qcoro/qcorotimer.h>
#include <QTimer>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Sets just the name and the generic flag, the two fields these tests work with.
TripSheet::Stop stop(const QString &name, bool generic)
{
    TripSheet::Stop s;
    s.name = name;
    s.isGeneric = generic;
    return s;
}

} // namespace

TEST(TripSheetStops, PlacemarkNamesAGenericStop)
{
    struct Case
    {
        const char *what;
        Placemark placemark;
        QString expected;
    };
    // An absent locality falls back to the placemark's name, but one that is present and empty
    // does not: the stop then keeps "Stop 2" even though a name is there.
    const Case cases[] = {
        {"locality beats name", {QStringLiteral("Place Bellecour"), QStringLiteral("Lyon")}, "Lyon"},
        {"no locality: the name", {QStringLiteral("Col du Galibier"), std::nullopt}, "Col du Galibier"},
        {"empty locality leaves the label", {QStringLiteral("Col du Galibier"), QString()}, "Stop 2"},
        {"empty name leaves the label", {QString(), std::nullopt}, "Stop 2"},
        {"a failed lookup leaves the label", {}, "Stop 2"},
        {"country alone is no name", {std::nullopt, std::nullopt, QStringLiteral("France")}, "Stop 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TripSheet::Stop s = stop(QStringLiteral("Stop 2"), true);
        nameStopAfterPlace(s, c.placemark);
        EXPECT_EQ(s.name, c.expected);
    }
}

TEST(TripSheetStops, OnlyGenericStopsWithACoordinateAreLookedUpInTurn)
{
    TripSheet sheet;
    sheet.stops = {stop("Start", true), stop("Grimsel", false), stop("Stop 3", true), stop("Finish", true)};
    // The last stop has no coordinate: it keeps its label and is never asked for.
    sheet.stopCoordinates = {{45.76, 4.83}, {46.56, 8.33}, {45.06, 6.41}};
    // Index 1 has a name of its own, and index 3 lies beyond the three coordinates, which leaves 0
    // and 2.
    EXPECT_EQ(stopsToName(sheet), (QList<qsizetype>{0, 2}));

    QList<double> asked;
    int running = 0;
    int mostAtOnce = 0;
    // The counter goes up before the pause and down after it, so a second look-up started during
    // the pause would raise mostAtOnce to 2.
    const PlacemarkLookup lookup = [&](double latitude, double) -> QCoro::Task<Placemark> {
        asked.append(latitude);
        mostAtOnce = std::max(mostAtOnce, ++running);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(5);
        co_await timer;
        --running;
        // The first stop, at 45.76, gets a locality; the third, at 45.06, gets a name alone, so
        // both sources are used in one run.
        if (latitude > 45.5)
            co_return Placemark{QStringLiteral("Place Bellecour"), QStringLiteral("Lyon")};
        co_return Placemark{QStringLiteral("Col du Galibier"), std::nullopt};
    };
    // waitFor runs the event loop until the task ends, which lets the timers fire and keeps the
    // locals captured by reference alive.
    const TripSheet named = QCoro::waitFor(nameGenericStops(sheet, lookup));
    EXPECT_EQ(asked, (QList<double>{45.76, 45.06}));
    EXPECT_EQ(mostAtOnce, 1);
    ASSERT_EQ(named.stops.size(), 4);
    EXPECT_EQ(named.stops[0].name, "Lyon");
    EXPECT_EQ(named.stops[1].name, "Grimsel");
    EXPECT_EQ(named.stops[2].name, "Col du Galibier");
    EXPECT_EQ(named.stops[3].name, "Finish");
}
