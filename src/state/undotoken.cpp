/*
 * Builds undo steps that run a closure, the closure that undoes adding a waypoint, and the lookup
 * of the list for new items. The closure from addWaypointUndoAction fits registerUndoToken:
 * nothing happens until the step is undone. It then clears the waypoint out of the window state
 * first and deletes it second, so the window has let go of the model before it is gone.
 */
#include "state/undotoken.h"

#include "state/appstate.h"
#include "library/undostackregistrar.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/waypoint.h"

#include <QDateTime>
#include <QUndoStack>
#include <memory>

namespace fq {

void ToggleUndoToken::undo()
{
    if (m_run)
        m_run();
    UndoHistory::undoneForGood(*this, m_stack);
}

void registerUndoToken(QUndoStack *undoStack, const QString &actionName, std::function<void()> run)
{
    if (!undoStack)
        return;
    // The stack takes ownership of the token. QUndoStack::push calls redo(), which is empty here,
    // so the change already made is not repeated.
    undoStack->push(new ToggleUndoToken(actionName, std::move(run), undoStack));
}

std::function<void()> addWaypointUndoAction(ModelContext *context, const PersistentIdentifier &waypoint,
                                            QPointer<AppState> state)
{
    // The step may outlive both the context and the window, so both are held as QPointer and
    // checked when it runs; without a window only the deletion and the save happen.
    QPointer<ModelContext> guardedContext(context);
    return [guardedContext, waypoint, state] {
        if (!guardedContext)
            return;
        LibraryModel *model = guardedContext->model(waypoint);
        if (!model || model->kind() != ModelKind::waypoint || model->isDeleted())
            return;
        const ObjectId id = model->objectId();
        if (state) {
            QSet<ObjectId> visible = state->visibleItems();
            visible.remove(id);
            state->setVisibleItems(visible);
            QSet<ObjectId> selected = state->selectedItems();
            selected.remove(id);
            state->setSelectedItems(selected);
            // The item list must not keep an entry for a model about to be deleted: anything that
            // reads it before the sidebar's next refresh would reach a deleted waypoint.
            QList<LibraryItem> items = state->libraryItems();
            const auto removed = std::remove_if(items.begin(), items.end(),
                                                [id](const LibraryItem &item) { return item.id() == id; });
            if (removed != items.end()) {
                items.erase(removed, items.end());
                state->setLibraryItems(items);
                state->syncSelectionOrder();
            }
        }
        guardedContext->deleteModel(model);
        guardedContext->save(); // a failing save is reported by the context itself
    };
}

GPXList *unlistedList(ModelContext &context)
{
    QList<GPXList *> lists = context.fetch<GPXList>();
    std::stable_sort(lists.begin(), lists.end(),
                     [](const GPXList *a, const GPXList *b) { return a->name() < b->name(); });
    // Names are compared exactly, case included; if two lists carry the name, the stable sort
    // leaves the one fetched first in front.
    for (GPXList *list : lists) {
        if (list->name() == QLatin1String(unlistedListName))
            return list;
    }
    return context.insert(
        std::make_unique<GPXList>(QString::fromLatin1(unlistedListName), QDateTime::currentDateTimeUtc()));
}

} // namespace fq
