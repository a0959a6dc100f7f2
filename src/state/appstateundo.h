#pragma once

// The main window's state as library edits and their undo steps see it. Every change goes through
// AppState's own setters, so the selection order, the change signals and the equal-store rules
// hold exactly as for the window's own changes.

#include "library/undoregistrar.h"

namespace fq {

class AppState;
class CommandBus;

class AppStateUndo final : public UndoWindowState
{
public:
    // `bus` receives the rename requests; the process-wide bus when none is given. The window
    // state must outlive this adapter (the window owns both).
    explicit AppStateUndo(AppState &state, CommandBus *bus = nullptr);

    using UndoWindowState::deselect;
    using UndoWindowState::setVisible;

    bool isVisible(ObjectId id) const override;
    void setVisible(const QSet<ObjectId> &ids, bool visible) override;
    void deselect(const QSet<ObjectId> &ids) override;
    void selectOnly(ObjectId id) override;
    void addPendingHidden(const QSet<PersistentIdentifier> &ids) override;
    void setPendingSelection(const QSet<PersistentIdentifier> &ids) override;
    void forceSync() override;
    // Posts "FernquarryRenameLibraryItem" with the item's identity; the sidebar row that shows it
    // starts inline renaming.
    void requestRename(ObjectId id) override;
    void removeFromLibraryItems(ObjectId id) override;
    ObjectId draftRouteId() const override;
    void stopDrawingRoute() override;

private:
    AppState &m_state;
    CommandBus &m_bus;
};

} // namespace fq
