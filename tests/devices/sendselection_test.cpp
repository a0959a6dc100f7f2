/*
 * Checks how a picked or dropped selection of library items turns into files for a device. The
 * helper class builds models, owns them and hands out raw pointers; its identifiers and its
 * matcher form a pair, so a drop payload made by one can be resolved by the other. One group of
 * tests feeds items to flattening and to planning and compares names, order and point counts,
 * while the drop test goes the longer way, from payloads through the matcher to items, a label and
 * a log line. Planning reads stored preferences, so the fixture clears the keys used here around
 * every test.
 */
#include "devices/sendselection.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/rptpointvalue.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"
#include "preferences/preferences.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <deque>
#include <memory>

using namespace fq;

namespace {

// A small library whose models live as long as the fixture; identifiers are made up per model,
// as the store would give them.
class Library
{
public:
    Waypoint *waypoint(const QString &name)
    {
        return keep(Waypoint::make(name, 46.5, 8.0));
    }
    // Odd points lie 0.001 degrees further east, so the track zigzags instead of forming one
    // straight line. Point 3, for example, is at 46.003, 8.001.
    Track *track(const QString &name, int points = 3)
    {
        // Both the track and its segment go through keep(), because addSegment() is given a raw
        // pointer and the fixture stays the owner.
        Track *t = keep(std::make_unique<Track>(name));
        auto *segment = keep(std::make_unique<TrackSegment>(0));
        QList<TrackPointValue> values;
        for (int i = 0; i < points; ++i)
            values.append({46.0 + i * 0.001, 8.0 + (i % 2) * 0.001, {}, {}});
        segment->setPoints(values);
        t->addSegment(segment);
        return t;
    }
    // Two via points 50 km apart with road geometry every kilometre.
    Route *route(const QString &name)
    {
        Route *r = keep(std::make_unique<Route>(name));
        QList<RptPointValue> snapped;
        // The divisor is metres per degree of latitude, so i = 50 gives 50,000 / 111,194.93, about
        // 0.4497 degrees north. The loop includes both ends and makes 51 points.
        for (int i = 0; i <= 50; ++i)
            snapped.append({i * 1000 / 111'194.93, 8.0, {}});
        auto *start = keep(RoutePoint::make(0.0, 8.0, std::nullopt, std::nullopt, 0, RoutePointType::via));
        // The whole road geometry sits on the start point and describes the way to the end point,
        // whose latitude is taken from the last snapped point so that both meet exactly.
        start->setRoadSnappedPoints(RptPointValue::encode(snapped));
        auto *end = keep(RoutePoint::make(snapped.last().latitude, 8.0, std::nullopt, std::nullopt, 1,
                                          RoutePointType::via));
        r->addPoint(start);
        r->addPoint(end);
        return r;
    }
    GPXList *list(const QString &name)
    {
        return keep(std::make_unique<GPXList>(name, QDateTime::currentDateTimeUtc()));
    }
    Folder *folder(const QString &name)
    {
        return keep(std::make_unique<Folder>(name, QDateTime::currentDateTimeUtc()));
    }

    // Asking twice for the same item gives the same row, since it is looked up by its id first.
    // Rows count from 1 and items are only appended, so an identifier handed out earlier stays
    // valid.
    PersistentIdentifier id(const LibraryItem &item)
    {
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (m_items[i].id() == item.id())
                return {item.model()->kind(), i + 1, QStringLiteral("store")};
        }
        m_items.append(item);
        return {item.model()->kind(), m_items.size(), QStringLiteral("store")};
    }
    LibraryItemMatcher matcher()
    {
        // The lambda reads m_items when it is called, so identifiers given out after matcher()
        // returned resolve too. It holds `this` and must not outlive the library. With five items
        // known, row 5 maps to index 4, and row 0 or 6 finds nothing.
        return [this](const PersistentIdentifier &id) -> std::optional<LibraryItem> {
            if (id.storeIdentifier != u"store" || id.row < 1 || id.row > m_items.size())
                return std::nullopt;
            return m_items[id.row - 1];
        };
    }
    LibraryItemTransfer items(const QList<LibraryItem> &items)
    {
        LibraryItemTransfer transfer;
        for (const LibraryItem &item : items)
            transfer.persistentIdentifiers.append(id(item));
        return transfer;
    }
    LibraryItemTransfer wholeList(GPXList *list)
    {
        // The payload carries the contents as well as the list's own identifier, so resolving has
        // to recognise that both describe one list.
        LibraryItemTransfer transfer = items(DeviceContents::listItems(*list));
        transfer.listID = id(LibraryItem(list));
        return transfer;
    }
    LibraryItemTransfer wholeFolder(Folder *folder)
    {
        LibraryItemTransfer transfer = items(DeviceContents::folderItems(*folder));
        transfer.folderID = id(LibraryItem(folder));
        return transfer;
    }

private:
    template <typename T> T *keep(std::unique_ptr<T> model)
    {
        // Taken before the move, which leaves `model` empty.
        T *raw = model.get();
        m_models.push_back(std::move(model));
        return raw;
    }
    // Declared before m_items and therefore destroyed after it, so the models are still there
    // while the items that refer to them go away.
    std::deque<std::unique_ptr<LibraryModel>> m_models;
    QList<LibraryItem> m_items;
};

QStringList names(const QList<LibraryItem> &items)
{
    QStringList result;
    for (const LibraryItem &item : items)
        result.append(item.name());
    return result;
}

QStringList fileNames(const DeviceSendPlan::Result &result)
{
    QStringList names;
    for (const PlannedDeviceFile &file : result.files)
        names.append(file.fileName);
    return names;
}

class SendSelection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removing a key, rather than storing a value, lets a test see what planning does when
        // nothing is set.
        for (const char *key : {"sendRouteAlsoAsTrack", "deviceAddShapingPoints", "deviceSendMaxPoints"})
            Preferences::remove(key);
    }
    // Also runs when an ASSERT ends a test early, so a changed preference does not reach the next
    // test.
    void TearDown() override { SetUp(); }
    Library lib;
};

} // namespace

TEST_F(SendSelection, Flattening)
{
    // Added as 10 before 2 and hut before Col, so the expected order cannot come from insertion.
    // Routes come first, then tracks, then waypoints, each group sorted by name with numbers
    // compared as numbers: plain text order would put "Route 10" before "Route 2".
    GPXList *alps = lib.list("Alps");
    Track *ridge = lib.track("Ridge");
    alps->addRoute(lib.route("Route 10"));
    alps->addRoute(lib.route("Route 2"));
    alps->addTrack(ridge);
    alps->addWaypoint(lib.waypoint("hut"));
    alps->addWaypoint(lib.waypoint("Col"));

    // Ridge is both in the list and selected by itself. It appears once, at the place where it is
    // met first: inside the list's group here, at the very front when the selection is turned
    // round below.
    EXPECT_EQ(names(DeviceTransfer::flattenSelection({LibraryItem(alps), LibraryItem(ridge)})),
              QStringList({"Route 2", "Route 10", "Ridge", "Col", "hut"}));
    EXPECT_EQ(names(DeviceTransfer::flattenSelection({LibraryItem(ridge), LibraryItem(alps)})),
              QStringList({"Ridge", "Route 2", "Route 10", "Col", "hut"}));

    // Lists in stored order, then the subfolder's.
    Folder *trips = lib.folder("Trips");
    // The names sort opposite to the order in which the lists are added, which tells stored order
    // from name order.
    GPXList *second = lib.list("B second");
    GPXList *first = lib.list("Z first");
    first->addWaypoint(lib.waypoint("one"));
    second->addWaypoint(lib.waypoint("two"));
    Folder *sub = lib.folder("Sub");
    GPXList *deep = lib.list("Deep");
    deep->addTrack(lib.track("three"));
    trips->addList(first);
    trips->addList(second);
    sub->addList(deep);
    trips->addSubfolder(sub);
    // The list selected again after its folder adds nothing, so "one" is not repeated.
    EXPECT_EQ(names(DeviceTransfer::flattenSelection({LibraryItem(trips), LibraryItem(first)})),
              QStringList({"one", "two", "three"}));
}

TEST_F(SendSelection, PlansOfOneItem)
{
    // An empty selection makes no file, and an empty list has no points to simplify.
    EXPECT_TRUE(DeviceSendPlan::plan({}, std::nullopt).files.isEmpty());
    EXPECT_FALSE(DeviceSendPlan::plan({LibraryItem(lib.list("L"))}, std::nullopt).simplification);

    const auto current = DeviceSendPlan::plan({LibraryItem(lib.waypoint("Current"))}, std::nullopt);
    EXPECT_EQ(fileNames(current), QStringList{"Current (waypoint).gpx"});
    EXPECT_FALSE(current.simplification);

    // Stays on for the rest of this test. The later track plan has no route in it, so there is
    // nothing to copy.
    Preferences::setBoolean("sendRouteAlsoAsTrack", true);
    const auto ridge = DeviceSendPlan::plan({LibraryItem(lib.route("Ridge"))}, std::nullopt);
    ASSERT_EQ(fileNames(ridge), QStringList({"Ridge.gpx", "Ridge (track).gpx"}));
    // The route and its track copy go to separate files when a single route is sent: the first
    // holds no more than the route, the second counts one track and no route.
    EXPECT_EQ(ridge.files[0].expected.routes, 1);
    EXPECT_GT(ridge.files[0].expected.routePoints, 2); // shaping points added
    EXPECT_EQ(ridge.files[1].expected.routes, 0);
    EXPECT_EQ(ridge.files[1].expected.tracks, 1);

    // A limit of 100 against 500 points forces thinning. The count reported to the user and the
    // count expected in the file have to agree, or a check against the written file would use the
    // wrong number.
    Preferences::store().setValue("deviceSendMaxPoints", "100");
    const auto thinned = DeviceSendPlan::plan({LibraryItem(lib.track("Long", 500))}, std::nullopt);
    ASSERT_TRUE(thinned.simplification);
    EXPECT_EQ(thinned.simplification->originalPoints, 500);
    EXPECT_LE(thinned.simplification->simplifiedPoints, 100);
    EXPECT_EQ(thinned.files[0].expected.trackPoints, thinned.simplification->simplifiedPoints);
}

TEST_F(SendSelection, MergedPlans)
{
    const QList<LibraryItem> three = {LibraryItem(lib.waypoint("Summit")), LibraryItem(lib.track("Ridge")),
                                      LibraryItem(lib.route("Pass"))};
    // Without a name the file is called after the first item plus the number of the others: three
    // items give "and 2 more". A name of blanks only counts as no name.
    EXPECT_EQ(fileNames(DeviceSendPlan::plan(three, std::nullopt)), QStringList{"Summit and 2 more.gpx"});
    EXPECT_EQ(fileNames(DeviceSendPlan::plan(three, QStringLiteral(" \t "))),
              QStringList{"Summit and 2 more.gpx"});
    // The slash would be a folder separator in a path, so it becomes an underscore while the
    // blanks around it stay.
    EXPECT_EQ(fileNames(DeviceSendPlan::plan(three.mid(0, 2), QStringLiteral("Alps / Day 1"))),
              QStringList{"Alps _ Day 1.gpx"});

    // Unlike the single route above, a merged plan puts the track copy into the same file, so
    // there is still one file.
    Preferences::setBoolean("sendRouteAlsoAsTrack", true);
    const auto merged = DeviceSendPlan::plan(three, std::nullopt);
    ASSERT_EQ(merged.files.size(), 1);
    const QByteArray &data = merged.files[0].data;
    // Waypoints, the shaped route, then the route's track copy before the real track.
    EXPECT_LT(data.indexOf("<wpt"), data.indexOf("<rte>"));
    // The search for Pass starts at the first track because the route carries the same name
    // earlier in the file; from the beginning it would find the route instead of the copy.
    EXPECT_LT(data.indexOf("<name>Pass</name>", data.indexOf("<trk>")), data.indexOf("<name>Ridge</name>"));
    // Ridge itself and the copy of Pass.
    EXPECT_EQ(merged.files[0].expected.tracks, 2);
    EXPECT_TRUE(merged.simplification);
}

TEST_F(SendSelection, PreferencesStoredFalseTurnShapingAndTrackCopyOff)
{
    Preferences::setBoolean("deviceAddShapingPoints", false);
    Preferences::setBoolean("sendRouteAlsoAsTrack", false);
    // Writes pending changes out before a second QSettings object opens the same file.
    Preferences::store().sync();
    {
        QSettings fresh(Preferences::store().fileName(), QSettings::IniFormat);
        // Compared as text, which reads "false" whether the value comes back as a boolean or as a
        // string.
        EXPECT_EQ(fresh.value("deviceAddShapingPoints").toString(), u"false");
    }
    const auto plain = DeviceSendPlan::plan({LibraryItem(lib.route("Ridge"))}, std::nullopt);
    ASSERT_EQ(plain.files.size(), 1);
    // Only the two via points remain, and the single file shows that no track copy was made.
    EXPECT_EQ(plain.files[0].expected.routePoints, 2);

    // Text that is neither true nor false counts as on, so shaping points are added again.
    Preferences::setText("deviceAddShapingPoints", "maybe");
    EXPECT_GT(
        DeviceSendPlan::plan({LibraryItem(lib.route("Ridge"))}, std::nullopt).files[0].expected.routePoints,
        2);
}

TEST_F(SendSelection, ContainerNamesAndLogTexts)
{
    GPXList *list = lib.list("Alps");
    Folder *folder = lib.folder("Trips");
    Waypoint *a = lib.waypoint("a");
    // A name is given only when the selection holds exactly one container. Two are ambiguous, and
    // loose waypoints beside a single list do not matter.
    EXPECT_FALSE(DeviceSendPlan::singleContainerName({LibraryItem(list), LibraryItem(folder)}));
    EXPECT_EQ(DeviceSendPlan::singleContainerName(
                  {LibraryItem(a), LibraryItem(list), LibraryItem(lib.waypoint("b"))}),
              u"Alps");
    EXPECT_FALSE(DeviceSendPlan::singleContainerName({LibraryItem(a)}));

    const auto log = DeviceSendPlan::itemsLogText({LibraryItem(a)});
    // The total keeps the plural even for one item, while the count per kind is inflected.
    EXPECT_EQ(log.text, u"1 items: 1 waypoint");
    EXPECT_FALSE(log.several);
    EXPECT_TRUE(DeviceSendPlan::itemsLogText({LibraryItem(a), LibraryItem(lib.track("t"))}).several);
}

TEST_F(SendSelection, Drops)
{
    GPXList *alps = lib.list("Alps");
    Waypoint *hut = lib.waypoint("Hut");
    alps->addWaypoint(hut);
    alps->addRoute(lib.route("Pass"));

    {
        SCOPED_TRACE("a list with its own waypoint");
        // The second payload repeats a waypoint that the list already brings. The selection keeps
        // just the list, and Hut is resolved once.
        const auto drop = DeviceContents::resolveSelection(
            {lib.wholeList(alps), lib.items({LibraryItem(hut)})}, lib.matcher());
        EXPECT_EQ(names(drop.selection), QStringList{"Alps"});
        EXPECT_EQ(names(drop.items), QStringList({"Hut", "Pass"}));
        EXPECT_EQ(drop.label, u"list \"Alps\"");
    }
    {
        SCOPED_TRACE("a folder and a route from elsewhere");
        Folder *trips = lib.folder("Trips");
        GPXList *days = lib.list("Days");
        for (const char *name : {"d1", "d2", "d3"})
            days->addTrack(lib.track(name));
        trips->addList(days);
        Route *other = lib.route("Other");
        const QList<LibraryItemTransfer> transfers = {lib.wholeFolder(trips),
                                                      lib.items({LibraryItem(other)})};
        const auto drop = DeviceContents::resolveSelection(transfers, lib.matcher());
        EXPECT_EQ(names(drop.selection), QStringList({"Trips", "Other"}));
        EXPECT_EQ(drop.label, u"folder \"Trips\" and other items");
        // The items are counted after the folder is opened: d1, d2 and d3 plus the loose route
        // make 4. The payload number is the count of transfers, 2 here.
        EXPECT_EQ(
            DeviceContents::dropSummary(drop.items, drop.label, transfers.size()),
            u"Drop: folder \"Trips\" and other items, 2 payloads, resolved 4 items (1 route, 3 tracks)");
        // Items payloads only: lists and folders are skipped.
        EXPECT_EQ(names(DeviceContents::resolveTransfers(transfers, lib.matcher())), QStringList{"Other"});
    }
    {
        SCOPED_TRACE("single items only");
        // Row 999 lies beyond the known items, so the matcher returns nothing for it. The entry is
        // left out without failing the drop, and the summary counts one item.
        LibraryItemTransfer single = lib.items({LibraryItem(hut)});
        single.persistentIdentifiers.append(
            {ModelKind::waypoint, 999, QStringLiteral("store")}); // gone since
        const auto drop = DeviceContents::resolveSelection({single}, lib.matcher());
        EXPECT_EQ(drop.label, u"selection");
        EXPECT_EQ(DeviceContents::dropSummary(drop.items, drop.label, 1),
                  u"Drop: selection, 1 payload, resolved 1 items (1 waypoint)");
    }
}
