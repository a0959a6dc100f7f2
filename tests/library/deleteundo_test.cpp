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
