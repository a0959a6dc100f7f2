#pragma once

// The main window: its content (the red banner when the library could not be opened, then three
// columns: library sidebar, map, inspector), the tool picker in the toolbar, and the menu bar. It
// owns the window's undo stack; the content owns the window's AppState and gives the focused
// values its menus read.

#include "app/fernquarrycommands.h"
#include "app/state/focusedvalues.h"

#include <QMainWindow>
#include <QPointer>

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

Q_SIGNALS:
    // Every time the window's content comes on screen.
    void contentShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildToolPicker();

    QUndoStack *m_undoStack;
    ContentView *m_content;
    AppState *m_state;
    FernquarryCommands *m_commands = nullptr;
    QToolBar *m_toolPicker = nullptr;
};

} // namespace fq
