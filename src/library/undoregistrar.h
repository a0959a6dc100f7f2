#pragma once

#include "library/librarymodel.h"
#include "library/persistentidentifier.h"

#include <QSet>
#include <QString>

#include <functional>

namespace fq {

// Where library edits leave the steps a user can take back. The main window puts its undo stack
// behind this (see undostackregistrar.h); the library code needs no widgets for it.
class UndoRegistrar
{
public:
    virtual ~UndoRegistrar() = default;
    // Records one step that has already been done. `undo` takes it back; `redo` does it again.
    // A step without `redo` leaves the stack once it has been undone, so Redo offers nothing.
    virtual void registerUndo(const QString &actionName, std::function<void()> undo,
                              std::function<void()> redo = {}) = 0;
    // An edit that records no step of its own (a move, a new list or folder, an import) was made:
    // the steps undone before it would now act on a library they were not made for (a redone
    // delete would take an item out of the list it was moved to), so Redo offers none of them.
    virtual void forgetRedo() = 0;
    // The step the last registerUndo call recorded, to name it to withdrawStep; 0 where steps
    // can't be named.
    virtual quint64 lastRecordedStep() const { return 0; }
    // Undoes `step` and drops it from the history, Redo included, when it is still the newest step
    // and not undone: nothing was recorded, undone or redone since. Says whether it did; otherwise
    // nothing changes.
    virtual bool withdrawStep(quint64 step)
    {
        Q_UNUSED(step);
        return false;
    }
};

// forgetRedo() on `undo` when there is one.
inline void forgetRedo(UndoRegistrar *undo)
{
    if (undo)
        undo->forgetRedo();
}

// Undoing a deletion brings items back as new objects, while steps recorded before it name the old
// ones. The re-created objects are noted here, so those earlier steps find what they changed.
namespace UndoIdentity {
void noteSuccessor(ObjectId previous, ObjectId successor);
// The live successor of `id` (following a chain of deletions and undos), or `id` itself.
ObjectId resolve(ObjectId id);
} // namespace UndoIdentity

// The parts of the main window's state that library edits change: map visibility, the selection,
// the selection and hiding that wait for re-created items to be listed, and the token that makes
// the window list the library again. The window state implements it.
class UndoWindowState
{
public:
    virtual ~UndoWindowState() = default;
    virtual bool isVisible(ObjectId id) const = 0;
    void setVisible(ObjectId id, bool visible) { setVisible(QSet<ObjectId>{id}, visible); }
    // Shows or hides every item of `ids` in one change of the visible set.
    virtual void setVisible(const QSet<ObjectId> &ids, bool visible) = 0;
    // Takes the item out of the selection and rebuilds the selection order.
    void deselect(ObjectId id) { deselect(QSet<ObjectId>{id}); }
    // Takes every item of `ids` out of the selection in one change, and rebuilds the selection
    // order once.
    virtual void deselect(const QSet<ObjectId> &ids) = 0;
    // Makes the item the only selected one.
    virtual void selectOnly(ObjectId id) = 0;
    virtual void addPendingHidden(const QSet<PersistentIdentifier> &ids) = 0;
    virtual void setPendingSelection(const QSet<PersistentIdentifier> &ids) = 0;
    // Stores a fresh random value in the force-sync token.
    virtual void forceSync() = 0;
    // Starts inline renaming of the item's sidebar row.
    virtual void requestRename(ObjectId id) = 0;
    // Drops every listed library item whose model is `id`.
    virtual void removeFromLibraryItems(ObjectId id) = 0;
    // The route being drawn or extended, 0 when none.
    virtual ObjectId draftRouteId() const = 0;
    // Clears the draft route and leaves the drawing and extending modes.
    virtual void stopDrawingRoute() = 0;
};

} // namespace fq
