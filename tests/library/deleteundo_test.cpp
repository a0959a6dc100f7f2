#include "library/deleteundo.h"
#include "library/testsupport/librarytesting.h"
#include "library/undostackregistrar.h"
#include "undotesting_test.h"

#include <gtest/gtest.h>

#include <QUndoStack>

using namespace fq;
using namespace fq::testing;

namespace {

class DeleteUndoTest : public LibraryEditTest
{
protected:
    // Every model in display order, as the window lists them.
    QList<LibraryModel *> libraryItems() const
    {
        QList<LibraryModel *> items;
        for (auto *f : context.fetch<Folder>())
            items.append(f);
        for (auto *l : context.fetch<GPXList>())
            items.append(l);
        for (auto *w : context.fetch<Waypoint>())
            items.append(w);
        for (auto *t : context.fetch<Track>())
            items.append(t);
        for (auto *r : context.fetch<Route>())
            items.append(r);
        return items;
    }

    void deleteSelection(const QList<LibraryModel *> &selection)
    {
        QSet<ObjectId> selected;
        for (const LibraryModel *m : selection)
            selected.insert(m->objectId());
        state.selected = selected;
        DeleteUndo::deleteItems(libraryItems(), selected, context, state, &registrar);
    }
};

TEST_F(DeleteUndoTest, UndoAndRedoAlternateAndGiveBackExactlyWhatWasDeleted)
{
    const struct
    {
        const char *what;
        std::function<QList<LibraryModel *>(const SampleLibrary &)> selection;
    } cases[] = {
        {"a waypoint in two lists", [](const SampleLibrary &s) { return QList<LibraryModel *>{s.shared}; }},
        {"a hidden waypoint", [](const SampleLibrary &s) { return QList<LibraryModel *>{s.hiddenWaypoint}; }},
        {"a list whose items are shared",
         [](const SampleLibrary &s) { return QList<LibraryModel *>{s.listA}; }},
        {"nested folders", [](const SampleLibrary &s) { return QList<LibraryModel *>{s.trips}; }},
        {"a route of a trip", [](const SampleLibrary &s) { return QList<LibraryModel *>{s.route}; }},
        {"a list and one of its items",
         [](const SampleLibrary &s) {
             return QList<LibraryModel *>{s.track, s.listB, s.shared};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stack.clear();
        const std::string before = dumpLibrary(context, &state);
        deleteSelection(c.selection(lib));
        const std::string deleted = dumpLibrary(context, &state);
        ASSERT_NE(before, deleted);
        ASSERT_EQ(stack.count(), 1);
        EXPECT_EQ(stack.undoText(), "Delete");
        for (int cycle = 0; cycle < 3; ++cycle) {
            stack.undo();
            // Hidden items come back hidden; the window hides them once listed.
            EXPECT_EQ(dumpLibrary(context, &state), before);
            EXPECT_EQ(stack.redoText(), "Delete");
            stack.redo();
            EXPECT_EQ(dumpLibrary(context, &state), deleted);
        }
        stack.undo();
        lib = SampleLibrary{};
        // The models were re-created: find them again by name for the next case.
        for (auto *f : context.fetch<Folder>())
            (f->name() == "Trips" ? lib.trips : lib.alps) = f;
        for (auto *l : context.fetch<GPXList>()) {
            if (l->name() == "A")
                lib.listA = l;
            if (l->name() == "B")
                lib.listB = l;
        }
        for (auto *w : context.fetch<Waypoint>()) {
            if (w->name().isEmpty())
                lib.shared = w;
            if (w->name() == "Hidden")
                lib.hiddenWaypoint = w;
        }
        lib.track = context.fetch<Track>().first();
        lib.route = context.fetch<Route>().first();
    }
}

TEST_F(DeleteUndoTest, UndoSelectsTheDeletedItemsAndNotesTheHiddenOnes)
{
    deleteSelection({lib.shared, lib.hiddenWaypoint});
    EXPECT_TRUE(state.selected.isEmpty());
    const int syncs = state.syncCount;
    stack.undo();
    ASSERT_EQ(state.pendingSelection.size(), 2);
    ASSERT_EQ(state.pendingHidden.size(), 1);
    auto *hidden = context.model(*state.pendingHidden.begin());
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(static_cast<Waypoint *>(hidden)->name(), "Hidden");
    EXPECT_TRUE(state.pendingSelection.contains(*state.pendingHidden.begin()));
    EXPECT_EQ(state.syncCount, syncs + 1);
    // Positions 3 in A and 0 in B.
    EXPECT_EQ(lib.listA->waypoints().at(3)->name(), "");
    EXPECT_EQ(lib.listB->waypoints().at(0)->name(), "");
}

TEST_F(DeleteUndoTest, APositionPastTheEndOfAShrunkenListAppends)
{
    auto *extra = context.create<Waypoint>("late", 1, 1);
    for (int i = 0; i < 4; ++i)
        lib.listB->addWaypoint(context.create<Waypoint>(QString::number(i), 0, 0));
    lib.listB->addWaypoint(extra); // position 7
    deleteSelection({extra});
    for (Waypoint *w : QList<Waypoint *>(lib.listB->waypoints()).mid(3))
        lib.listB->removeWaypoint(w);
    ASSERT_EQ(lib.listB->waypoints().size(), 3);
    stack.undo();
    ASSERT_EQ(lib.listB->waypoints().size(), 4);
    EXPECT_EQ(lib.listB->waypoints().last()->name(), "late");
}

TEST_F(DeleteUndoTest, NothingSelectedOrNoUndoStack)
{
    const std::string before = dumpLibrary(context, &state);
    DeleteUndo::deleteItems(libraryItems(), {9999999}, context, state, &registrar);
    EXPECT_EQ(dumpLibrary(context, &state), before);
    EXPECT_EQ(stack.count(), 0);

    DeleteUndo::deleteItems(libraryItems(), {lib.listA->objectId()}, context, state, nullptr);
    EXPECT_EQ(context.count(ModelKind::gpxList), 3);
    // The list's items went with it, the shared waypoint too.
    EXPECT_EQ(lib.listB->waypoints().size(), 1);
    EXPECT_EQ(stack.count(), 0);
}

} // namespace

namespace {

// What a store file holds, read through a connection of its own: each list's members with every
// field and sort index, and the counts. Sorted, since the store keeps no order of members.
QStringList storedContent(const QString &path)
{
    LibraryStoreError error;
    auto container = ModelContainer::open(path, &error);
    if (!container)
        return {QStringLiteral("unreadable: ") + error.message};
    ModelContext &stored = container->mainContext();
    LibraryDump dump(stored, nullptr);
    QStringList lines;
    for (GPXList *list : stored.fetch<GPXList>()) {
        for (const Waypoint *w : list->waypoints())
            lines << list->name() + QStringLiteral(": ") + dump.contentOf(w) +
                         QStringLiteral(" si=%1").arg(w->sortIndex());
        for (const Track *t : list->tracks())
            lines << list->name() + QStringLiteral(": ") + dump.contentOf(t) +
                         QStringLiteral(" si=%1").arg(t->sortIndex());
    }
    lines.sort();
    lines << dump.text().section(QLatin1Char('\n'), -1);
    return lines;
}

QStringList names(const GPXList *list)
{
    QStringList out;
    for (const Waypoint *w : list->waypoints())
        out << w->name();
    for (const Track *t : list->tracks())
        out << t->name();
    return out;
}

} // namespace

// Members picked all over a list (every other one, a run, the two ends, all but one), some also
// in a second list at other places: undo puts each back at its place in both lists, cycle after
// cycle, and leaves the store holding what it held before the delete.
TEST(DeleteUndoPlaces, ScatteredMembersComeBackInPlaceAndTheStoreAsBefore)
{
    const struct
    {
        const char *what;
        bool (*picked)(int);
    } cases[] = {
        {"every other", [](int i) { return i % 2 == 0; }},
        {"a run", [](int i) { return i >= 12 && i < 30; }},
        {"the two ends", [](int i) { return i == 0 || i == 39; }},
        {"all but one", [](int i) { return i != 17; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempLibrary folder;
        const QString path = folder.path(QStringLiteral("Library.store"));
        LibraryStoreError error;
        auto container = ModelContainer::open(path, &error);
        ASSERT_NE(container, nullptr);
        ModelContext &context = container->mainContext();
        FakeWindowState state;
        QUndoStack stack;
        UndoStackRegistrar registrar(&stack);

        // "Long": 40 waypoints and 40 tracks; "Picks": every third of them, last first.
        auto *longList = context.create<GPXList>(QStringLiteral("Long"), QDateTime::currentDateTimeUtc());
        auto *picks = context.create<GPXList>(QStringLiteral("Picks"), QDateTime::currentDateTimeUtc());
        QList<LibraryModel *> items{longList, picks};
        QSet<ObjectId> selected;
        for (int i = 0; i < 40; ++i) {
            auto *w = context.create<Waypoint>(QStringLiteral("w%1").arg(i), 46 + i * 0.01, 7);
            w->setSortIndex(40 - i);
            longList->addWaypoint(w);
            auto *t = context.create<Track>(QStringLiteral("t%1").arg(i));
            t->setSortIndex(i);
            longList->addTrack(t);
            items << w << t;
            if (c.picked(i))
                selected << w->objectId() << t->objectId();
        }
        for (int i = 39; i >= 0; i -= 3) {
            picks->addWaypoint(longList->waypoints().at(i));
            picks->addTrack(longList->tracks().at(i));
        }
        ASSERT_TRUE(context.save());
        const QStringList longBefore = names(longList), picksBefore = names(picks);
        const QStringList storedBefore = storedContent(path);

        DeleteUndo::deleteItems(items, selected, context, state, &registrar);
        ASSERT_EQ(names(longList).size(), 80 - selected.size());
        const QStringList longDeleted = names(longList), picksDeleted = names(picks);
        for (int cycle = 0; cycle < 3; ++cycle) {
            stack.undo();
            EXPECT_EQ(names(longList), longBefore);
            EXPECT_EQ(names(picks), picksBefore);
            EXPECT_EQ(storedContent(path), storedBefore);
            stack.redo();
            EXPECT_EQ(names(longList), longDeleted);
            EXPECT_EQ(names(picks), picksDeleted);
        }
    }
}

// Lists picked in another order than their folder holds them come back in the folder's order.
TEST_F(DeleteUndoTest, AFoldersListsComeBackInItsOrderWhateverOrderTheyWerePickedIn)
{
    QList<GPXList *> lists;
    for (int i = 0; i < 5; ++i) {
        lists << context.create<GPXList>(QStringLiteral("L%1").arg(i), QDateTime::currentDateTimeUtc());
        lib.overview->folder()->addList(lists.last());
    }
    const std::string before = dumpLibrary(context, &state);
    // The window's item list names L3 before L1.
    QList<LibraryModel *> items = libraryItems();
    items.removeOne(lists[1]);
    items.append(lists[1]);
    state.selected = {lists[3]->objectId(), lists[1]->objectId()};
    DeleteUndo::deleteItems(items, state.selected, context, state, &registrar);
    ASSERT_NE(dumpLibrary(context, &state), before);
    stack.undo();
    EXPECT_EQ(dumpLibrary(context, &state), before);
}
