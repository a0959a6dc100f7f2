#include "inspector/itemnamefield.h"

#include "widgets/appcolors.h"
#include "library/changeset.h"
#include "library/modelcontext.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>

namespace fq {

ItemNameField::ItemNameField(ObjectId id, const InspectorEnvironment &environment, bool canonicalNames,
                             QWidget *parent)
    : QLineEdit(parent), m_id(id), m_env(environment), m_session(canonicalNames)
{
    setFrame(false);
    setPlaceholderText(QStringLiteral("Name"));
    QFont font = AppFonts::title2();
    font.setBold(true);
    setFont(font);
    if (LibraryModel *model = item())
        setText(WaypointEditing::itemName(*model));
    setCursorPosition(0); // a long name shows its beginning
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (LibraryModel *model = item())
            WaypointEditing::setItemName(*model, text);
    });
    connect(this, &QLineEdit::returnPressed, this, &ItemNameField::commitRename);
    if (m_env.context) {
        connect(m_env.context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
            if (changes.updated.contains(m_id))
                showItemName();
        });
    }
}

LibraryModel *ItemNameField::item() const
{
    LibraryModel *model = m_env.context ? m_env.context->model(m_id) : nullptr;
    return model && model->isInserted() ? model : nullptr;
}

void ItemNameField::commitRename()
{
    LibraryModel *model = item();
    if (!model)
        return;
    // Typing keeps the field and the name equal: a difference is a change made elsewhere that
    // the field has not shown yet, and it is not this edit's to record.
    if (text() != WaypointEditing::itemName(*model)) {
        showItemName();
        return;
    }
    if (const auto change = m_session.commit(text()))
        WaypointEditing::registerRename(*m_env.context, m_id, change->first, change->second, m_env.undo);
}

void ItemNameField::showItemName()
{
    LibraryModel *model = item();
    if (!model)
        return;
    const QString name = WaypointEditing::itemName(*model);
    if (text() == name)
        return;
    const int cursor = cursorPosition();
    setText(name);
    setCursorPosition(std::min<int>(cursor, int(name.size())));
    m_session.nameChangedElsewhere(name);
}

bool ItemNameField::isUndoOrRedo(const QKeyEvent &event)
{
    return event.matches(QKeySequence::Undo) || event.matches(QKeySequence::Redo);
}

bool ItemNameField::event(QEvent *event)
{
    // Left unclaimed, the keys reach the window's Edit > Undo and Redo instead of the field's own
    // undo, after the typing so far became its step.
    if (event->type() == QEvent::ShortcutOverride && m_env.undo &&
        isUndoOrRedo(*static_cast<QKeyEvent *>(event))) {
        commitRename();
        event->ignore();
        return true;
    }
    return QLineEdit::event(event);
}

void ItemNameField::keyPressEvent(QKeyEvent *event)
{
    // An undo key the window has no shortcut for still never undoes the field on its own: its
    // change would reach the item outside the window's undo stack.
    if (m_env.undo && isUndoOrRedo(*event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ItemNameField::focusInEvent(QFocusEvent *event)
{
    showItemName();
    if (LibraryModel *model = item())
        m_session.focusGained(WaypointEditing::itemName(*model));
    QLineEdit::focusInEvent(event);
}

void ItemNameField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    commitRename();
}

} // namespace fq
