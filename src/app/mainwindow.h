#pragma once

// The main window: the red banner when the library could not be opened, then three columns
// (library sidebar, map, inspector), the tool picker in the toolbar, and the menu bar. It owns the
// window's AppState and undo stack and publishes the focused values its menus read.

#include "app/fernquarrycommands.h"
#include "app/focusedvalues.h"

#include <QMainWindow>
#include <QPointer>

class QSplitter;
class QToolBar;
class QUndoStack;

namespace fq {

class AppState;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // `identifier` is the window's object name, "main" for the application's main window.
    explicit MainWindow(FernquarryCommands::Hooks hooks, QWidget *parent = nullptr);
    ~MainWindow() override;

    AppState *appState() const { return m_state; }
    QUndoStack *undoStack() const { return m_undoStack; }
    FernquarryCommands *commands() const { return m_commands; }
    FocusedValues focusedValues() const;

    // Puts a widget in a column in place of its placeholder (the map canvas, the sidebar, the
    // inspector); the window keeps the column widths.
    void setSidebarWidget(QWidget *widget);
    void setMapWidget(QWidget *widget);
    void setInspectorWidget(QWidget *widget);
    QWidget *mapColumn() const { return m_mapColumn; }
    QWidget *sidebarColumn() const { return m_sidebarColumn; }
    QWidget *inspectorColumn() const { return m_inspectorColumn; }
    QToolBar *toolPicker() const { return m_toolPicker; }

Q_SIGNALS:
    // Every time the window's content comes on screen.
    void contentShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildToolPicker();
    static void replaceColumn(QWidget *column, QWidget *widget);

    AppState *m_state;
    QUndoStack *m_undoStack;
    FernquarryCommands *m_commands = nullptr;
    QSplitter *m_columns = nullptr;
    QWidget *m_sidebarColumn = nullptr;
    QWidget *m_mapColumn = nullptr;
    QWidget *m_inspectorColumn = nullptr;
    QToolBar *m_toolPicker = nullptr;
};

} // namespace fq
