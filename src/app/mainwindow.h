#pragma once

// The main window: its content (the red banner when the library could not be opened, then three
// columns: library sidebar, map, inspector), the tool picker in the toolbar, and the menu bar. It
// owns the window's undo stack; the content owns the window's AppState and gives the focused
// values its menus read.

#include "app/fernquarrycommands.h"
#include "state/focusedvalues.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QToolBar;
class QUndoStack;

namespace fq {

class AppState;
class ContentView;
class ModelContext;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // `identifier` is the window's object name, "main" for the application's main window.
    // The content edits the process's shared library.
    explicit MainWindow(FernquarryCommands::Hooks hooks, QWidget *parent = nullptr);
    // The content edits the library of `context` (tests give an in-memory one).
    MainWindow(FernquarryCommands::Hooks hooks, ModelContext &context, QWidget *parent = nullptr);
    ~MainWindow() override;

    ContentView *content() const { return m_content; }
    AppState *appState() const { return m_state; }
    QUndoStack *undoStack() const { return m_undoStack; }
    FernquarryCommands *commands() const { return m_commands; }
    FocusedValues focusedValues() const;

    // Puts a widget in a column in place of its placeholder (the map canvas, the sidebar, the
    // inspector); the window keeps the column widths.
    void setSidebarWidget(QWidget *widget);
    void setMapWidget(QWidget *widget);
    void setInspectorWidget(QWidget *widget);
    QWidget *mapColumn() const;
    QWidget *sidebarColumn() const;
    QWidget *inspectorColumn() const;
    QToolBar *toolPicker() const { return m_toolPicker; }

    // The primary actions after the tool picker: "New Route", "Add waypoint" and "Export GPX",
    // or "Done" and "Cancel" while a route is drawn ("Done" alone while one is extended).
    QAction *newRouteAction() const { return m_newRoute; }
    QAction *addWaypointAction() const { return m_addWaypoint; }
    QAction *exportGPXAction() const { return m_exportGPX; }
    QAction *doneAction() const { return m_done; }
    QAction *cancelAction() const { return m_cancel; }

Q_SIGNALS:
    // Every time the window's content comes on screen.
    void contentShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildToolPicker();
    void buildPrimaryActions();
    void updatePrimaryActions();

    QUndoStack *m_undoStack;
    ContentView *m_content;
    AppState *m_state;
    FernquarryCommands *m_commands = nullptr;
    QToolBar *m_toolPicker = nullptr;
    QAction *m_newRoute = nullptr;
    QAction *m_addWaypoint = nullptr;
    QAction *m_exportGPX = nullptr;
    QAction *m_done = nullptr;
    QAction *m_cancel = nullptr;
};

} // namespace fq
