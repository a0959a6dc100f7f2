#pragma once

// Undo steps that run a closure, and the list that receives new items placed on the map.
//
// A token's step is recorded after the change it undoes: pushing it does nothing, undoing it runs
// the closure once, and since these steps have no redo it then leaves the stack, taking the steps
// undone before it along (Redo offers nothing after it).

#include "library/persistentidentifier.h"

#include <QPointer>
#include <QString>
#include <QUndoCommand>
#include <functional>

class QUndoStack;

namespace fq {

class AppState;
class GPXList;
class ModelContext;

class ToggleUndoToken : public QUndoCommand
{
public:
    // `stack`: the stack the token is pushed on; may be null.
    ToggleUndoToken(const QString &actionName, std::function<void()> run, QUndoStack *stack = nullptr)
        : QUndoCommand(actionName), m_run(std::move(run)), m_stack(stack)
    {
    }
    void redo() override {}
    void undo() override;

private:
    std::function<void()> m_run;
    QUndoStack *m_stack;
};

// Pushes a step named `actionName` that runs `run` when undone. Without a stack, nothing.
void registerUndoToken(QUndoStack *undoStack, const QString &actionName, std::function<void()> run);

// The undo of "Add Waypoint": when the waypoint still exists, takes it off the map, out of the
// selection (keeping the order in step) and out of the window's item list, then deletes it and
// saves. A waypoint already deleted by other means is left alone.
std::function<void()> addWaypointUndoAction(ModelContext *context, const PersistentIdentifier &waypoint,
                                            QPointer<AppState> state);

// The list named exactly "Unlisted Data" that receives new routes and waypoints when no other list
// is chosen; created and inserted (not saved: the caller saves with the new item) when missing.
GPXList *unlistedList(ModelContext &context);
inline constexpr char unlistedListName[] = "Unlisted Data";

} // namespace fq
