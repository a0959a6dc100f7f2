/*
 * Checks the application's menu bar without a main window of the application: a bare QMainWindow
 * lends its menu bar, and the tests set by hand what the commands believe to be focused. A test
 * changes the shared values or state, has the commands refresh, then reads an action or triggers
 * it. Results are read back from three places: the state object, the process-wide command bus, and
 * singletons such as the key setup router and the preferences. The last tests walk the finished
 * menus and compare each key with the others and with a table of desktop bindings.
 */
#include "app/fernquarrycommands.h"
#include "app/mainwindowopener.h"
#include "library/persistentidentifier.h"
#include "preferences/keysetuprouter.h"
#include "preferences/preferences.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/reportcontext.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// One menu bar with everything it acts on. The order of the members matters: the commands are
// built last because they take the window's menu bar and the undo stack, and so they are also
// destroyed first, while the objects they point to still live. The closures hold this object's
// address, so a Menus must stay where it was made.
struct Menus
{
    QMainWindow window;
    QUndoStack undo;
    AppState state;
    FocusedValues values;
    // The commands ask for the focused values through a closure that returns the current ones. A
    // test can therefore assign to values at any time, but it has to refresh before reading an
    // action.
    FernquarryCommands commands{window.menuBar(), [this] { return values; }, &undo, {}};

    // Whether the item can be chosen right now. An unknown title fails the test as well as
    // returning false, so a renamed item can't slip through a check that expects it to be
    // disabled.
    bool enabled(const QString &title)
    {
        // The values are plain data and announce no change, so the actions would still show the
        // previous focus without this.
        commands.refresh();
        QAction *action = commands.action(title);
        EXPECT_NE(action, nullptr) << title.toStdString();
        return action && action->isEnabled();
    }
    // The commands one trigger of the item posted, by name.
    QStringList trigger(const QString &title)
    {
        commands.refresh();
        // The bus is shared by the whole process, so the spy is made just before the trigger and
        // counts nothing posted earlier. It goes away with this call, which lets the same fixture
        // trigger one item after another.
        QSignalSpy spy(&CommandBus::shared(), &CommandBus::posted);
        // QAction ignores a trigger while it is disabled, so a disabled item gives an empty list
        // here. An unknown title has no such protection: the pointer is used unchecked.
        commands.action(title)->trigger();
        QStringList names;
        for (const QList<QVariant> &args : spy)
            names << args.at(0).toString();
        return names;
    }
    // Puts a main window in front, with its state and its selection. The flags are independent:
    // one route selected is true, true, true, while two routes are true, false, true, since there
    // is a route among the selection but no single one to act on.
    void focus(bool selection, bool route, bool anyRoute)
    {
        values.hasSelection = selection;
        values.hasRouteSelection = route;
        values.hasAnyRouteSelection = anyRoute;
        values.appState = &state;
        // The two closures lead to the fixture's state, so a switch flipped through them can be
        // read back from it.
        values.showOnlySelected = [this] { return state.showOnlySelected(); };
        values.setShowOnlySelected = [this](bool on) { state.setShowOnlySelected(on); };
        commands.refresh();
    }
};

// Items that need exactly one selected route. They are lists of their own so that the cases below
// can add them whole to either the enabled or the disabled side.
const QStringList guardedByRoute{"Print Trip Sheet…", "Export GPX…",       "Add Points to Route",
                                 "Reverse Route",     "Recalculate Route", "Split into Days…"};
const QStringList guardedByTrip{"Delete Trip…", "Add Hub", "Print Itinerary…",
                                "Export Trip as GPX (One File per Day)…"};

// A stand-alone identifier of the trip kind. No library stands behind it in these tests: the menu
// items depend on a trip being selected, not on its contents.
PersistentIdentifier someTrip()
{
    return PersistentIdentifier{ModelKind::trip, 7, QStringLiteral("store")};
}

// Every item of the menu bar's menus and their submenus, named by its path
// ("View > Hide Labels").
struct MenuItem
{
    // Borrowed from the menu, so the item is usable only as long as the menu bar it was collected
    // from.
    QAction *action;
    QString path;
};

// Walks the menu depth first and appends to out, so the items keep the order in which they are
// read on screen. An entry that opens a submenu isn't listed itself; it only lengthens the path of
// the items below it.
void collectItems(QMenu *menu, const QString &path, QList<MenuItem> &out)
{
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // The text goes in as it stands, with its ampersand if it has one. The path serves failure
        // messages and isn't used to look anything up.
        const QString itemPath = path + " > " + action->text();
        if (QMenu *submenu = action->menu())
            collectItems(submenu, itemPath, out);
        else
            out << MenuItem{action, itemPath};
    }
}

// Starts the walk at each top menu with its plain title as the path. An entry of the bar that
// opens no menu adds nothing.
QList<MenuItem> menuBarItems(QMenuBar *bar)
{
    QList<MenuItem> items;
    for (QAction *top : bar->actions()) {
        if (QMenu *menu = top->menu())
            collectItems(menu, QString(top->text()).remove('&'), items);
    }
    return items;
}

} // namespace

TEST(Menus, MenuBarReadsInItsOrder)
{
    Menus m;
    QStringList titles;
    for (QAction *action : m.window.menuBar()->actions())
        titles << action->text().remove('&');
    // The lists are compared whole, so a menu added, dropped or moved fails here, not just a
    // changed title.
    EXPECT_EQ(titles, (QStringList{"Fernquarry", "File", "Edit", "View", "Tools", "Route", "Trip Planner",
                                   "Find", "Window", "Help"}));
}

TEST(Menus, ItemsFollowTheFocusedValues)
{
    Menus m;
    // One situation and what it does to the items. The lists are samples: an item in neither of
    // them isn't checked for that case.
    struct Case
    {
        const char *name;
        std::function<void(Menus &)> focus;
        QStringList enabled, disabled;
    };
    const Case cases[] = {
        {"no main window frontmost",
         [](Menus &) {},
         {"New List", "Import…", "Zoom In  (+)", "2D", "3D", "Hide All on Map", "Find…",
          "Draw Area to Avoid"},
         guardedByRoute + QStringList{"Export selection…", "Create Route from Waypoints",
                                      "Show Only Selected", "Show Grid", "Hand", "Measure",
                                      "Show Selected Data on Map", "Export as Track (for Gaia, onX)…"}},
        {"one waypoint selected",
         [](Menus &x) { x.focus(true, false, false); },
         {"Export selection…", "Create Route from Waypoints", "Show Only Selected", "Show Grid", "Hand"},
         guardedByRoute + QStringList{"Export as Track (for Gaia, onX)…"}},
        {"one route selected",
         [](Menus &x) { x.focus(true, true, true); },
         guardedByRoute + QStringList{"Export as Track (for Gaia, onX)…"},
         {}},
        {"two routes selected",
         [](Menus &x) { x.focus(true, false, true); },
         {"Export as Track (for Gaia, onX)…", "Export selection…"},
         guardedByRoute},
        // The trip commands act on the shown trip: without one they can't be chosen.
        {"no trip shown",
         [](Menus &x) { x.focus(false, false, false); },
         {"New Trip…", "Show Tutorial"},
         guardedByTrip + QStringList{"Delete Selected Hub"}},
        {"a trip shown",
         [](Menus &x) {
             x.state.setSelectedTripID(someTrip());
             x.focus(false, false, false);
         },
         guardedByTrip + QStringList{"New Trip…"},
         {"Delete Selected Hub"}},
        {"a hub of the shown trip selected",
         [](Menus &x) {
             x.state.setSelectedTripID(someTrip());
             x.state.setSelectedHubID(QUuid::createUuid());
             x.focus(false, false, false);
         },
         guardedByTrip + QStringList{"Delete Selected Hub"},
         {}},
        {"a trip shown in no frontmost window",
         [](Menus &x) { x.state.setSelectedTripID(someTrip()); },
         {"New Trip…"},
         guardedByTrip},
    };
    // All cases share one fixture, so the values and both selections are cleared first. Otherwise
    // the hub chosen in one case would still be selected in the next. The last case relies on
    // this: it selects a trip but leaves the values empty, which shows that a selected trip alone
    // doesn't enable the trip commands.
    for (const Case &c : cases) {
        m.values = {};
        m.state.setSelectedTripID(std::nullopt);
        m.state.setSelectedHubID(std::nullopt);
        c.focus(m);
        for (const QString &title : c.enabled)
            EXPECT_TRUE(m.enabled(title)) << c.name << ": " << title.toStdString();
        for (const QString &title : c.disabled)
            EXPECT_FALSE(m.enabled(title)) << c.name << ": " << title.toStdString();
    }
    // Without a window, "Show Only Selected" shows off, and zooming changes nothing.
    m.values = {};
    // The check mark is read straight from the action below, so the refresh that enabled() does by
    // itself has to be done by hand.
    m.commands.refresh();
    EXPECT_FALSE(m.commands.action("Show Only Selected")->isChecked());
    // Zoom In stays enabled with no window in front, as the first case expects, so this trigger
    // really runs. The token still at 0 shows that it reached no state.
    m.commands.action("Zoom In  (+)")->trigger();
    EXPECT_EQ(m.state.mapCommandToken(), 0);
}

TEST(Menus, ItemsPostTheirCommands)
{
    Menus m;
    // Add Hub needs a shown trip, and Export GPX… and Split into Days… need a single route. A
    // disabled item would post nothing and fail its row, so both are set before the table is run.
    m.state.setSelectedTripID(someTrip());
    m.focus(true, true, true);
    const std::pair<const char *, const char *> cases[] = {
        {"New List", "FernquarryNewList"},
        {"Import…", "FernquarryImportGPX"},
        {"Export GPX…", "FernquarryExportRouteGPX"},
        {"Toggle visibility", "FernquarryToggleSelectionVisibility"},
        {"Delete selection…", "FernquarryDeleteSelection"},
        {"Find…", "FernquarrySearchPlaces"},
        {"Locate Coordinates…", "FernquarryFind"},
        {"Split into Days…", "FernquarrySplitRouteIntoDays"},
        {"Track Points", "FernquarryShowTrackPointsWindow"},
        {"Geotag Your Photos…", "FernquarryGeotagPhotos"},
        {"New Trip…", "FernquarryNewTrip"},
        {"Add Hub", "FernquarryTripCommand"},
        {"Send Device Log…", "FernquarrySendDeviceLog"},
        {"Show All on Map", "FernquarryShowAllOnMap"},
    };
    // Comparing with a list of one name also catches an item that posts twice or posts a second
    // command besides its own.
    for (const auto &[title, command] : cases)
        EXPECT_EQ(m.trigger(title), QStringList{command}) << title;

    // Payloads: the Find mode, the trip command, the feature suggestion's context.
    QSignalSpy spy(&CommandBus::shared(), &CommandBus::posted);
    m.commands.action("Find Address…")->trigger();
    m.commands.action("Show Tutorial")->trigger();
    m.commands.action("Suggest a Feature…")->trigger();
    m.commands.action("Report a Problem…")->trigger();
    // The reads below index up to the fourth entry, so the test stops here if one is missing. In
    // each entry position 0 is the name, 1 the map of details and 2 the report context.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(1).toMap(), (QVariantMap{{"mode", "address"}}));
    EXPECT_EQ(spy.at(1).at(1).toMap(), (QVariantMap{{"command", "tutorial"}}));
    EXPECT_EQ(spy.at(2).at(2).value<ReportContext>(), ReportContext::featureRequest());
    // An invalid variant means that no context was sent along, which sets a problem report apart
    // from the feature request before it.
    EXPECT_FALSE(spy.at(3).at(2).isValid());

    // A disabled item does nothing even when its shortcut fires.
    m.values = {};
    EXPECT_TRUE(m.trigger("Export selection…").isEmpty());

    // "Set Up Optional Features…" asks for the key onboarding.
    KeySetupRouter::shared().setShowOnboarding(false);
    // The router is a singleton, so the flag was lowered first; a true value afterwards can only
    // come from this item.
    m.commands.action("Set Up Optional Features…")->trigger();
    EXPECT_TRUE(KeySetupRouter::shared().showOnboarding());
    // No window here answers the request: it goes down again with this test.
    KeySetupRouter::shared().setShowOnboarding(false);
}

TEST(Menus, CtrlBackspaceInATextFieldDeletesAWordNotTheSelection)
{
    Menus m;
    auto *field = new QLineEdit("two words", &m.window);
    m.window.show();
    field->setFocus();
    QApplication::setActiveWindow(&m.window);
    if (QApplication::focusWidget() != field)
        GTEST_SKIP() << "no keyboard focus on this platform";
    // With the cursor at the end, position 9 of "two words", deleting a word backwards takes the
    // five letters of "words" and leaves "two " with its space. An empty list from trigger() shows
    // that the item edited the field instead of posting its command.
    field->setCursorPosition(field->text().size());
    EXPECT_TRUE(m.trigger("Delete selection…").isEmpty());
    EXPECT_EQ(field->text(), "two ");
}

TEST(Menus, ViewAndToolItemsChangeTheFocusedState)
{
    Menus m;
    m.focus(false, false, false);
    m.commands.action("Zoom In  (+)")->trigger();
    m.commands.action("Zoom In  (+)")->trigger();
    // Each zoom command raises the token by one, so two triggers give 2 even though they ask for
    // the same thing.
    EXPECT_EQ(m.state.mapCommandToken(), 2);
    m.commands.action("3D")->trigger();
    EXPECT_TRUE(m.state.is3D());
    // Attached after the first switch to 3D, so the count covers the second trigger alone.
    QSignalSpy is3D(&m.state, &AppState::is3DChanged);
    m.commands.action("3D")->trigger();
    EXPECT_EQ(is3D.count(), 0);
    m.commands.action("Show Grid")->trigger();
    EXPECT_TRUE(m.state.showGrid());
    m.commands.action("Show Only Selected")->trigger();
    EXPECT_TRUE(m.state.showOnlySelected());
    m.commands.action("Show Only Selected")->trigger();

    // Exactly one tool carries the check mark; choosing it again changes nothing.
    m.commands.action("Measure")->trigger();
    EXPECT_EQ(m.state.tool(), MapTool::measure);
    QSignalSpy tool(&m.state, &AppState::toolChanged);
    m.commands.action("Measure")->trigger();
    EXPECT_EQ(tool.count(), 0);
    // Adds one for each tool whose item is checked. A sum of 1 together with the check on Measure
    // rules out both a leftover mark on the previous tool and a missing one.
    int checked = 0;
    for (MapTool t : allMapTools())
        checked += m.commands.action(mapToolTitle(t))->isChecked();
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(m.commands.action("Measure")->isChecked());
    EXPECT_EQ(mapToolHelp(MapTool::hand), "Hand (Alt+Shift+H) — Drag to move the map");

    // Show Selected Data on Map needs a selection.
    EXPECT_FALSE(m.enabled("Show Selected Data on Map"));
    // This is the state's own set of selected items. The hasSelection flag is still false from the
    // focus() call above, so the item must be following the state here and not the flag.
    m.state.setSelectedItems({1});
    EXPECT_TRUE(m.enabled("Show Selected Data on Map"));

    // A format stored earlier would hide the default, so the key is removed and the menu refreshed
    // before looking for the check mark.
    Preferences::remove("coordinateFormat");
    m.commands.refresh();
    EXPECT_TRUE(m.commands.action("Decimal Degrees")->isChecked());
    m.commands.action("MGRS")->trigger();
    EXPECT_EQ(Preferences::text("coordinateFormat"), QString("mgrs"));
}

// Every shortcut is distinct from every other one and from the menus' own Alt+letter, and the
// mnemonics inside one menu differ from each other: a key that two items answer to reaches only
// the first of them.
TEST(Menus, EveryShortcutIsDistinct)
{
    Menus m;
    struct Key
    {
        QKeySequence keys;
        QString owner;
    };
    // Menu letters and item shortcuts go into one list, so an item with Alt+F would clash with a
    // menu titled "&File".
    QList<Key> global;
    for (QAction *top : m.window.menuBar()->actions()) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(top->text());
        EXPECT_FALSE(mnemonic.isEmpty()) << "the menu " << top->text().toStdString() << " has no mnemonic";
        if (!mnemonic.isEmpty())
            global << Key{mnemonic, "the menu " + top->text()};
    }
    // Taken before the shortcuts are added, so the later check counts these alone. It keeps the
    // test from passing because the walk found hardly any items.
    const qsizetype mnemonics = global.size();
    for (const MenuItem &item : menuBarItems(m.window.menuBar())) {
        // An action can carry several shortcuts, and the alternates can clash as well as the first
        // one.
        for (const QKeySequence &shortcut : item.action->shortcuts())
            global << Key{shortcut, item.path};
    }
    EXPECT_GT(global.size() - mnemonics, 40);
    // Compares each pair once, as j starts after i: three keys make three comparisons. Both owners
    // are named in the message, so a clash can be traced to its two items.
    auto expectDistinct = [](const QList<Key> &keys) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            for (qsizetype j = i + 1; j < keys.size(); ++j)
                EXPECT_FALSE(keys[i].keys == keys[j].keys)
                    << keys[i].keys.toString().toStdString() << ": " << keys[i].owner.toStdString() << " and "
                    << keys[j].owner.toStdString();
        }
    };
    expectDistinct(global);

    // Inside a menu (and a submenu) each item's own underlined letter picks one item.
    for (QMenu *menu : m.window.menuBar()->findChildren<QMenu *>()) {
        // A new list for each menu, because the same letter may be used again in another menu.
        // Items without a letter are left out: their empty sequences would all be equal to each
        // other.
        QList<Key> inMenu;
        for (QAction *action : menu->actions()) {
            const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
            if (!mnemonic.isEmpty())
                inMenu << Key{mnemonic, menu->title() + " > " + action->text()};
        }
        expectDistinct(inMenu);
    }
}

// Every key of the menu bar reaches Fernquarry on the common desktops: none is one that GNOME,
// KDE Plasma or Xfce binds for itself by default. The table holds their default bindings that an
// application's shortcut could meet: GNOME's window manager, shell and settings daemon (media
// keys), KDE Plasma's KWin, screen locker, KRunner, Spectacle, clipboard and the launch keys it
// gives Konsole, and Xfce's default xfce4-keyboard-shortcuts.xml (commands and xfwm4).
TEST(Menus, NoShortcutIsOneTheDesktopsKeep)
{
    // The keys are matched as whole sequences, modifiers included: Ctrl+Alt+T being taken says
    // nothing about Ctrl+Alt+Shift+T, and Meta+1 doesn't cover Meta+2. The second text finishes
    // the sentence of the failure message after "which".
    const struct
    {
        const char *keys;
        const char *what;
    } desktopKeys[] = {
        // Super with a letter or a digit.
        {"Meta+A", "GNOME: the applications"},
        {"Meta+D", "KDE Plasma: peek at the desktop"},
        {"Meta+E", "Xfce: the file manager"},
        {"Meta+G", "KDE Plasma: the grid of desktops"},
        {"Meta+H", "GNOME: minimise the window"},
        {"Meta+L", "GNOME, KDE Plasma: lock the screen"},
        {"Meta+M", "GNOME: the notification list"},
        {"Meta+N", "GNOME: focus the notification"},
        {"Meta+O", "GNOME: lock the screen's rotation"},
        {"Meta+P", "GNOME: the next display layout; Xfce: the display settings"},
        {"Meta+Q", "KDE Plasma: the activities"},
        {"Meta+R", "Xfce: the application finder"},
        {"Meta+S", "GNOME: the activities overview; KDE Plasma: stop the activity"},
        {"Meta+T", "KDE Plasma: the tile editor"},
        {"Meta+V", "GNOME: the notification list; KDE Plasma: the clipboard"},
        {"Meta+W", "KDE Plasma: the overview"},
        {"Meta+1", "GNOME: the first application of the dash; KDE Plasma: of the task manager"},
        {"Meta+Space", "GNOME: the next input source"},
        {"Meta+Tab", "Xfce: switch windows"},
        {"Meta+Alt+S", "GNOME, Xfce: the screen reader"},
        {"Meta+Alt+8", "GNOME: the magnifier"},
        // Ctrl+Super. (Older KWin took Ctrl+Alt+A for the attention window; today's Meta+Ctrl+A
        // leaves it to Find Address….)
        {"Meta+Ctrl+A", "KDE Plasma: the window that asks for attention"},
        {"Meta+Ctrl+R", "KDE Plasma: an action on the clipboard"},
        {"Meta+Ctrl+X", "KDE Plasma: the clipboard's actions on or off"},
        {"Meta+Ctrl+Esc", "KDE Plasma: kill a window"},
        // Ctrl+Alt.
        {"Ctrl+Alt+T", "GNOME, KDE Plasma (Konsole), Xfce: a terminal"},
        {"Ctrl+Alt+L", "Xfce, older KDE Plasma: lock the screen"},
        {"Ctrl+Alt+F", "Xfce: the file manager"},
        {"Ctrl+Alt+D", "Xfce: show the desktop"},
        {"Ctrl+Alt+Del", "GNOME, KDE Plasma, Xfce: log out"},
        {"Ctrl+Alt+Esc", "GNOME: the system controls; Xfce: kill a window"},
        {"Ctrl+Alt+Tab", "GNOME: the system controls"},
        {"Ctrl+Alt+Left", "GNOME, Xfce: the workspace to the left"},
        {"Ctrl+Alt+Right", "GNOME, Xfce: the workspace to the right"},
        {"Ctrl+Alt+Up", "GNOME, Xfce: the workspace above"},
        {"Ctrl+Alt+Down", "GNOME, Xfce: the workspace below"},
        {"Ctrl+Alt+Home", "Xfce: the window to the previous workspace"},
        {"Ctrl+Alt+End", "Xfce: the window to the next workspace"},
        {"Ctrl+Alt+F1", "GNOME: the first virtual terminal"},
        // Ctrl+Alt+Shift.
        {"Ctrl+Alt+Shift+R", "GNOME: record the screen"},
        {"Ctrl+Alt+Shift+Left", "GNOME, Xfce: the window a workspace to the left"},
        {"Ctrl+Alt+Shift+Right", "GNOME, Xfce: the window a workspace to the right"},
        {"Ctrl+Alt+Shift+Up", "GNOME, Xfce: the window a workspace up"},
        {"Ctrl+Alt+Shift+Down", "GNOME: the window a workspace down"},
        {"Ctrl+Alt+Shift+Tab", "GNOME: the system controls, backwards"},
        {"Ctrl+Alt+Shift+Esc", "GNOME: the system controls, backwards"},
        {"Ctrl+Alt+Shift+Del", "KDE Plasma: log out without asking"},
        {"Ctrl+Alt+Shift+PgUp", "KDE Plasma: restart without asking"},
        {"Ctrl+Alt+Shift+PgDown", "KDE Plasma: shut down without asking"},
        // Ctrl with Escape or a function key.
        {"Ctrl+Esc", "Xfce: the desktop menu"},
        {"Ctrl+Shift+Esc", "Xfce: the task manager"},
        {"Ctrl+F1", "KDE Plasma, Xfce: the first desktop"},
        {"Ctrl+F9", "KDE Plasma: the windows of the desktop"},
        {"Ctrl+F10", "KDE Plasma: the windows of all desktops"},
        {"Ctrl+F12", "KDE Plasma: the desktop"},
        // Alt.
        {"Alt+Space", "GNOME, Xfce: the window menu; KDE Plasma: KRunner"},
        {"Alt+Tab", "GNOME, KDE Plasma, Xfce: switch windows"},
        {"Alt+Esc", "GNOME: switch windows directly"},
        {"Alt+F1", "GNOME: the activities; Xfce: the applications menu"},
        {"Alt+F2", "GNOME: run a command; KDE Plasma: KRunner; Xfce: the application finder"},
        {"Alt+F3", "KDE Plasma: the window's menu; Xfce: the application finder"},
        {"Alt+F4", "GNOME, KDE Plasma, Xfce: close the window"},
        {"Alt+Insert", "Xfce: add a workspace"},
        {"Alt+Del", "Xfce: remove a workspace"},
        {"Alt+Shift+F12", "KDE Plasma: suspend compositing"},
        {"Alt+Shift+PgUp", "Xfce: raise the window"},
        {"Alt+Shift+PgDown", "Xfce: lower the window"},
        // The Print key.
        {"Print", "GNOME, KDE Plasma, Xfce: a screenshot"},
        {"Shift+Print", "GNOME, KDE Plasma, Xfce: a screenshot"},
        {"Alt+Print", "GNOME, Xfce: a screenshot of the window"},
        {"Meta+Print", "KDE Plasma: a screenshot of the window"},
        {"Meta+Shift+Print", "KDE Plasma: a screenshot of a region"},
    };
    Menus m;
    QList<std::pair<QKeySequence, QString>> keys;
    // A title without a letter gives an empty sequence here, which matches no row because each row
    // is required to have keys.
    for (QAction *top : m.window.menuBar()->actions())
        keys << std::pair{QKeySequence::mnemonic(top->text()), "the menu " + top->text()};
    for (const MenuItem &item : menuBarItems(m.window.menuBar())) {
        for (const QKeySequence &shortcut : item.action->shortcuts())
            keys << std::pair{shortcut, item.path};
    }
    // A tool without a shortcut would pass the comparison below unnoticed, so each one must have a
    // key to compare.
    for (MapTool tool : allMapTools())
        EXPECT_FALSE(m.commands.action(mapToolTitle(tool))->shortcut().isEmpty())
            << mapToolTitle(tool).toStdString();
    for (const auto &[shortcut, owner] : keys) {
        for (const auto &taken : desktopKeys) {
            const QKeySequence desktop(QString::fromLatin1(taken.keys));
            // A row whose text gave no keys would guard nothing, and would equal the empty
            // sequence of a menu without a letter.
            ASSERT_FALSE(desktop.isEmpty()) << taken.keys;
            EXPECT_FALSE(shortcut == desktop)
                << owner.toStdString() << " has " << taken.keys << ", which " << taken.what;
        }
    }
    // The ten menu titles are in this list too, so the bound amounts to more than 40 item
    // shortcuts, as in the test above.
    EXPECT_GT(keys.size(), 50);
}
