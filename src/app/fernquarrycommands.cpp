/*
 * Builds the menu bar and keeps its actions in step with the window they act on. Each builder
 * registers actions by title, with a guard or a refresher that says when they are enabled or
 * checked. Nothing about the window is stored here: the focused-values callback is asked again at
 * each refresh and each trigger, so a handler works on the state of that moment. Opening a menu in
 * the bar runs refresh, which rereads the stored choices and then applies guards and refreshers. A
 * triggered action posts a command on the bus, calls one of the application's hooks, or changes
 * the window state or a setting directly.
 */
#include "app/fernquarrycommands.h"

#include "trips/tripopening.h"

#include "app/mainwindowopener.h"
#include "map/mapstylecontroller.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/reportcontext.h"
#include "preferences/appsettings.h"
#include "preferences/keysetuprouter.h"
#include "preferences/preferences.h"
#include "widgets/mnemonics.h"

#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUndoStack>
#include <QWidget>

namespace fq {

// Decides from one snapshot whether an action may run. A selection flag that no view has supplied
// counts as false, so such an action stays off rather than acting on an unknown selection. The
// cases that look into the window state test the pointer first, because the snapshot may come
// without one.
bool menuGuardAllows(MenuGuard guard, const FocusedValues &values)
{
    switch (guard) {
    case MenuGuard::always:
        return true;
    case MenuGuard::hasSelection:
        return values.hasSelection.value_or(false);
    case MenuGuard::hasRouteSelection:
        return values.hasRouteSelection.value_or(false);
    case MenuGuard::hasAnyRouteSelection:
        return values.hasAnyRouteSelection.value_or(false);
    case MenuGuard::showOnlySelected:
        return values.hasShowOnlySelected();
    case MenuGuard::statePresent:
        return !values.appState.isNull();
    case MenuGuard::stateWithSelection:
        return !values.appState.isNull() && !values.appState->selectedItems().isEmpty();
    case MenuGuard::stateWithTrip:
        return !values.appState.isNull() && values.appState->selectedTripID().has_value();
    // Reusing the trip guard checks both the state pointer and the trip before the hub is read. A
    // hub still selected without a shown trip is therefore not enough.
    case MenuGuard::stateWithTripHub:
        return menuGuardAllows(MenuGuard::stateWithTrip, values) &&
               values.appState->selectedHubID().has_value();
    }
    // Reached only by a value outside the enumerators above; such a guard refuses.
    return false;
}

namespace {

// Ctrl+Backspace deletes the previous word in a text field; it must never delete library items
// while one has the focus.
bool textFieldHasFocus()
{
    // The focus widget may be null. qobject_cast passes null through, so no focus gives false, and
    // it also accepts subclasses of these four classes.
    QWidget *focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) ||
           qobject_cast<QPlainTextEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus);
}

// Cut, Copy and Paste act on the focused widget when it knows them.
void invokeOnFocus(const char *slot)
{
    // The slot is looked up by name at run time, so any widget with an argument-free slot or
    // invokable method of that name answers. A widget without one is left unchanged, and so is
    // everything when nothing has the focus.
    if (QWidget *focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

} // namespace

// The undo stack may be null and each hook may be empty; the builders and handlers test for that.
// The hooks are moved into the member before the body runs, so the builders must use m_hooks and
// not the emptied parameter.
FernquarryCommands::FernquarryCommands(QMenuBar *bar, std::function<FocusedValues()> focusedValues,
                                       QUndoStack *undoStack, Hooks hooks, QObject *parent)
    : QObject(parent), m_bar(bar), m_focusedValues(std::move(focusedValues)), m_hooks(std::move(hooks))
{
    // Building the menus stores the way to open the main window, so code outside any window (the
    // opener) can bring it back.
    if (m_hooks.openWindow)
        MainWindowOpener::openWindowAction = m_hooks.openWindow;

    // The order of these calls is the order of the menus in the bar.
    buildApplicationMenu();
    buildFileMenu();
    buildEditMenu(undoStack);
    buildViewMenu();
    buildToolsMenu();
    buildRouteMenu();
    buildTripPlannerMenu();
    buildFindMenu();
    buildWindowMenu();
    buildHelpMenu();

    // Has to follow the builders, since it walks the menus already in the bar. It reaches
    // top-level menus only; submenus that show check marks connect themselves.
    for (QAction *menuAction : m_bar->actions()) {
        if (QMenu *menu = menuAction->menu())
            connect(menu, &QMenu::aboutToShow, this, &FernquarryCommands::refresh);
    }
    // Sets enabled states and check marks once now, because shortcuts work before any menu has
    // been opened.
    refresh();
}

// Creates an action and files it twice: by translated title for lookup, and by pointer with its
// guard for enabling. Titles must therefore differ across the whole menu bar. Callers with a
// checkable action pass an empty trigger and connect a second handler that receives the new check
// state; the guard test in here does not stop that second handler, so it has to test its own
// preconditions.
QAction *FernquarryCommands::add(QMenu *menu, const QString &title, const QKeySequence &shortcut,
                                 MenuGuard guard, std::function<void()> trigger)
{
    QAction *action = menu->addAction(title);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [this, action, trigger = std::move(trigger)] {
        // A shortcut may fire before a menu was opened: check the guard against the current values.
        if (!menuGuardAllows(m_guards.value(action), m_focusedValues ? m_focusedValues() : FocusedValues()))
            return;
        trigger();
    });
    m_actions.insert(title, action);
    m_guards.insert(action, guard);
    return action;
}

// Command and user info are copied into the handler, so each trigger posts the same values. The
// guard works as in add.
QAction *FernquarryCommands::addPost(QMenu *menu, const QString &title, const QKeySequence &shortcut,
                                     MenuGuard guard, const QString &command, const QVariantMap &userInfo)
{
    return add(menu, title, shortcut, guard,
               [command, userInfo] { CommandBus::shared().post(command, userInfo); });
}

// Includes Undo, Redo and the unit and coordinate format rows, which are filed by title without a
// guard. Rows of the recent trips and of the open windows are not in it, as they are rebuilt
// whenever their menu opens.
QList<QAction *> FernquarryCommands::allActions() const
{
    return m_actions.values();
}

// Copies the two stored choices into members, which the refreshers of the unit and format rows
// compare with their own value. With no coordinate format stored, "decimal" is used, so the
// Decimal Degrees row is the one checked.
void FernquarryCommands::readStoredChoices()
{
    m_coordinateFormat = Preferences::text(QStringLiteral("coordinateFormat"), QStringLiteral("decimal"));
    m_measurementSystem = AppSettings::shared().measurementSystem();
}

void FernquarryCommands::refresh()
{
    readStoredChoices();
    followFocusedValues();
}

// Applies the current window values without rereading the stored choices. One snapshot serves the
// whole pass, so all actions are judged by the same state.
void FernquarryCommands::followFocusedValues()
{
    const FocusedValues values = m_focusedValues ? m_focusedValues() : FocusedValues();
    // Guards come first because refreshers may overrule them: "Check for Updates…" has the guard
    // always, yet its refresher can still disable it. Undo and Redo have no guard, which leaves
    // their enabling to the undo stack.
    for (auto it = m_guards.begin(); it != m_guards.end(); ++it)
        it.key()->setEnabled(menuGuardAllows(it.value(), values));
    // Refreshers run in the order they were added, so a later one can correct what an earlier one
    // set on the same action.
    for (const auto &refresher : m_refreshers)
        refresher(values);
}

void FernquarryCommands::buildApplicationMenu()
{
    // Alt+F belongs to File, as on every Linux desktop; the application's own menu takes Alt+Q,
    // a letter no other menu uses.
    QMenu *menu = m_bar->addMenu(tr("Fern&quarry"));
    add(menu, tr("About Fernquarry"), {}, MenuGuard::always, [this] {
        if (m_hooks.showAbout)
            m_hooks.showAbout();
    });
    QAction *check = add(menu, tr("Check for Updates…"), {}, MenuGuard::always, [this] {
        if (m_hooks.checkForUpdates)
            m_hooks.checkForUpdates();
    });
    // Needs both the hook and its consent; without the hook the action stays disabled.
    m_refreshers << [this, check](const FocusedValues &) {
        check->setEnabled(m_hooks.canCheckForUpdates && m_hooks.canCheckForUpdates());
    };
    menu->addSeparator();
    // Only the hook is called, never a direct quit: the application's hook leads to
    // AppDelegate::requestQuit, which asks about running map copies and saves the library first.
    QAction *quit =
        add(menu, tr("Quit Fernquarry"), QKeySequence(QStringLiteral("Ctrl+Q")), MenuGuard::always, [this] {
            if (m_hooks.quit)
                m_hooks.quit();
        });
    quit->setMenuRole(QAction::QuitRole);
}

// Apart from Close Window, these entries only post commands. The two route flags are separate
// values: exporting as a track needs hasAnyRouteSelection, while the trip sheet and the GPX export
// need hasRouteSelection.
void FernquarryCommands::buildFileMenu()
{
    QMenu *menu = m_bar->addMenu(tr("&File"));
    addPost(menu, tr("New List"), QKeySequence(QStringLiteral("Ctrl+Alt+N")), MenuGuard::always,
            QStringLiteral("FernquarryNewList"));
    addPost(menu, tr("New Folder"), {}, MenuGuard::always, QStringLiteral("FernquarryNewFolder"));
    menu->addSeparator();
    addPost(menu, tr("Import…"), QKeySequence(QStringLiteral("Ctrl+Shift+I")), MenuGuard::always,
            QStringLiteral("FernquarryImportGPX"));
    addPost(menu, tr("Migrate from BaseCamp…"), {}, MenuGuard::always,
            QStringLiteral("FernquarryMigrateBaseCamp"));
    menu->addSeparator();
    addPost(menu, tr("Export selection…"), QKeySequence(QStringLiteral("Ctrl+E")), MenuGuard::hasSelection,
            QStringLiteral("FernquarryExportSelection"));
    addPost(menu, tr("Print Trip Sheet…"), QKeySequence(QStringLiteral("Ctrl+P")),
            MenuGuard::hasRouteSelection, QStringLiteral("FernquarryPrintTripSheet"));
    addPost(menu, tr("Export GPX…"), {}, MenuGuard::hasRouteSelection,
            QStringLiteral("FernquarryExportRouteGPX"));
    addPost(menu, tr("Export as Track (for Gaia, onX)…"), {}, MenuGuard::hasAnyRouteSelection,
            QStringLiteral("FernquarryExportRoutesAsTrack"));
    addPost(menu, tr("Toggle visibility"), QKeySequence(QStringLiteral("Ctrl+Meta+H")), MenuGuard::always,
            QStringLiteral("FernquarryToggleSelectionVisibility"));
    menu->addSeparator();
    addPost(menu, tr("Geotag Your Photos…"), {}, MenuGuard::always, QStringLiteral("FernquarryGeotagPhotos"));
    menu->addSeparator();
    add(menu, tr("Close Window"), QKeySequence(QStringLiteral("Ctrl+W")), MenuGuard::always, [] {
        // close() sends a close event, which AppDelegate::eventFilter watches: closing the last
        // auxiliary window on screen brings the main window back. With no active window nothing
        // happens.
        if (QWidget *window = QApplication::activeWindow())
            window->close();
    });
}

void FernquarryCommands::buildEditMenu(QUndoStack *undoStack)
{
    QMenu *menu = m_bar->addMenu(tr("&Edit"));
    // Without an undo stack the menu simply starts at Cut.
    if (undoStack) {
        // The stack owns the state of these two actions: it enables them and appends the name of
        // the pending command to the prefix.
        QAction *undo = undoStack->createUndoAction(menu, tr("Undo"));
        undo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
        QAction *redo = undoStack->createRedoAction(menu, tr("Redo"));
        redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
        menu->addAction(undo);
        menu->addAction(redo);
        // Filed under the bare word, because the visible text changes with each command on the
        // stack. They are kept out of m_guards so that a refresh does not enable them when there
        // is nothing to undo.
        m_actions.insert(tr("Undo"), undo);
        m_actions.insert(tr("Redo"), redo);
    }
    menu->addSeparator();
    add(menu, tr("Cut"), QKeySequence(QStringLiteral("Ctrl+X")), MenuGuard::always,
        [] { invokeOnFocus("cut"); });
    add(menu, tr("Copy"), QKeySequence(QStringLiteral("Ctrl+C")), MenuGuard::always,
        [] { invokeOnFocus("copy"); });
    add(menu, tr("Paste"), QKeySequence(QStringLiteral("Ctrl+V")), MenuGuard::always,
        [] { invokeOnFocus("paste"); });
    add(menu, tr("Delete selection…"), QKeySequence(QStringLiteral("Ctrl+Backspace")), MenuGuard::always, [] {
        if (textFieldHasFocus()) {
            // Give the key back to the text field: delete the previous word, as it would have.
            if (auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
                // Extends the selection back to the start of the word, then deletes it. With the
                // cursor at the end of "North ridge", "ridge" is selected and "North " remains.
                edit->cursorWordBackward(true);
                edit->del();
            }
            // Applies to each kind of text widget, not just a QLineEdit, so the delete command
            // below is never posted while one has the focus.
            return;
        }
        CommandBus::shared().post(QStringLiteral("FernquarryDeleteSelection"));
    });
    menu->addSeparator();
    QAction *preferences =
        add(menu, tr("Preferences…"), QKeySequence(QStringLiteral("Ctrl+,")), MenuGuard::always, [this] {
            if (m_hooks.showPreferences)
                m_hooks.showPreferences();
        });
    preferences->setMenuRole(QAction::PreferencesRole);
}

namespace {

// One tool's menu title and hint, kept as untranslated text and translated at each use.
struct ToolText
{
    MapTool tool;
    const char *title;
    const char *hint;
};

// Indexed by int(tool) in the functions below, which do not look at the tool field. The rows must
// therefore follow the order of the MapTool values, starting at zero and without gaps, or a tool
// gets the text of another. A new tool needs its row at the matching place.
const ToolText toolTexts[] = {
    {MapTool::hand, "Hand", "Drag to move the map"},
    {MapTool::zoom, "Zoom", "Drag a box to zoom in"},
    {MapTool::selector, "Selector", "Click an item on the map to select it"},
    {MapTool::waypoint, "Waypoint", "Click the map to add a waypoint"},
    {MapTool::route, "Edit Route", "Click the map to add route points"},
    {MapTool::track, "Track", "Click the map to draw a track (no road snapping)"},
    {MapTool::measure, "Measure", "Click points to measure distance and bearing"},
};

} // namespace

// A free function has no tr(), so the class's translation context is named explicitly; it has to
// match the one under which the texts are translated.
QString mapToolTitle(MapTool tool)
{
    return QCoreApplication::translate("fq::FernquarryCommands", toolTexts[int(tool)].title);
}

// Joins title, shortcut and hint. If the zoom tool's key were Z, the result would read "Zoom (Z) —
// Drag a box to zoom in".
QString mapToolHelp(MapTool tool)
{
    return mapToolTitle(tool) + QStringLiteral(" (") +
           mapToolShortcut(tool).toString(QKeySequence::NativeText) + QStringLiteral(") — ") +
           QCoreApplication::translate("fq::FernquarryCommands", toolTexts[int(tool)].hint);
}

// Accepts a null state and does nothing then. Choosing the tool already in use does not call the
// setter again.
void selectMapTool(AppState *state, MapTool tool)
{
    if (state && state->tool() != tool)
        state->setTool(tool);
}

void FernquarryCommands::buildViewMenu()
{
    QMenu *menu = m_bar->addMenu(tr("&View"));
    menu->setToolTipsVisible(true); // why "Hide Labels" is off for some styles
    // Makes a handler that looks up the window state when triggered, not when the menu is built.
    // Without a state it does nothing, which is why its entries can carry the guard always.
    auto mapCommand = [this](MapCommand::Kind kind) {
        return [this, kind] {
            if (AppState *state = m_focusedValues ? m_focusedValues().appState.data() : nullptr)
                state->sendMapCommand(MapCommand::of(kind));
        };
    };
    // The sign in the title is plain text; no shortcut is registered for this entry or the next.
    add(menu, tr("Zoom In  (+)"), {}, MenuGuard::always, mapCommand(MapCommand::Kind::zoomIn));
    add(menu, tr("Zoom Out  (\u2212)"), {}, MenuGuard::always, mapCommand(MapCommand::Kind::zoomOut));
    QAction *maxIn =
        add(menu, tr("Max Zoom In"), {}, MenuGuard::always, mapCommand(MapCommand::Kind::maxZoomIn));
    // "+" needs Shift on most layouts; "=" on the same key answers too.
    maxIn->setShortcuts({QKeySequence(QStringLiteral("Ctrl++")), QKeySequence(QStringLiteral("Ctrl+="))});
    add(menu, tr("Max Zoom Out"), QKeySequence(QStringLiteral("Ctrl+-")), MenuGuard::always,
        mapCommand(MapCommand::Kind::maxZoomOut));
    add(menu, tr("Align North Up"), QKeySequence(QStringLiteral("Ctrl+Return")), MenuGuard::always,
        mapCommand(MapCommand::Kind::northUp));
    menu->addSeparator();

    // A switch bound to one AppState field: off and disabled without a window state.
    auto toggle = [this, menu](const QString &title, const QKeySequence &shortcut,
                               bool (AppState::*get)() const, void (AppState::*set)(const bool &)) {
        // The trigger is empty because add's handler does not pass on the check state; the setter
        // runs in the handler connected below.
        QAction *action = add(menu, title, shortcut, MenuGuard::statePresent, [] {});
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, set](bool checked) {
            if (AppState *state = m_focusedValues ? m_focusedValues().appState.data() : nullptr)
                (state->*set)(checked);
            // Qt has flipped the check mark before this handler runs. Refreshing sets it from the
            // state again, which also takes the mark back when there was no state to change.
            refresh();
        });
        // Reads the field at each refresh, so a change made outside the menu shows here too.
        m_refreshers << [action, get](const FocusedValues &values) {
            action->setChecked(values.appState && (values.appState.data()->*get)());
        };
        return action;
    };
    toggle(tr("Show Overview Map"), QKeySequence(QStringLiteral("Ctrl+1")), &AppState::showOverviewMap,
           &AppState::setShowOverviewMap);
    add(menu, tr("2D"), QKeySequence(QStringLiteral("Ctrl+2")), MenuGuard::always, [this] {
        if (AppState *state = m_focusedValues ? m_focusedValues().appState.data() : nullptr)
            state->setIs3D(false);
    });
    add(menu, tr("3D"), QKeySequence(QStringLiteral("Ctrl+3")), MenuGuard::always, [this] {
        if (AppState *state = m_focusedValues ? m_focusedValues().appState.data() : nullptr)
            state->setIs3D(true);
    });
    add(menu, tr("Show Selected Data on Map"), QKeySequence(QStringLiteral("Ctrl+D")),
        MenuGuard::stateWithSelection, mapCommand(MapCommand::Kind::fitSelection));
    toggle(tr("Show Map Coordinates of Cursor"), QKeySequence(QStringLiteral("Ctrl+Alt+C")),
           &AppState::showCursorCoordinates, &AppState::setShowCursorCoordinates);
    toggle(tr("Show Grid"), QKeySequence(QStringLiteral("Ctrl+G")), &AppState::showGrid,
           &AppState::setShowGrid);
    // Ctrl+Alt+L locks the screen on Xfce (and older KDE Plasma) and Ctrl+Alt+T opens a terminal
    // on GNOME, KDE Plasma and Xfce, so those keys never reach us there: these two switches, like
    // "Show All on Map", take Shift as well.
    QAction *hideLabels = toggle(tr("Hide Labels"), QKeySequence(QStringLiteral("Ctrl+Alt+Shift+L")),
                                 &AppState::hideLabels, &AppState::setHideLabels);
    // A style that always shows its labels offers no switch, and says why.
    m_refreshers << [hideLabels](const FocusedValues &values) {
        // Relies on being added after the switch's own refresher, which has just set the mark from
        // the state. Say labels are hidden and the map changes to a style with fixed labels: the
        // first refresher checks the action, this one unchecks and disables it. setChecked does
        // not emit triggered, so the stored choice survives and the mark returns with the next
        // style that allows it.
        const std::optional<QString> fixed =
            values.appState ? MapStyleController::labelsFixedReason(values.appState->mapStyle())
                            : std::nullopt;
        if (fixed) {
            hideLabels->setEnabled(false);
            hideLabels->setChecked(false);
        }
        // Runs for both cases, so that the reason of an earlier style is cleared.
        hideLabels->setToolTip(fixed.value_or(QString()));
    };
    toggle(tr("Hide Map Controls"), QKeySequence(QStringLiteral("Ctrl+Alt+B")), &AppState::hideMapControls,
           &AppState::setHideMapControls);
    toggle(tr("Hide Toolbar"), QKeySequence(QStringLiteral("Ctrl+Alt+Shift+T")), &AppState::hideToolbar,
           &AppState::setHideToolbar);
    menu->addSeparator();

    QMenu *units = menu->addMenu(tr("Units"));
    // The group is exclusive by default, so choosing one row unchecks the other.
    auto *unitGroup = new QActionGroup(units);
    for (const auto &[title, system] : {std::pair{tr("Imperial"), MeasurementSystem::imperial},
                                        std::pair{tr("Metric"), MeasurementSystem::metric}}) {
        // The handler only changes the setting. The member and the check marks follow through the
        // measurementSystemChanged connection below, the same path a change made elsewhere takes.
        QAction *row = units->addAction(
            title, this, [system = system] { AppSettings::shared().setMeasurementSystem(system); });
        row->setCheckable(true);
        unitGroup->addAction(row);
        m_actions.insert(title, row);
        m_refreshers << [this, row, system = system](const FocusedValues &) {
            row->setChecked(m_measurementSystem == system);
        };
    }
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this,
            [this](MeasurementSystem system) {
                m_measurementSystem = system;
                // The signal has delivered the new value, so the stored choices need not be read
                // again.
                followFocusedValues();
            });
    QMenu *formats = menu->addMenu(tr("Coordinate Format"));
    auto *formatGroup = new QActionGroup(formats);
    // The first text is translated for display, the second is what gets stored and compared. The
    // stored words must stay the same across languages; a stored word that matches no row leaves
    // all rows unchecked.
    const std::pair<QString, QString> formatRows[] = {
        {tr("Decimal Degrees"), QStringLiteral("decimal")},
        {tr("Degrees, Minutes, Seconds"), QStringLiteral("dms")},
        {tr("Degrees, Decimal Minutes"), QStringLiteral("ddm")},
        {tr("UTM"), QStringLiteral("utm")},
        {tr("MGRS"), QStringLiteral("mgrs")}};
    for (const auto &[title, raw] : formatRows) {
        QAction *row = formats->addAction(title, this, [this, raw = raw] {
            Preferences::setText(QStringLiteral("coordinateFormat"), raw);
            // Keeps the cached value level with the stored one, so a refresh that does not reread
            // the preferences still checks the right row.
            m_coordinateFormat = raw;
        });
        row->setCheckable(true);
        formatGroup->addAction(row);
        m_actions.insert(title, row);
        m_refreshers <<
            [this, row, raw = raw](const FocusedValues &) { row->setChecked(m_coordinateFormat == raw); };
    }
    // The constructor connects only the menus of the bar itself, so these two submenus ask for
    // their own refresh.
    connect(units, &QMenu::aboutToShow, this, &FernquarryCommands::refresh);
    connect(formats, &QMenu::aboutToShow, this, &FernquarryCommands::refresh);
    menu->addSeparator();

    addPost(menu, tr("Show Inspector"), QKeySequence(QStringLiteral("Ctrl+Alt+I")), MenuGuard::always,
            QStringLiteral("FernquarryShowInspector"));
    addPost(menu, tr("Show My Location"), QKeySequence(QStringLiteral("Ctrl+L")), MenuGuard::always,
            QStringLiteral("FernquarryShowMyLocation"));
    QAction *onlySelected = add(menu, tr("Show Only Selected"), QKeySequence(QStringLiteral("Ctrl+Shift+F")),
                                MenuGuard::showOnlySelected, [] {});
    onlySelected->setCheckable(true);
    connect(onlySelected, &QAction::triggered, this, [this](bool checked) {
        // Fetched anew when triggered. The value is bound by whoever supplies the focused values,
        // so its presence is tested before it is set or read; without it, the refresh below undoes
        // the flipped mark.
        const FocusedValues values = m_focusedValues ? m_focusedValues() : FocusedValues();
        if (values.hasShowOnlySelected())
            values.setShowOnlySelected(checked);
        refresh();
    });
    m_refreshers << [onlySelected](const FocusedValues &values) {
        onlySelected->setChecked(values.hasShowOnlySelected() && values.showOnlySelected());
    };
    addPost(menu, tr("Hide All on Map"), QKeySequence(QStringLiteral("Ctrl+Shift+H")), MenuGuard::always,
            QStringLiteral("FernquarryHideAllOnMap"));
    addPost(menu, tr("Show All on Map"), QKeySequence(QStringLiteral("Ctrl+Alt+Shift+H")), MenuGuard::always,
            QStringLiteral("FernquarryShowAllOnMap"));
}

void FernquarryCommands::buildToolsMenu()
{
    QMenu *menu = m_bar->addMenu(tr("T&ools"));
    // The tools are not in an action group. Each refresher compares its own tool with the one in
    // the state, so at most one is checked, and none without a state.
    for (MapTool tool : allMapTools()) {
        QAction *action =
            add(menu, mapToolTitle(tool), mapToolShortcut(tool), MenuGuard::statePresent, [this, tool] {
                selectMapTool(m_focusedValues ? m_focusedValues().appState.data() : nullptr, tool);
                // Choosing the current tool again makes Qt uncheck its row while the state stays
                // as it was; the refresh puts the mark back.
                refresh();
            });
        action->setCheckable(true);
        m_refreshers << [action, tool](const FocusedValues &values) {
            action->setChecked(values.appState && values.appState->tool() == tool);
        };
    }
}

void FernquarryCommands::buildRouteMenu()
{
    QMenu *menu = m_bar->addMenu(tr("&Route"));
    addPost(menu, tr("Add Points to Route"), {}, MenuGuard::hasRouteSelection,
            QStringLiteral("FernquarryExtendRoute"));
    addPost(menu, tr("Create Route from Waypoints"), {}, MenuGuard::hasSelection,
            QStringLiteral("FernquarryRouteFromWaypoints"));
    menu->addSeparator();
    addPost(menu, tr("Draw Area to Avoid"), {}, MenuGuard::always, QStringLiteral("FernquarryDrawAvoidArea"));
    addPost(menu, tr("Areas to Avoid…"), {}, MenuGuard::always, QStringLiteral("FernquarryManageAvoidAreas"));
    menu->addSeparator();
    addPost(menu, tr("Reverse Route"), {}, MenuGuard::hasRouteSelection,
            QStringLiteral("FernquarryReverseRoute"));
    addPost(menu, tr("Recalculate Route"), {}, MenuGuard::hasRouteSelection,
            QStringLiteral("FernquarryRecalculateRoute"));
    addPost(menu, tr("Manage Activities…"), {}, MenuGuard::always,
            QStringLiteral("FernquarryManageActivities"));
    menu->addSeparator();
    addPost(menu, tr("Split into Days…"), {}, MenuGuard::hasRouteSelection,
            QStringLiteral("FernquarrySplitRouteIntoDays"));
}

void FernquarryCommands::buildTripPlannerMenu()
{
    QMenu *menu = m_bar->addMenu(tr("&Trip Planner"));
    // Commands on trips go through postTripCommand with a short verb and optional extras. The
    // lambda captures nothing and is copied into the handlers, which outlive this function.
    auto tripCommand = [](const QString &command, const QVariantMap &extras = {}) {
        postTripCommand(command, extras);
    };
    addPost(menu, tr("New Trip…"), {}, MenuGuard::always, QStringLiteral("FernquarryNewTrip"));
    QMenu *recent = menu->addMenu(tr("Open Recent Trip"));
    // Rebuilt at each opening, so new, renamed and deleted trips show without any notice to the
    // menu. clear() also deletes the old rows, since the menu owns them.
    connect(recent, &QMenu::aboutToShow, this, [this, recent, tripCommand] {
        recent->clear();
        const auto trips = m_hooks.recentTrips ? m_hooks.recentTrips() : QList<QPair<QString, QVariant>>();
        if (trips.isEmpty()) {
            recent->addAction(tr("No trips yet"));
            return;
        }
        // Takes at most the first ten, in the order the hook gives them; a shorter list is taken
        // whole.
        for (const auto &[name, id] : trips.mid(0, 10)) {
            // A name such as "Alps & Lakes" would otherwise lose its ampersand to a keyboard
            // mnemonic. The id travels unchanged in the command's extras.
            recent->addAction(escapeMnemonics(name), this, [tripCommand, id = id] {
                tripCommand(QStringLiteral("open"), {{QStringLiteral("id"), id}});
            });
        }
    });
    // The commands on the shown trip can be chosen only while a trip is shown.
    add(menu, tr("Delete Trip…"), {}, MenuGuard::stateWithTrip,
        [tripCommand] { tripCommand(QStringLiteral("delete")); });
    menu->addSeparator();
    add(menu, tr("Add Hub"), {}, MenuGuard::stateWithTrip,
        [tripCommand] { tripCommand(QStringLiteral("addHub")); });
    add(menu, tr("Delete Selected Hub"), {}, MenuGuard::stateWithTripHub,
        [tripCommand] { tripCommand(QStringLiteral("deleteHub")); });
    menu->addSeparator();
    add(menu, tr("Print Itinerary…"), {}, MenuGuard::stateWithTrip,
        [tripCommand] { tripCommand(QStringLiteral("print")); });
    add(menu, tr("Export Trip as GPX (One File per Day)…"), {}, MenuGuard::stateWithTrip,
        [tripCommand] { tripCommand(QStringLiteral("export")); });
    menu->addSeparator();
    add(menu, tr("Show Tutorial"), {}, MenuGuard::always,
        [tripCommand] { tripCommand(QStringLiteral("tutorial")); });
}

void FernquarryCommands::buildFindMenu()
{
    QMenu *menu = m_bar->addMenu(tr("Fi&nd"));
    const QString find = QStringLiteral("FernquarryFind");
    // The entries that post the shared find command differ only in this mode value, by which the
    // receiver can tell them apart.
    auto mode = [](const char *m) { return QVariantMap{{QStringLiteral("mode"), QString::fromLatin1(m)}}; };
    addPost(menu, tr("Find…"), QKeySequence(QStringLiteral("Ctrl+F")), MenuGuard::always,
            QStringLiteral("FernquarrySearchPlaces"));
    menu->addSeparator();
    addPost(menu, tr("Find Points of Interest…"), {}, MenuGuard::always, find, mode("poi"));
    // Xfce opens its file manager on Ctrl+Alt+F: with Shift the key reaches us.
    addPost(menu, tr("Find Near Selected…"), QKeySequence(QStringLiteral("Ctrl+Alt+Shift+F")),
            MenuGuard::always, find, mode("near"));
    addPost(menu, tr("Find Address…"), QKeySequence(QStringLiteral("Ctrl+Alt+A")), MenuGuard::always, find,
            mode("address"));
    addPost(menu, tr("Find Intersection…"), {}, MenuGuard::always, find, mode("intersection"));
    menu->addSeparator();
    addPost(menu, tr("Locate Coordinates…"), QKeySequence(QStringLiteral("Ctrl+Meta+L")), MenuGuard::always,
            find, mode("coordinates"));
}

void FernquarryCommands::buildWindowMenu()
{
    QMenu *menu = m_bar->addMenu(tr("&Window"));
    addPost(menu, tr("Track Points"), QKeySequence(QStringLiteral("Ctrl+Alt+P")), MenuGuard::always,
            QStringLiteral("FernquarryShowTrackPointsWindow"));
    menu->addSeparator();
    add(menu, tr("Minimize"), QKeySequence(QStringLiteral("Ctrl+M")), MenuGuard::always, [] {
        if (QWidget *window = QApplication::activeWindow())
            window->showMinimized();
    });
    // The list of open windows, rebuilt each time the menu opens.
    QAction *listStart = menu->addSeparator();
    connect(menu, &QMenu::aboutToShow, this, [menu, listStart] {
        // A copy of the list, so the indexes hold while rows are taken out of the menu. The
        // separator listStart is at index 3, after Track Points, a separator and Minimize; with
        // two windows listed, the loop removes indexes 4 and 5. A fixed entry must go before
        // listStart, or the first opening would remove it.
        const QList<QAction *> actions = menu->actions();
        for (qsizetype i = actions.indexOf(listStart) + 1; i < actions.size(); ++i) {
            menu->removeAction(actions.at(i));
            // removeAction only detaches the row; it has to be deleted as well, or old rows would
            // pile up with each opening.
            actions.at(i)->deleteLater();
        }
        for (QWidget *window : QApplication::topLevelWidgets()) {
            // Untitled windows and menus are left out, and so are hidden windows, except the main
            // one: it stays listed while hidden, so the user can bring it back from here.
            if (!window->isWindow() || window->windowTitle().isEmpty() || qobject_cast<QMenu *>(window) ||
                !(window->isVisible() || MainWindowOpener::isMainIdentifier(window->objectName())))
                continue;
            // The window is also the connection's context object: once it is destroyed, its row no
            // longer calls the handler with a dangling pointer.
            QAction *item = menu->addAction(window->windowTitle(), window, [window] {
                window->showNormal();
                window->raise();
                window->activateWindow();
            });
            item->setCheckable(true);
            item->setChecked(window == QApplication::activeWindow());
        }
    });
}

void FernquarryCommands::buildHelpMenu()
{
    QMenu *menu = m_bar->addMenu(tr("&Help"));
    addPost(menu, tr("Keyboard Shortcuts and Tips"), QKeySequence(QStringLiteral("Ctrl+/")),
            MenuGuard::always, QStringLiteral("FernquarryShowShortcuts"));
    addPost(menu, tr("Task Launcher…"), QKeySequence(QStringLiteral("Ctrl+Shift+L")), MenuGuard::always,
            QStringLiteral("FernquarryShowTaskLauncher"));
    add(menu, tr("Set Up Optional Features…"), {}, MenuGuard::always,
        [] { KeySetupRouter::shared().setShowOnboarding(true); });
    menu->addSeparator();
    addPost(menu, tr("Report a Problem…"), {}, MenuGuard::always, QStringLiteral("FernquarryReportProblem"));
    // Posts the same command as "Report a Problem…"; the report context sent along as a variant is
    // what marks it as a feature request.
    add(menu, tr("Suggest a Feature…"), {}, MenuGuard::always, [] {
        CommandBus::shared().post(QStringLiteral("FernquarryReportProblem"), {},
                                  QVariant::fromValue(ReportContext::featureRequest()));
    });
    addPost(menu, tr("Send Device Log…"), {}, MenuGuard::always, QStringLiteral("FernquarrySendDeviceLog"));
}

} // namespace fq
