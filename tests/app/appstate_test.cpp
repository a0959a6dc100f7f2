/*
 * Checks how AppState stores its fields, signals changes and derives order, drawn items and the
 * route at hand from them, along with the look-ups on library items. Many tests build the same
 * small in-memory library, hand its items to a state, store a selection or visible set and compare
 * the results. Rows of a case table share one state, so a row starts from what the one before it
 * left. The show-only-selected flag outlives a state through the preferences, which is why tests
 * that turn it on turn it off again before they end.
 */
#include "state/appstate.h"
#include "state/undotoken.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"
#include "preferences/preferences.h"

#include <QSignalSpy>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// A small library: folder F { list L1 { w1, r1 }, subfolder G { list L2 { t1, w2 } } }, list L3 { r2 }.
struct Library
{
    // Members are initialised in the order they are declared, so the container must come first,
    // then its context, then the models created in it. Destruction runs the other way and takes
    // the container last.
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    QDateTime now = QDateTime::currentDateTimeUtc();
    Folder *f = context.create<Folder>(QStringLiteral("F"), now);
    Folder *g = context.create<Folder>(QStringLiteral("G"), now);
    GPXList *l1 = context.create<GPXList>(QStringLiteral("L1"), now);
    GPXList *l2 = context.create<GPXList>(QStringLiteral("L2"), now);
    GPXList *l3 = context.create<GPXList>(QStringLiteral("L3"), now);
    Waypoint *w1 = context.create<Waypoint>(QStringLiteral("w1"), 46.0, 8.0);
    Waypoint *w2 = context.create<Waypoint>(QStringLiteral("w2"), 46.1, 8.1);
    Track *t1 = context.create<Track>(QStringLiteral("t1"));
    Route *r1 = context.create<Route>(QStringLiteral("r1"));
    Route *r2 = context.create<Route>(QStringLiteral("r2"));

    Library()
    {
        // The members above create each model on its own; the nesting comes from these calls. G
        // sits inside F, which puts t1 and w2 two levels below F for the folder cases.
        g->setParentFolder(f);
        f->addList(l1);
        g->addList(l2);
        l1->addWaypoint(w1);
        l1->addRoute(r1);
        l2->addTrack(t1);
        l2->addWaypoint(w2);
        l3->addRoute(r2);
    }
    // In the order the sidebar lists them.
    QList<LibraryItem> items() const { return {f, l1, w1, r1, g, l2, t1, w2, l3, r2}; }
};

// Lets a case name models where the state works with identities. The result is a set, so argument
// order does not matter and a model given twice counts once.
QSet<ObjectId> ids(std::initializer_list<const LibraryModel *> models)
{
    QSet<ObjectId> out;
    for (const LibraryModel *m : models)
        out.insert(m->objectId());
    return out;
}

} // namespace

// Each row does one store and counts its signal. Fields that can be compared stay silent on an
// equal value, while the list of items, the map region, the place to zoom to and the cursor signal
// even when given back their own value.
TEST(AppState, EqualStoresAreSilentExceptForFieldsWithoutEquality)
{
    AppState state;
    struct Case
    {
        const char *field;
        std::function<void()> store;
        // Held as a QMetaMethod so that signals with different parameters fit in one table;
        // QSignalSpy takes it as it is.
        QMetaMethod signal;
        int expected;
    };
    auto signal = [](auto pointer) { return QMetaMethod::fromSignal(pointer); };
    // Read before the table is built, so that the "same" row stores an equal token and the "fresh"
    // row a different one.
    const QUuid token = state.forceSyncToken();
    // Order matters here: "tool, same" relies on hand being the starting tool, so it has to run
    // before the row that stores route.
    const Case cases[] = {
        {"tool, same", [&] { state.setTool(MapTool::hand); }, signal(&AppState::toolChanged), 0},
        {"tool, new", [&] { state.setTool(MapTool::route); }, signal(&AppState::toolChanged), 1},
        {"mapStyle, same", [&] { state.setMapStyle(MapStyleOption::standard); },
         signal(&AppState::mapStyleChanged), 0},
        {"flag, same", [&] { state.setShowGrid(false); }, signal(&AppState::showGridChanged), 0},
        {"text, none again", [&] { state.setRoutingError(std::nullopt); },
         signal(&AppState::routingErrorChanged), 0},
        {"text, set", [&] { state.setRoutingError(QStringLiteral("x")); },
         signal(&AppState::routingErrorChanged), 1},
        {"token, same", [&] { state.setForceSyncToken(token); }, signal(&AppState::forceSyncTokenChanged), 0},
        {"token, fresh", [&] { state.setForceSyncToken(QUuid::createUuid()); },
         signal(&AppState::forceSyncTokenChanged), 1},
        {"libraryItems, same", [&] { state.setLibraryItems(state.libraryItems()); },
         signal(&AppState::libraryItemsChanged), 1},
        {"mapRegion, same", [&] { state.setMapRegion(state.mapRegion()); },
         signal(&AppState::mapRegionChanged), 1},
        {"zoomToPlace, same", [&] { state.setZoomToPlace(state.zoomToPlace()); },
         signal(&AppState::zoomToPlaceChanged), 1},
        {"cursor, same", [&] { state.setCursor(state.cursor()); }, signal(&AppState::cursorChanged), 1},
        {"selection, same", [&] { state.setSelectedItems({}); }, signal(&AppState::selectedItemsChanged), 0},
        {"selection order, same selection", [&] { state.setSelectedItems({}); },
         signal(&AppState::selectionOrderChanged), 0},
    };
    for (const Case &c : cases) {
        // A new spy for each row, made before the store, so the count holds this row's signals
        // alone.
        QSignalSpy spy(&state, c.signal);
        c.store();
        EXPECT_EQ(spy.count(), c.expected) << c.field;
    }

    // Two identical map commands are told apart by the token.
    state.sendMapCommand(MapCommand::of(MapCommand::Kind::zoomIn));
    state.sendMapCommand(MapCommand::of(MapCommand::Kind::zoomIn));
    // The count starts at 0, so 2 shows that the second, equal command was counted and not dropped
    // as a repeat.
    EXPECT_EQ(state.mapCommandToken(), 2);
    EXPECT_EQ(state.mapCommand(), MapCommand::of(MapCommand::Kind::zoomIn));
}

TEST(AppState, StartsFromTheStoredPreferences)
{
    // The stored text has to match exactly. "Foot-Hiking" differs from a known profile only in
    // case, yet it falls back to drivingCar just as an unknown word or a missing value does.
    const std::pair<std::optional<QString>, RouteProfile> profiles[] = {
        {std::nullopt, RouteProfile::drivingCar},
        {QStringLiteral("foot-hiking"), RouteProfile::footHiking},
        {QStringLiteral("Foot-Hiking"), RouteProfile::drivingCar},
        {QStringLiteral("teleport"), RouteProfile::drivingCar},
    };
    for (const auto &[stored, expected] : profiles) {
        // The row without a value removes the key, so that a value left in the preferences cannot
        // decide the result.
        if (stored)
            Preferences::setText(QStringLiteral("LastRouteProfile"), *stored);
        else
            Preferences::remove(QStringLiteral("LastRouteProfile"));
        // The preference is read while the state is constructed, so a new AppState is needed for
        // each row, after the store.
        EXPECT_EQ(AppState().routeProfile(), expected) << stored.value_or("(none)").toStdString();
    }

    Preferences::remove(QStringLiteral("showOnlySelected"));
    AppState first;
    EXPECT_FALSE(first.showOnlySelected());
    first.setShowOnlySelected(true);
    // Reading the flag from a second AppState shows that the setter wrote it to the preferences
    // and not just to `first`.
    EXPECT_TRUE(AppState().showOnlySelected());
    first.setShowOnlySelected(false);
    EXPECT_FALSE(AppState().showOnlySelected());

    // Nothing is set on this state, so these are its starting values; other tests build on the
    // hand tool and the command count of 0.
    AppState fresh;
    EXPECT_DOUBLE_EQ(fresh.mapRegion().centerLatitude, 46.8);
    EXPECT_DOUBLE_EQ(fresh.mapRegion().spanDelta, 10.0);
    EXPECT_EQ(fresh.tool(), MapTool::hand);
    EXPECT_FALSE(fresh.viewport());
    EXPECT_EQ(fresh.mapCommandToken(), 0);
}

TEST(AppState, SelectionKeepsTheOrderItWasMadeIn)
{
    Library lib;
    AppState state;
    state.setLibraryItems(lib.items());
    const ObjectId a = lib.w1->objectId(), b = lib.w2->objectId(), c = lib.r1->objectId();
    // Library order: w1 (a), r1 (c), ..., w2 (b).
    const ObjectId stranger = 999999999;
    // The selection is a set and has no order of its own, so the expected order is a separate
    // list.
    struct Step
    {
        QSet<ObjectId> selection;
        QList<ObjectId> order;
    };
    // Each step builds on the one before. With a selected, adding b and c together places them by
    // library position, r1 at 3 and w2 at 7, giving a, c, b. Dropping a leaves c, b, and selecting
    // it again puts it last. An identity that is not in the library still gets a place, at the
    // end.
    const Step steps[] = {
        {{a}, {a}},
        {{a, b, c}, {a, c, b}}, // added in one store: library order
        {{b, c}, {c, b}},       // deselected items drop out
        {{a, b, c}, {c, b, a}}, // re-selected items go last
        {{a, b, c, stranger}, {c, b, a, stranger}},
    };
    for (const Step &step : steps) {
        state.setSelectedItems(step.selection);
        EXPECT_EQ(state.selectionOrder(), step.order);
    }
    QSignalSpy spy(&state, &AppState::selectionOrderChanged);
    state.setSelectedItems(state.selectedItems());
    EXPECT_EQ(spy.count(), 0);

    // A click on the map that changes nothing leaves the flag alone.
    state.selectFromMap(state.selectedItems());
    EXPECT_FALSE(state.selectionFromMap());
    // Narrowing the selection to a is a real change, so the flag turns on, and the order loses the
    // other three identities.
    state.selectFromMap({a});
    EXPECT_TRUE(state.selectionFromMap());
    EXPECT_EQ(state.selectionOrder(), QList<ObjectId>{a});
}

// A view that follows the selection later gets the identities whose selected state changed since
// it last looked, and is told to look at everything when it cannot know: before its first look,
// and when a change was made while another one was being told.
TEST(AppState, SelectionChangesGatherWhatChangedAndSayWhenTheyLostTrack)
{
    Library lib;
    AppState state;
    state.setLibraryItems(lib.items());
    const ObjectId a = lib.w1->objectId(), b = lib.w2->objectId(), c = lib.r1->objectId();
    // Selecting the route selects the first waypoint too, from inside the change's notice.
    bool nested = false;
    // Qt calls handlers in the order they were connected, and this one comes before the noting
    // one. The inner store is therefore made and noted before the outer change reaches note(). The
    // test for a keeps the handler from storing again once a is selected.
    QObject::connect(&state, &AppState::selectedItemsChanged, &state, [&] {
        if (nested && state.selectedItems().contains(c) && !state.selectedItems().contains(a))
            state.setSelectedItems(state.selectedItems() + QSet<ObjectId>{a});
    });
    SelectionChanges changes;
    QObject::connect(&state, &AppState::selectedItemsChanged, &state, [&] { changes.note(state); });
    // A first take has no earlier look to compare with, so it gives no set at all, which is
    // different from an empty set meaning no change.
    EXPECT_EQ(changes.take(state), std::nullopt) << "nothing seen yet";

    state.setSelectedItems({a});
    state.setSelectedItems({a, b});
    // selectionAdded() describes the last store only, hence b alone, while take() gathers both
    // stores since the previous take and gives a and b.
    EXPECT_EQ(state.selectionAdded(), QSet<ObjectId>{b});
    EXPECT_TRUE(state.selectionRemoved().isEmpty());
    EXPECT_EQ(changes.take(state), (QSet<ObjectId>{a, b}));
    // From {a, b}, the first store removes a and the second adds c. The second removed nothing, so
    // selectionRemoved() is empty, yet take() still reports a along with c.
    state.setSelectedItems({b});
    state.setSelectedItems({b, c});
    EXPECT_EQ(state.selectionRemoved(), QSet<ObjectId>{});
    EXPECT_EQ(changes.take(state), (QSet<ObjectId>{a, c}));
    state.setSelectedItems({b, c});
    EXPECT_EQ(changes.take(state), QSet<ObjectId>{}) << "an equal store changes nothing";

    state.setSelectedItems({b});
    EXPECT_EQ(changes.take(state), QSet<ObjectId>{c});
    nested = true;
    // The outer store adds c, and the handler then adds a from inside that notice. The final
    // selection has all three, but the changes were told out of order, so take() answers that it
    // cannot know.
    state.setSelectedItems({b, c});
    EXPECT_EQ(state.selectedItems(), (QSet<ObjectId>{a, b, c}));
    EXPECT_EQ(state.selectionOrder(), (QList<ObjectId>{b, a, c})); // both new ones in library order
    EXPECT_EQ(changes.take(state), std::nullopt) << "a change inside another one";
    // The take before this one ended the lost state, so gathering works again: going from {a, b,
    // c} to {a} changed b and c.
    state.setSelectedItems({a});
    EXPECT_EQ(state.selectionOrder(), QList<ObjectId>{a});
    EXPECT_EQ(changes.take(state), (QSet<ObjectId>{b, c}));
}

TEST(AppState, ShowOnlySelectedDrawsTheContentOfSelectedFoldersAndLists)
{
    Library lib;
    AppState state;
    state.setLibraryItems(lib.items());
    // Only r2 is made visible, so that the flag's two settings give different results: off draws
    // this set, on draws the content of the selection.
    state.setVisibleItems(ids({lib.r2}));
    state.setShowOnlySelected(false);
    EXPECT_EQ(state.effectiveVisibleItems(), ids({lib.r2}));

    state.setShowOnlySelected(true);
    struct Case
    {
        const char *name;
        QSet<ObjectId> selected;
        QSet<ObjectId> drawn;
    };
    // Selecting F reaches w1 and r1 through L1, and t1 and w2 through G and L2; the folders and
    // lists on the way are left out. The last two rows expect nothing although r2 is in the
    // visible set, so an empty result does not fall back to that set.
    const Case cases[] = {
        {"folder: its lists and subfolders, not themselves", ids({lib.f}),
         ids({lib.w1, lib.r1, lib.t1, lib.w2})},
        {"list: its items", ids({lib.l3}), ids({lib.r2})},
        {"loose items", ids({lib.w2, lib.r2}), ids({lib.w2, lib.r2})},
        {"unknown identity", {123456789}, {}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        state.setSelectedItems(c.selected);
        EXPECT_EQ(state.effectiveVisibleItems(), c.drawn) << c.name;
    }
    // The setter writes to the preferences, and a state built in a later test would start with the
    // flag on.
    state.setShowOnlySelected(false);
}

TEST(AppState, ToggleVisibilityUndoesInOneStep)
{
    Library lib;
    AppState state;
    QUndoStack undo;
    state.setLibraryItems(lib.items());
    state.setVisibleItems(ids({lib.r2}));
    // Selecting L1 makes w1 and r1 the drawn items, while the stored visible set still holds r2.
    state.setSelectedItems(ids({lib.l1}));
    state.setShowOnlySelected(true);

    // Hiding a shown item while only the selection is drawn makes what is drawn explicit.
    state.toggleVisibility(lib.w1->objectId(), &undo);
    EXPECT_EQ(undo.undoText(), "Hide on Map");
    EXPECT_FALSE(state.showOnlySelected());
    // The new visible set starts from what was drawn, w1 and r1, and loses w1. The earlier set
    // with r2 is replaced, not merged in.
    EXPECT_EQ(state.visibleItems(), ids({lib.r1}));
    undo.undo();
    // One undo brings back both parts, the flag and the old visible set, since the toggle changed
    // them together.
    EXPECT_TRUE(state.showOnlySelected());
    EXPECT_EQ(state.visibleItems(), ids({lib.r2}));
    EXPECT_EQ(undo.count(), 0); // no redo: the step leaves the stack

    state.setShowOnlySelected(false);
    state.toggleVisibility(lib.t1->objectId(), &undo);
    EXPECT_EQ(undo.undoText(), "Show on Map");
    EXPECT_EQ(state.visibleItems(), ids({lib.r2, lib.t1}));
    // Without a stack the toggle still takes effect but cannot be undone; the count stays at 1
    // from the step before.
    state.toggleVisibility(lib.t1->objectId(), nullptr);
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(state.visibleItems(), ids({lib.r2}));

    state.setShowOnlySelected(true);
    state.showAllOnMap();
    // All ten identities become visible, folders and lists included. The flag stays on, so what is
    // drawn is still the content of L1.
    EXPECT_EQ(state.visibleItems().size(), lib.items().size());
    EXPECT_EQ(state.effectiveVisibleItems(), ids({lib.w1, lib.r1}));
    state.setShowOnlySelected(false);
}

// Look-ups by identity answer for the items listed now, also right after a new list was stored.
TEST(AppState, LooksUpListedItemsByIdentity)
{
    Library lib;
    AppState state;
    QList<LibraryItem> listed = lib.items();
    listed.append(lib.w1); // listed twice: the first place counts
    state.setLibraryItems(listed);
    const ObjectId stranger = 999999999;
    // Positions count from 0: F, L1, then w1 at 2. The second entry for w1, at 10, is not the one
    // reported.
    EXPECT_EQ(state.libraryItemPosition(lib.w1->objectId()), 2);
    EXPECT_EQ(state.libraryItem(lib.r2->objectId())->model(), lib.r2);
    EXPECT_EQ(state.libraryItem(stranger), nullptr);
    // An unlisted identity gives -1 here and a null pointer from libraryItem(), so callers have to
    // test before using either.
    EXPECT_EQ(state.libraryItemPosition(stranger), -1);

    // Fewer identities than routes are looked up one by one; more are checked against the routes.
    const struct
    {
        const char *what;
        QSet<ObjectId> ids;
        bool route;
    } cases[] = {
        {"nothing", {}, false},
        {"a waypoint", ids({lib.w1}), false},
        {"a route", ids({lib.r1}), true},
        {"an unknown identity", {stranger}, false},
        {"everything but routes", ids({lib.f, lib.g, lib.l1, lib.l2, lib.w1, lib.w2, lib.t1}), false},
        {"everything", ids({lib.f, lib.g, lib.l1, lib.l2, lib.w1, lib.w2, lib.t1, lib.r2}), true},
    };
    // The library lists two routes, so the rows with one identity take the first way, and those
    // with seven and eight take the second. Both ways are tried with a route among the identities
    // and without one.
    for (const auto &c : cases)
        EXPECT_EQ(state.listsRouteAmong(c.ids), c.route) << c.what;

    // The new list has no route entries. L3 still contains r2, but an item inside a listed list is
    // not found unless it is listed itself.
    state.setLibraryItems({lib.l3, lib.w2, lib.w1});
    EXPECT_EQ(state.libraryItemPosition(lib.w1->objectId()), 2);
    EXPECT_EQ(state.libraryItem(lib.r2->objectId()), nullptr);
    EXPECT_FALSE(state.listsRouteAmong(ids({lib.r1, lib.r2})));
    EXPECT_FALSE(state.listsRouteAmong(ids({lib.f, lib.g, lib.l1, lib.w1, lib.r1})));
}

// A route is at hand while one is being drawn, when the draft is a listed route, or when exactly
// one route is selected. A draft outweighs the selection: the last row has r1 selected, but its
// draft is a waypoint, so the answer is no.
TEST(AppState, RouteAtHand)
{
    Library lib;
    AppState state;
    state.setLibraryItems(lib.items());
    struct Case
    {
        const char *name;
        QSet<ObjectId> selected;
        bool creating;
        std::optional<ObjectId> draft;
        bool expected;
    };
    const Case cases[] = {
        {"one waypoint", ids({lib.w1}), false, {}, false},
        {"one route", ids({lib.r1}), false, {}, true},
        {"two routes", ids({lib.r1, lib.r2}), false, {}, false},
        {"drawing a new route", ids({lib.w1}), true, {}, true},
        {"draft route", {}, false, lib.r2->objectId(), true},
        {"draft that is no route", ids({lib.r1}), false, lib.w1->objectId(), false},
    };
    for (const Case &c : cases) {
        // All three inputs are stored for every row, so neither a draft nor the drawing flag
        // carries over from the row before.
        state.setSelectedItems(c.selected);
        state.setIsCreatingRoute(c.creating);
        state.setDraftRouteID(c.draft);
        EXPECT_EQ(state.hasActiveRoute(), c.expected) << c.name;
    }
}

TEST(AppState, UndoingAnAddedWaypointLeavesNoDeletedModelBehind)
{
    Library lib;
    AppState state;
    QUndoStack undo;
    GPXList *unlisted = unlistedList(lib.context);
    Waypoint *added = lib.context.create<Waypoint>(QStringLiteral("Camp"), 46.5, 8.5);
    unlisted->addWaypoint(added);
    // The list and its waypoint are appended by hand, making twelve items, because the state shows
    // only what it was given.
    QList<LibraryItem> items = lib.items();
    items << unlisted << added;
    state.setLibraryItems(items);
    state.setVisibleItems(ids({added, lib.w1}));
    state.setSelectedItems(ids({lib.w1, added}));

    // The action receives the waypoint's persistent identifier, not a pointer to it, and the
    // state, whose sets and items must let go of the waypoint too.
    registerUndoToken(&undo, QStringLiteral("Add Waypoint"),
                      addWaypointUndoAction(&lib.context, added->persistentIdentifier(), &state));
    EXPECT_EQ(undo.undoText(), "Add Waypoint");
    // Copied before the undo, which deletes the model; the checks below need the identity
    // afterwards.
    const ObjectId id = added->objectId();
    undo.undo();
    EXPECT_EQ(undo.count(), 0);
    EXPECT_FALSE(state.visibleItems().contains(id));
    EXPECT_FALSE(state.selectedItems().contains(id));
    // w1 was selected along with the waypoint and must stay: the undo takes out one identity and
    // does not clear the selection.
    EXPECT_EQ(state.selectionOrder(), QList<ObjectId>{lib.w1->objectId()});
    EXPECT_FALSE(findLibraryItem(id, state.libraryItems()));
    EXPECT_EQ(lib.context.model(id), nullptr);

    // Undoing again after the waypoint is gone does nothing.
    addWaypointUndoAction(&lib.context, added->persistentIdentifier(), &state)();
    // Of twelve items eleven remain, so the list that held the waypoint is still listed.
    EXPECT_EQ(state.libraryItems().size(), items.size() - 1);
}

TEST(AppState, UnlistedDataListIsFoundByItsExactName)
{
    Library lib;
    // A list whose name differs only in case, present before the first look-up, must not be taken
    // for the real one.
    lib.context.create<GPXList>(QStringLiteral("unlisted data"), lib.now);
    GPXList *first = unlistedList(lib.context);
    EXPECT_EQ(first->name(), "Unlisted Data");
    // The second call finds the list that the first one returned and does not create another.
    EXPECT_EQ(unlistedList(lib.context), first);
    int named = 0;
    // Comparing without regard to case counts both spellings. Two means the lower-case list and a
    // single "Unlisted Data"; a second one made by the repeated call would give three.
    for (const GPXList *list : lib.context.fetch<GPXList>())
        named += list->name().compare(QLatin1String("Unlisted Data"), Qt::CaseInsensitive) == 0;
    EXPECT_EQ(named, 2);
}

TEST(LibraryItem, IdentityIsTheModelsAndNamesFollowTheModel)
{
    Library lib;
    // Two items are built on the same waypoint to show that identity comes from the model and not
    // from the item.
    const LibraryItem a(lib.w1), b(lib.w1), folder(lib.f), route(lib.r1);
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(a.id(), lib.w1->objectId());
    EXPECT_NE(folder.id(), route.id());
    // Equal identities also hash alike, so the set keeps one entry for the two items.
    EXPECT_EQ(QSet<ObjectId>({a.id(), b.id()}).size(), 1);
    // The rename comes after the items were built; the item gives the new name because it asks its
    // model and keeps no copy.
    lib.w1->setName(QStringLiteral("Summit"));
    EXPECT_EQ(a.name(), "Summit");
    EXPECT_EQ(findRouteItem(lib.r1->objectId(), lib.items()), lib.r1);
    // The waypoint is listed, but it is not a route, so this look-up gives null just as it would
    // for an unknown identity.
    EXPECT_EQ(findRouteItem(lib.w1->objectId(), lib.items()), nullptr);
    EXPECT_FALSE(findLibraryItem(42424242, lib.items()));
    // Equal sizes mean that no two of the ten items share an identity, across folders, lists,
    // waypoints, tracks and routes.
    EXPECT_EQ(libraryItemIds(lib.items()).size(), lib.items().size());
}
