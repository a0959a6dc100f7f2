// The geometry and texts of Find: duplicates, distances along and off a line, samples along it,
// where a place goes into a route, the result's identity and the address and crossing texts.
#include "places/addressgeocoder.h"
#include "places/findgeometry.h"
#include "places/poicategory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fq {
namespace {

// One degree of latitude on the sphere the distances use.
constexpr double metresPerDegree = 12742000.0 * 3.14159265358979323846 / 360.0;

FindResult result(const char *name, double latitude, double longitude)
{
    FindResult r;
    r.name = QString::fromUtf8(name);
    r.latitude = latitude;
    r.longitude = longitude;
    return r;
}

TEST(FindGeometry, DedupeKeepsTheFirstOfOneNameNearby)
{
    // Offsets go into the latitude, where a degree has the same length everywhere; in longitude
    // they would have to be divided by the cosine of the latitude.
    const double thirty = 30.0 / metresPerDegree;
    const double sixty = 60.0 / metresPerDegree;
    struct Case
    {
        const char *what;
        QList<FindResult> input;
        QStringList kept;
    };
    // The limit is 50 m, so 30 m merges and 60 m does not. Names match without regard to case, but
    // both name and distance must agree. In the last case "b" is dropped although "A" stands
    // between it and "B", so comparing neighbours alone would not do.
    const Case cases[] = {
        {"Shell and SHELL 30 m apart",
         {result("Shell", 47, 11), result("SHELL", 47 + thirty, 11)},
         {"Shell"}},
        {"Shell and SHELL 60 m apart",
         {result("Shell", 47, 11), result("SHELL", 47 + sixty, 11)},
         {"Shell", "SHELL"}},
        {"two names at one spot", {result("Shell", 47, 11), result("BP", 47, 11)}, {"Shell", "BP"}},
        {"order kept", {result("B", 47, 11), result("A", 48, 11), result("b", 47, 11)}, {"B", "A"}},
    };
    for (const Case &c : cases) {
        QStringList names;
        for (const FindResult &r : dedupeFindResults(c.input, 50))
            names << r.name;
        EXPECT_EQ(names, c.kept) << c.what;
    }
}

TEST(FindGeometry, IdIsNameAndFiveDecimalsWithoutTheLocale)
{
    // The tests run under a German locale: a comma would creep in through printf.
    EXPECT_EQ(result("Hut", 47.123456, 11.5).id(), QStringLiteral("Hut|47.12346,11.50000"));
    // The sign stays, and trailing zeros are written out: -120.000004 becomes -120.00000.
    EXPECT_EQ(result("Hut", -0.5, -120.000004).id(), QStringLiteral("Hut|-0.50000,-120.00000"));
    // Both latitudes round to 47.12346 and both longitudes to 11.50000, so tiny differences
    // between two answers leave the identity unchanged.
    EXPECT_EQ(result("Hut", 47.123456, 11.5).id(), result("Hut", 47.1234649, 11.500001).id());
}

TEST(FindGeometry, AlongAndOffALine)
{
    // East along one parallel, then north; the first leg is about 7.58 km long.
    const FindLine line{{47.0, 11.0}, {47.0, 11.1}, {47.1, 11.1}};
    const double leg = findDistanceMetres(47.0, 11.0, 47.0, 11.1);

    EXPECT_EQ(distanceAlongAndOffLine({}, {47, 11}), std::nullopt);
    const auto single = distanceAlongAndOffLine({{47, 11}}, {47.01, 11});
    ASSERT_TRUE(single);
    // A single point has no length, so the place lies at 0 along it, and off is the plain
    // distance, here about 1112 m.
    EXPECT_EQ(single->first, 0);
    EXPECT_NEAR(single->second, 0.01 * metresPerDegree, 0.5);

    // Halfway along the first leg, 0.01° north of it.
    const auto mid = distanceAlongAndOffLine(line, {47.01, 11.05});
    ASSERT_TRUE(mid);
    EXPECT_NEAR(mid->first, leg / 2, 1.0);
    EXPECT_NEAR(mid->second, 0.01 * metresPerDegree, 2.0);

    // Out and back along one street: both legs are equally near, and the earlier one wins.
    const auto tie = distanceAlongAndOffLine({{47.0, 11.0}, {47.0, 11.1}, {47.0, 11.0}}, {47.01, 11.05});
    ASSERT_TRUE(tie);
    // Had the return leg won, the distance along would be one and a half legs.
    EXPECT_NEAR(tie->first, leg / 2, 1.0);

    // Results along a line: filtered by the largest off distance, kept inclusively, sorted.
    const FindLine straight{{47.0, 11.0}, {47.0, 11.2}};
    // Taken from the function under test, so the limit equals the computed distance to the last
    // bit. A value worked out by hand could differ by a rounding error and hide whether the limit
    // itself is included.
    const double exactOff = distanceAlongAndOffLine(straight, {47.01, 11.1})->second;
    // Deliberately not in order along the line. "too far" is 0.02° off, about twice the limit.
    const QList<FindResult> found{result("far end", 47.0, 11.19), result("exactly at the limit", 47.01, 11.1),
                                  result("too far", 47.02, 11.05), result("start", 47.0, 11.0),
                                  result("start twin", 47.0, 11.0)};
    QStringList names;
    for (const FindResult &r : resultsAlongLine(found, straight, exactOff)) {
        names << r.name;
        EXPECT_TRUE(r.alongMeters && r.offMeters) << r.name.toStdString();
    }
    // Both start points lie at 0 along the line and keep the order they came in, so the sort has
    // to be stable.
    EXPECT_EQ(names, (QStringList{"start", "start twin", "exactly at the limit", "far end"}));
    // Without a line there is nothing to measure from, so even a huge limit lets nothing through.
    EXPECT_TRUE(resultsAlongLine(found, {}, 1e9).isEmpty());
    for (const FindResult &r : resultsAlongLine(found, {{47.0, 11.0}}, 1e9))
        EXPECT_EQ(r.alongMeters, 0.0);
}

TEST(FindGeometry, SamplesAlongALine)
{
    EXPECT_TRUE(samplePointsAlongLine({}, 15).isEmpty());
    EXPECT_EQ(samplePointsAlongLine({{47, 11}}, 15), (FindLine{{47, 11}}));
    // Repeated points make a line of zero length, which gives one sample and not fifteen equal
    // ones.
    EXPECT_EQ(samplePointsAlongLine({{47, 11}, {47, 11}, {47, 11}}, 15), (FindLine{{47, 11}}));
    // One sample has no gaps to spread over the line, so it is the start.
    EXPECT_EQ(samplePointsAlongLine({{47, 11}, {48, 11}}, 1), (FindLine{{47, 11}}));

    // The legs are unequal, 0.1° and 0.3°. Five samples with both ends included leave four gaps of
    // 0.4 / 4 = 0.1°, so two samples fall inside the long leg. Sampling by point or by leg would
    // place them elsewhere.
    const FindLine line{{47.0, 11.0}, {47.1, 11.0}, {47.4, 11.0}};
    const FindLine samples = samplePointsAlongLine(line, 5);
    // An ASSERT, since the lines below index up to the fifth sample.
    ASSERT_EQ(samples.size(), 5);
    EXPECT_EQ(samples.first(), line.first());
    EXPECT_NEAR(samples.last().latitude, 47.4, 1e-9);
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(samples[j].latitude, 47.0 + 0.1 * j, 1e-6) << j;
}

// Gives the order of the route point a place goes after, judged by its distance along the route.
// 12000 lies between 10000 and 30000, so it goes after order 1; exactly 10000 counts as past that
// point, 9999 does not.
TEST(FindGeometry, InsertAfterOrder)
{
    const QList<double> distances{0, 10000, 30000};
    const QList<qint64> orders{0, 1, 2};
    struct Case
    {
        double along;
        std::optional<qint64> after;
    };
    // 40000 is beyond the end yet still gives 1: a place goes before the final point, so the route
    // keeps its destination. Likewise -5 gives 0, and the start stays first.
    for (const Case &c :
         {Case{12000, 1}, Case{40000, 1}, Case{10000, 1}, Case{0, 0}, Case{-5, 0}, Case{9999, 0}})
        EXPECT_EQ(insertAfterOrder(distances, orders, c.along), c.after) << c.along;
    // Orders are returned as given and are not positions in the list: here 3, not 0.
    EXPECT_EQ(insertAfterOrder({0, 5000}, {3, 7}, 9000), 3);
    // Lists of unequal length can't be paired up, so no place is offered.
    EXPECT_EQ(insertAfterOrder({0, 1, 2}, {0, 1}, 1), std::nullopt);
    EXPECT_EQ(insertAfterOrder({}, {}, 1), std::nullopt);
}

TEST(FindGeometry, Texts)
{
    // 1609.344 m is one mile. The text has a decimal point although the tests run under a German
    // locale.
    EXPECT_EQ(alongDistanceText(MeasurementSystem::imperial, 1609.344), "1.0 mi");
    EXPECT_EQ(alongDistanceText(MeasurementSystem::metric, 12340), "12.3 km");

    struct AddressCase
    {
        const char *street, *city, *postcode, *country, *text;
    };
    // Parts are trimmed, and an empty one goes together with its separator, so no stray comma is
    // left. Postcode and city share one part, joined by a space.
    const AddressCase addresses[] = {
        {"Maria-Theresien-Straße 18", "Innsbruck", "6020", "Austria",
         "Maria-Theresien-Straße 18, 6020 Innsbruck, Austria"},
        {"", "Innsbruck", "6020", "Austria", "6020 Innsbruck, Austria"},
        {"", "Innsbruck", "   ", "", "Innsbruck"},
        {"  Main St\t", "", "", "", "Main St"},
        {"", "", "", "", ""},
        {"   ", " ", "", "\t", ""},
    };
    for (const AddressCase &c : addresses)
        EXPECT_EQ(addressQueryText(QString::fromUtf8(c.street), QString::fromUtf8(c.city),
                                   QString::fromUtf8(c.postcode), QString::fromUtf8(c.country)),
                  QString::fromUtf8(c.text))
            << c.text;

    EXPECT_EQ(intersectionQueryText(" Museumstraße ", "Sillgasse", "Innsbruck"),
              QStringLiteral("Museumstraße & Sillgasse, Innsbruck"));
    // The city may be missing, but both streets are required: with one of them blank, as below,
    // there is no crossing to look for.
    EXPECT_EQ(intersectionQueryText("Museumstraße", "Sillgasse", "  "),
              QStringLiteral("Museumstraße & Sillgasse"));
    EXPECT_EQ(intersectionQueryText("Museumstraße", "   ", "Innsbruck"), std::nullopt);
    EXPECT_EQ(intersectionQueryText("", "Sillgasse", ""), std::nullopt);

    // Reads back the text intersectionQueryText builds, so the separators of the two functions
    // have to change together.
    const auto parsed = parseIntersectionQuery(QStringLiteral("Museumstraße & Sillgasse, Innsbruck"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->streetA, QStringLiteral("Museumstraße"));
    EXPECT_EQ(parsed->streetB, QStringLiteral("Sillgasse"));
    EXPECT_EQ(parsed->city, QStringLiteral("Innsbruck"));
    // The comma alone does not make a crossing; without "&" this is an ordinary address.
    EXPECT_EQ(parseIntersectionQuery(QStringLiteral("Museumstraße 5, Innsbruck")), std::nullopt);

    // The quote is escaped because it would end the literal and turn the rest of the name into
    // query text. The final backslash is doubled because it would otherwise escape the closing
    // quote.
    EXPECT_EQ(overpassStringLiteral(QStringLiteral("Bahnhof\"](1,1,1,1);out;//\\")),
              QStringLiteral("\"Bahnhof\\\"](1,1,1,1);out;//\\\\\""));
    // The line break comes out as two characters, a backslash and an n.
    EXPECT_EQ(overpassStringLiteral(QStringLiteral("a\nb")), QStringLiteral("\"a\\nb\""));
}

TEST(FindGeometry, CategoriesByRawValue)
{
    QStringList raw;
    for (const POICategory category : POICategory::allCases()) {
        raw << category.rawValue();
        // Each raw value must lead back to its own category, so a new one has to be known to both
        // directions.
        EXPECT_EQ(POICategory::fromRawValue(category.rawValue()), category);
    }
    EXPECT_EQ(raw, (QStringList{"fuel", "food", "lodging", "camping", "parking", "water", "hospital",
                                "viewpoint"}));
    // The match is exact: a capital letter is enough to find nothing.
    EXPECT_EQ(POICategory::fromRawValue(u"Fuel"), std::nullopt);
    EXPECT_EQ(POICategory(POICategory::hospital).symbol(), "cross.case");
}

TEST(FindGeometry, RegionAroundAPointSpansTheSide)
{
    // 4000 is the full side, so the region reaches 2000 m each way from the centre.
    const CoordinateRegion region = regionAroundPoint({47.0, 11.0}, 4000);
    EXPECT_NEAR(region.span.latitudeDelta * metresPerDegree, 4000, 1e-6);
    // A degree of longitude shrinks with the cosine of the latitude, so the same 4000 m need about
    // 0.0527° here against 0.0360° of latitude.
    EXPECT_NEAR(region.span.longitudeDelta * metresPerDegree * std::cos(47.0 * 3.14159265358979323846 / 180),
                4000, 1e-6);
}

} // namespace
} // namespace fq
