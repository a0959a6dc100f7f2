#pragma once

// The name field at the top of the waypoint, track and route panels. Every keystroke is the item's
// name at once; Return and leaving the field end the edit with one "Rename" step, none when the
// name is unchanged. A name changed under the field (Edit > Undo or Redo, a rename in the sidebar)
// shows at once and ends the edit there, so leaving the field afterwards records nothing.
//
// The window's undo stack is the only undo the field has: Ctrl+Z and Ctrl+Shift+Z in it are Edit >
// Undo and Redo, and typing not yet ended becomes its "Rename" step first, so that Undo takes it
// back and Redo can bring it again.

#include "inspector/inspectorenvironment.h"
#include "inspector/waypointediting.h"
#include "library/librarymodel.h"

#include <QLineEdit>

namespace fq {

class ItemNameField : public QLineEdit
{
    Q_OBJECT
public:
    // `canonicalNames`: names that are canonically equivalent Unicode count as unchanged.
    ItemNameField(ObjectId id, const InspectorEnvironment &environment, bool canonicalNames,
                  QWidget *parent = nullptr);

    // Ends the edit: one "Rename" step when the name changed since the edit began.
    void commitRename();
    // Shows the item's name when it differs from the field's text, which only a change made
    // elsewhere can bring: the edit ends there.
    void showItemName();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The item while it is in the library, else null.
    LibraryModel *item() const;
    static bool isUndoOrRedo(const QKeyEvent &event);

    ObjectId m_id;
    InspectorEnvironment m_env;
    WaypointEditing::NameEditSession m_session;
};

} // namespace fq
