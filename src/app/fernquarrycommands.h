#pragma once

// The menu bar of a main window. Nearly every item posts a command on the bus and leaves the
// work to whoever owns it; items that need a selection read the window's focused values and are
// disabled otherwise. The menus read: Fernquarry, File, Edit, View, Tools, Route, Trip Planner,
// Find, Window, Help.

#include "preferences/measurementsystem.h"
#include "state/focusedvalues.h"

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "state/maptool.h"

class QAction;
class QMenu;
class QMenuBar;
class QUndoStack;

namespace fq {

// The tools' titles and help texts with their shortcuts ("Hand (Alt+Shift+H) — Drag to move the
// map"), shared by the Tools menu and the tool picker.
QString mapToolTitle(MapTool tool);
QString mapToolHelp(MapTool tool);
// Chooses a tool; choosing the current one (or without a window state) changes nothing.
void selectMapTool(AppState *state, MapTool tool);

class FernquarryCommands : public QObject
{
    Q_OBJECT
public:
    // What the items that act directly need from the application.
    struct Hooks
    {
        std::function<void()> quit;            // the one guarded way out
        std::function<void()> showPreferences; // the settings window
        std::function<void()> showAbout;       // the about box
        std::function<void()> checkForUpdates; // a check the user asked for
        std::function<bool()> canCheckForUpdates;
        std::function<void(const QString &)> openWindow; // opens a window scene ("main")
        // The library's trips for "Open Recent Trip", newest first: name and trip identity.
        std::function<QList<QPair<QString, QVariant>>()> recentTrips;
    };

    FernquarryCommands(QMenuBar *bar, std::function<FocusedValues()> focusedValues, QUndoStack *undoStack,
                       Hooks hooks, QObject *parent = nullptr);

    // Re-reads the stored choices (units, coordinate format) and the focused values: enabled
    // states, switches and the Tools check mark. Called before any menu opens.
    void refresh();
    // The same with the stored choices as last read (they follow their own changes), so that
    // no settings are read: called by the window whenever its selection or state changes.
    void followFocusedValues();

    QAction *action(const QString &title) const { return m_actions.value(title); }
    QList<QAction *> allActions() const;
    QMenuBar *menuBar() const { return m_bar; }

private:
    QAction *add(QMenu *menu, const QString &title, const QKeySequence &shortcut, MenuGuard guard,
                 std::function<void()> trigger);
    QAction *addPost(QMenu *menu, const QString &title, const QKeySequence &shortcut, MenuGuard guard,
                     const QString &command, const QVariantMap &userInfo = {});
    void buildApplicationMenu();
    void buildFileMenu();
    void buildEditMenu(QUndoStack *undoStack);
    void buildViewMenu();
    void buildToolsMenu();
    void buildRouteMenu();
    void buildTripPlannerMenu();
    void buildFindMenu();
    void buildWindowMenu();
    void buildHelpMenu();

    QMenuBar *m_bar;
    std::function<FocusedValues()> m_focusedValues;
    Hooks m_hooks;
    QHash<QString, QAction *> m_actions;
    QHash<QAction *, MenuGuard> m_guards;
    QList<std::function<void(const FocusedValues &)>> m_refreshers;
    // The stored choices the View menu's rows show, as last read.
    QString m_coordinateFormat;
    MeasurementSystem m_measurementSystem = MeasurementSystem::metric;
    void readStoredChoices();
};

} // namespace fq
