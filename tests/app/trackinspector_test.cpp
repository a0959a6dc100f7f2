// Tracks in the inspector of a real main window, off-screen: the track panel's statistics, its
// points table and the selection it writes, a map pick revealing its row, the Track Points
// window from the Window menu, joining two tracks with undo, and trimming and splitting.
#include "app/contentview.h"
#include "app/mainwindow.h"
#include "inspector/elevationchart.h"
#include "inspector/elevationprofile.h"
#include "inspector/inspectorview.h"
#include "inspector/trackdetail.h"
#include "inspector/trackpointrows.h"
#include "inspector/trackpointstable.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "map/mapcanvas.h"
#include "map/mapcanvasview.h"
#include "map/tilesource.h"
#include "map/trackpointmarkers.h"
#include "preferences/preferences.h"
#include "settings/appearanceapply.h"
#include "state/appstate.h"
#include "widgets/appcolors.h"
#include "widgets/cardframe.h"
#include "widgets/symbolicon.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace fq;

namespace {

QString trackShotPath(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

// The screen as the user would see it: the windows where they stand, the later ones on top.
QImage screenPicture(const QScreen *screen, const QList<QWidget *> &windows)
{
    const QRect desk = screen->geometry();
    QImage picture(desk.size(), QImage::Format_RGB32);
    picture.fill(QColor(70, 76, 84));
    QPainter painter(&picture);
    for (QWidget *window : windows)
        painter.drawPixmap(window->geometry().topLeft() - desk.topLeft(), window->grab());
    return picture;
}

QList<TrackPointValue> walk(int count, double lat0, double startTime)
{
    QList<TrackPointValue> points;
    for (int i = 0; i < count; ++i) {
        TrackPointValue p;
        p.latitude = lat0 + i * 0.001;
        p.longitude = 8.0 + (i % 7) * 0.0004;
        p.elevation = 600.0 + 40 * std::sin(i / 6.0) + i * 2;
        p.time = startTime + i * 45;
        points.append(p);
    }
    return points;
}

struct TrackWindow
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    GPXList *list = context.create<GPXList>(QStringLiteral("Walks"), QDateTime::currentDateTimeUtc());
    Track *morning = makeTrack(QStringLiteral("Morning"), 40, 46.50, 0, 0);
    Track *evening = makeTrack(QStringLiteral("Evening"), 30, 46.60, 40000, 1);
    std::unique_ptr<MainWindow> window;
    AppState *state = nullptr;
    InspectorView *inspector = nullptr;

    TrackWindow()
    {
        // No tile leaves the machine.
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        list->addTrack(morning);
        list->addTrack(evening);
        context.save();
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context);
        state = window->appState();
        state->setLibraryItems({list, morning, evening});
        state->setVisibleItems({morning->objectId(), evening->objectId()});
        inspector = window->inspectorColumn()->findChild<InspectorView *>();
        window->resize(1280, 900);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    Track *makeTrack(const QString &name, int count, double lat0, double start, qint64 sortIndex)
    {
        auto *track = context.create<Track>(name);
        auto *segment = context.create<TrackSegment>(0);
        segment->setPoints(walk(count, lat0, start));
        track->addSegment(segment);
        track->setSortIndex(sortIndex);
        return track;
    }
    void select(std::initializer_list<const LibraryModel *> models)
    {
        QSet<ObjectId> ids;
        for (const LibraryModel *m : models)
            ids.insert(m->objectId());
        state->setSelectedItems(ids);
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    MapCanvasView &map() const { return *window->content()->mapCanvasView(); }
    void settleMap()
    {
        settle();
        for (int i = 0; i < 200 && map().canvas().isAnimating(); ++i)
            QTest::qWait(10);
        settle();
        // Long lines are drawn over several frames: wait for the last.
        for (int i = 0; i < 200; ++i) {
            map().canvas().repaint();
            if (map().canvas().isDrawingComplete())
                break;
            QTest::qWait(5);
        }
    }
    TrackDetail *panel(const Track *track) const
    {
        return qobject_cast<TrackDetail *>(inspector->panel(track->objectId()));
    }
    // What a click on the map near one point of the track sets.
    void pickOnMap(const Track *track, int index)
    {
        TrackPointSelection picked;
        picked.trackID = track->objectId();
        picked.indices = {index};
        picked.fromMap = true;
        state->setTrackPointSelection(picked);
    }
    // Selects the track alone and opens the points table of its panel.
    TrackPointsSection *openPointsSection(const Track *track)
    {
        select({track});
        TrackPointsSection *section = panel(track)->pointsSection();
        section->header()->click();
        return section;
    }
};

} // namespace

TEST(TrackInspector, ThePanelShowsStatisticsAndItsTableWritesTheSelection)
{
    TrackWindow w;
    w.select({w.morning});
    TrackDetail *panel = w.panel(w.morning);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->durationCard()->value(), "29m"); // 39 legs of 45 s
    EXPECT_EQ(panel->distanceCard()->unit(), "km");
    EXPECT_NE(panel->ascentCard()->value(), "\u2014");
    EXPECT_TRUE(panel->chart()->isVisibleTo(panel));

    TrackPointsSection *section = panel->pointsSection();
    EXPECT_FALSE(section->isExpanded());
    EXPECT_EQ(section->header()->text(), "Track points (40)");
    section->header()->click();
    EXPECT_TRUE(section->isExpanded());
    QTableView *table = section->table()->view();
    EXPECT_EQ(table->model()->rowCount(), 40);

    // Selecting rows writes the window's track point selection.
    table->selectionModel()->select(QItemSelection(table->model()->index(3, 0), table->model()->index(5, 3)),
                                    QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(w.state->trackPointSelection().trackID, w.morning->objectId());
    EXPECT_EQ(w.state->trackPointSelection().indices, (QSet<int>{3, 4, 5}));
    EXPECT_FALSE(w.state->trackPointSelection().fromMap);

    // A point picked on the map selects its row.
    w.pickOnMap(w.morning, 31);
    EXPECT_EQ(section->table()->model()->indicesOf(table->selectionModel()->selection()), QSet<int>{31});
    w.settle();
    w.inspector->itemColumn()->place();
    EXPECT_TRUE(w.window->inspectorColumn()->grab().save(trackShotPath("inspector-track-panel.png")));

    // Renaming undoes and redoes freely.
    QLineEdit *name = panel->nameField();
    name->setFocus(Qt::MouseFocusReason);
    name->end(false);
    QTest::keyClicks(name, " walk");
    QTest::keyClick(name, Qt::Key_Return);
    QUndoStack &undo = *w.window->undoStack();
    EXPECT_EQ(undo.undoText(), "Rename");
    undo.undo();
    EXPECT_EQ(w.morning->name(), "Morning");
    undo.redo();
    EXPECT_EQ(w.morning->name(), "Morning walk");
    undo.undo();
    EXPECT_EQ(w.morning->name(), "Morning");
}

// A track stored by an earlier build with an infinite height at one point: the panel's climb
// and descent, the totals under the table and the chart read that point as one without a height.
TEST(TrackInspector, AnInfiniteHeightStoredEarlierIsNoHeight)
{
    TrackWindow w;
    auto *track = w.context.create<Track>(QStringLiteral("Old"));
    auto *segment = w.context.create<TrackSegment>(0);
    const double heights[] = {100, 0, 90, 120, 80};
    QList<TrackPointValue> points;
    for (int i = 0; i < 5; ++i)
        points.append({46.7 + i * 0.001, 8.0, heights[i], double(i * 60)});
    QByteArray stored = TrackPointValue::encode(points);
    const double inf = std::numeric_limits<double>::infinity();
    std::memcpy(stored.data() + 1 + 32 + 16, &inf, 8); // the second point's height
    segment->setPointsData(stored);
    track->addSegment(segment);
    w.list->addTrack(track);
    w.context.save();
    w.select({track});
    TrackDetail *panel = w.panel(track);
    ASSERT_TRUE(panel);
    // Only 120 → 80 descends between two heights; the climb is smoothed, but a number.
    EXPECT_EQ(panel->descentCard()->value(), "40");
    EXPECT_EQ(panel->descentCard()->unit(), "m");
    EXPECT_TRUE(QRegularExpression("^[0-9]+$").match(panel->ascentCard()->value()).hasMatch())
        << panel->ascentCard()->value().toStdString();
    ASSERT_EQ(panel->chart()->drawnSamples().size(), 4);
    for (const ElevationSample &sample : panel->chart()->drawnSamples())
        EXPECT_TRUE(std::isfinite(sample.ele));
    const TrackPointTotals totals = trackPointTotals(track->points());
    EXPECT_EQ(totals.minElevation, 80.0);
    EXPECT_EQ(totals.maxElevation, 120.0);
}

TEST(TrackInspector, TheTrackPointsWindowOpensOnceAndFollowsTheSelection)
{
    TrackWindow w;
    w.select({w.evening});
    QAction *action = w.window->commands()->action("Track Points");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->shortcut(), QKeySequence("Ctrl+Alt+P"));
    // Never opened before: no frame of its own to come back to.
    QSettings().remove(QStringLiteral("FernquarryTrackPointsWindow"));
    // The user's way in: the shortcut pressed in the main window.
    w.window->activateWindow();
    QTest::keyClick(w.window.get(), Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    w.settle();
    TrackPointsWindow *points = TrackPointsWindow::shared();
    ASSERT_TRUE(points);
    EXPECT_TRUE(points->isVisible());
    // It opens in the middle of the main window's screen, whole: as large as asked where that
    // fits, else as large as the screen.
    QScreen *screen = w.window->screen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(points->screen(), screen);
    const QRect available = screen->availableGeometry();
    const QSize decoration = points->frameGeometry().size() - points->size();
    EXPECT_EQ(points->size(), QSize(900, 520).boundedTo(available.size() - decoration));
    EXPECT_TRUE(available.contains(points->frameGeometry()));
    EXPECT_LE((points->frameGeometry().center() - available.center()).manhattanLength(), 1)
        << points->frameGeometry().x() << "," << points->frameGeometry().y() << " on a screen of "
        << available.width() << " x " << available.height();
    for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        applyAppAppearance(look);
        w.settle();
        EXPECT_TRUE(screenPicture(screen, {w.window.get(), points})
                        .save(trackShotPath(QStringLiteral("track-points-window-opens-%1.png")
                                                .arg(look == AppAppearance::dark ? "dark" : "light"))));
    }
    applyAppAppearance(AppAppearance::system);
    EXPECT_EQ(points->shownTrack(), w.evening->objectId());
    EXPECT_EQ(points->table()->model()->rowCount(), 30);
    EXPECT_EQ(points->table()->model()->columnCount(), 8);
    const qsizetype windows = QApplication::topLevelWidgets().size();
    action->trigger(); // a second time only raises it
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    EXPECT_EQ(TrackPointsWindow::shared(), points);
    points->resize(900, 520);
    w.settle();
    EXPECT_TRUE(points->grab().save(trackShotPath("track-points-window.png")));

    // Two tracks: the empty state, under the symbol of a path from one point to another.
    w.select({w.evening, w.morning});
    EXPECT_EQ(points->shownTrack(), 0u);
    EXPECT_TRUE(points->emptyState()->isVisibleTo(points));
    EXPECT_EQ(points->emptyState()->title(), "No track selected");
    const QString emptySymbol = QStringLiteral("point.topleft.down.to.point.bottomright.curvepath");
    ASSERT_TRUE(hasSymbol(emptySymbol));
    for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        applyAppAppearance(look);
        w.settle();
        const auto *drawn = points->emptyState()->findChild<QLabel *>(QStringLiteral("emptySymbol"));
        ASSERT_TRUE(drawn);
        QColor secondary = points->emptyState()->palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.55f);
        EXPECT_EQ(drawn->pixmap().toImage(),
                  symbolPixmap(emptySymbol, secondary, 44, points->devicePixelRatioF()).toImage());
        EXPECT_TRUE(
            points->grab().save(trackShotPath(QStringLiteral("track-points-window-empty-%1.png")
                                                  .arg(look == AppAppearance::dark ? "dark" : "light"))));
    }
    applyAppAppearance(AppAppearance::system);

    // A track deleted before the window's list of items has caught up: the empty state.
    w.select({w.evening});
    w.context.deleteModel(w.morning);
    w.state->setSelectedItems({w.morning->objectId()});
    EXPECT_EQ(points->shownTrack(), 0u);
    EXPECT_TRUE(points->emptyState()->isVisibleTo(points));
    w.settle();

    // Its main window gone, the window shows the empty state rather than a freed state.
    w.select({w.evening});
    EXPECT_EQ(points->shownTrack(), w.evening->objectId());
    w.window.reset();
    w.settle();
    EXPECT_EQ(points->shownTrack(), 0u);
    EXPECT_TRUE(points->emptyState()->isVisibleTo(points));
    points->close();
    EXPECT_FALSE(points->isVisible());
}

TEST(TrackInspector, JoiningTrimmingAndSplittingFromThePanel)
{
    TrackWindow w;
    w.select({w.evening, w.morning});
    QWidget *card = w.inspector->panel(InspectorSelection::multiTrackKey);
    ASSERT_TRUE(card);
    auto *actions = card->findChild<MultiTrackActions *>();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->joinButton()->text(), "Join 2 tracks");
    actions->joinButton()->click();
    w.settle();
    EXPECT_EQ(w.context.fetchCount<Track>(), 3);
    EXPECT_EQ(w.state->libraryItems().size(), 4);
    EXPECT_EQ(w.state->selectedItems().size(), 2); // the selection stays
    EXPECT_EQ(w.window->undoStack()->undoText(), "Join Tracks");
    // Edit > Undo, as the user reaches it.
    QAction *undo = w.window->commands()->action("Undo");
    ASSERT_TRUE(undo);
    w.window->commands()->refresh();
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    w.settle();
    EXPECT_EQ(w.context.fetchCount<Track>(), 2);

    // Trim to points 5 … 20, then split at 8.
    w.select({w.morning});
    TrackDetail *panel = w.panel(w.morning);
    ASSERT_TRUE(panel);
    TrackEditorControls *editor = panel->editor();
    editor->setTrimStart(5);
    editor->setTrimEnd(20);
    editor->applyTrim();
    w.settle();
    EXPECT_EQ(w.morning->points().size(), 16);
    EXPECT_EQ(editor->ranges().count, 16);
    EXPECT_EQ(editor->ranges().trimEnd, 15);
    EXPECT_EQ(panel->pointsSection()->header()->text(), "Track points (16)");
    // Undoing the trim brings the ranges back to the whole track.
    w.window->undoStack()->undo();
    w.settle();
    EXPECT_EQ(editor->ranges().count, 40);
    EXPECT_EQ(editor->ranges().trimEnd, 39);

    editor->setSplitAt(8);
    editor->applySplit();
    w.settle();
    EXPECT_EQ(w.morning->points().size(), 9);
    EXPECT_EQ(w.context.fetchCount<Track>(), 3);
    EXPECT_EQ(w.state->libraryItems().size(), 4);
}

// The card over two tracks titles them in the bold subheadline style; the editor's Reverse and
// Split… show their own drawn symbols, not another edit's nor the stand-in of a missing one.
TEST(TrackInspector, TheCardTitleAndTheEditorsSymbols)
{
    TrackWindow w;
    w.select({w.evening, w.morning});
    QWidget *card = w.inspector->panel(InspectorSelection::multiTrackKey);
    ASSERT_TRUE(card);
    auto *title = card->findChild<QLabel *>(QStringLiteral("multiTrackTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "2 tracks selected");
    EXPECT_TRUE(title->font().bold());
    EXPECT_DOUBLE_EQ(title->font().pointSizeF(), AppFonts::subheadline().pointSizeF());
    EXPECT_LT(AppFonts::subheadline().pointSizeF(), AppFonts::callout().pointSizeF());

    w.select({w.morning});
    TrackDetail *panel = w.panel(w.morning);
    ASSERT_TRUE(panel);
    const auto image = [](const QIcon &icon) { return icon.pixmap(QSize(16, 16), 1.0).toImage(); };
    const QImage missing = image(symbolIcon(QStringLiteral("no.such.symbol")));
    const struct
    {
        const char *title;
        const char *symbol;
    } cases[] = {{"Reverse", "arrow.uturn.left"}, {"Split…", "arrow.triangle.branch"}, {"Trim…", "scissors"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        QToolButton *button = nullptr;
        for (QToolButton *candidate : panel->editor()->findChildren<QToolButton *>())
            if (candidate->text() == QString::fromUtf8(c.title))
                button = candidate;
        ASSERT_TRUE(button);
        EXPECT_TRUE(hasSymbol(QString::fromLatin1(c.symbol)));
        EXPECT_EQ(image(button->icon()), image(symbolIcon(QString::fromLatin1(c.symbol))));
        EXPECT_NE(image(button->icon()), missing);
    }
    w.settle();
    const QString path = trackShotPath("fernquarry-track-editor.png");
    ASSERT_TRUE(panel->editor()->grab().save(path));
    std::printf("screenshot: %s\n", qPrintable(path));
}

TEST(TrackInspector, TableRowsAndMapPointsStayInStep)
{
    TrackWindow w;
    TrackPointsSection *section = w.openPointsSection(w.morning);
    QTableView *table = section->table()->view();
    MapCanvas &canvas = w.map().canvas();
    TrackPointMarkers &markers = w.map().trackPointMarkers();
    const QList<TrackPointValue> points = w.morning->points();
    auto viewPoint = [&](int i) {
        return canvas.viewPointForCoordinate({points[i].latitude, points[i].longitude});
    };

    // Look at the start of the track, so that point 30 lies out of view.
    canvas.setRegion({{46.502, 8.001}, {0.006, 0.008}});
    w.settleMap();
    ASSERT_FALSE(canvas.rect().contains(viewPoint(30).toPoint()));

    // Rows selected in the table: their markers, and the map moved once to the first.
    int moves = 0;
    QObject::connect(&canvas, &MapCanvas::regionChanged, &canvas, [&moves] { ++moves; });
    table->selectionModel()->select(QItemSelection(table->model()->index(30, 0), table->model()->index(33, 3)),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w.settleMap();
    ASSERT_EQ(markers.drawn().size(), 4);
    EXPECT_EQ(markers.drawn().front()->index(), 30);
    EXPECT_TRUE(canvas.rect().contains(viewPoint(30).toPoint()));
    const int movesAfterCentring = moves;
    EXPECT_GE(movesAfterCentring, 1);
    w.state->setShowGrid(true); // another pass for another reason: the map stays
    w.settleMap();
    w.state->setShowGrid(false);
    w.settleMap();
    EXPECT_EQ(moves, movesAfterCentring);
    EXPECT_TRUE(w.map().grab().save(trackShotPath("map-track-point-markers.png")));

    // A click near point 27 selects its row and brings it into view.
    table->scrollToBottom();
    ASSERT_TRUE(canvas.rect().contains(viewPoint(27).toPoint()));
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, (viewPoint(27) + QPointF(3, 2)).toPoint());
    w.settleMap();
    EXPECT_EQ(w.state->trackPointSelection().indices, QSet<int>{27});
    EXPECT_TRUE(w.state->trackPointSelection().fromMap);
    EXPECT_EQ(section->table()->model()->indicesOf(table->selectionModel()->selection()), QSet<int>{27});
    const QRect row = table->visualRect(table->model()->index(27, 0));
    EXPECT_TRUE(table->viewport()->rect().intersects(row));
    ASSERT_EQ(markers.drawn().size(), 1);
    EXPECT_EQ(markers.drawn().front()->index(), 27);
    EXPECT_EQ(moves, movesAfterCentring); // a point picked on the map is in view already

    // A click far from the track leaves the selection alone.
    const QUuid token = w.state->trackPointSelection().token;
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(20, 20));
    w.settleMap();
    EXPECT_EQ(w.state->trackPointSelection().token, token);
}

TEST(TrackInspector, AMapPickScrollsTheTableOnceLaterAndNotAgainWhenThePointsReload)
{
    TrackWindow w;
    TrackPointsSection *section = w.openPointsSection(w.morning);
    QTableView *table = section->table()->view();
    const auto rowShown = [&](int row) {
        return table->viewport()->rect().intersects(table->visualRect(table->model()->index(row, 0)));
    };
    w.settle();
    ASSERT_FALSE(rowShown(31));

    // The pick selects its row at once; the scroll comes in a later turn of the event loop.
    w.pickOnMap(w.morning, 31);
    EXPECT_EQ(section->table()->model()->indicesOf(table->selectionModel()->selection()), QSet<int>{31});
    EXPECT_FALSE(rowShown(31));
    w.settle();
    EXPECT_TRUE(rowShown(31));

    // The user scrolls away; new points for the track (heights filled in) keep the table where it is.
    table->scrollToTop();
    QList<TrackPointValue> points = w.morning->points();
    for (TrackPointValue &point : points)
        point.elevation = point.elevation.value_or(0) + 1;
    w.morning->segments().first()->setPoints(points);
    w.context.flushChanges();
    w.settle();
    ASSERT_EQ(section->table()->model()->points().first().elevation.value_or(0),
              points.first().elevation.value_or(0)); // the table holds the new points
    EXPECT_FALSE(rowShown(31)) << "the old pick scrolled the table again";
    EXPECT_TRUE(rowShown(0));
}

TEST(TrackInspector, RouteArrowsAtTwoZooms)
{
    TrackWindow w;
    auto *route = w.context.create<Route>(QStringLiteral("Loop"));
    for (int i = 0; i < 12; ++i) {
        const double a = i * 0.5;
        route->addPoint(w.context.create<RoutePoint>(46.55 + 0.02 * std::sin(a), 8.02 + 0.03 * std::cos(a) + i * 0.004,
                                                     std::nullopt, std::nullopt, i, RoutePointType::via));
    }
    w.list->addRoute(route);
    w.context.save();
    w.state->setLibraryItems({w.list, w.morning, w.evening, route});
    w.state->setVisibleItems({route->objectId()});
    w.select({route});
    MapCanvas &canvas = w.map().canvas();
    canvas.setRegion({{46.55, 8.04}, {0.08, 0.12}});
    w.settleMap();
    EXPECT_TRUE(w.map().grab().save(trackShotPath("map-route-arrows-far.png")));
    canvas.setRegion({{46.55, 8.04}, {0.02, 0.03}});
    w.settleMap();
    EXPECT_TRUE(w.map().grab().save(trackShotPath("map-route-arrows-near.png")));
}
