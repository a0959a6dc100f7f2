/*
 * Follows a migration from the bytes of a .gfi file and a GPX export to the finished library.
 * parseGfi yields folders, lists and memberships, migrateLibrary turns them and the parsed GPX
 * document into objects in a ModelContext, and BaseCampMigration::run does the job from two file
 * paths and saves. Most tests compare the library with a one-line text from describeLibrary, in
 * which parentheses hold what is in a folder and braces what is in a list, with W, T and R before
 * waypoints, tracks and routes. Tests about saving open the store file again and compare the same
 * text.
 */
#include "import/basecampmigration.h"

#include "basecamptesting_test.h"
#include "formats/gpxparser.h"
#include "library/modelcontainer.h"
#include "library/routepoint.h"
#include "library/tracksegment.h"
#include "testsupport/printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace fq {
namespace {

using test::childFolder;
using test::childList;
using test::describeLibrary;
using test::GfiBuilder;

// If the export cannot be parsed, an empty document comes back, and the caller's comparisons then
// fail for want of items.
GPXDocument collection()
{
    QFile file(test::collectionGPXPath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return GPXParser::parse(file).value_or(GPXDocument{});
}

// Takes ":memory:" for a store that ends with its container, or a file path when a test has to
// open the store again.
std::unique_ptr<ModelContainer> openStore(const QString &path)
{
    LibraryStoreError error;
    auto container = ModelContainer::open(path, &error);
    EXPECT_TRUE(container) << error.message.toStdString();
    return container;
}

// Parses the bytes and passes the records on. It makes no call to save, so a test that needs the
// store file written must save the context itself. The default document is parsed afresh on each
// call.
MigrationReport migrate(const QByteArray &gfi, ModelContext &context,
                        const GPXDocument &document = collection())
{
    const std::optional<GfiContents> contents = parseGfi(gfi);
    EXPECT_TRUE(contents);
    return BaseCampImporter::migrateLibrary(contents->folders, contents->lists, contents->memberships,
                                            document, context);
}

// Returns the first match in fetch order, or null. Names need not be unique in a library, so it
// suits tests that expect one object of that name.
template <class Model> Model *named(const ModelContext &context, const QString &name)
{
    for (Model *model : context.fetch<Model>()) {
        if (model->name() == name)
            return model;
    }
    return nullptr;
}

TEST(BaseCampMigration, rebuildsTheTreeAndPlacesEachItemOnceByName)
{
    auto store = openStore(":memory:");
    ModelContext &context = store->mainContext();
    // The expected report counts folders, lists, waypoints, tracks and routes, then gives the
    // unmatched names. That is Trips; three lists; Summit, Camp and Spring; Ascent and Ridge; and
    // Loop. Summit counts once although two lists hold it.
    const MigrationReport report = migrate(test::sampleGfi(), context);

    EXPECT_EQ(describeLibrary(context), "Trips(Alps{W:Summit,Camp T:Ascent}) Misc{W:Summit R:Loop} "
                                        "Unlisted Data{W:Spring T:Ridge}");
    // Ridge is exported as a track only; Ghost not at all; list 99 leaves no trace.
    EXPECT_EQ(report, (MigrationReport{1, 3, 3, 2, 1, {"Ridge", "Ghost"}}));

    // One Summit in both lists, indexed where it was first placed; of two Camps the last is taken.
    Waypoint *summit = named<Waypoint>(context, "Summit");
    ASSERT_TRUE(summit);
    EXPECT_EQ(summit->lists().size(), 2);
    EXPECT_EQ(summit->sortIndex(), 0);
    // The export has two waypoints called Camp but only one is made, so the total is three and not
    // four.
    EXPECT_EQ(context.fetchCount<Waypoint>(), 3);
    EXPECT_EQ(named<Waypoint>(context, "Camp")->latitude(), 46.5);
    // Camp comes after Summit in Alps, hence 1 after 0.
    EXPECT_EQ(named<Waypoint>(context, "Camp")->sortIndex(), 1);
}

TEST(BaseCampMigration, unlistedDataTakesTheFirstOfEachNameAndOnlyItExists)
{
    auto store = openStore(":memory:");
    ModelContext &context = store->mainContext();
    // With no memberships at all, every item of the export goes to "Unlisted Data", once per name.
    const MigrationReport report = migrate(GfiBuilder().list(1, "Unlisted Data").bytes(), context);
    EXPECT_EQ(describeLibrary(context), "Unlisted Data{W:Summit,Camp,Spring T:Ascent,Ridge R:Loop}");
    EXPECT_EQ(report, (MigrationReport{0, 1, 3, 2, 1, {}}));
    // The first Camp lies at 46.0 and the last at 46.5. A membership takes the last one, as in the
    // test above, but "Unlisted Data" takes the first.
    EXPECT_EQ(named<Waypoint>(context, "Camp")->latitude(), 46.0);

    // Without such a list, what no membership names is neither imported nor reported.
    auto other = openStore(":memory:");
    // One list and one track: only Ascent is named by a membership, so only Ascent is made.
    EXPECT_EQ(migrate(GfiBuilder().list(1, "Misc").member('T', 1, "Ascent").bytes(), other->mainContext()),
              (MigrationReport{0, 1, 0, 1, 0, {}}));
    EXPECT_EQ(other->mainContext().fetchCount<Waypoint>() + other->mainContext().fetchCount<Route>(), 0);
}

TEST(BaseCampMigration, findsTheRootAndKeepsADamagedTreeATree)
{
    // The root itself is never made; its children become the top level, and a folder that nothing
    // holds joins them there. In the last case B's links to A and to itself would close a cycle
    // and are dropped, as is C's link to itself. The entry {9, 1} and folder 404 add nothing. List
    // 7 and folder 5 are claimed by both C and D and end up in D, the later holder. That leaves
    // five folders, A to E, each in one place.
    const struct
    {
        const char *what;
        QByteArray gfi;
        QString tree;
        qsizetype folders;
    } cases[] = {
        {"BaseCamp's root",
         GfiBuilder()
             .folder(0xFFFFFFFF, "My Collection", {childFolder(7), childList(10)})
             .folder(7, "Trips", {childList(11)})
             .list(10, "Misc")
             .list(11, "Alps")
             .bytes(),
         "Trips(Alps{}) Misc{}", 1},
        {"a root numbered 1",
         GfiBuilder()
             .folder(1, "My Collection", {childFolder(7), childList(10)})
             .folder(7, "Trips", {childList(11)})
             .list(10, "Misc")
             .list(11, "Alps")
             .bytes(),
         "Trips(Alps{}) Misc{}", 1},
        {"a folder no folder holds, beside BaseCamp's root",
         GfiBuilder().folder(0xFFFFFFFF, "My Collection").folder(20, "Orphan").bytes(), "Orphan()", 1},
        {"cycles, a folder in itself, and one folder and one list held twice",
         GfiBuilder()
             .folder(0xFFFFFFFF, "My Collection", {childFolder(1), childFolder(3), childFolder(4)})
             .folder(1, "A", {childFolder(2)})
             .folder(2, "B", {childFolder(1), childFolder(2), {9, 1}})
             .folder(3, "C", {childFolder(3), childList(7), childFolder(5)})
             .folder(4, "D", {childList(7), childList(7), childFolder(5), childFolder(404)})
             .folder(5, "E")
             .list(7, "Shared")
             .bytes(),
         "A(B()) C() D(E() Shared{})", 5},
    };
    for (const auto &c : cases) {
        // A new store for each case, so that trees do not add up in one library.
        auto store = openStore(":memory:");
        const MigrationReport report = migrate(c.gfi, store->mainContext());
        EXPECT_EQ(describeLibrary(store->mainContext()), c.tree) << c.what;
        EXPECT_EQ(report.folders, c.folders) << c.what;
    }
}

TEST(BaseCampMigration, itemsKeepTheirFieldsSegmentsAndPoints)
{
    auto store = openStore(":memory:");
    ModelContext &context = store->mainContext();
    // This one list takes in every item of the export, so each can be looked up by name below.
    migrate(GfiBuilder().list(1, "Unlisted Data").bytes(), context);

    const Waypoint *summit = named<Waypoint>(context, "Summit");
    EXPECT_EQ(summit->elevation(), 2962.0);
    EXPECT_EQ(summit->timestamp(), QDateTime::fromString("2024-07-01T09:00:00Z", Qt::ISODate));
    EXPECT_EQ(summit->symbol(), "Summit");
    EXPECT_EQ(summit->comment(), "top");
    EXPECT_TRUE(summit->extensions() && summit->extensions()->contains("Proximity"));
    // A waypoint without extensions has no value here, not an empty one.
    EXPECT_FALSE(named<Waypoint>(context, "Spring")->extensions());

    const Track *ascent = named<Track>(context, "Ascent");
    EXPECT_EQ(ascent->displayColor(), "DarkRed");
    const QList<TrackSegment *> segments = ascent->sortedSegments();
    ASSERT_EQ(segments.size(), 2);
    // Segments are numbered from 0 in the order of the export, and sortedSegments relies on that
    // order.
    EXPECT_EQ(segments[0]->order(), 0);
    EXPECT_EQ(segments[1]->order(), 1);
    // A segment keeps its points as encoded data, so they must be decoded before they can be
    // compared.
    const QList<TrackPointValue> first = TrackPointValue::decode(segments[0]->pointsData());
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].elevation, 1000.0);
    EXPECT_EQ(first[0].dateTime(), QDateTime::fromString("2024-07-01T06:00:00Z", Qt::ISODate));
    // A point exported without an elevation keeps none; a 0 would pass for sea level.
    EXPECT_FALSE(first[1].elevation);

    const Route *loop = named<Route>(context, "Loop");
    EXPECT_EQ(loop->transportationMode(), "Hiking");
    QList<std::pair<qint64, RoutePointType>> points;
    for (const RoutePoint *point : loop->sortedPoints())
        points.append({point->order(), point->pointType()});
    // The order numbers and the kinds are checked together, because a shaping point that turned
    // into a via point would change the route's meaning.
    EXPECT_EQ(points, (QList<std::pair<qint64, RoutePointType>>{
                          {0, RoutePointType::via}, {1, RoutePointType::shaping}, {2, RoutePointType::via}}));
    // The road-snapped points belong to the route point whose extension held them, here the
    // second. The first has none, and again that is no value rather than an empty list.
    EXPECT_EQ(loop->sortedPoints()[1]->roadSnappedValues(), (QList<RptPointValue>{{47.21, 11.21, {}}}));
    EXPECT_FALSE(loop->sortedPoints()[0]->roadSnappedPoints());
}

// A position that is no place on earth, as an export may hold one (a lost fix, a number gone wrong):
// a waypoint or route point there is not made, and each point left out is counted once, however
// many lists name it; everything else is migrated, and the store takes all of it and gives it back.
TEST(BaseCampMigration, leavesOutAndCountsEveryPositionThatIsNoPlace)
{
    // Both lists name Odd, so a broken Odd would be counted twice if the count went by membership.
    // "Unlisted Data" also takes what no membership names, such as Good and Walk.
    const QByteArray gfi = GfiBuilder()
                               .list(1, "Trip")
                               .list(2, "Unlisted Data")
                               .member('W', 1, "Odd")
                               .member('W', 2, "Odd")
                               .member('R', 1, "Loop")
                               .bytes();
    // The case's own point replaces %1 between two good ones. If it is left out, the last point
    // must move up from order 2 to 1, giving "0:46,8 1:46.2,8.2" without a gap.
    const char *const loop =
        R"(<rte><name>Loop</name><rtept lat="46" lon="8"/>%1<rtept lat="46.2" lon="8.2"/></rte>)";
    // The limits themselves are places: latitude 90 with longitude -180 is kept, latitude 91 is
    // not. A route point that is left out counts as 1 even when it carries a bad road-snapped
    // point, because that goes with it. A bad road-snapped point on a good route point is left out
    // alone and the route keeps all three points. A track that loses a point stays in the library.
    const struct
    {
        const char *what;
        QString item;
        QString library;
        QString loopPoints; // the route's points in order, "order:latitude,longitude"
        qsizetype leftOut;
    } cases[] = {
        {"a waypoint at NaN", R"(<wpt lat="nan" lon="8"><name>Odd</name></wpt>)",
         "Trip{} Unlisted Data{W:Good}", "", 1},
        {"a waypoint at 91", R"(<wpt lat="91" lon="8"><name>Odd</name></wpt>)",
         "Trip{} Unlisted Data{W:Good}", "", 1},
        {"a waypoint at +Inf", R"(<wpt lat="46" lon="inf"><name>Odd</name></wpt>)",
         "Trip{} Unlisted Data{W:Good}", "", 1},
        {"a waypoint at 3.3e41", R"(<wpt lat="-3.3e41" lon="8"><name>Odd</name></wpt>)",
         "Trip{} Unlisted Data{W:Good}", "", 1},
        {"the pole on the antimeridian", R"(<wpt lat="90" lon="-180"><name>Odd</name></wpt>)",
         "Trip{W:Odd} Unlisted Data{W:Odd,Good}", "", 0},
        {"a route point at 9e999", QString(loop).arg(R"(<rtept lat="46.1" lon="9e999"/>)"),
         "Trip{R:Loop} Unlisted Data{W:Good}", "0:46,8 1:46.2,8.2", 1},
        {"a route point at NaN with a road-snapped point at 91",
         QString(loop).arg(
             R"(<rtept lat="nan" lon="8.1"><extensions><gpxx:RoutePointExtension>)"
             R"(<gpxx:rpt lat="91" lon="8.1"/></gpxx:RoutePointExtension></extensions></rtept>)"),
         "Trip{R:Loop} Unlisted Data{W:Good}", "0:46,8 1:46.2,8.2", 1},
        {"a road-snapped point at 91",
         QString(loop).arg(R"(<rtept lat="46.1" lon="8.1"><extensions><gpxx:RoutePointExtension>)"
                           R"(<gpxx:rpt lat="91" lon="8.1"/><gpxx:rpt lat="46.15" lon="8.15"/>)"
                           R"(</gpxx:RoutePointExtension></extensions></rtept>)"),
         "Trip{R:Loop} Unlisted Data{W:Good}", "0:46,8 1:46.1,8.1 2:46.2,8.2", 1},
        {"a track point at -Inf",
         R"(<trk><name>Walk</name><trkseg><trkpt lat="46" lon="8"/>)"
         R"(<trkpt lat="-inf" lon="8"/></trkseg></trk>)",
         "Trip{} Unlisted Data{W:Good T:Walk}", "", 1},
    };
    for (const auto &c : cases) {
        // The gpxx prefix is declared here because the road-snapped cases use it. Good is in every
        // document, to show that a broken neighbour does not stop the rest.
        const QByteArray gpx = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
                               "xmlns:gpxx=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\">"
                               "<wpt lat=\"46\" lon=\"8\"><name>Good</name></wpt>" +
                               c.item.toUtf8() + "</gpx>";
        const std::optional<GPXDocument> document = GPXParser::parse(gpx);
        ASSERT_TRUE(document) << c.what;

        // Declared before the stores, so that it is destroyed after them and the store file is
        // closed before its folder is removed.
        QTemporaryDir dir;
        const QString path = dir.filePath("Library.store");
        auto store = openStore(path);
        ModelContext &context = store->mainContext();
        const MigrationReport report = migrate(gfi, context, *document);
        EXPECT_EQ(report.brokenPointsSkipped, c.leftOut) << c.what;
        // A waypoint left out was in the export all the same: only a missing one is unmatched.
        EXPECT_EQ(report.unmatched.contains("Odd"), !c.item.contains("Odd")) << c.what;
        EXPECT_EQ(describeLibrary(context), c.library) << c.what;
        // Takes the context as a parameter, so the same text can be made from the live library and
        // the reopened one. Without a route called Loop it is empty, which is what the waypoint
        // and track cases expect.
        const auto loopPoints = [](const ModelContext &in) {
            QStringList points;
            if (const Route *route = named<Route>(in, "Loop")) {
                for (const RoutePoint *point : route->sortedPoints())
                    points.append(QStringLiteral("%1:%2,%3")
                                      .arg(point->order())
                                      .arg(point->latitude())
                                      .arg(point->longitude()));
            }
            return points.join(' ');
        };
        EXPECT_EQ(loopPoints(context), c.loopPoints) << c.what;

        LibraryStoreError error;
        // Stops here on failure, since reading the file back would prove nothing without a
        // completed save.
        ASSERT_TRUE(context.save(&error)) << c.what << ": " << error.message.toStdString();
        // Closes the first container, so that what is compared next can only come from the file.
        store.reset();
        auto reopened = openStore(path);
        EXPECT_EQ(describeLibrary(reopened->mainContext()), c.library) << c.what;
        EXPECT_EQ(loopPoints(reopened->mainContext()), c.loopPoints) << c.what;
    }
}

// A library with a folder, a list and a waypoint the user made, in a store file.
class MigrationRun : public ::testing::Test
{
protected:
    // The save matters: it makes the context and the store file agree on the starting library and
    // leaves no pending changes, which the tests of failed runs check for.
    void SetUp() override
    {
        storePath = dir.filePath("Library.store");
        store = openStore(storePath);
        auto *folder = context().create<Folder>("Mine", QDateTime::currentDateTimeUtc());
        auto *list = context().create<GPXList>("Old", QDateTime::currentDateTimeUtc());
        folder->addList(list);
        list->addWaypoint(context().create<Waypoint>("Home", 48.0, 8.0));
        ASSERT_TRUE(context().save());
        gfiPath = dir.filePath("FolderData.gfi");
        ASSERT_TRUE(test::writeFile(gfiPath, test::sampleGfi()));
    }

    ModelContext &context() { return store->mainContext(); }
    // What the store file holds, read by a second container.
    QString storedLibrary() const { return describeLibrary(openStore(storePath)->mainContext()); }

    // Members are destroyed in reverse order, so the directory must stay above the store: the
    // container then closes its file before the folder is deleted.
    QTemporaryDir dir;
    QString storePath;
    QString gfiPath;
    std::unique_ptr<ModelContainer> store;
    const QString before = "Mine(Old{W:Home})";
    // The tree that sampleGfi and the collection export give together, the same as in the first
    // migration test.
    const QString migrated =
        "Trips(Alps{W:Summit,Camp T:Ascent}) Misc{W:Summit R:Loop} Unlisted Data{W:Spring T:Ridge}";
};

TEST_F(MigrationRun, aFileThatCannotBeUsedLeavesTheLibraryAsItWas)
{
    ASSERT_TRUE(test::writeFile(dir.filePath("broken.gpx"), "<gpx><wpt lat=\"1\" lon=\"2\"></gpx>"));
    const QString collection = test::collectionGPXPath();
    // Each row spoils one of the two inputs, by wrong content or by a missing file. Messages are
    // compared by their start only, because the text after "XML error: " comes from the parser.
    const struct
    {
        QString gfi;
        QString gpx;
        QString message;
    } cases[] = {
        {collection, collection, "Not a .gfi file (bad magic)"},
        {dir.filePath("missing.gfi"), collection, "Could not read missing.gfi: No such file or directory"},
        {gfiPath, dir.filePath("broken.gpx"), "XML error: "},
        {gfiPath, dir.filePath("missing.gpx"), "Could not read missing.gpx: No such file or directory"},
    };
    // With replace set, the old library may go only once both files have been read and parsed. All
    // eight runs share one context, so a change left by one run would also show in the next.
    for (bool replace : {true, false}) {
        for (const auto &c : cases) {
            const BaseCampMigrationOutcome outcome = BaseCampMigration::run(c.gfi, c.gpx, context(), replace);
            EXPECT_FALSE(outcome.report) << c.message.toStdString();
            EXPECT_TRUE(outcome.errorMessage.startsWith(c.message)) << outcome.errorMessage.toStdString();
            EXPECT_EQ(describeLibrary(context()), before) << c.message.toStdString();
            EXPECT_FALSE(context().hasChanges()) << c.message.toStdString();
        }
    }
    EXPECT_EQ(storedLibrary(), before);
}

TEST_F(MigrationRun, aGfiThatEndsInsideItsLastRecordMigratesTheRecordsBeforeIt)
{
    // The last record (Ghost, in Alps) loses its end; the twelve before it are whole.
    ASSERT_TRUE(test::writeFile(dir.filePath("truncated.gfi"), test::sampleGfi().chopped(3)));
    const BaseCampMigrationOutcome outcome =
        BaseCampMigration::run(dir.filePath("truncated.gfi"), test::collectionGPXPath(), context(), true);
    ASSERT_TRUE(outcome.report) << outcome.errorMessage.toStdString();
    // A cut-off file is still a success: the report is there, and the shortfall beside it says how
    // many whole records were read.
    EXPECT_EQ(outcome.gfiShortfall, GfiShortfall{12});
    EXPECT_EQ(outcome.report->unmatched, (QStringList{"Ridge"})); // Ghost's record was never read
    // Ghost has no item in the export, so losing its record changes the unmatched names but not
    // the tree.
    EXPECT_EQ(storedLibrary(), migrated);

    // The same records uncut give an empty shortfall, which shows that the value above comes from
    // the cut.
    const BaseCampMigrationOutcome whole =
        BaseCampMigration::run(gfiPath, test::collectionGPXPath(), context(), true);
    ASSERT_TRUE(whole.report);
    EXPECT_TRUE(whole.gfiShortfall.isEmpty());
}

TEST_F(MigrationRun, replaceAndAddAreSavedAtOnce)
{
    EXPECT_TRUE(BaseCampMigration::libraryHasFoldersOrLists(context()));
    BaseCampMigrationOutcome added =
        BaseCampMigration::run(gfiPath, test::collectionGPXPath(), context(), false);
    ASSERT_TRUE(added.report);
    // The report counts only what this run made: three lists, though the library now has four with
    // Old.
    EXPECT_EQ(added.report->lists, 3);
    EXPECT_EQ(describeLibrary(context()), before + " " + migrated);
    // Nothing here calls save, so the file can match only if run saved by itself.
    EXPECT_EQ(storedLibrary(), before + " " + migrated);

    // This run starts from the user's library plus the first migration, so it has both to remove.
    const BaseCampMigrationOutcome replaced =
        BaseCampMigration::run(gfiPath, test::collectionGPXPath(), context(), true);
    ASSERT_TRUE(replaced.report);
    // A failure to save has its own field, apart from the errorMessage used for files that cannot
    // be read.
    EXPECT_TRUE(replaced.saveError.isEmpty());
    EXPECT_EQ(describeLibrary(context()), migrated);
    EXPECT_EQ(storedLibrary(), migrated);
    // Before this run there were four waypoints, Home and three migrated ones. Leftovers outside
    // any list would not have to show in the tree, but they would raise this count.
    EXPECT_EQ(context().fetchCount<Waypoint>(), 3); // Home and the first migration's items are gone

    BaseCampMigration::emptyLibrary(context());
    EXPECT_FALSE(BaseCampMigration::libraryHasFoldersOrLists(context()));
}

} // namespace
} // namespace fq
