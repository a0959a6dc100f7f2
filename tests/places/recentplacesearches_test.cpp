// The recent place searches: near duplicates, the bound of five, what reads back from the store,
// and the switch that stops remembering.
#include "places/recentplacesearches.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fq;

namespace {

// Checks the list of recent places through a settings file of its own, so that no test sees the
// user's preferences or another test's entries. Places go in through add or save, or as raw bytes
// written under the storage key, and come back through places, which reads what the settings hold
// at that moment. The same settings object also carries the switch that add obeys, so a test can
// change it between two calls.
struct RecentsStore
{
    QTemporaryDir dir;
    // Needs dir to exist first, and recents below needs the address of settings, so the three
    // members must stay in this order.
    QSettings settings{dir.filePath(QStringLiteral("prefs.conf")), QSettings::IniFormat};
    RecentPlaceSearches recents{&settings};
};

RecentPlace recentPlace(const QString &name, double latitude, double longitude = 11.39,
                        const QString &subtitle = QStringLiteral("Tyrol"))
{
    // The subtitle comes second in RecentPlace but last in this helper, where it has a default.
    return {name, subtitle, latitude, longitude};
}

} // namespace

TEST(RecentPlaceSearches, AddsNewestFirstAndReplacesNearDuplicates)
{
    struct Case
    {
        const char *what;
        QList<RecentPlace> added;
        QList<RecentPlace> expected;
    };
    const RecentPlace a = recentPlace("Innsbruck", 47.26);
    // The limit for a near duplicate lies between the two distances: 47.2604 is 0.0004 from 47.26
    // and takes its place, 47.2606 is 0.0006 away and joins it. Names are compared with their
    // case, the subtitle does not count, and the newer entry is the one that stays.
    const QList<Case> cases{
        {"the same place twice", {a, a}, {a}},
        {"0.0004 degrees north replaces", {a, recentPlace("Innsbruck", 47.2604)}, {recentPlace("Innsbruck", 47.2604)}},
        {"0.0006 degrees north keeps both",
         {a, recentPlace("Innsbruck", 47.2606)},
         {recentPlace("Innsbruck", 47.2606), a}},
        {"another name at the same place keeps both", {a, recentPlace("innsbruck", 47.26)},
         {recentPlace("innsbruck", 47.26), a}},
        {"another subtitle replaces", {a, recentPlace("Innsbruck", 47.26, 11.39, "Austria")},
         {recentPlace("Innsbruck", 47.26, 11.39, "Austria")}},
        {"six places keep the newest five",
         {recentPlace("1", 1), recentPlace("2", 2), recentPlace("3", 3), recentPlace("4", 4), recentPlace("5", 5),
          recentPlace("6", 6)},
         {recentPlace("6", 6), recentPlace("5", 5), recentPlace("4", 4), recentPlace("3", 3), recentPlace("2", 2)}},
    };
    for (const Case &c : cases) {
        // A new store for each case, so that it starts with an empty list.
        RecentsStore store;
        for (const RecentPlace &place : c.added)
            store.recents.add(place);
        EXPECT_EQ(store.recents.places(), c.expected) << c.what;
    }
}

TEST(RecentPlaceSearches, ReadsWhatIsStoredWithinTheBound)
{
    RecentsStore store;
    QList<RecentPlace> seven;
    for (int i = 0; i < 7; ++i)
        seven.append(recentPlace(QString::number(i), i));
    // The list is saved in the order given, newest first, so the bound cuts the end: 0 to 4 stay,
    // 5 and 6 go.
    store.recents.save(seven);
    EXPECT_EQ(store.recents.places(), seven.mid(0, 5));

    // Anything that is not an array of whole places reads as no places and is replaced later.
    for (const QByteArray &stored : {QByteArray("not json"), QByteArray("{\"name\":\"x\"}"),
                                     QByteArray("[{\"name\":\"x\",\"subtitle\":\"\",\"latitude\":1}]"),
                                     QByteArray("[{\"name\":1,\"subtitle\":\"\",\"latitude\":1,\"longitude\":2}]")}) {
        // Written past save, to put content in the store that save itself would not produce.
        store.settings.setValue(QLatin1String(RecentPlaceSearches::placesKey), stored);
        EXPECT_TRUE(store.recents.places().isEmpty()) << stored.constData();
    }
    // The last broken value is still stored here; adding starts from an empty list and overwrites
    // it.
    store.recents.add(recentPlace("Innsbruck", 47.26));
    EXPECT_EQ(store.recents.places().size(), 1);

    // Extra keys are ignored.
    store.settings.setValue(QLatin1String(RecentPlaceSearches::placesKey),
                            QByteArray("[{\"name\":\"A\",\"subtitle\":\"B\",\"latitude\":1.5,\"longitude\":-2.5,"
                                       "\"extra\":true}]"));
    EXPECT_EQ(store.recents.places(), QList<RecentPlace>{recentPlace("A", 1.5, -2.5, "B")});
}

TEST(RecentPlaceSearches, RememberingOffStopsAddingButNotReadingOrRemoving)
{
    // An INI file gives a stored boolean back as text, so the string "false" must switch
    // remembering off just like the boolean.
    for (const QVariant &off : {QVariant(false), QVariant(QStringLiteral("false"))}) {
        RecentsStore store;
        const RecentPlace a = recentPlace("A", 1), b = recentPlace("B", 2);
        store.recents.save({a, b});
        store.settings.setValue(QLatin1String(RecentPlaceSearches::rememberKey), off);
        EXPECT_FALSE(store.recents.remember());
        store.recents.add(recentPlace("C", 3));
        EXPECT_EQ(store.recents.places(), (QList<RecentPlace>{a, b}));
        // Removing matches by nearness as adding does: 1.0001 is close enough to the stored 1.
        store.recents.remove(recentPlace("A", 1.0001));
        EXPECT_EQ(store.recents.places(), QList<RecentPlace>{b});
    }
    RecentsStore fresh;
    EXPECT_TRUE(fresh.recents.remember());
    // Qt turns a string into false only when it is empty, "0" or "false", so an unknown word
    // leaves remembering on, as does a missing value.
    fresh.settings.setValue(QLatin1String(RecentPlaceSearches::rememberKey), QStringLiteral("maybe"));
    EXPECT_TRUE(fresh.recents.remember());
}
