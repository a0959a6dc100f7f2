// Areas to avoid: adding, sizes, names, storing, and the shapes they leave the store in.
#include "state/commandbus.h"
#include "routing/avoidareas.h"
#include "preferences/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

using namespace fq;

namespace {

// Removes the stored list around each test. Stores built inside a test read the preferences when
// constructed, so leftovers from another test would change both their areas and the numbers in
// their names.
struct AvoidAreasTest : ::testing::Test
{
    void SetUp() override { Preferences::remove(QLatin1String(AvoidAreas::preferenceKey)); }
    void TearDown() override { Preferences::remove(QLatin1String(AvoidAreas::preferenceKey)); }
    // The "(none)" marker keeps a missing preference apart from an empty one, and no encoded list
    // looks like it.
    QByteArray stored() const
    {
        return Preferences::data(QLatin1String(AvoidAreas::preferenceKey)).value_or("(none)");
    }
};

} // namespace

TEST_F(AvoidAreasTest, SizeLimitAndDrawnBoxes)
{
    int announced = 0;
    // The callback is the store's second way to report, beside the areasChanged signal. Here it
    // counts accepted boxes.
    AvoidAreas store([&] { ++announced; });
    struct Box
    {
        double minLat, maxLat, minLon, maxLon;
        bool accepted;
    };
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // One degree is taken as 111.32 km, and longitude shrinks with the cosine of the latitude. So
    // 0.1° by 0.1° at the equator is 11.13 km squared, about 124 km², and 0.14° gives 15.58 km
    // squared, about 243 km². At 60° the cosine is about one half, which brings that second box
    // under the limit of 200. NaN and infinite edges are refused.
    const Box boxes[] = {
        {0, 0.1, 0, 0.1, true},       // about 124 km²
        {0, 0.14, 0, 0.14, false},    // about 243 km²
        {60, 60.14, 10, 10.14, true}, // the same box at 60° is about 121 km²
        {0.14, 0, 0.14, 0, false},    // reversed edges are measured the same way
        {0.1, 0, 0.1, 0, true},       {nan, 1, 0, 1, false}, {0, inf, 0, 1, false}, {0, 0.01, -inf, 0, false},
    };
    for (const Box &b : boxes)
        EXPECT_EQ(store.add(b.minLat, b.maxLat, b.minLon, b.maxLon), b.accepted)
            << b.minLat << " " << b.maxLat << " " << b.minLon << " " << b.maxLon;
    // Three of the eight boxes pass: the first, the one at 60° and the small reversed one. An
    // equal number of announcements shows that refused boxes announce nothing.
    ASSERT_EQ(store.areas().size(), 3);
    EXPECT_EQ(announced, 3);
    // The reversed box was added as 0.1 to 0 on both axes; its edges are put in ascending order
    // before it is stored.
    const AvoidArea &swapped = store.areas()[2];
    EXPECT_EQ(swapped.minLat, 0);
    EXPECT_EQ(swapped.maxLat, 0.1);
    EXPECT_EQ(swapped.minLon, 0);
    EXPECT_EQ(swapped.maxLon, 0.1);
    // 200 km² exactly is accepted.
    const double side = std::sqrt(200.0) / 111.32;
    EXPECT_LE(AvoidAreas::squareKilometres(0, side, 0, side), 200.0 + 1e-9);
}

TEST_F(AvoidAreasTest, NamesCountTheStoredAreas)
{
    AvoidAreas store;
    ASSERT_TRUE(store.add(0, 0.01, 0, 0.01));
    ASSERT_TRUE(store.add(0, 0.01, 0, 0.01));
    EXPECT_EQ(store.areas()[0].name, QStringLiteral("Area to avoid 1"));
    EXPECT_EQ(store.areas()[1].name, QStringLiteral("Area to avoid 2"));
    store.remove(store.areas()[0].id);
    ASSERT_TRUE(store.add(0, 0.01, 0, 0.01));
    // The number is the count of stored areas plus one, not a running counter. With one area left
    // the next is again "2", so names can repeat, and only the id tells areas apart.
    EXPECT_EQ(store.areas()[1].name, QStringLiteral("Area to avoid 2")) << "the same number as the one left";
    ASSERT_TRUE(store.add(0, 0.01, 0, 0.01));
    EXPECT_EQ(store.areas()[2].name, QStringLiteral("Area to avoid 3"));
}

// Follows two reports that differ on purpose: areasChanged fires when the list really differs,
// while the callback fires after each write, even one that leaves the list the same.
TEST_F(AvoidAreasTest, EveryChangeWritesTheListAndAnnouncesOnce)
{
    int announced = 0;
    AvoidAreas store([&] { ++announced; });
    QSignalSpy changed(&store, &AvoidAreas::areasChanged);
    ASSERT_TRUE(store.add(10, 10.1, 20, 20.1));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(AvoidAreas::decode(stored()), store.areas());

    // Works on a copy and passes it to update(), which finds the stored area by id; changing the
    // copy alone has no effect on the store.
    AvoidArea off = store.areas()[0];
    off.enabled = false;
    off.name = QStringLiteral("Old town");
    store.update(off);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(announced, 2);
    EXPECT_TRUE(store.enabledAreas().isEmpty()) << "switched off: out of routing";
    EXPECT_EQ(store.areas().size(), 1) << "but still stored";
    // Switched-off areas are written too, so the setting and the new name survive a restart.
    EXPECT_EQ(AvoidAreas::decode(stored())->first().name, QStringLiteral("Old town"));

    // Updating an area that is not stored does nothing at all.
    AvoidArea stranger = off;
    stranger.id = QUuid::createUuid();
    const QByteArray before = stored();
    store.update(stranger);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(stored(), before);

    // Removing an unknown id still writes and announces, without a change.
    Preferences::remove(QLatin1String(AvoidAreas::preferenceKey));
    store.remove(QUuid::createUuid());
    EXPECT_EQ(announced, 3);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(stored(), before);

    // A second store reads the list back.
    EXPECT_EQ(AvoidAreas().areas(), store.areas());
    // Assigning an equal list is no change.
    store.setAreas(store.areas());
    EXPECT_EQ(changed.count(), 2);
}

// Fixes the stored form: ids are read in either letter case but written in upper case, although
// QUuid prints lower case by default, and unknown members such as "extra" are ignored.
TEST_F(AvoidAreasTest, StoredFormAndUnreadableLists)
{
    const QByteArray good =
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"","minLat":1,"maxLat":2,"minLon":3,"maxLon":4,"enabled":true,"extra":0}])";
    const auto areas = AvoidAreas::decode(good);
    ASSERT_TRUE(areas);
    EXPECT_EQ(areas->first().id, QUuid::fromString(QLatin1String("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")));
    EXPECT_TRUE(AvoidAreas::encode(*areas).contains("\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""));
    // In turn: no "enabled" member, a latitude given as a string, an id that is no UUID, and an
    // object where the list should be. Each one rejects the list as a whole.
    for (
        const QByteArray &bad : {
            QByteArray(
                R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"","minLat":1,"maxLat":2,"minLon":3,"maxLon":4}])"),
            QByteArray(
                R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"","minLat":"1","maxLat":2,"minLon":3,"maxLon":4,"enabled":true}])"),
            QByteArray(
                R"([{"id":"nope","name":"","minLat":1,"maxLat":2,"minLon":3,"maxLon":4,"enabled":true}])"),
            QByteArray("{}"),
        }) {
        EXPECT_FALSE(AvoidAreas::decode(bad)) << bad.constData();
        Preferences::setData(QLatin1String(AvoidAreas::preferenceKey), bad);
        EXPECT_TRUE(AvoidAreas().areas().isEmpty());
        // An unreadable list starts the store empty but leaves the bytes alone. They are replaced
        // only once a change is written.
        EXPECT_EQ(stored(), bad) << "nothing is written on start";
    }
}

TEST(AvoidAreaShapes, RingAndMultiPolygon)
{
    const AvoidArea area{QUuid::createUuid(), {}, 10, 11, 20, 21, true};
    // Five positions, longitude first as GeoJSON wants: from the south-west corner (20, 10) east,
    // north and west, then back to the start, because a ring must repeat its first position.
    const auto ring = area.polygonRing();
    EXPECT_EQ(ring[0], (std::array<double, 2>{20, 10}));
    EXPECT_EQ(ring[2], (std::array<double, 2>{21, 11}));
    EXPECT_EQ(ring[4], ring[0]);
    // No areas gives an empty optional rather than a MultiPolygon without polygons.
    EXPECT_FALSE(avoidAreasMultiPolygon({}));
    const auto polygon = avoidAreasMultiPolygon({area, area});
    ASSERT_TRUE(polygon);
    EXPECT_EQ(polygon->value(QLatin1String("type")).toString(), QStringLiteral("MultiPolygon"));
    const QJsonArray coordinates = polygon->value(QLatin1String("coordinates")).toArray();
    // The same area given twice stays as two polygons; nothing is merged.
    EXPECT_EQ(coordinates.size(), 2);
    EXPECT_EQ(QJsonDocument(coordinates.first().toArray()).toJson(QJsonDocument::Compact),
              QByteArray("[[[20,10],[21,10],[21,11],[20,11],[20,10]]]"));
}

TEST_F(AvoidAreasTest, SharedStorePostsItsChangesOnTheCommandBus)
{
    QObject observer;
    int posted = 0;
    CommandBus::shared().observe(QLatin1String(AvoidAreas::changedNotification), &observer,
                                 [&](const Command &) { ++posted; });
    AvoidAreas &store = AvoidAreas::shared();
    ASSERT_TRUE(store.add(0, 0.01, 0, 0.01));
    EXPECT_EQ(posted, 1);
    // New areas are appended, so last() is the one just added. Removing it also matters because
    // the shared store outlives this test.
    store.remove(store.areas().last().id);
    EXPECT_EQ(posted, 2);
    // One degree by one degree is about 12,390 km², far over the limit.
    EXPECT_FALSE(store.add(0, 1, 0, 1));
    EXPECT_EQ(posted, 2) << "a refused box changes nothing";
}
