/*
 * Checks how stored settings are read back: booleans strictly, so that unusable values count as
 * absent, and the appearance with the system look as its fallback. The tests write through the
 * shared Preferences store and remove their keys afterwards, since later tests read the same
 * store. The last one also checks that the shared router announces a change once.
 */
#include "preferences/appappearance.h"
#include "preferences/keysetuprouter.h"
#include "preferences/preferences.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace fq;

TEST(Preferences, BooleansReadBackAsStoredAndOtherValuesAsAbsent)
{
    struct Case
    {
        QVariant stored;
        std::optional<bool> expected;
    };
    // Stricter than QVariant::toBool(), which would turn "yes please" and 7 into true and "" into
    // false; here all three are absent.
    const Case cases[] = {
        {QVariant(), std::nullopt},
        {QVariant(true), true},
        {QVariant(false), false},
        {QVariant("false"), false},
        {QVariant("true"), true},
        {QVariant("0"), false},
        {QVariant("yes please"), std::nullopt},
        {QVariant(""), std::nullopt},
        {QVariant(7), std::nullopt},
        {QVariant(QStringList{"true"}), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Preferences::toBoolean(c.stored), c.expected) << c.stored.toString().toStdString();
}

TEST(Preferences, StoredFalseSurvivesTheSettingsFile)
{
    Preferences::setBoolean("showOnlySelected", false);
    // Writes pending changes out before the second QSettings looks for them.
    Preferences::store().sync();
    QSettings fresh; // reads the file again
    EXPECT_EQ(Preferences::toBoolean(fresh.value("showOnlySelected")), false);
    // The fallback is true, so only the stored false can give this result.
    EXPECT_EQ(Preferences::boolean("showOnlySelected", true), false);
    Preferences::setText("showOnlySelected", "maybe");
    EXPECT_EQ(Preferences::boolean("showOnlySelected"), std::nullopt);
    Preferences::remove("showOnlySelected");
    EXPECT_FALSE(Preferences::boolean("showOnlySelected", false));
}

TEST(Preferences, AppearanceAndKeySetupRouter)
{
    // Matching is case-sensitive: "Dark" is unknown and falls back to system.
    const std::pair<const char *, AppAppearance> cases[] = {{"light", AppAppearance::light},
                                                            {"dark", AppAppearance::dark},
                                                            {"Dark", AppAppearance::system},
                                                            {"", AppAppearance::system}};
    for (const auto &[raw, expected] : cases) {
        Preferences::setText("appAppearance", raw);
        EXPECT_EQ(storedAppAppearance(), expected) << raw;
    }
    Preferences::remove("appAppearance");
    EXPECT_EQ(storedAppAppearance(), AppAppearance::system);

    KeySetupRouter &router = KeySetupRouter::shared();
    QSignalSpy spy(&router, &KeySetupRouter::showOnboardingChanged);
    router.setShowOnboarding(true);
    router.setShowOnboarding(true);
    // Counted before the reset below, which is a real change and would signal again.
    EXPECT_EQ(spy.count(), 1);
    router.setShowOnboarding(false);
}
