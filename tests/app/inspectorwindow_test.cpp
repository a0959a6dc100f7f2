// The inspector column of a real main window, off-screen, over an in-memory library: a waypoint's
// rename, symbol and deletion through its panel and the Edit menu, device previews that succeed
// and fail, and pictures of the column in light and dark for looking at.
#include "app/contentview.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "widgets/appcolors.h"
#include "widgets/cardframe.h"
#include "formats/gpxparser.h"
#include "inspector/devicefilepreviewpanel.h"
#include "inspector/elevationchart.h"
#include "inspector/inspectorview.h"
#include "inspector/itemnamefield.h"
#include "inspector/itemcards.h"
#include "inspector/trackdetail.h"
#include "inspector/waypointdetail.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"
#include "map/mapcanvasview.h"
#include "map/mapcoordinator.h"
#include "preferences/appsettings.h"
#include "sidebar/sidebarview.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// The directory must exist already, since saving a picture does not create it. Fixed names mean a
// later run overwrites the pictures of the one before.
QString inspectorShotPath(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

QPalette darkPalette()
{
    QPalette p;
    // Without a colour group, setColor sets active, inactive and disabled alike, so disabled text
    // looks the same as enabled text in these pictures.
    p.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
    p.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::PlaceholderText, QColor(0x88, 0x88, 0x88));
    return p;
}

// Puts the application palette back when the test ends.
struct PaletteScope
{
    // Initialised before the constructor body runs, so it holds the palette as it was before any
    // change. With dark false nothing is set, and the light pictures use whatever palette the
    // application already has.
    QPalette saved = QApplication::palette();
    explicit PaletteScope(bool dark)
    {
        if (dark)
            QApplication::setPalette(darkPalette());
    }
    ~PaletteScope() { QApplication::setPalette(saved); }
};

// Folder Alps { list Summer { Camp, Ridge walk } }, list Winter { Camp, Pass route }.
struct InspectorWindow
{
    // Members are built in this order and destroyed in reverse. The models need the context, which
    // needs the container, and the window is given the context by reference, so it must stay below
    // them and go first. The state and inspector pointers are borrowed from the window and are
    // valid as long as it is.
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    QDateTime now = QDateTime::currentDateTimeUtc();
    Folder *folder = context.create<Folder>(QStringLiteral("Alps"), now);
    GPXList *summer = context.create<GPXList>(QStringLiteral("Summer"), now);
    GPXList *winter = context.create<GPXList>(QStringLiteral("Winter"), now);
    Waypoint *camp = context.create<Waypoint>(QStringLiteral("Camp"), 46.5660, 7.9110);
    Track *ridge = context.create<Track>(QStringLiteral("Ridge walk"));
    Route *pass = context.create<Route>(QStringLiteral("Pass route"));
    std::unique_ptr<MainWindow> window;
    AppState *state = nullptr;
    InspectorView *inspector = nullptr;

    InspectorWindow()
    {
        // The fraction is deliberate test data: the elevation card is expected to show 1312 for
        // 1312.4.
        camp->setElevation(1312.4);
        auto *segment = context.create<TrackSegment>(0);
        segment->setPoints(ridgePoints());
        ridge->addSegment(segment);
        // Points climb evenly north-east: i = 0 gives 46.56, 7.90 at 1500 m and i = 2 gives 46.58,
        // 7.92 at 1740 m. The index is passed along as well.
        for (int i = 0; i < 3; ++i)
            pass->addPoint(context.create<RoutePoint>(46.56 + i * 0.01, 7.90 + i * 0.01, 1500.0 + i * 120,
                                                      std::nullopt, i, RoutePointType::via));
        folder->addList(summer);
        summer->addWaypoint(camp);
        summer->addTrack(ridge);
        // The same waypoint that Summer holds, not a copy. The deletion test depends on this:
        // removing one object has to empty both lists.
        winter->addWaypoint(camp);
        winter->addRoute(pass);
        context.save();
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context);
        state = window->appState();
        // This order, not the order of selecting, decides how the inspector stacks its panels.
        // Tests that add items must set it again.
        state->setLibraryItems({folder, summer, camp, ridge, winter, pass});
        // The deletion test expects the waypoint to be drawn on the map, so it has to be among the
        // visible items.
        state->setVisibleItems({camp->objectId(), ridge->objectId(), pass->objectId()});
        inspector = window->inspectorColumn()->findChild<InspectorView *>();
        window->resize(1280, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        // A widget has the focus only while its window is active, so the hasFocus checks in the
        // tests would fail without this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    static QList<TrackPointValue> ridgePoints()
    {
        // Reads the first segment of the first track, which the fixture must have. A file that
        // does not parse, or has no tracks, yields an empty list, and the sample count in the
        // picture test then fails. Position and elevation are copied; the other fields of the
        // point keep their defaults.
        QFile file(qEnvironmentVariable("FQ_TEST_DATA") + "/inspector/ridge.gpx");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<GPXDocument> document = GPXParser::parse(file.readAll());
        QList<TrackPointValue> points;
        if (!document || document->tracks.isEmpty())
            return points;
        for (const GPXTrackPoint &p : document->tracks.first().segments.first().points) {
            TrackPointValue value;
            value.latitude = p.latitude;
            value.longitude = p.longitude;
            value.elevation = p.elevation;
            points.append(value);
        }
        return points;
    }

    void select(std::initializer_list<const LibraryModel *> models)
    {
        // Replaces the whole selection instead of adding to it. Being a set, it drops the order of
        // the arguments.
        QSet<ObjectId> ids;
        for (const LibraryModel *m : models)
            ids.insert(m->objectId());
        state->setSelectedItems(ids);
        settle();
    }
    void settle()
    {
        // Handling one event can queue another, so several rounds let such follow-up work finish
        // before the test looks at the result.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void trigger(const QString &title)
    {
        QAction *action = window->commands()->action(title);
        // A failed ASSERT_ leaves this helper, not the calling test, which carries on with its own
        // checks.
        ASSERT_NE(action, nullptr) << title.toStdString();
        // A disabled QAction ignores trigger(), so the commands are refreshed first to match the
        // present state of the undo stack.
        window->commands()->refresh();
        action->trigger();
        settle();
    }
    WaypointDetail *waypointPanel() const
    {
        // Null when the waypoint has no panel or the panel is of another type, so callers assert
        // the result before using it.
        return qobject_cast<WaypointDetail *>(inspector->panel(camp->objectId()));
    }
    void shot(const QString &name)
    {
        settle();
        inspector->itemColumn()->place();
        // Checks that the picture was written, not what it shows; the pictures are for a person to
        // judge.
        EXPECT_TRUE(window->inspectorColumn()->grab().save(inspectorShotPath(name)));
    }
};

} // namespace

TEST(InspectorWindow, ARenameWithReturnIsOneStepThatUndoesAndRedoesFreely)
{
    InspectorWindow w;
    ASSERT_TRUE(w.inspector);
    // The window opens with nothing selected, so the waypoint panel below comes from the selection
    // alone.
    EXPECT_EQ(w.inspector->content(), InspectorSelection::Content::empty);
    w.select({w.camp});
    WaypointDetail *panel = w.waypointPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->nameField()->text(), "Camp");
    // Positions are shown with six decimals and elevations as whole metres, so 46.566 reads
    // 46.566000 and 1312.4 reads 1312.
    EXPECT_EQ(panel->latitudeField()->text(), "46.566000");
    EXPECT_EQ(panel->elevationCard()->value(), "1312");

    QLineEdit *name = panel->nameField();
    name->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(name->hasFocus());
    // Moves the cursor to the end without selecting, so the typing is added to Camp instead of
    // replacing it.
    name->end(false);
    QTest::keyClicks(name, " North");
    EXPECT_EQ(w.camp->name(), "Camp North"); // every keystroke reaches the model
    QTest::keyClick(name, Qt::Key_Return);
    panel->latitudeField()->setFocus(Qt::MouseFocusReason); // leaving the field adds nothing
    w.settle();
    QUndoStack &undo = *w.window->undoStack();
    // Six keystrokes, Return and leaving the field together make one step, though the model
    // changed with the typing.
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), "Rename");

    w.trigger("Undo");
    EXPECT_EQ(w.camp->name(), "Camp");
    // Undo changes the model, and the field, which still holds the typed text, has to follow it.
    EXPECT_EQ(name->text(), "Camp");
    w.trigger("Redo");
    EXPECT_EQ(w.camp->name(), "Camp North");
    EXPECT_EQ(name->text(), "Camp North");
    w.trigger("Undo");
    EXPECT_EQ(w.camp->name(), "Camp");
    EXPECT_EQ(undo.redoText(), "Rename");
    // The panel that stays is the same panel.
    EXPECT_EQ(w.waypointPanel(), panel);
}

// Renaming in a panel, then taking it back while the name field still has the focus, then
// clicking elsewhere: the undone name stays, Redo still brings the rename back, and leaving the
// field records nothing. For the three panels with a name field, and each way of taking it back.
TEST(InspectorWindow, AnUndoneRenameStaysUndoneWhenTheFocusedFieldIsLeft)
{
    InspectorWindow w;
    auto *sidebar = w.window->sidebarColumn()->findChild<SidebarView *>();
    ASSERT_TRUE(sidebar);
    QUndoStack &undo = *w.window->undoStack();
    // Three ways for three items make nine passes, all on the same window.
    const struct
    {
        const char *how;
        bool withReturn; // the edit ended with Return before the undo
        bool withKey;    // Ctrl+Z pressed in the field, else Edit > Undo chosen
    } ways[] = {
        {"Return, then Ctrl+Z in the field", true, true},
        {"Return, then Edit > Undo", true, false},
        {"Ctrl+Z in the field before Return: the typing is the step taken back", false, true},
    };
    const struct
    {
        LibraryModel *item;
        // The three items are of different types, so a function fetches the name. It is called
        // again at each check and gives the name as it is then, unlike the copy kept in before.
        std::function<QString()> name;
    } items[] = {
        {w.camp, [&] { return w.camp->name(); }},
        {w.ridge, [&] { return w.ridge->name(); }},
        {w.pass, [&] { return w.pass->name(); }},
    };
    for (const auto &item : items) {
        for (const auto &way : ways) {
            SCOPED_TRACE(item.name().toStdString() + ": " + way.how);
            // The pass before leaves its undone step on the stack. Starting from empty makes the
            // count of 1 below belong to this pass.
            undo.clear();
            w.select({item.item});
            // Searching by type lets one loop serve the waypoint, track and route panels.
            auto *field = w.inspector->panel(item.item->objectId())->findChild<ItemNameField *>();
            ASSERT_TRUE(field);
            const QString before = item.name();
            QTest::mouseClick(field, Qt::LeftButton);
            ASSERT_TRUE(field->hasFocus());
            // The click puts the cursor wherever it lands in the text, so it is moved to the end
            // before typing.
            field->end(false);
            QTest::keyClicks(field, " North");
            if (way.withReturn)
                QTest::keyClick(field, Qt::Key_Return);
            // QLineEdit has an undo of its own for this key. The checks below want the key to take
            // back the window's Rename step instead, leaving it ready for Redo.
            if (way.withKey)
                QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
            else
                w.trigger("Undo");
            EXPECT_EQ(item.name(), before);
            EXPECT_TRUE(field->hasFocus());

            // A real click elsewhere takes the focus away, which is the moment a field could write
            // its old text back or record a second step.
            QTest::mouseClick(sidebar->searchField(), Qt::LeftButton);
            w.settle();
            EXPECT_FALSE(field->hasFocus());
            EXPECT_EQ(item.name(), before);
            EXPECT_EQ(field->text(), before);
            // The count includes undone steps, so 1 is the rename waiting for Redo, and canUndo
            // being false shows that nothing stands before it. A step recorded on leaving would
            // have thrown the rename away and made canUndo true.
            EXPECT_EQ(undo.count(), 1) << "leaving the field recorded a step";
            EXPECT_FALSE(undo.canUndo());
            EXPECT_EQ(undo.redoText(), "Rename");
            w.trigger("Redo");
            EXPECT_EQ(item.name(), before + " North");
            EXPECT_EQ(field->text(), before + " North");
            // Besides checking Undo once more, this restores the name, so the next way starts from
            // the same text.
            w.trigger("Undo");
            EXPECT_EQ(item.name(), before);
        }
    }
}

TEST(InspectorWindow, PositionsAreTypedStrictlyAndSymbolsUndoToNone)
{
    InspectorWindow w;
    w.select({w.camp});
    WaypointDetail *panel = w.waypointPanel();
    ASSERT_TRUE(panel);

    QLineEdit *lat = panel->latitudeField();
    // A decimal comma, a leading space, degrees with minutes, values that are not finite numbers,
    // and a latitude beyond 90. After Return the field goes back to the stored position and the
    // model keeps it.
    for (const char *refused : {"47,5", " 47.5", "47°30'", "nan", "inf", "91"}) {
        lat->setText(QString::fromUtf8(refused));
        QTest::keyClick(lat, Qt::Key_Return);
        EXPECT_EQ(lat->text(), "46.566000") << refused;
        EXPECT_EQ(w.camp->latitude(), 46.566) << refused;
    }
    // A plus sign is accepted but not kept in the text. The second entry equals the value already
    // stored, and the field must still be rewritten with six decimals.
    for (const char *stored : {"+47.5", "47.5"}) {
        lat->setText(QString::fromUtf8(stored));
        QTest::keyClick(lat, Qt::Key_Return);
        EXPECT_EQ(lat->text(), "47.500000");
        EXPECT_EQ(w.camp->latitude(), 47.5);
    }
    EXPECT_EQ(w.window->undoStack()->count(), 0); // typed positions are not undo steps

    // A waypoint moved elsewhere (dragged on the map) shows its new position.
    w.camp->setLongitude(7.95);
    w.settle();
    // The field was last filled from 7.9110, so it has to pick up a change made directly on the
    // model.
    EXPECT_EQ(panel->longitudeField()->text(), "7.950000");

    QComboBox *picker = panel->symbolPicker();
    // Waypoint is what the picker shows for a waypoint with no symbol; the model itself holds no
    // value.
    EXPECT_EQ(picker->currentText(), "Waypoint");
    const int campIndex = picker->findText("Camp");
    picker->setCurrentIndex(campIndex);
    // Setting the index in code does not emit activated, which QComboBox keeps for choices by the
    // user, so the test emits it to stand for a pick from the list.
    Q_EMIT picker->activated(campIndex);
    EXPECT_EQ(w.camp->symbol(), "Camp");
    w.trigger("Undo");
    // Undo must bring back the absence of a symbol, not store the name that the picker shows for
    // it.
    EXPECT_EQ(w.camp->symbol(), std::nullopt);
    EXPECT_EQ(picker->currentText(), "Waypoint");
    w.trigger("Redo");
    EXPECT_EQ(w.camp->symbol(), "Camp");
    EXPECT_EQ(picker->currentText(), "Camp");

    // A name from an imported file is offered first, then a separator.
    w.camp->setSymbol(QStringLiteral("Summit"));
    w.settle();
    EXPECT_EQ(picker->itemText(0), "Summit");
    EXPECT_EQ(picker->currentText(), "Summit");
    // QComboBox counts a separator as an item, which is why it adds one here.
    EXPECT_EQ(picker->count(), 23); // Summit, separator, 21 names
}

TEST(InspectorWindow, DeletingAsksThenRemovesTheWaypointEverywhere)
{
    InspectorWindow w;
    w.select({w.camp});
    WaypointDetail *panel = w.waypointPanel();
    ASSERT_TRUE(panel);
    MapCoordinator &map = w.window->content()->mapCanvasView()->coordinator();
    // Called directly so that the drawn annotations are up to date now, without waiting for the
    // map to refresh itself.
    map.updateMapView();
    // The waypoint must be on the map beforehand, or its absence after the deletion would prove
    // nothing.
    ASSERT_TRUE(map.itemContent().drawnAnnotations().contains(w.camp->objectId()));

    // Cancel changes nothing.
    panel->deleteButton()->click();
    // The click returns while the question is still open, so the test can fetch the box and press
    // a button in it.
    QMessageBox *box = panel->deleteConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Delete \"Camp\"?");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    for (QAbstractButton *button : box->buttons())
        if (button->text() == "Cancel")
            button->click();
    w.settle();
    // One waypoint is counted although two lists hold it, because they share the object.
    EXPECT_EQ(w.context.fetchCount<Waypoint>(), 1);

    panel->deleteButton()->click();
    // Fetched again, because the earlier pointer belongs to the question that was cancelled.
    box = panel->deleteConfirmation();
    ASSERT_TRUE(box);
    // Kept before deleting, since the waypoint must not be read afterwards and the map check still
    // needs its id.
    const ObjectId id = w.camp->objectId();
    for (QAbstractButton *button : box->buttons())
        if (button->text() == "Delete")
            button->click();
    w.settle();
    map.updateMapView();
    EXPECT_EQ(w.context.fetchCount<Waypoint>(), 0);
    EXPECT_TRUE(w.summer->waypoints().isEmpty());
    EXPECT_TRUE(w.winter->waypoints().isEmpty());
    EXPECT_FALSE(map.itemContent().drawnAnnotations().contains(id));
    EXPECT_EQ(w.inspector->content(), InspectorSelection::Content::empty);
    // Deleting is not an undo step, which is why the panel asks first.
    EXPECT_EQ(w.window->undoStack()->count(), 0);
}

TEST(InspectorWindow, DevicePreviewsShowCountsOrTheFailure)
{
    InspectorWindow w;
    // The title is the file name without its folder and extension. The panel stays in the parsing
    // state until the test itself supplies a document or a failure.
    w.state->setSelectedDeviceFileURL(QUrl::fromLocalFile("/media/GARMIN/Garmin/GPX/Morning ride.gpx"));
    w.settle();
    auto *preview = qobject_cast<DeviceFilePreviewPanel *>(w.inspector->currentDetail());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->title(), "Morning ride");
    EXPECT_EQ(preview->state(), DeviceFilePreviewPanel::State::parsing);

    GPXDocument document;
    // Empty entries are enough, as the panel shows counts. 1234 also shows that no thousands
    // separator is put in, and a kind with no entries reads 0 instead of being left out.
    document.waypoints.resize(1234);
    document.tracks.resize(2);
    w.state->setDevicePreviewDocument(document);
    w.settle();
    // The panel is looked up again after the change, since the inspector may have put another in
    // its place.
    preview = qobject_cast<DeviceFilePreviewPanel *>(w.inspector->currentDetail());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->state(), DeviceFilePreviewPanel::State::counts);
    EXPECT_EQ(preview->countTexts(), (QStringList{"1234", "2", "0"}));
    w.shot("inspector-device-counts.png");

    // The sidebar's read failed: the panel says so instead of parsing for ever.
    w.state->setSelectedDeviceFileURL(QUrl::fromLocalFile("/media/GARMIN/Garmin/GPX/Broken.gpx"));
    // No document together with a failure is the state that a read gone wrong leaves behind.
    w.state->setDevicePreviewDocument(std::nullopt);
    w.state->setDevicePreviewFailure(QStringLiteral("The file is not valid GPX (line 3)."));
    w.settle();
    preview = qobject_cast<DeviceFilePreviewPanel *>(w.inspector->currentDetail());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->state(), DeviceFilePreviewPanel::State::failed);
    EXPECT_TRUE(preview->findChild<QLabel *>("deviceFileFailure"));
    // The panel shows a fixed sentence; the detailed message given to the state above is not what
    // this label carries.
    EXPECT_EQ(preview->findChild<QLabel *>("deviceFileFailure")->text(), "Could not read this file.");
    w.shot("inspector-device-failure.png");

    // A selected item wins over the preview.
    w.select({w.folder});
    // The device file is still chosen in the state, so this checks which of the two the inspector
    // prefers.
    EXPECT_EQ(w.inspector->content(), InspectorSelection::Content::items);
}

// Each change of the selection changes the stack where it changed: the entries stay in library
// order (an item listed twice where it is listed first), the card over several tracks comes and
// goes with the second track, and the panel of an item that stays is the same panel.
TEST(InspectorWindow, TheStackFollowsEachChangeOfTheSelection)
{
    InspectorWindow w;
    auto *descent = w.context.create<Track>(QStringLiteral("Descent"));
    w.summer->addTrack(descent);
    w.context.save();
    w.settle();
    // Camp is listed twice, under Summer and under Winter. The stacks below expect it once, at the
    // first place, between Summer and Ridge walk.
    w.state->setLibraryItems({w.folder, w.summer, w.camp, w.ridge, descent, w.winter, w.camp, w.pass});
    w.settle();
    const ObjectId card = InspectorSelection::multiTrackKey, folder = w.folder->objectId(),
                   summer = w.summer->objectId(), camp = w.camp->objectId(), ridge = w.ridge->objectId(),
                   down = descent->objectId(), winter = w.winter->objectId(), pass = w.pass->objectId();
    // The steps build on one another: what matters is the change from one selection to the next,
    // so reordering them changes what is tested. Selections are sets, while the stacks are lists
    // whose order is checked, with the card for several tracks first.
    const struct
    {
        const char *name;
        QSet<ObjectId> selection;
        QList<ObjectId> stack;
    } steps[] = {
        {"one waypoint", {camp}, {camp}},
        {"two tracks join", {camp, ridge, down}, {card, camp, ridge, down}},
        {"a track leaves", {camp, down}, {camp, down}},
        {"the route and the folder join", {camp, down, pass, folder}, {folder, camp, down, pass}},
        {"the waypoint leaves", {down, pass, folder}, {folder, down, pass}},
        {"both tracks alone", {ridge, down}, {card, ridge, down}},
        {"nothing", {}, {}},
        {"everything",
         {folder, summer, camp, ridge, down, winter, pass},
         {card, folder, summer, camp, ridge, down, winter, pass}},
        {"all but the lists", {folder, camp, ridge, down, pass}, {card, folder, camp, ridge, down, pass}},
    };
    // A QPointer turns null when its widget is deleted, so it never refers to a panel that is
    // gone.
    QPointer<QWidget> campPanel;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        w.state->setSelectedItems(step.selection);
        w.settle();
        EXPECT_EQ(w.inspector->itemColumn()->keys(), step.stack);
        EXPECT_EQ(w.inspector->content(), step.stack.isEmpty() ? InspectorSelection::Content::empty
                                                               : InspectorSelection::Content::items);
        // A panel can be compared only when the step before also had the waypoint selected: that
        // is steps two to four and the last one.
        if (step.selection.contains(camp) && campPanel) {
            EXPECT_EQ(w.inspector->panel(camp), campPanel.data()) << "the waypoint's panel was made anew";
        }
        // Forgotten as soon as the waypoint leaves the selection, since a panel made on its return
        // may be a new one.
        campPanel = step.selection.contains(camp) ? w.inspector->panel(camp) : nullptr;
        // True for the fifth step alone, so the picture is taken once.
        if (step.selection == QSet<ObjectId>{down, pass, folder}) {
            // The map after the waypoint left: the route and its points full, the rest dimmed.
            EXPECT_TRUE(
                w.window->mapColumn()->grab().save(inspectorShotPath("map-waypoint-left-selection.png")));
        }
    }
    // The last step leaves both tracks selected, so their shared card is still there to look into.
    auto *tracks = w.inspector->panel(card);
    ASSERT_TRUE(tracks);
    EXPECT_TRUE(tracks->findChild<MultiTrackActions *>());
}

TEST(InspectorWindow, TheColumnInLightAndDark)
{
    for (const bool dark : {false, true}) {
        // Declared before the window so that it is destroyed after it: the window is gone by the
        // time the old palette returns, also when an assertion ends the test early.
        PaletteScope palette(dark);
        InspectorWindow w;
        const QString suffix = dark ? "-dark.png" : "-light.png";
        w.shot("inspector-empty" + suffix);
        EXPECT_EQ(w.inspector->emptyState()->title(), "Nothing selected");

        // Summit is not one of the built-in names, so the picture shows the picker with an
        // imported symbol.
        w.camp->setSymbol(QStringLiteral("Summit"));
        w.select({w.camp});
        w.shot("inspector-waypoint" + suffix);

        // Folder, list and a waypoint together, in library order.
        w.select({w.winter, w.camp, w.folder});
        // Selected as list, waypoint, folder, but expected as folder, waypoint, list.
        EXPECT_EQ(w.inspector->itemColumn()->keys(),
                  (QList<ObjectId>{w.folder->objectId(), w.camp->objectId(), w.winter->objectId()}));
        auto *folderCard = qobject_cast<NameCard *>(w.inspector->panel(w.folder->objectId()));
        ASSERT_TRUE(folderCard);
        EXPECT_EQ(folderCard->label(), "Folder");
        EXPECT_EQ(folderCard->name(), "Alps");
        EXPECT_EQ(qobject_cast<NameCard *>(w.inspector->panel(w.winter->objectId()))->label(), "List");
        w.shot("inspector-mixed" + suffix);

        // The track's profile in metric, then imperial.
        const MeasurementSystem saved = AppSettings::shared().measurementSystem();
        // The settings object is shared beyond this window. Its value is put back further down, so
        // that the dark pass and later tests do not inherit imperial units.
        AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric);
        w.select({w.ridge});
        auto *card = qobject_cast<TrackDetail *>(w.inspector->panel(w.ridge->objectId()));
        ASSERT_TRUE(card);
        // Asks whether the chart would show if the card did, so being scrolled out of view or
        // having a hidden parent makes no difference.
        EXPECT_TRUE(card->chart()->isVisibleTo(card));
        // The number belongs to ridge.gpx; a change to that file means checking it again.
        EXPECT_EQ(card->chart()->drawnSamples().size(), 420);
        EXPECT_EQ(card->chart()->units().distanceUnit, "km");
        w.shot("inspector-track-metric" + suffix);
        AppSettings::shared().setMeasurementSystem(MeasurementSystem::imperial);
        // Read without settling first, so the chart has to follow the setting at once.
        EXPECT_EQ(card->chart()->units().heightUnit, "ft");
        w.shot("inspector-track-imperial" + suffix);
        AppSettings::shared().setMeasurementSystem(saved);

        // One picture of the whole window is enough. It is taken in the light pass, after the
        // saved units are back.
        if (!dark) {
            EXPECT_TRUE(w.window->grab().save(inspectorShotPath("inspector-window.png")));
        }
    }
}
