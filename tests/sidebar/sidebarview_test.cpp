// The library sidebar in the real main window, off-screen: rows, search, selection and zoom, eyes,
// double-click rename, menus, drops and the "Showing selected only" banner. The pictures are
// written to $FQ_SCREENSHOT_DIR (else the temporary folder) to be looked at.

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "library/libraryitempayload.h"
#include "library/modelcontext.h"
#include "map/tilesource.h"
#include "preferences/preferences.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/showonlyselectednote.h"
#include "sidebar/sidebarrowdelegate.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"
#include "sidebar/testsupport/libraryfixture.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

using namespace fq;
using namespace fq::test;

namespace {

// The file goes into the temporary folder when the variable is not set at all. The folder is used
// as it is and is not created here.
QString screenshotPath(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

// The entries as the menu shows them: without the "&" that marks a mnemonic, "&&" as one "&".
QStringList actionTexts(const QMenu *menu)
{
    // A separator with a text becomes "[text]" and a plain one "-", so the expected lists can show
    // where the groups of a menu begin. The other entries go through QAction::iconText(), which
    // derives its value from the text: "Rock && Ice" comes back as "Rock & Ice". It drops three
    // typed dots but leaves the single character "…" in place, which is why "Delete…" keeps it.
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator()
                      ? (action->text().isEmpty() ? QString("-") : QString("[" + action->text() + "]"))
                      : action->iconText());
    return texts;
}

// Compares with the raw text() and not the cleaned form that actionTexts() returns, so a name has
// to be given exactly as the action stores it, mnemonic marks included. The search does not go
// down into submenus; a caller takes menu() of the entry and searches again. Returns null when no
// entry matches.
QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Builds a small library, opens the real main window on it and gives the tests short helpers for
// finding rows and clicking them. GoogleTest makes a new instance for each test, so window,
// selection and undo stack start afresh. The expansion store is shared by the whole process and
// has to be reset by hand.
class SidebarViewTest : public LibraryFixture
{
protected:
    SidebarViewTest()
    {
        // Tiles are never reached: the map stays blank and quick.
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        // An earlier test may have left folders open in the shared store; the tests count on every
        // row starting closed.
        LibraryExpansion::shared().setState({});
        // Alps holds Day 1 and the nested folder Summer with Ridge; Camp is in Day 1 and
        // Unsorted; Hidden Hut is off the map.
        alps = folder("Alps");
        // Summer is made before Day 1 although it is shown after it. The expected row order
        // therefore comes from the sidebar's ordering and not from the order of creation.
        summer = folder("Summer", alps);
        day1 = list("Day 1", alps);
        ridge = list("Ridge", summer);
        unsorted = list("Unsorted");
        // The third argument is the sort index: Camp at 0 comes before Hidden Hut at 1.
        camp = waypoint("Camp", day1, 0, 46.5, 7.25);
        hut = waypoint("Hidden Hut", day1, 1, 46.6, 7.4);
        waypoint("Col", ridge, 0, 46.7, 7.5);
        loop = route("Loop", day1);
        unsorted->addWaypoint(camp);
        // The library is complete and saved before the window is made, so the window opens on
        // finished data and the tests need not wait for the first rows to arrive.
        context().save();

        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context());
        window->resize(1280, 760);
        window->show();
        // EXPECT and not ASSERT: GoogleTest's fatal assertions return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Found by type among the children of the content view, and null if there is none; the
        // first test checks that.
        sidebar = window->content()->findChild<SidebarView *>();
        state = window->content()->appState();
        // Starts from the set the window came up with and takes out one item, so that everything
        // but Hidden Hut stays on the map. The eye test relies on this mix.
        QSet<ObjectId> visible = state->visibleItems();
        visible.remove(hut->objectId());
        state->setVisibleItems(visible);
        // Lets work queued by the opening window and by the changed visibility finish before the
        // test body begins.
        QCoreApplication::processEvents();
    }
    // The body of a destructor runs before the members are destroyed, so the window still exists
    // while the shared store is emptied for the next test.
    ~SidebarViewTest() override { LibraryExpansion::shared().setState({}); }

    SidebarTreeModel &model() { return sidebar->model(); }
    // Gives one of the rows that show an item; an item in two lists has a second row at which = 1.
    // A list's rows are made on demand, so its container has to be opened first, otherwise the
    // result is an invalid index. The index is not persistent: look it up again after anything
    // that adds, moves or removes rows.
    QModelIndex row(ObjectId id, int which = 0)
    {
        const QList<QModelIndex> rows = model().indexesFor(id);
        return which < rows.size() ? rows[which] : QModelIndex();
    }
    // Goes through the stored expansion state and not through the tree view. The tree follows
    // while events are processed, so the rows inside can be looked up as soon as this returns.
    void open(LibraryModel *container)
    {
        LibraryExpansion::shared().setExpanded(LibraryExpansion::key(container->persistentIdentifier()), true);
        QCoreApplication::processEvents();
    }
    // The point is in viewport coordinates, which is why the mouse events in these tests go to the
    // tree's viewport and not to the tree itself.
    QPoint centre(const QModelIndex &index) { return sidebar->tree()->visualRect(index).center(); }
    QPoint eye(const QModelIndex &index)
    {
        // Asks the delegate for the rectangle, so the clicks keep hitting the eye when the row
        // layout changes.
        return SidebarRowDelegate::eyeRect(sidebar->tree()->visualRect(index), index).center();
    }
    void click(const QModelIndex &index, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(sidebar->tree()->viewport(), Qt::LeftButton, modifiers, centre(index));
        QCoreApplication::processEvents();
    }
    void shoot(const QString &name)
    {
        // Pending updates are handled first so that the pictures show the settled state. Each call
        // writes two files, for example sidebar-banner.png with the whole window and
        // column-sidebar-banner.png with the sidebar alone.
        QCoreApplication::processEvents();
        window->grab().save(screenshotPath(name));
        sidebar->grab().save(screenshotPath("column-" + name));
    }
    QStringList visibleRowNames()
    {
        QStringList names;
        // indexBelow() steps through the rows as the tree lays them out: it enters open rows and
        // passes over the contents of closed ones. The result thus depends on the expansion state,
        // unlike a walk over the model, and includes section headers and placeholder rows.
        for (QModelIndex index = model().index(0, 0); index.isValid(); index = sidebar->tree()->indexBelow(index))
            names << QString(index.data().toString());
        return names;
    }

    // Plain pointers to objects of the library; this class does not delete them.
    Folder *alps, *summer;
    GPXList *day1, *ridge, *unsorted;
    Waypoint *camp, *hut;
    Route *loop;
    std::unique_ptr<MainWindow> window;
    // Both pointers are obtained from the window's content and are not owned here, so they are of
    // use only while the window exists.
    SidebarView *sidebar = nullptr;
    AppState *state = nullptr;
};

// Goes from everything closed, through opened folders, to a search and back, comparing the
// laid-out rows at each stage.
TEST_F(SidebarViewTest, ShowsNestedFoldersInLibraryOrderAndSearches)
{
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->parentWidget(), window->content()->sidebarColumn());
    EXPECT_EQ(state->libraryItems().size(), 10); // listed when the column was shown
    EXPECT_EQ(visibleRowNames(), (QStringList{"Library", "Alps", "Unsorted", "Trips", "Plan a trip…", "Devices", "No device detected.", "Why isn't my device showing?"}));

    open(alps);
    open(summer);
    open(day1);
    // Within Alps the list Day 1 comes before the subfolder Summer, and within Day 1 the waypoints
    // come before the route. Ridge appears closed, without Col, because it was not opened.
    EXPECT_EQ(visibleRowNames(), (QStringList{"Library", "Alps", "Day 1", "Camp", "Hidden Hut", "Loop", "Summer",
                                              "Ridge", "Unsorted", "Trips", "Plan a trip…", "Devices", "No device detected.", "Why isn't my device showing?"}));
    shoot("sidebar-nested-folders.png");

    // Keystrokes coalesce into one pass; the search holds the rows open.
    QTest::keyClicks(sidebar->searchField(), "col");
    QCoreApplication::processEvents();
    // Col lies in Ridge, which is still stored as closed, so this row shows that the search opens
    // the whole path down to a match. Day 1 and Unsorted go because nothing in them matches, while
    // the Trips and Devices sections are not filtered.
    EXPECT_EQ(visibleRowNames(), (QStringList{"Library", "Alps", "Summer", "Ridge", "Col", "Trips", "Plan a trip…", "Devices", "No device detected.", "Why isn't my device showing?"}));

    sidebar->searchField()->setText("nothing here");
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleRowNames(), (QStringList{"Library", "No results for \"nothing here\".", "Trips", "Plan a trip…", "Devices", "No device detected.", "Why isn't my device showing?"}));
    shoot("sidebar-no-results.png");

    // Blanks open the top-level rows only; clearing brings back the stored states.
    LibraryExpansion::shared().setExpanded(LibraryExpansion::key(alps->persistentIdentifier()), false);
    // Alps has just been stored as closed and Unsorted was not opened in this test, so if both are
    // open now, the blanks alone have done it.
    sidebar->searchField()->setText("  ");
    QCoreApplication::processEvents();
    EXPECT_TRUE(sidebar->tree()->isExpanded(row(alps->objectId())));
    EXPECT_TRUE(sidebar->tree()->isExpanded(row(unsorted->objectId())));
    sidebar->searchField()->clear();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sidebar->tree()->isExpanded(row(alps->objectId())));
}

TEST_F(SidebarViewTest, SelectionFollowsTheWindowAndAsksTheMapToZoom)
{
    open(alps);
    open(day1);
    open(unsorted);
    click(row(camp->objectId()));
    EXPECT_EQ(state->selectedItems(), QSet<ObjectId>{camp->objectId()});
    // One clicked item becomes the target of the zoom; after the control-click below there are two
    // selected items and no single target, so the value is empty.
    EXPECT_EQ(state->zoomToSelectionItemID(), camp->objectId());
    // Both rows that show Camp are selected.
    EXPECT_TRUE(sidebar->tree()->selectionModel()->isSelected(row(camp->objectId(), 0)));
    EXPECT_TRUE(sidebar->tree()->selectionModel()->isSelected(row(camp->objectId(), 1)));

    click(row(loop->objectId()), Qt::ControlModifier);
    EXPECT_EQ(state->selectedItems(), (QSet<ObjectId>{camp->objectId(), loop->objectId()}));
    EXPECT_EQ(state->zoomToSelectionItemID(), std::nullopt);
    shoot("sidebar-selection.png");

    // A selection from the map selects the rows and asks for no zoom.
    state->selectFromMap({hut->objectId()});
    QCoreApplication::processEvents();
    EXPECT_TRUE(sidebar->tree()->selectionModel()->isSelected(row(hut->objectId())));
    EXPECT_EQ(state->zoomToSelectionItemID(), std::nullopt);
    // The mark that the selection came from the map is down again once the rows have followed it,
    // so it does not affect the next selection.
    EXPECT_FALSE(state->selectionFromMap());

    // Closing a row by hand deselects what is inside; the row's own selection stays.
    state->setSelectedItems({hut->objectId(), loop->objectId(), day1->objectId()});
    // Day 1 lies inside Alps as well, yet it stays selected; of the three selected objects only
    // the waypoint and the route are dropped. Collapsing through the view also has to write the
    // closed state to the store, which the last check reads.
    sidebar->tree()->collapse(row(alps->objectId()));
    QCoreApplication::processEvents();
    EXPECT_EQ(state->selectedItems(), QSet<ObjectId>{day1->objectId()});
    EXPECT_FALSE(LibraryExpansion::shared().isExpanded(LibraryExpansion::key(alps->persistentIdentifier())));
}

// Whatever changes the selection, and however little, every row shows whether its item is
// selected: the twins of an item listed twice, and rows after a click of the user's own.
TEST_F(SidebarViewTest, RowsFollowEachChangeOfTheSelection)
{
    open(alps);
    open(day1);
    open(unsorted);
    // Visits every row of the model, closed containers included, and compares the tree's selection
    // with the application state. It returns the number of selected rows, in which an item listed
    // twice counts twice.
    const auto expectRowsShowSelection = [&](const std::string &after) {
        int selectedRows = 0;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int r = 0; r < model().rowCount(parent); ++r) {
                const QModelIndex index = model().index(r, 0, parent);
                const ObjectId id = model().idOf(index);
                const bool selected = sidebar->tree()->selectionModel()->isSelected(index);
                selectedRows += selected;
                // A row without an identity, such as a header, must not be selected; the test of
                // id comes first for that reason.
                EXPECT_EQ(selected, id && state->selectedItems().contains(id))
                    << index.data().toString().toStdString() << " after " << after;
                walk(index);
            }
        };
        walk(QModelIndex());
        return selectedRows;
    };
    const ObjectId c = camp->objectId(), h = hut->objectId(), l = loop->objectId();
    struct Step
    {
        std::string what;
        std::function<void()> change;
        // The number of tree rows that must be selected after the step, not the number of items.
        // Camp counts for two and the others for one each: Camp and Loop together give 3.
        int rows;
    };
    // The steps build on each other and must keep their order. The control-click adds Loop to
    // Hidden Hut and Camp, which makes 1 + 2 + 1 = 4 rows; the pick on the map then replaces all
    // of that with Loop's single row.
    const std::vector<Step> steps = {
        {"Camp selected", [&] { state->setSelectedItems({c}); }, 2},
        {"Loop added", [&] { state->setSelectedItems({c, l}); }, 3},
        {"Camp taken out", [&] { state->setSelectedItems({l}); }, 1},
        {"a click on Hidden Hut", [&] { click(row(h)); }, 1},
        {"Camp added after the click", [&] { state->setSelectedItems({h, c}); }, 3},
        {"a control-click on Loop", [&] { click(row(l), Qt::ControlModifier); }, 4},
        {"Loop picked on the map", [&] { state->selectFromMap({l}); }, 1},
        {"the Day 1 list and Camp", [&] { state->setSelectedItems({day1->objectId(), c}); }, 3},
        {"nothing", [&] { state->setSelectedItems({}); }, 0},
    };
    for (const Step &step : steps) {
        step.change();
        QCoreApplication::processEvents();
        // The number is checked besides the single rows because a missing row would go unnoticed
        // otherwise: if Camp had lost its second row, each remaining row could still agree with
        // the state.
        EXPECT_EQ(expectRowsShowSelection(step.what), step.rows) << step.what;
    }
}

TEST_F(SidebarViewTest, EyesToggleTheMapWithoutTouchingTheSelection)
{
    open(alps);
    open(day1);
    // Gives the test a selection that the clicks on the eyes must leave alone.
    click(row(camp->objectId()));
    const QModelIndex hutRow = row(hut->objectId());
    // Loop is on the map: its eye shows only under the pointer.
    QTest::mouseMove(sidebar->tree()->viewport(), centre(row(loop->objectId())));
    QCoreApplication::processEvents();
    shoot("sidebar-hovered-eye.png");

    // Hidden Hut is the one item off the map, so this click shows it. It also prepares the next
    // part: afterwards all items of Day 1 are visible.
    QTest::mouseClick(sidebar->tree()->viewport(), Qt::LeftButton, {}, eye(hutRow));
    QCoreApplication::processEvents();
    EXPECT_TRUE(state->visibleItems().contains(hut->objectId()));
    EXPECT_EQ(state->selectedItems(), QSet<ObjectId>{camp->objectId()});

    // The list's eye shows or hides all of its items in one undo step.
    QUndoStack *undo = window->content()->undoStack();
    const int steps = undo->count();
    // A list's eye counts as visible when all of its items are. That holds since Hidden Hut was
    // shown above, so this click hides the items; the order of the two clicks matters.
    QTest::mouseClick(sidebar->tree()->viewport(), Qt::LeftButton, {}, eye(row(day1->objectId())));
    QCoreApplication::processEvents();
    EXPECT_FALSE(state->visibleItems().contains(camp->objectId()));
    EXPECT_FALSE(state->visibleItems().contains(loop->objectId()));
    // Three items change together, yet the stack grows by one, so a single undo brings them back.
    EXPECT_EQ(undo->count(), steps + 1);
    EXPECT_EQ(undo->undoText(), "Hide on Map");
    undo->undo();
    EXPECT_TRUE(state->visibleItems().contains(camp->objectId()));
}

TEST_F(SidebarViewTest, DoubleClickRenamesOnceAndTheNameCanBeUndone)
{
    open(alps);
    open(day1);
    QList<QVariant> renames;
    // Counts the rename requests on the shared bus. With the sidebar as context object, Qt ends
    // the connection when the sidebar is destroyed.
    QObject::connect(&CommandBus::shared(), &CommandBus::posted, sidebar,
                     [&](const QString &name, const QVariantMap &, const QVariant &object) {
                         if (name == "FernquarryRenameLibraryItem")
                             renames << object;
                     });

    // Not on a button of a row, and not on a row that leaves the selection as it is: with Hidden
    // Hut selected, none of these may open its rename field.
    click(row(hut->objectId()));
    // Without an arrow, the centre of its empty rectangle would be some other point, and the arrow
    // case below would pass without testing anything.
    ASSERT_FALSE(sidebar->tree()->disclosureRect(row(unsorted->objectId())).isEmpty());
    const struct
    {
        const char *where;
        std::function<QPoint()> at; // asked when clicked: rows move as others open
    } elsewhere[] = {
        {"the eye of Hidden Hut", [&] { return eye(row(hut->objectId())); }},
        {"the arrow of Unsorted",
         [&] { return sidebar->tree()->disclosureRect(row(unsorted->objectId())).center(); }},
        {"the Trips header", [&] { return centre(model().tripsSectionIndex()); }},
    };
    for (const auto &place : elsewhere) {
        QTest::mouseDClick(sidebar->tree()->viewport(), Qt::LeftButton, {}, place.at());
        QCoreApplication::processEvents();
        EXPECT_TRUE(renames.isEmpty()) << place.where;
        EXPECT_FALSE(sidebar->tree()->isEditing()) << place.where;
    }
    // The three places left the selection alone, so Hidden Hut was selected throughout and a
    // rename could have started at each of them.
    EXPECT_EQ(state->selectedItems(), QSet<ObjectId>{hut->objectId()});

    const QModelIndex hutRow = row(hut->objectId());
    QTest::mouseClick(sidebar->tree()->viewport(), Qt::LeftButton, {}, centre(hutRow));
    QTest::mouseDClick(sidebar->tree()->viewport(), Qt::LeftButton, {}, centre(hutRow));
    QCoreApplication::processEvents();
    // One click followed by a double-click must give exactly one request. The check is fatal
    // because the next line reads the first entry.
    ASSERT_EQ(renames.size(), 1);
    EXPECT_EQ(renames[0].value<ObjectId>(), hut->objectId());
    EXPECT_FALSE(sidebar->tree()->isExpanded(hutRow));
    auto *field = sidebar->tree()->viewport()->findChild<QLineEdit *>("sidebarRenameField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Hidden Hut");
    field->setText("Hut at the lake");
    shoot("sidebar-rename-editor.png");

    // Escape keeps the old name.
    QTest::keyClick(field, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(hut->name(), "Hidden Hut");

    ASSERT_TRUE(sidebar->beginRename(hut->objectId()));
    // The row is looked up again for each new field, and the cast gives null if the row holds no
    // line edit.
    field = qobject_cast<QLineEdit *>(sidebar->tree()->indexWidget(row(hut->objectId())));
    ASSERT_NE(field, nullptr);
    // A second request while the field is open starts over: what was typed is dropped.
    field->setText("Half typed");
    CommandBus::shared().post(QStringLiteral("FernquarryRenameLibraryItem"), {},
                              QVariant::fromValue(hut->objectId()));
    // The open field is kept and filled again from the stored name; the half-typed text is neither
    // kept nor committed.
    EXPECT_EQ(sidebar->tree()->indexWidget(row(hut->objectId())), field);
    EXPECT_EQ(field->text(), "Hidden Hut");
    EXPECT_EQ(hut->name(), "Hidden Hut");
    // The blanks at both ends are removed on commit, as the name compared below shows.
    field->setText("  Hut at the lake ");
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(hut->name(), "Hut at the lake");
    QUndoStack *undo = window->content()->undoStack();
    EXPECT_EQ(undo->undoText(), "Rename");
    undo->undo();
    EXPECT_EQ(hut->name(), "Hidden Hut");
    undo->redo();
    EXPECT_EQ(hut->name(), "Hut at the lake");

    // Moving the focus away commits too; a folder's new name takes no undo step.
    const int steps = undo->count();
    window->activateWindow();
    // Focus events reach widgets of the active window. If the window were not active, moving the
    // focus would not make the field lose it, and nothing would be committed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(sidebar->beginRename(alps->objectId()));
    field = qobject_cast<QLineEdit *>(sidebar->tree()->indexWidget(row(alps->objectId())));
    ASSERT_NE(field, nullptr);
    field->setText(" Alpen ");
    sidebar->searchField()->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(alps->name(), "Alpen");
    EXPECT_EQ(undo->count(), steps);
}

TEST_F(SidebarViewTest, MenusByKind)
{
    // Names are shown as typed, an "&" too.
    summer->setName("Rock & Ice");
    context().save();
    open(alps);
    open(day1);
    // The caller owns the menu it gets, hence the unique_ptr here and for each menu below.
    std::unique_ptr<QMenu> folderMenu(sidebar->contextMenuFor(row(alps->objectId())));
    // Two "-" in a row are two separate separators. QMenu by default draws neighbouring separators
    // as one, but the list of actions still holds both.
    EXPECT_EQ(actionTexts(folderMenu.get()), (QStringList{"Rename", "New List in This Folder", "-", "Move Up",
                                                          "Move Down", "-", "-", "Delete…"}));
    std::unique_ptr<QMenu> listMenu(sidebar->contextMenuFor(row(day1->objectId())));
    EXPECT_EQ(actionTexts(listMenu.get()),
              (QStringList{"Rename", "Move to", "-", "Move Up", "Move Down", "-", "-", "Delete…"}));
    QMenu *folders = actionNamed(listMenu.get(), "Move to")->menu();
    // Alps is not offered because Day 1 is in it already. A nested folder is listed by its whole
    // path, and its "&" has come through as typed.
    EXPECT_EQ(actionTexts(folders), (QStringList{"Top Level", "-", "Alps › Rock & Ice"}));

    std::unique_ptr<QMenu> routeMenu(sidebar->contextMenuFor(row(loop->objectId())));
    EXPECT_EQ(actionTexts(routeMenu.get()),
              (QStringList{"Rename", "Move to", "Copy to", "-", "Add Points to Route", "Recalculate Route",
                           "Export GPX…", "Export as Track (for Gaia, onX)…", "-"}));
    std::unique_ptr<QMenu> waypointMenu(sidebar->contextMenuFor(row(camp->objectId())));
    EXPECT_EQ(actionTexts(waypointMenu.get()),
              (QStringList{"Rename", "Move to", "Copy to", "-", "Create Route from Waypoints"}));
    // Camp is in two lists: both are move targets; copies may go into its own list.
    QMenu *moveTo = actionNamed(waypointMenu.get(), "Move to")->menu();
    EXPECT_EQ(actionTexts(moveTo),
              (QStringList{"New List…", "-", "Alps › Day 1", "Alps › Rock & Ice › Ridge", "Unsorted"}));

    // "Copy to" its own list duplicates it there, with one undo step.
    QMenu *copyTo = actionNamed(waypointMenu.get(), "Copy to")->menu();
    actionNamed(copyTo, "Alps › Day 1")->trigger();
    QCoreApplication::processEvents();
    // Camp, Hidden Hut and the new copy make 3. Adding the same Camp to a list that holds it would
    // have left 2.
    EXPECT_EQ(day1->waypoints().size(), 3);
    EXPECT_EQ(window->content()->undoStack()->undoText(), "Copy");

    // "Delete…" on an unselected row selects only it, then asks the window to delete.
    state->setSelectedItems({camp->objectId()});
    QStringList posted;
    // The slot takes just the first argument of the signal, which Qt allows; the name is enough
    // here.
    QObject::connect(&CommandBus::shared(), &CommandBus::posted, sidebar,
                     [&](const QString &name) { posted << name; });
    std::unique_ptr<QMenu> again(sidebar->contextMenuFor(row(day1->objectId())));
    actionNamed(again.get(), "Delete…")->trigger();
    // Camp was selected when the menu for Day 1 was made, so this shows that the entry replaces
    // the selection and does not add to it.
    EXPECT_EQ(state->selectedItems(), QSet<ObjectId>{day1->objectId()});
    EXPECT_TRUE(posted.contains("FernquarryDeleteSelection"));
}

TEST_F(SidebarViewTest, DropsMoveIntoListsCopyWithCtrlAndMoveListsIntoFolders)
{
    open(alps);
    LibraryItemTransfer payload;
    payload.persistentIdentifiers = {hut->persistentIdentifier()};
    std::unique_ptr<QMimeData> data(payload.toMimeData());
    const QModelIndex unsortedRow = row(unsorted->objectId());
    // dropAction() tells what a drop would do without doing it; the call to drop() with the same
    // arguments then carries it out.
    EXPECT_EQ(sidebar->tree()->dropAction(unsortedRow, data.get(), Qt::ControlModifier), Qt::CopyAction);
    ASSERT_TRUE(sidebar->tree()->drop(unsortedRow, data.get(), Qt::ControlModifier));
    QCoreApplication::processEvents();
    EXPECT_EQ(unsorted->waypoints().size(), 2);
    // Unsorted now holds Camp and a new waypoint. The original's own lists are unchanged, so the
    // copy is a separate object.
    EXPECT_EQ(hut->lists(), QList<GPXList *>{day1}); // copied, not moved

    // The same payload without Ctrl moves the original: it leaves Day 1 and joins Unsorted. The
    // row is looked up afresh because the copy has changed the tree.
    ASSERT_TRUE(sidebar->tree()->drop(row(unsorted->objectId()), data.get(), {}));
    QCoreApplication::processEvents();
    EXPECT_EQ(hut->lists(), QList<GPXList *>{unsorted});

    // A list dropped on a folder moves into it and opens the folder.
    std::unique_ptr<QMimeData> list(LibraryItemTransfer::forList(*unsorted).toMimeData());
    // Summer has a row because Alps was opened at the start. Summer itself is still closed, so its
    // being open afterwards is the effect of the drop.
    ASSERT_TRUE(sidebar->tree()->drop(row(summer->objectId()), list.get(), {}));
    QCoreApplication::processEvents();
    EXPECT_EQ(unsorted->folder(), summer);
    EXPECT_TRUE(sidebar->tree()->isExpanded(row(summer->objectId())));
    EXPECT_EQ(sidebar->tree()->dropAction(row(camp->objectId()), list.get(), {}), Qt::IgnoreAction);
}

TEST_F(SidebarViewTest, ShowOnlySelectedBannerWithHintAndShowAll)
{
    auto *note = window->content()->mapColumn()->findChild<ShowOnlySelectedNote *>();
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    // An empty selection is what brings up the hint; with Alps selected further down, the banner
    // has none.
    state->setSelectedItems({});
    state->setShowOnlySelected(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->hint(), "Select items in the sidebar to show them");
    EXPECT_EQ(note->showAllButton()->toolTip(), "Turn off Show Only Selected (Ctrl+Shift+F)");
    shoot("sidebar-banner.png");

    state->setSelectedItems({alps->objectId()});
    // No events are processed between the change and the check, so the hint has to be current at
    // once. The same goes for the banner after the button is clicked.
    EXPECT_EQ(note->hint(), std::nullopt);
    note->showAllButton()->click();
    EXPECT_FALSE(state->showOnlySelected());
    EXPECT_FALSE(note->isVisible());
}

} // namespace
