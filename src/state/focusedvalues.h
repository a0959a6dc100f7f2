#pragma once

// What the menus know of the frontmost main window: whether something (a route, any route) is
// selected, the switch that shows only the selection, and the window's state. Every value is
// absent while no main window is frontmost; readers treat an absent flag as false, an absent
// switch as disabled and off, and an absent state as a disabled command.

#include <QPointer>
#include <functional>
#include <optional>

namespace fq {

class AppState;

struct FocusedValues
{
    std::optional<bool> hasSelection;
    std::optional<bool> hasRouteSelection;
    std::optional<bool> hasAnyRouteSelection;
    // The two-way binding to the window's "show only selected" switch; absent when both are empty.
    std::function<bool()> showOnlySelected;
    std::function<void(bool)> setShowOnlySelected;
    QPointer<AppState> appState;

    bool hasShowOnlySelected() const { return bool(showOnlySelected) && bool(setShowOnlySelected); }
};

// When a menu item may be chosen.
enum class MenuGuard {
    always,
    hasSelection,         // hasSelection present and true
    hasRouteSelection,    // exactly one item selected and it is a route
    hasAnyRouteSelection, // at least one selected route
    showOnlySelected,     // the binding is present
    statePresent,         // a main window's state is present
    stateWithSelection,   // ... and its selection is not empty
    stateWithTrip,        // ... and it shows a trip
    stateWithTripHub,     // ... and one of the trip's hubs is selected
};

bool menuGuardAllows(MenuGuard guard, const FocusedValues &values);

} // namespace fq
