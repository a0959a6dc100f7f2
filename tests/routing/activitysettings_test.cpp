// Activity defaults: the built-in table, stored records and hand-edited data.
#include "routing/activitysettings.h"
#include "preferences/preferences.h"

#include <gtest/gtest.h>

#include <limits>

using namespace fq;

namespace {

// Clears the one preference key before and after each test, so a test begins with nothing stored
// and leaves nothing for the next. Tests put raw JSON in with store(), or go through save(), and
// read the result back through defaults(), which prefers a stored record to the built-in one.
struct ActivitySettingsTest : ::testing::Test
{
    void SetUp() override { Preferences::remove(QLatin1String(ActivitySettings::preferenceKey)); }
    void TearDown() override { Preferences::remove(QLatin1String(ActivitySettings::preferenceKey)); }
    ActivitySettings settings;
    // Writes the text straight into the preferences and bypasses save(), so tests can plant data
    // that save() would refuse or never produce.
    void store(const char *json)
    {
        Preferences::setData(QLatin1String(ActivitySettings::preferenceKey), json);
    }
};

} // namespace

TEST_F(ActivitySettingsTest, BuiltInRecordsWithoutStoredData)
{
    EXPECT_EQ(settings.defaults(RouteProfile::trucking),
              (ActivityDefaults{60.0, false, false, VehicleDimensions{4.0, 18.0, 12.0, 2.55}}));
    EXPECT_EQ(settings.defaults(RouteProfile::motorcycle),
              (ActivityDefaults{65.0, true, false, std::nullopt}));
    EXPECT_EQ(settings.defaults(RouteProfile::rv).vehicle, (VehicleDimensions{3.5, 7.5, 9.0, 2.5}));
    // Adding the booleans as 0 or 1 counts the profiles. Trucking and rv, checked above, account
    // for both vehicles, and motorcycle for the one that avoids motorways, so giving another
    // profile either default breaks these totals.
    int withVehicle = 0, avoidingMotorways = 0;
    for (RouteProfile p : allRouteProfiles()) {
        withVehicle += ActivityDefaults::builtIn(p).vehicle.has_value();
        avoidingMotorways += ActivityDefaults::builtIn(p).avoidMotorways;
        EXPECT_FALSE(ActivityDefaults::builtIn(p).avoidTolls);
    }
    EXPECT_EQ(withVehicle, 2);
    EXPECT_EQ(avoidingMotorways, 1);
    // load() returns stored records only. Built-in ones are not mixed in, so a later save() of
    // that map does not freeze them into the preferences.
    EXPECT_TRUE(settings.load().isEmpty());
}

TEST_F(ActivitySettingsTest, StoredRecordReplacesTheBuiltInOneWhole)
{
    store(
        R"({"rv":{"speedKmh":80,"avoidMotorways":false,"avoidTolls":true},"teleport":{"speedKmh":1,"avoidMotorways":false,"avoidTolls":false}})");
    EXPECT_EQ(settings.defaults(RouteProfile::rv), (ActivityDefaults{80, false, true, std::nullopt}))
        << "the built-in motor-home size is not filled in";
    EXPECT_EQ(settings.load().size(), 2) << "an entry under an unknown key stays";
    EXPECT_EQ(settings.defaults(RouteProfile::trucking).speedKmh, 60.0);

    // Saving one activity leaves the others built in; restoring it brings its built-in record back.
    auto records = settings.load();
    // The map is keyed by the stored string, not by the enum: "foot-walking" is the key that
    // RouteProfile::walking reads below.
    records.insert(QStringLiteral("foot-walking"), ActivityDefaults{5.5, false, false, std::nullopt});
    ASSERT_TRUE(settings.save(records));
    EXPECT_EQ(settings.defaults(RouteProfile::walking).speedKmh, 5.5);
    EXPECT_EQ(settings.defaults(RouteProfile::footHiking),
              ActivityDefaults::builtIn(RouteProfile::footHiking));
    settings.restoreBuiltIn(RouteProfile::walking);
    EXPECT_EQ(settings.defaults(RouteProfile::walking), ActivityDefaults::builtIn(RouteProfile::walking));
    // The unknown entry has now passed through a load, a save and a restore, so restoreBuiltIn()
    // takes out one key and keeps the rest of the stored map.
    EXPECT_TRUE(settings.load().contains(QStringLiteral("teleport")));
}

TEST_F(ActivitySettingsTest, UnreadableDataFallsBackAndStaysUntilTheNextSave)
{
    // One bad record discards the whole map. In the first text the rv record is valid, yet the
    // string speed under "driving-car" makes rv fall back too. The others lack a flag, give a
    // vehicle with one of its four sizes, hold an array at the top level, or are not JSON.
    const char *broken[] = {
        R"({"rv":{"speedKmh":80,"avoidMotorways":false,"avoidTolls":true},"driving-car":{"speedKmh":"fast","avoidMotorways":false,"avoidTolls":false}})",
        R"({"rv":{"speedKmh":80,"avoidMotorways":false}})",
        R"({"rv":{"speedKmh":80,"avoidMotorways":false,"avoidTolls":false,"vehicle":{"heightMeters":3}}})",
        R"([1,2])",
        "not json",
    };
    for (const char *data : broken) {
        store(data);
        EXPECT_EQ(settings.defaults(RouteProfile::rv), ActivityDefaults::builtIn(RouteProfile::rv)) << data;
        // Reading must not repair or erase what it cannot parse; the bytes stay as they were.
        EXPECT_EQ(Preferences::data(QLatin1String(ActivitySettings::preferenceKey)), QByteArray(data));
    }
}

TEST_F(ActivitySettingsTest, HandEditedNumbersAreMadeSafe)
{
    // A speed below 0.5 km/h (or zero, or negative) reads as 0.5: estimates divide by it.
    store(R"({"foot-hiking":{"speedKmh":0,"avoidMotorways":false,"avoidTolls":false},
              "foot-walking":{"speedKmh":-3,"avoidMotorways":false,"avoidTolls":false},
              "driving-car":{"speedKmh":0.49,"avoidMotorways":false,"avoidTolls":false},
              "driving-hgv":{"speedKmh":50,"avoidMotorways":false,"avoidTolls":false,
                             "vehicle":{"heightMeters":-4,"weightTonnes":18,"lengthMeters":12,"widthMeters":2.55}}})");
    EXPECT_EQ(settings.defaults(RouteProfile::footHiking).speedKmh, 0.5);
    EXPECT_EQ(settings.defaults(RouteProfile::walking).speedKmh, 0.5);
    EXPECT_EQ(settings.defaults(RouteProfile::drivingCar).speedKmh, 0.5);
    const ActivityDefaults truck = settings.defaults(RouteProfile::trucking);
    EXPECT_EQ(truck.speedKmh, 50);
    // Only the vehicle is dropped. The speed of 50 from the same record is kept, unlike a wrong
    // type, which rejects everything.
    EXPECT_FALSE(truck.vehicle) << "a negative size is no vehicle";
    // A number too large for a double is no finite speed either.
    store(R"({"driving-car":{"speedKmh":1e400,"avoidMotorways":false,"avoidTolls":false}})");
    const double carSpeed = settings.defaults(RouteProfile::drivingCar).speedKmh;
    // 1e400 is beyond the range of a double, which ends near 1.8e308. Either finite result passes,
    // so the test does not fix how the parser treats the overflow.
    EXPECT_TRUE(carSpeed == 0.5 || carSpeed == 70.0) << carSpeed;
    // Puts a readable record in place, so the dereference below has a value and the refused saves
    // have something to preserve.
    store(R"({"driving-car":{"speedKmh":80,"avoidMotorways":false,"avoidTolls":false}})");

    // A record with a number that is not finite is not written, and the stored data stays.
    const QByteArray before = *Preferences::data(QLatin1String(ActivitySettings::preferenceKey));
    QMap<QString, ActivityDefaults> records;
    records.insert(QStringLiteral("driving-car"),
                   ActivityDefaults{std::numeric_limits<double>::infinity(), false, false, std::nullopt});
    EXPECT_FALSE(settings.save(records));
    // Replaces the infinite record under the same key, so this second save can fail only because
    // of the NaN height; the speed of 50 is finite. JSON has no way to write either number.
    records.insert(QStringLiteral("driving-car"),
                   ActivityDefaults{50, false, false, VehicleDimensions{std::nan(""), 1, 1, 1}});
    EXPECT_FALSE(settings.save(records));
    EXPECT_EQ(Preferences::data(QLatin1String(ActivitySettings::preferenceKey)), before);
}
