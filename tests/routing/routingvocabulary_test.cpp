// The routing words: profiles, options, errors and progress texts.
#include "state/routeoptions.h"
#include "state/routeprofile.h"
#include "routing/routingerror.h"
#include "routing/routingprogress.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace fq;

// Walks the profiles in the order allRouteProfiles() gives them, so position is checked along with
// content. A profile added or moved shifts the rows after it, and the two index checks at the end
// of the loop have to move with them.
TEST(RouteProfile, TableOfIdsLabelsAndRouterProfiles)
{
    // A null ors marks a profile that has no router profile. The loop reads it in two ways:
    // orsProfile() must then fall back to driving-car, and orsProfileIfRoutable() must come back
    // empty.
    struct Row
    {
        RouteProfile profile;
        const char *raw, *label, *ors;
        bool routable;
    };
    const Row rows[] = {
        {RouteProfile::drivingCar, "driving-car", "Driving", "driving-car", true},
        {RouteProfile::motorcycle, "motorcycle", "Motorcycling", "driving-car", true},
        {RouteProfile::walking, "foot-walking", "Walking", "foot-walking", true},
        {RouteProfile::footHiking, "foot-hiking", "Hiking", "foot-hiking", true},
        {RouteProfile::mountaineering, "mountaineering", "Mountaineering", "foot-hiking", true},
        {RouteProfile::bicycling, "cycling-regular", "Bicycling", "cycling-regular", true},
        {RouteProfile::cyclingRoad, "cycling-road", "Tour Cycling", "cycling-road", true},
        {RouteProfile::mountainBiking, "cycling-mountain", "Mountain Biking", "cycling-mountain", true},
        {RouteProfile::atv, "atv", "ATV", nullptr, false},
        {RouteProfile::dirtBiking, "dirt-biking", "Dirt Biking", nullptr, false},
        {RouteProfile::trucking, "driving-hgv", "Trucking", "driving-hgv", true},
        {RouteProfile::rv, "rv", "RV", "driving-hgv", true},
        {RouteProfile::offRoading, "off-roading", "Off Roading", nullptr, false},
        {RouteProfile::direct, "direct", "Direct", nullptr, false},
    };
    // Asserted rather than expected, because the loop indexes the list up to 13 and a shorter one
    // would be read past its end.
    ASSERT_EQ(allRouteProfiles().size(), 14);
    for (int i = 0; i < 14; ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allRouteProfiles()[i], row.profile);
        EXPECT_EQ(routeProfileRawValue(row.profile), QLatin1String(row.raw));
        EXPECT_EQ(routeProfileFromRawValue(QLatin1String(row.raw)), row.profile);
        // JSON carries the raw id; it comes back as the same profile.
        const QJsonDocument doc(QJsonObject{{QStringLiteral("p"), routeProfileRawValue(row.profile)}});
        const QString back =
            QJsonDocument::fromJson(doc.toJson()).object().value(QLatin1String("p")).toString();
        EXPECT_EQ(routeProfileFromRawValue(back), row.profile);
        EXPECT_EQ(routeProfileLabel(row.profile), QLatin1String(row.label));
        // For atv the table holds null, so the text expected here is driving-car, while the next
        // check wants no value at all.
        EXPECT_EQ(orsProfile(row.profile), QLatin1String(row.ors ? row.ors : "driving-car"));
        EXPECT_EQ(orsProfileIfRoutable(row.profile).has_value(), row.ors != nullptr);
        EXPECT_EQ(isRoutable(row.profile), row.routable);
        // Rows 8, 9 and 12 are atv, dirtBiking and offRoading. Row 13, direct, cannot be routed
        // either but does not count as off road.
        EXPECT_EQ(isOffRoad(row.profile), i == 8 || i == 9 || i == 12);
        // Rows 10 and 11 are trucking and rv, the two that map to driving-hgv.
        EXPECT_EQ(usesVehicleDimensions(row.profile), i == 10 || i == 11);
    }
    // Other capitals, the old stand-in ids and near misses are no profile.
    for (const char *raw :
         {"Driving-car", "DIRECT", "walking", "trucking", "bicycling", "mountain-biking", "", " rv"})
        EXPECT_FALSE(routeProfileFromRawValue(QLatin1String(raw))) << raw;
}

TEST(RouteOptions, VehicleNeedsAllFourNumbersAndEqualityIsFieldByField)
{
    // The extra colour member shows that parsing passes over names it does not know.
    const QJsonObject full{{QStringLiteral("heightMeters"), 4.0},
                           {QStringLiteral("weightTonnes"), 18.0},
                           {QStringLiteral("lengthMeters"), 12.0},
                           {QStringLiteral("widthMeters"), 2.55},
                           {QStringLiteral("colour"), QStringLiteral("red")}};
    // The braces list height, weight, length and width, in that order.
    EXPECT_EQ(VehicleDimensions::fromJson(full), (VehicleDimensions{4.0, 18.0, 12.0, 2.55}));
    QJsonObject noWidth = full;
    noWidth.remove(QStringLiteral("widthMeters"));
    EXPECT_FALSE(VehicleDimensions::fromJson(noWidth));
    // A number written as text is not converted: "4" for the height makes the whole set of
    // dimensions fail.
    QJsonObject textHeight = full;
    textHeight.insert(QStringLiteral("heightMeters"), QStringLiteral("4"));
    EXPECT_FALSE(VehicleDimensions::fromJson(textHeight));
    // Four different numbers, so a field written under one name and read back into another would
    // show.
    EXPECT_EQ(VehicleDimensions::fromJson(VehicleDimensions{1, 2, 3, 4}.toJson()),
              (VehicleDimensions{1, 2, 3, 4}));

    RouteOptions a;
    a.vehicle = VehicleDimensions{4.0, 18.0, 12.0, 2.55};
    RouteOptions b = a;
    EXPECT_EQ(a, b);
    // Changes b alone: a keeps 2.55, so the copy must not share its vehicle with a. The small step
    // to 2.5 also shows that equality has no tolerance.
    b.vehicle->widthMeters = 2.5;
    EXPECT_NE(a, b);
    // A vehicle that is set never equals one that is missing.
    b.vehicle.reset();
    EXPECT_NE(a, b);
    RouteOptions c, d;
    // Both lists get this one area, so its random id cannot be what makes c and d differ.
    AvoidArea area{QUuid::createUuid(), QStringLiteral("x"), 1, 2, 3, 4, true};
    c.avoidAreas = {area};
    d.avoidAreas = {area};
    EXPECT_EQ(c, d);
    d.avoidAreas[0].enabled = false;
    EXPECT_NE(c, d);
    // NaN differs from itself, so comparing the area with itself tells a comparison of values from
    // one of addresses or bytes, which would say equal.
    area.minLat = std::nan("");
    EXPECT_NE(area, area) << "a NaN edge never compares equal";
}

// Texts are compared in full, so new wording has to be entered here too. The two server errors
// show both forms: with an empty body the text ends at the code, otherwise the body follows a dash
// with its markup kept.
TEST(RoutingError, Texts)
{
    const std::pair<RoutingError, const char *> cases[] = {
        {RoutingError::serverError(502, {}), "Routing server error (502)"},
        {RoutingError::serverError(500, QStringLiteral("<html>down</html>")),
         "Routing server error (500) \u2014 <html>down</html>"},
        {RoutingError::decodingError(QStringLiteral("Empty feature collection")),
         "Could not read routing response: Empty feature collection"},
        {RoutingError::osrm(QStringLiteral("Too far (OSRM 400)")),
         "OSRM couldn't route this: Too far (OSRM 400)"},
        {RoutingError::noAPIKey(),
         "Add an OpenRouteService API key in Settings (Ctrl+,) to enable road snapping."},
        {RoutingError::badAPIKey(), "API key rejected \u2014 check your OpenRouteService account."},
        {RoutingError::noInternet(), "No internet connection."},
        {RoutingError::rateLimited(), "OSRM or OpenRouteService refused more requests for now (too many in a "
                                      "short time). Wait a minute and "
                                      "choose Recalculate Route."},
        {RoutingError::tooFewPoints(), "Add at least two via points to route."},
        {RoutingError::noRoutablePoint(),
         "No road or trail within 2 km of this point. Drag it closer to a path."},
        {RoutingError::serviceGone(), "OpenRouteService has moved and this address no longer works (HTTP "
                                      "410). Update Fernquarry to keep using "
                                      "OpenRouteService routing; your key still works."},
    };
    // The narrow literals hold the dash as three UTF-8 bytes, so they must be decoded as UTF-8 to
    // match.
    for (const auto &[error, text] : cases)
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(text));
}

// A letter, a tree and a flag take one, two and four UTF-16 units, so together the inputs tell a
// limit counted in whole characters from one counted in units or code points.
TEST(RoutingError, ServerErrorBodyIsCutAtTwoHundredWholeCharacters)
{
    const QString letters(300, QLatin1Char('a'));
    EXPECT_EQ(RoutingError::serverError(500, letters).errorDescription(),
              QStringLiteral("Routing server error (500) \u2014 ") + QString(200, QLatin1Char('a')));
    // 300 emoji outside the basic plane: 200 of them, no half surrogate pair at the end.
    QString emoji;
    // Each tree is a surrogate pair, so 300 of them make a string of 600 units.
    for (int i = 0; i < 300; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x8C\xB2"); // evergreen tree
    const RoutingError error = RoutingError::serverError(503, emoji);
    EXPECT_EQ(error.text(), emoji) << "the error keeps the whole body";
    // Takes what follows the first dash, which is the body as shown.
    const QString shown = error.errorDescription().section(QStringLiteral(" \u2014 "), 1);
    // 200 trees at two units each. A cut at 200 units would have left only 100 trees.
    EXPECT_EQ(shown.size(), 400);
    EXPECT_FALSE(shown.back().isHighSurrogate());
    EXPECT_EQ(shown, emoji.left(400));
    // A flag is two code points but one character.
    const QString flags = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").repeated(3);
    // Two flags of two code points, each a surrogate pair: 2 x 2 x 2 = 8 units. Counting code
    // points would give 4, a single flag.
    EXPECT_EQ(leadingCharacters(flags, 2).size(), 8);
}

TEST(RoutingProgress, StatusTexts)
{
    // Declared before the progress, whose callback holds a reference to it, so the list outlives
    // its user.
    QStringList published;
    RoutingProgress progress(12, [&](const QString &text) { published << text; });
    EXPECT_EQ(progress.statusText(), QStringLiteral("Routing leg 1 of 12\u2026"));
    // Two advances more than there are legs: the count must stop at 12, and the text must not go
    // on to leg 13.
    for (int i = 0; i < 14; ++i)
        progress.advance();
    EXPECT_EQ(progress.done(), 12);
    EXPECT_EQ(progress.statusText(), QStringLiteral("Routing leg 12 of 12\u2026"));
    // Waiting adds a sentence to the current leg's text and publishes it; ending the wait
    // publishes the plain text again.
    progress.setWaiting(true);
    EXPECT_EQ(published.last(),
              QStringLiteral("Routing leg 12 of 12\u2026 Waiting for OSRM (it limits requests per minute)."));
    progress.setWaiting(false);
    EXPECT_EQ(published.last(), QStringLiteral("Routing leg 12 of 12\u2026"));
    // Fourteen advances and two changes of waiting. The two advances past the end publish as well,
    // though the text stays the same, and reading statusText() publishes nothing.
    EXPECT_EQ(published.size(), 16);
}
