// What the inspector decides without a window: which content shows and in which order, the drop
// of library rows, the elevation profile's thinning, axis and marks, the waypoint panel's symbol
// options, coordinate parsing and rename steps, and the device preview's texts.
#include "state/appstate.h"
#include "state/commandbus.h"
#include "inspector/devicefilepreview.h"
#include "inspector/elevationprofile.h"
#include "inspector/inspectorselection.h"
#include "inspector/waypointediting.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/rptpointvalue.h"
#include "library/track.h"
#include "library/trip.h"
#include "library/undostackregistrar.h"
#include "library/waypoint.h"

#include <QUndoStack>
#include <gtest/gtest.h>

#include <cmath>

using namespace fq;
using Content = InspectorSelection::Content;

namespace {

// Six models in an in-memory library, plus an AppState that lists them. The tests below spell out
// card orders, so they depend on the list order set in the constructor: folder, list, waypoint,
// two tracks, route.
struct Library
{
    // Members are initialised in the order they are declared: the context reference needs the
    // container, and each model needs the context, so these lines can't be reordered. The state
    // comes last and is therefore destroyed first, while the models it points at still exist.
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    QDateTime now = QDateTime::currentDateTimeUtc();
    Folder *folder = context.create<Folder>(QStringLiteral("Alps"), now);
    GPXList *list = context.create<GPXList>(QStringLiteral("Summer"), now);
    Waypoint *waypoint = context.create<Waypoint>(QStringLiteral("Camp"), 46.5, 8.0);
    Track *track1 = context.create<Track>(QStringLiteral("T1"));
    Track *track2 = context.create<Track>(QStringLiteral("T2"));
    Route *route = context.create<Route>(QStringLiteral("R"));
    AppState state;

    // This order is the library order that the stack has to follow, whatever order a test selects
    // in.
    Library() { state.setLibraryItems({folder, list, waypoint, track1, track2, route}); }

    // Replaces the whole selection with the ids of the given models. The extra ids let a test add
    // some that belong to no listed item, as a selection left over from a removed item would.
    void select(std::initializer_list<const LibraryModel *> models, QSet<ObjectId> extra = {})
    {
        for (const LibraryModel *m : models)
            extra.insert(m->objectId());
        state.setSelectedItems(extra);
    }
    // Runs the same two steps as the inspector, selected ids to library items and items to stack
    // entries, and turns the result into names that a test can compare in one line.
    QStringList stackNames() const
    {
        QStringList names;
        // An entry without an item is the combined tracks card, which has no name of its own, so a
        // placeholder marks its position in the list.
        for (const auto &entry :
             InspectorSelection::stackEntries(InspectorSelection::selectedLibraryItems(state)))
            names << (entry.item ? entry.item->name() : QStringLiteral("<tracks>"));
        return names;
    }
};

} // namespace

// The order of precedence is selected items, then trip, then device file, then empty. Each step
// adds a stronger source while the weaker ones stay set, so a wrong order shows up as the wrong
// content.
TEST(InspectorSelection, ContentFollowsTheFirstMatchingRule)
{
    Library lib;
    EXPECT_EQ(InspectorSelection::content(lib.state, lib.context), Content::empty);

    // A device file alone; a trip beside it wins.
    lib.state.setSelectedDeviceFileURL(QUrl::fromLocalFile("/media/GARMIN/Garmin/GPX/Current.gpx"));
    EXPECT_EQ(InspectorSelection::content(lib.state, lib.context), Content::deviceFile);
    Trip *trip = lib.context.create<Trip>(QStringLiteral("Tour"));
    lib.state.setSelectedTripID(trip->persistentIdentifier());
    EXPECT_EQ(InspectorSelection::content(lib.state, lib.context), Content::trip);
    EXPECT_EQ(InspectorSelection::selectedTrip(lib.state, lib.context), trip);

    // An identifier that names something else is passed over.
    lib.state.setSelectedTripID(lib.waypoint->persistentIdentifier());
    // The waypoint's identifier is a real one but leads to no trip, so the device file chosen
    // earlier, which was never cleared, shows through again.
    EXPECT_EQ(InspectorSelection::content(lib.state, lib.context), Content::deviceFile);
    // The trip is put back so that the unmatched selection below has something to fall back to.
    lib.state.setSelectedTripID(trip->persistentIdentifier());

    // A selection wins over both; one that matches no listed item counts as none.
    lib.select({}, {987654321});
    // The selection set isn't empty here, but it resolves to no listed item. Testing the raw set
    // for emptiness would give items with nothing to show.
    EXPECT_EQ(InspectorSelection::content(lib.state, lib.context), Content::trip);
    lib.select({lib.waypoint});
    EXPECT_EQ(InspectorSelection::content(lib.state, lib.context), Content::items);
}

// The selection is a set and carries no order, so the cards take theirs from the library list. The
// combined card appears from two selected tracks on and stands before everything else.
TEST(InspectorSelection, TheStackFollowsLibraryOrderWithTheTracksCardFirst)
{
    Library lib;
    // Selected route, folder, waypoint (in that order): shown folder, waypoint, route.
    lib.select({lib.route});
    lib.select({lib.route, lib.folder});
    // The unknown id adds no card and doesn't disturb the others.
    lib.select({lib.route, lib.folder, lib.waypoint}, {424242});
    EXPECT_EQ(lib.stackNames(), (QStringList{"Alps", "Camp", "R"}));
    // A waypoint listed under two lists shows once.
    lib.state.setLibraryItems(
        {lib.folder, lib.list, lib.waypoint, lib.track1, lib.track2, lib.waypoint, lib.route});
    // The waypoint now has two rows in the library list but one object id, so a card for each
    // matching row would show Camp twice.
    EXPECT_EQ(lib.stackNames(), (QStringList{"Alps", "Camp", "R"}));

    lib.select({lib.track1});
    // A single track gets its own card and no combined one.
    EXPECT_EQ(lib.stackNames(), (QStringList{"T1"}));
    lib.select({lib.track2, lib.waypoint, lib.track1});
    // The combined card doesn't replace the single ones: T1 and T2 still follow at their library
    // places, after Camp, although track2 was named first in the selection.
    EXPECT_EQ(lib.stackNames(), (QStringList{"<tracks>", "Camp", "T1", "T2"}));
    // The tracks behind the combined card also come in library order.
    EXPECT_EQ(InspectorSelection::selectedTracks(InspectorSelection::selectedLibraryItems(lib.state)),
              (QList<Track *>{lib.track1, lib.track2}));
}

// A drop is taken when the selection is exactly one route and the payloads hold at least one
// identifier. It is then passed on as a command on the bus and not applied to the route here.
TEST(InspectorSelection, DropsReachOnlyASingleSelectedRoute)
{
    Library lib;
    CommandBus bus;
    QObject observer;
    QList<QVariantMap> posted;
    // The observer keeps the user info of each command, so the test can check both how many were
    // posted and what they carried.
    bus.observe(QStringLiteral("FernquarryAppendWaypointsToRoute"), &observer,
                [&](const Command &command) { posted << command.userInfo; });
    LibraryItemTransfer first, second, empty;
    first.persistentIdentifiers = {lib.waypoint->persistentIdentifier()};
    second.persistentIdentifiers = {lib.track1->persistentIdentifier(), lib.folder->persistentIdentifier()};

    // One drop: what is selected, what is dropped, and whether the inspector takes it.
    struct Case
    {
        std::initializer_list<const LibraryModel *> selected;
        QList<LibraryItemTransfer> payloads;
        bool taken;
    };
    // The first two cases differ in the payload alone, the other three in the selection, so each
    // refusal has one cause.
    const Case cases[] = {
        {{lib.route}, {first, second}, true},
        {{lib.route}, {empty}, false},
        {{lib.route, lib.waypoint}, {first}, false},
        {{lib.waypoint}, {first}, false},
        {{}, {first}, false},
    };
    for (const Case &c : cases) {
        lib.select(c.selected);
        EXPECT_EQ(InspectorSelection::acceptLibraryItemDrop(lib.state, c.payloads, bus), c.taken);
    }
    // Five drops but one command: a refused drop posts nothing. The bus has delivered by the time
    // the drop returns, as no event loop runs in between.
    ASSERT_EQ(posted.size(), 1);
    // Both payloads are joined into one list in the order they were dropped, one identifier from
    // the first and two from the second.
    EXPECT_EQ(
        posted[0].value("ids").value<QList<PersistentIdentifier>>(),
        (QList<PersistentIdentifier>{lib.waypoint->persistentIdentifier(), lib.track1->persistentIdentifier(),
                                     lib.folder->persistentIdentifier()}));
    // The target route travels as an object id, while the dropped items travel as persistent
    // identifiers. A receiver has to read the two values with different types.
    EXPECT_EQ(posted[0].value("route").value<ObjectId>(), lib.route->objectId());
}

// The expected counts fit a step of n / 500 in whole numbers, at least 1. 999 samples give step 1
// and all stay; 1000 give step 2 and 500 stay; 1499 still give step 2 and 750 stay; 10000 give
// step 20 and 500 stay.
TEST(ElevationProfile, ThinningKeepsEveryStepthSampleUpTo999)
{
    struct Case
    {
        int n;
        int drawn;
        double lastX;
    };
    // The final sample isn't kept for its own sake: of 1000 samples the last one drawn is number
    // 998, and of 10000 it is 9980.
    const Case cases[] = {{0, 0, 0},       {1, 1, 0},        {500, 500, 499},   {501, 501, 500},
                          {999, 999, 998}, {1000, 500, 998}, {1499, 750, 1498}, {10000, 500, 9980}};
    for (const Case &c : cases) {
        QList<ElevationSample> samples;
        // Each x equals the sample's index, so lastX tells which sample was the last one kept.
        for (int i = 0; i < c.n; ++i)
            samples.append({double(i), 100.0});
        const QList<ElevationSample> drawn = thinElevationSamples(samples);
        EXPECT_EQ(drawn.size(), c.drawn) << c.n;
        if (!drawn.isEmpty()) {
            EXPECT_EQ(drawn.last().x, c.lastX) << c.n;
        }
    }
}

// The margin is 12 % of the height span, but no less than 10 in the unit shown. A span of 1000 m
// gets 120 on either side, so 100 to 1100 becomes -20 to 1220.
TEST(ElevationProfile, TheHeightAxisHasAMarginOfAtLeastTenDisplayUnits)
{
    const ElevationUnits metric = ElevationUnits::forSystem(MeasurementSystem::metric);
    const ElevationUnits imperial = ElevationUnits::forSystem(MeasurementSystem::imperial);
    EXPECT_EQ(metric.distanceUnit, "km");
    EXPECT_EQ(imperial.heightUnit, "ft");
    EXPECT_EQ(imperial.distanceDivisor, 1609.344);

    // A flat profile has no span, so the floor of 10 applies and the axis still has a height to
    // draw in.
    EXPECT_EQ(elevationAxisRange({{0, 250}, {10, 250}}, metric), (ElevationAxisRange{240, 260}));
    const ElevationAxisRange wide = elevationAxisRange({{0, 100}, {5, 1100}, {9, 600}}, metric);
    EXPECT_DOUBLE_EQ(wide.lower, -20);
    EXPECT_DOUBLE_EQ(wide.upper, 1220);
    EXPECT_EQ(elevationAxisRange({{0, 42}}, metric), (ElevationAxisRange{32, 52}));
    // Without samples the range is that of a flat profile at height 0, so the chart needs no
    // special case for an empty axis.
    EXPECT_EQ(elevationAxisRange({}, metric), (ElevationAxisRange{-10, 10}));
    // Feet: 10 m is 32.8 ft, so 12 % of it is below the floor of 10.
    const ElevationAxisRange feet = elevationAxisRange({{0, 100}, {1, 110}}, imperial);
    // The heights are converted before the margin is added: 100 m is 328.084 ft, and the 10 taken
    // off is in feet. Adding the margin in metres would move the bound by 32.8 ft instead.
    EXPECT_NEAR(feet.lower, 328.084 - 10, 1e-9);
    EXPECT_NEAR(feet.upper, 360.8924 + 10, 1e-9);
}

// The last argument is a wish and not a promise: the ranges here get between three and five marks.
// Marks are multiples of a round step that lie inside the range.
TEST(ElevationProfile, AxisMarksAreRoundAndAboutFour)
{
    EXPECT_EQ(niceAxisMarks(240, 260, 4), (QList<double>{240, 245, 250, 255, 260}));
    // The range starts at -20, but the first mark is 0, the first multiple of 250 inside it. The
    // next after 1000 would be 1250, beyond the upper end.
    EXPECT_EQ(niceAxisMarks(-20, 1220, 4), (QList<double>{0, 250, 500, 750, 1000}));
    // A step of 0.5 gives three marks here, where 0.25 would give six.
    EXPECT_EQ(niceAxisMarks(0, 1.3, 4), (QList<double>{0, 0.5, 1}));
    EXPECT_EQ(niceAxisMarks(0, 12.4, 4), (QList<double>{0, 2.5, 5, 7.5, 10}));
    EXPECT_EQ(niceAxisMarks(1012, 1391, 4), (QList<double>{1100, 1200, 1300}));
    // A range without extent has no step to derive, so there are no marks.
    EXPECT_TRUE(niceAxisMarks(5, 5, 4).isEmpty());
    // The second argument is the step between the marks. The text shows the decimals the value
    // needs: two for 0.25, one for 1.5 and none for 1000.
    EXPECT_EQ(axisMarkText(0.25, 0.25), "0.25");
    EXPECT_EQ(axisMarkText(1000, 250), "1000");
    EXPECT_EQ(axisMarkText(1.5, 0.5), "1.5");
}

// The middle point has no height and so gives no sample, but the line still runs through it. Each
// leg of 0.001 degrees of latitude is about 111.2 m, so the last sample lies at 222.4; losing one
// leg would put it at half that.
TEST(ElevationProfile, SamplesSkipPointsWithoutHeightButCountTheirDistance)
{
    QList<TrackPointValue> points(3);
    points[0] = {46.0, 8.0, 500.0, {}};
    points[1] = {46.001, 8.0, {}, {}};
    points[2] = {46.002, 8.0, 520.0, {}};
    const QList<ElevationSample> samples = elevationSamples(points);
    ASSERT_EQ(samples.size(), 2);
    EXPECT_EQ(samples[0].x, 0);
    EXPECT_NEAR(samples[1].x, 222.4, 0.1);
    EXPECT_EQ(samples[1].ele, 520);
}

// Sample distances can be measured by elevationSamples itself or handed in from distancesAlong.
// Both ways have to give the same samples, or a chart would shift depending on which one its
// caller used.
TEST(ElevationProfile, SamplesFromMeasuredDistancesMatchTheirOwnMeasure)
{
    // The paths cover the awkward shapes: missing heights, a far jump, a repeated place, a date
    // line crossing, a single point without height and no points at all.
    QList<QList<RptPointValue>> paths;
    QList<RptPointValue> gappy;
    // Every fifth point lacks a height, and point 150 alone lies 0.3 degrees off, which makes two
    // long legs among the short ones.
    for (int i = 0; i < 300; ++i)
        gappy.append({46.0 + i * 2e-4 + (i == 150 ? 0.3 : 0.0), 8.0 + 1e-4 * std::sin(i * 0.5),
                      i % 5 == 2 ? OptionalDouble(std::nullopt) : OptionalDouble(700 + 90 * std::sin(i * 0.05))});
    const RptPointValue repeated = gappy.last(); // the same place twice
    gappy.append(repeated);
    paths.append(gappy);
    // The first leg crosses the 180 degree meridian: the longitudes differ by almost 360 as
    // numbers but by 0.001 degrees on the ground.
    paths.append(QList<RptPointValue>{{10, 179.9995, OptionalDouble(5.0)},
                                      {10.0001, -179.9995, OptionalDouble(std::nullopt)},
                                      {-33.9, 18.4, OptionalDouble(40.0)}});
    paths.append(QList<RptPointValue>{{46, 8, OptionalDouble(std::nullopt)}});
    paths.append(QList<RptPointValue>());
    for (const QList<RptPointValue> &path : paths) {
        const QList<ElevationSample> own = elevationSamples(path);
        const QList<ElevationSample> shared = elevationSamples(path, distancesAlong(path));
        ASSERT_EQ(shared.size(), own.size());
        for (qsizetype i = 0; i < own.size(); ++i) {
            // Heights are copied and not computed, so they must match exactly; the distances below
            // get a tolerance.
            EXPECT_EQ(shared[i].ele, own[i].ele) << i;
            // Two forms of the same haversine: far below anything the chart can draw.
            EXPECT_NEAR(shared[i].x, own[i].x, 1e-6 + 1e-12 * own[i].x) << i;
        }
        // Distances of another path are not used.
        EXPECT_EQ(elevationSamples(path, QList<double>(path.size() + 1, 0.0)), own);
    }
}

// A symbol name outside the fixed list must still be selectable, or opening the panel would show a
// value the file doesn't have. It goes in front of the 21 choices, set apart by a separator, which
// makes 22.
TEST(WaypointEditing, SymbolOptionsOfferAnUnknownNameFirst)
{
    EXPECT_EQ(WaypointEditing::symbolChoices().size(), 21);
    const auto none = WaypointEditing::symbolOptions(std::nullopt);
    // No symbol shows as Waypoint, which is already among the choices, so the list stays as it is.
    EXPECT_EQ(none.value, "Waypoint");
    EXPECT_FALSE(none.separatorAfterFirst);
    EXPECT_EQ(none.names, WaypointEditing::symbolChoices());

    const auto summit = WaypointEditing::symbolOptions(QStringLiteral("Summit"));
    EXPECT_EQ(summit.value, "Summit");
    EXPECT_TRUE(summit.separatorAfterFirst);
    ASSERT_EQ(summit.names.size(), 22);
    EXPECT_EQ(summit.names.first(), "Summit");
    EXPECT_EQ(summit.names[1], "Waypoint");
    EXPECT_EQ(summit.names.last(), "Tunnel");

    // Camp is one of the choices, so nothing is added in front and no separator is needed.
    EXPECT_FALSE(WaypointEditing::symbolOptions(QStringLiteral("Camp")).separatorAfterFirst);
}

// The whole text must be one plain number within plus or minus the limit passed in. Anything else
// gives no value instead of a partly read one: "47,5" must not turn into 47.
TEST(WaypointEditing, CoordinatesParseTheWholeTextStrictly)
{
    struct Case
    {
        const char *text;
        std::optional<double> latitude;
    };
    // An empty optional means the text is refused. The limit itself is allowed, so 90 passes and
    // -90.0001 doesn't. One leading sign is accepted, two are not.
    const Case cases[] = {
        {"47.5", 47.5}, {"+47.5", 47.5}, {"-47.5", -47.5}, {"90", 90},     {"1e1", 10},
        {"47,5", {}},   {" 47.5", {}},   {"47.5 ", {}},    {"47°30'", {}}, {"N47.5", {}},
        {"nan", {}},    {"inf", {}},     {"-inf", {}},     {"91", {}},     {"-90.0001", {}},
        {"", {}},       {"+", {}},       {"+-4", {}},      {"++4", {}},    {"0x10", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WaypointEditing::parseCoordinate(QString::fromUtf8(c.text), 90), c.latitude) << c.text;
    EXPECT_EQ(WaypointEditing::parseCoordinate("179.5", 180), 179.5);
    EXPECT_EQ(WaypointEditing::parseCoordinate("180.5", 180), std::nullopt);
    EXPECT_EQ(WaypointEditing::coordinateText(47.5), "47.500000");
    // Six decimals, rounded and not cut off: the seventh digit, 7, lifts the sixth from 6 to 7.
    EXPECT_EQ(WaypointEditing::coordinateText(-8.1234567), "-8.123457");
}

// A commit returns true when it wrote to the waypoint. The change sets that the context reports
// show that a refused text leaves the model untouched.
TEST(WaypointEditing, CommittingAPositionStoresOnlyANewValidNumber)
{
    Library lib;
    // Creating the fixture's models left changes pending. They are flushed before the observer is
    // connected, or they would be counted as changes made by the commits.
    lib.context.flushChanges();
    QList<ChangeSet> changes;
    QObject::connect(&lib.context, &ModelContext::objectsChanged, [&](const ChangeSet &c) { changes << c; });
    using WaypointEditing::Axis;
    EXPECT_FALSE(WaypointEditing::commitCoordinate(*lib.waypoint, Axis::latitude, "47,5"));
    EXPECT_FALSE(WaypointEditing::commitCoordinate(*lib.waypoint, Axis::latitude, "nan"));
    EXPECT_FALSE(WaypointEditing::commitCoordinate(*lib.waypoint, Axis::longitude, "181"));
    // Changes are reported on a flush, so without this one the empty list would prove nothing.
    lib.context.flushChanges();
    EXPECT_TRUE(changes.isEmpty());

    EXPECT_TRUE(WaypointEditing::commitCoordinate(*lib.waypoint, Axis::latitude, "+47.5"));
    EXPECT_EQ(WaypointEditing::coordinateText(lib.waypoint->latitude()), "47.500000");
    lib.context.flushChanges();
    ASSERT_EQ(changes.size(), 1);
    // The stored value again writes nothing.
    EXPECT_FALSE(WaypointEditing::commitCoordinate(*lib.waypoint, Axis::latitude, "47.500000"));
    lib.context.flushChanges();
    EXPECT_EQ(changes.size(), 1);
}

// The session remembers the name at focus and compares it with the name at commit. It returns the
// pair but touches neither the model nor the undo stack; the caller passes the pair to
// registerRename.
TEST(WaypointEditing, ARenameIsOneStepWhoseUndoAndRedoAlternate)
{
    Library lib;
    QUndoStack stack;
    UndoStackRegistrar undo(&stack);
    WaypointEditing::NameEditSession session;
    session.focusGained(lib.waypoint->name());
    EXPECT_FALSE(session.commit("Camp")); // focus and leave: nothing
    // The model gets the new name before the commit, as it does while someone types, so the old
    // name survives in the session alone.
    lib.waypoint->setName("Camp 2");
    const auto change = session.commit(lib.waypoint->name());
    ASSERT_TRUE(change);
    EXPECT_EQ(*change, (std::pair<QString, QString>{"Camp", "Camp 2"}));
    // The first commit made "Camp 2" the name to compare with, so a second one with the same name
    // finds no difference.
    EXPECT_FALSE(session.commit(lib.waypoint->name())); // Return, then focus loss: one step
    WaypointEditing::registerRename(lib.context, lib.waypoint->objectId(), change->first, change->second,
                                    &undo);
    EXPECT_EQ(stack.undoText(), "Rename");
    // Two rounds, because each undo has to leave a redo behind and each redo an undo. A missing
    // link in that chain could pass the first round unseen.
    for (int round = 0; round < 2; ++round) {
        stack.undo();
        EXPECT_EQ(lib.waypoint->name(), "Camp");
        EXPECT_EQ(stack.redoText(), "Rename");
        stack.redo();
        EXPECT_EQ(lib.waypoint->name(), "Camp 2");
        EXPECT_EQ(stack.undoText(), "Rename");
    }
    // An empty name is a name like any other.
    lib.waypoint->setName("");
    // The last name committed is "Camp 2", so the empty name counts as a change. The test is on
    // the optional itself and not on the text in it.
    EXPECT_TRUE(session.commit(""));
}

// A change from elsewhere replaces the name the session compares with. If it kept "Camp North"
// after an undo to "Camp", leaving the field would record that undo as a new rename.
TEST(WaypointEditing, ANameChangedUnderTheFieldEndsTheEditAndRouteNamesCompareCanonically)
{
    // Both spell the same letter, once as a single code point and once as e with a combining
    // accent. They are canonically equal, but a plain QString comparison finds them different.
    const QString precomposed = QStringLiteral("Col de l\u00E9");
    const QString decomposed = QStringLiteral("Col de le\u0301");
    const struct
    {
        const char *what;
        bool canonical;
        QString focused, elsewhere, atEnd;
        bool records;
    } cases[] = {
        {"an undo under a focused field", false, "Camp North", "Camp", "Camp", false},
        {"typing after the change is an edit of its own", false, "Camp North", "Camp", "Camp 2", true},
        {"another Unicode form of a route name", true, precomposed, precomposed, decomposed, false},
        {"another Unicode form of a waypoint name", false, precomposed, precomposed, decomposed, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WaypointEditing::NameEditSession session(c.canonical);
        session.focusGained(c.focused);
        session.nameChangedElsewhere(c.elsewhere);
        const auto change = session.commit(c.atEnd);
        EXPECT_EQ(change.has_value(), c.records);
        if (change) {
            // The old name of the pair is the one set from elsewhere, so undoing returns to that
            // and not to the name at focus.
            EXPECT_EQ(change->first, c.elsewhere);
        }
    }
}

// The waypoint starts without a symbol, which is not the same as having the symbol Waypoint that
// the panel shows for it. Undo must bring back the missing value, or a changed and undone waypoint
// would differ from the untouched one.
TEST(WaypointEditing, ASymbolChangeUndoesToNoSymbolAtAll)
{
    Library lib;
    QUndoStack stack;
    UndoStackRegistrar undo(&stack);
    // Unlike registerRename, this call both changes the model and records the step.
    WaypointEditing::changeSymbol(lib.context, *lib.waypoint, "Camp", &undo);
    EXPECT_EQ(lib.waypoint->symbol(), "Camp");
    EXPECT_EQ(stack.undoText(), "Change Symbol");
    stack.undo();
    EXPECT_EQ(lib.waypoint->symbol(), std::nullopt);
    stack.redo();
    EXPECT_EQ(lib.waypoint->symbol(), "Camp");
    stack.undo();
    EXPECT_EQ(lib.waypoint->symbol(), std::nullopt);
    // Without an undo stack the change still happens.
    WaypointEditing::changeSymbol(lib.context, *lib.waypoint, "Park", nullptr);
    EXPECT_EQ(lib.waypoint->symbol(), "Park");
}

// The waypoint is in two lists, in the selection and in the visible set. After the delete no place
// may still lead to it, while the route beside it stays selected and visible.
TEST(WaypointEditing, DeletingLeavesTheSelectionFirstAndEveryList)
{
    Library lib;
    GPXList *other = lib.context.create<GPXList>(QStringLiteral("Other"), lib.now);
    lib.list->addWaypoint(lib.waypoint);
    other->addWaypoint(lib.waypoint);
    lib.select({lib.waypoint, lib.route});
    lib.state.setVisibleItems({lib.waypoint->objectId(), lib.route->objectId()});
    // The id is copied beforehand, because the waypoint can't be asked for it once it is deleted.
    const ObjectId id = lib.waypoint->objectId();
    WaypointEditing::deleteWaypoint(lib.state, lib.context, *lib.waypoint);
    EXPECT_EQ(lib.state.selectedItems(), QSet<ObjectId>{lib.route->objectId()});
    EXPECT_EQ(lib.state.visibleItems(), QSet<ObjectId>{lib.route->objectId()});
    EXPECT_FALSE(findLibraryItem(id, lib.state.libraryItems()));
    // The context no longer finds the model either, so it is gone from the library and not merely
    // from what the state shows.
    EXPECT_EQ(lib.context.model(id), nullptr);
    EXPECT_TRUE(lib.list->waypoints().isEmpty());
    EXPECT_TRUE(other->waypoints().isEmpty());
    EXPECT_EQ(WaypointEditing::deleteConfirmationTitle("Camp"), "Delete \"Camp\"?");
}

// Only the part after the last dot is dropped, so "a.b.gpx" keeps its inner dot. A dot at the very
// start begins a name and not an extension: cutting there would leave ".hidden" without a title.
TEST(DeviceFilePreview, TitlesDropOnlyTheLastExtension)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/media/GARMIN/Garmin/Activities/Morning ride.fit", "Morning ride"},
        {"/media/GARMIN/a.b.gpx", "a.b"},
        {"/media/GARMIN/Current", "Current"},
        {"/media/GARMIN/.hidden", ".hidden"},
    };
    for (const auto &[path, title] : cases)
        EXPECT_EQ(DeviceFilePreview::title(QUrl::fromLocalFile(QString::fromUtf8(path))),
                  QString::fromUtf8(title));
    // The count has no thousands separator.
    EXPECT_EQ(DeviceFilePreview::countText(1234), "1234");
}
