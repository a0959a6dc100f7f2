#pragma once

// The edits of the waypoint panel, without widgets: the symbol names it offers, the strict
// parsing of typed coordinates, the rename session that turns one edit into one undo step, the
// undoable rename and symbol change, and deleting a waypoint from the window.

#include "library/librarymodel.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace fq {

class AppState;
class ModelContext;
class UndoRegistrar;
class Waypoint;

namespace WaypointEditing {

// The 21 Garmin symbol names the picker offers, in its order.
const QStringList &symbolChoices();

// What the symbol picker shows for a stored symbol: the value ("Waypoint" for none), and the
// options. A value outside the list is offered first, followed by a separator.
struct SymbolOptions
{
    QString value;
    QStringList names; // in order, the separator not included
    bool separatorAfterFirst = false;
};
SymbolOptions symbolOptions(const std::optional<QString> &symbol);

// "%.6f" with a point, whatever the locale or the coordinate format setting.
QString coordinateText(double degrees);

// The whole text as a C-locale number (a leading "+" allowed): no blanks, commas, degree signs or
// hemisphere letters. Refuses what is not finite or beyond ±limit (90 for latitude, 180 for
// longitude), so no impossible position reaches the map.
std::optional<double> parseCoordinate(const QString &text, double limit);

enum class Axis { latitude, longitude };
// Stores the parsed text when it differs from the stored value; answers whether it stored. When
// it does not, the field should show the stored value again.
bool commitCoordinate(Waypoint &waypoint, Axis axis, const QString &text);

// One rename of a name field: focus takes the name, the end of the edit compares.
class NameEditSession
{
public:
    // `canonical`: names that are canonically equivalent Unicode (a precomposed "é" and an "e"
    // with a combining accent) count as the same; otherwise only equal texts do.
    explicit NameEditSession(bool canonical = false) : m_canonical(canonical) {}

    void focusGained(const QString &current) { m_nameOnFocus = current; }
    // The name changed under the field (an undo or redo, a rename elsewhere): the edit ends with
    // that name, so the end of the edit that follows has nothing to record.
    void nameChangedElsewhere(const QString &current) { m_nameOnFocus = current; }
    // The (old, new) pair when the name changed since focus or the last step; each change is
    // reported once, so Return followed by the loss of focus makes one step.
    std::optional<std::pair<QString, QString>> commit(const QString &current);
    const QString &nameOnFocus() const { return m_nameOnFocus; }

private:
    bool m_canonical;
    QString m_nameOnFocus;
};

// The name of a waypoint, track, route, list or folder (empty for other models), and storing it.
QString itemName(const LibraryModel &model);
void setItemName(LibraryModel &model, const QString &name);

// One "Rename" step whose undo and redo set the name of the item `id` (found again through the
// context, past a delete and its undo) to old and new, as often as the user alternates them.
void registerRename(ModelContext &context, ObjectId id, const QString &oldName, const QString &newName,
                    UndoRegistrar *undo);

// Stores the chosen symbol (without comparing) and registers "Change Symbol"; undo brings back
// the old value, none included.
void changeSymbol(ModelContext &context, Waypoint &waypoint, const QString &chosen, UndoRegistrar *undo);

// Takes the waypoint out of the selection, the map's visible set and the listed items, then
// deletes it from the context (it leaves every list). No undo step.
void deleteWaypoint(AppState &state, ModelContext &context, Waypoint &waypoint);

// `Delete "Camp"?`.
QString deleteConfirmationTitle(const QString &name);

} // namespace WaypointEditing

} // namespace fq
