// Routes in the inspector of a real main window, off-screen: the figures start at the route's
// activity and follow the speed stepper and the activity, a point's checkbox is saved at once,
// renaming undoes and redoes freely, the point list's rows focus the map, and the panel in metric
// and imperial units.
#include "app/contentview.h"
#include "app/mainwindow.h"
#include "inspector/elevationchart.h"
#include "inspector/inspectorview.h"
#include "inspector/routedetail.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routecolor.h"
#include "library/routepoint.h"
#include "map/tilesource.h"
#include "preferences/appsettings.h"
#include "preferences/preferences.h"
#include "routing/activitysettings.h"
#include "settings/appearanceapply.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "widgets/cardframe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// The fallback to the temp folder applies only when the variable is unset. QPixmap::save creates
// no folders, so a directory named in the variable has to exist already, or the expectations
// around the grabs fail.
QString routeShotPath(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

// The members are initialised in the order they are declared, before the constructor body runs,
// and destroyed in reverse. The container must therefore stay first and the window after it: the
// window is given the context and has to go before the store behind it does.
struct RouteWindow
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    GPXList *list = context.create<GPXList>(QStringLiteral("Tours"), QDateTime::currentDateTimeUtc());
    Route *route = context.create<Route>(QStringLiteral("Grimsel"));
    std::unique_ptr<MainWindow> window;
    // Both pointers are taken from the window in the constructor body and are null until then; use
    // them only while the window lives.
    AppState *state = nullptr;
    InspectorView *inspector = nullptr;

    RouteWindow()
    {
        // Set before the window is built, so that its map starts with a template pointing at the
        // local machine and the test needs no outside tile server.
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        // The settings object is shared by the whole process, so the unit is fixed here instead of
        // being taken from whatever ran before. The texts expected in km and km/h depend on it.
        AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric);
        // Five points over about 13 km, climbing; the middle ones shaping, one named.
        const double elevations[] = {600, 900, 1200, 1500, 1800};
        // The four steps of 0.03 degrees of latitude make 0.12 degrees, at about 111 km each some
        // 13.3 km. The orders run 0, 10, 20, 30, 40, and the tests address points by these values
        // as well as by row.
        for (int i = 0; i < 5; ++i)
            route->addPoint(context.create<RoutePoint>(
                46.5 + i * 0.03, 8.3, elevations[i], i == 2 ? std::optional(QStringLiteral("Handegg")) : std::nullopt,
                i * 10, (i == 0 || i == 4) ? RoutePointType::via : RoutePointType::shaping));
        route->setRoutingProfile(routeProfileRawValue(RouteProfile::drivingCar));
        list->addRoute(route);
        // Saved here so that the context starts without pending changes; a later check that it has
        // none then speaks only for the edit made in between.
        context.save();
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context);
        state = window->appState();
        state->setRouteProfile(RouteProfile::drivingCar);
        state->setLibraryItems({list, route});
        state->setVisibleItems({route->objectId()});
        inspector = window->inspectorColumn()->findChild<InspectorView *>();
        window->resize(1280, 1000);
        window->show();
        // An EXPECT, because googletest's fatal assertions cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        state->setSelectedItems({route->objectId()});
        settle();
    }
    // The first test ends in imperial units, and the shared setting would carry them into whatever
    // runs next in this process.
    ~RouteWindow() { AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric); }
    // Handling one event can post another, so the queue is run three times to let such follow-up
    // updates arrive. It does not wait for timers that are not yet due.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Looked up by the route's id on each call. The cast gives null when there is no panel or it
    // is of another type, so callers check the result before using it.
    RouteDetail *panel() const { return qobject_cast<RouteDetail *>(inspector->panel(route->objectId())); }
};

} // namespace

TEST(RouteInspector, FiguresFollowTheSpeedAndTheActivity)
{
    RouteWindow w;
    RouteDetail *panel = w.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->distanceCard()->unit(), "km");
    // A car route starts at the car's speed.
    EXPECT_EQ(panel->speedLabel()->text(), "Speed: 70 km/h");
    // About 13.3 km at 70 km/h takes 11.4 minutes; at the 65 km/h set below it takes 12.3, so a
    // single step is enough to change the text.
    EXPECT_EQ(panel->durationCard()->value(), "11m");
    EXPECT_NE(panel->ascentCard()->value(), StatCard::missingValue);
    EXPECT_TRUE(panel->chart()->isVisibleTo(panel));

    // One step down: 65 km/h, a longer duration.
    panel->speedBox()->stepBy(-1);
    EXPECT_DOUBLE_EQ(panel->averageSpeedKmh(), 65);
    EXPECT_EQ(panel->speedLabel()->text(), "Speed: 65 km/h");
    EXPECT_EQ(panel->durationCard()->value(), "12m");

    // Walking brings its own speed.
    const int walking = panel->profilePicker()->findData(routeProfileRawValue(RouteProfile::walking));
    // Setting the index from code does not send activated, which Qt keeps for a choice made by the
    // user, so the signal is emitted by hand afterwards.
    panel->profilePicker()->setCurrentIndex(walking);
    Q_EMIT panel->profilePicker()->activated(walking);
    w.settle();
    EXPECT_EQ(w.state->routeProfile(), RouteProfile::walking);
    EXPECT_DOUBLE_EQ(panel->averageSpeedKmh(),
                     ActivitySettings::shared().defaults(RouteProfile::walking).speedKmh);

    // The avoid toggles write the window's options; the colour picker the route.
    panel->avoidTollsBox()->click();
    EXPECT_TRUE(w.state->routeOptions().avoidTolls);
    const int red = panel->colorPicker()->findData(QStringLiteral("Red"));
    panel->colorPicker()->setCurrentIndex(red);
    Q_EMIT panel->colorPicker()->activated(red);
    EXPECT_EQ(routeDisplayColor(routeExtensionElements(*w.route)), QStringLiteral("Red"));
    // Only the signal carries index 0 here; the picker itself still stands on red. The entry
    // passed along has to count, and the first one removes the colour from the route.
    Q_EMIT panel->colorPicker()->activated(0);
    EXPECT_EQ(routeDisplayColor(routeExtensionElements(*w.route)), std::nullopt);

    // An error wins over a notice, in red.
    w.settle();
    w.state->setRoutingNotice(QStringLiteral("Routing…"));
    // No events are processed before the label is read, so the message has to change directly with
    // the state.
    w.state->setRoutingError(QStringLiteral("No route found"));
    EXPECT_EQ(panel->messageLabel()->text(), "No route found");
    w.state->setRoutingError(std::nullopt);
    w.state->setRoutingNotice(std::nullopt);
    w.settle();
    w.state->setRouteProfile(RouteProfile::drivingCar);
    w.settle();
    w.inspector->itemColumn()->place();
    EXPECT_TRUE(w.window->inspectorColumn()->grab().save(routeShotPath("inspector-route-metric.png")));

    // Imperial: 60 km/h reads 37 mph and a step up stores about 68 km/h.
    panel->setAverageSpeedKmh(60);
    AppSettings::shared().setMeasurementSystem(MeasurementSystem::imperial);
    w.settle();
    EXPECT_EQ(panel->speedLabel()->text(), "Speed: 37 mph");
    EXPECT_EQ(panel->distanceCard()->unit(), "mi");
    panel->speedBox()->stepBy(1);
    // The step is 5 mph and starts from the exact speed, not the rounded one shown: 60 km/h is
    // 37.28 mph, plus 5 is 42.28 mph, or 68.05 km/h. Starting from the displayed 37 would give
    // 67.59 and fall outside the tolerance.
    EXPECT_NEAR(panel->averageSpeedKmh(), 68.05, 0.01);
    EXPECT_EQ(panel->speedLabel()->text(), "Speed: 42 mph");
    w.inspector->itemColumn()->place();
    EXPECT_TRUE(w.window->inspectorColumn()->grab().save(routeShotPath("inspector-route-imperial.png")));
}

TEST(RouteInspector, PointRowsCheckboxesFocusAndRenaming)
{
    RouteWindow w;
    RouteDetail *panel = w.panel();
    ASSERT_TRUE(panel);
    RoutePointsList *list = panel->pointsList();
    EXPECT_EQ(list->header()->text(), "Route points (5)");
    EXPECT_TRUE(list->isExpanded()); // three points between the ends
    RoutePointsModel *model = list->model();
    ASSERT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->data(model->index(2, 0)).toString(), "3. Handegg");
    EXPECT_EQ(model->data(model->index(2, 0), RoutePointsModel::kindRole).toString(), "Shaping");
    // The route's ends report a ticked box but cannot be toggled, since they are via points by
    // position.
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(model->data(model->index(4, 0), Qt::CheckStateRole).toInt(), Qt::Checked);

    // Ticking a point makes it a via point and saves at once.
    ASSERT_TRUE(model->setData(model->index(2, 0), Qt::Checked, Qt::CheckStateRole));
    w.settle();
    // Read from the route's own points, not from the model, so the edit is shown to have reached
    // the stored data.
    EXPECT_EQ(RoutePointRows::rows(w.route->points())[2].kind, RoutePointRows::Kind::via);
    EXPECT_FALSE(w.context.hasChanges());
    EXPECT_EQ(model->data(model->index(2, 0), RoutePointsModel::kindRole).toString(), "Via");

    // The ends' boxes, which cannot be changed, look unlike a live ticked box.
    w.inspector->itemColumn()->place();
    w.settle();
    QListView *view = list->findChild<QListView *>();
    ASSERT_TRUE(view && view->isVisible());
    const QImage rows = view->viewport()->grab().toImage();
    // Cuts one row's check indicator out of the grabbed picture. The style gives the rectangle in
    // logical pixels while the image is in device pixels, so position and size are scaled: at a
    // ratio of 2, a box 13 wide is copied as 26.
    const auto box = [&](int row) {
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = view->visualRect(model->index(row, 0));
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = model->data(model->index(row, 0)).toString();
        option.font = view->font();
        const QRect area =
            view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        const qreal ratio = rows.devicePixelRatio();
        return rows.copy(QRect((QPointF(area.topLeft()) * ratio).toPoint(), area.size() * ratio));
    };
    ASSERT_FALSE(box(0).isNull());
    // Row 2 was ticked above, so both boxes are checked and any difference in pixels comes from
    // how a fixed box is drawn. Without that earlier tick the comparison would prove nothing.
    EXPECT_NE(box(0), box(2)) << "the start's box is drawn like a live one";
    EXPECT_EQ(box(0), box(4));

    // A click on a row focuses its point; the row is marked.
    list->focusPoint(3);
    ASSERT_TRUE(w.state->focusedRoutePoint());
    EXPECT_EQ(w.state->focusedRoutePoint()->order, 30);
    const QUuid first = w.state->focusedRoutePoint()->token;
    list->focusPoint(3);
    // Focusing the same point again yields a new token, so a repeated click can be told apart from
    // an unchanged focus.
    EXPECT_NE(w.state->focusedRoutePoint()->token, first);
    EXPECT_TRUE(model->data(model->index(3, 0), Qt::BackgroundRole).isValid());
    w.settle();
    w.inspector->itemColumn()->place();
    EXPECT_TRUE(w.window->inspectorColumn()->grab().save(routeShotPath("inspector-route-points.png")));
    applyAppAppearance(AppAppearance::dark);
    w.settle();
    EXPECT_TRUE(w.window->inspectorColumn()->grab().save(routeShotPath("inspector-route-points-dark.png")));
    // The appearance applies to the whole application, so it is put back for the tests that
    // follow.
    applyAppAppearance(AppAppearance::system);

    // The list opened and closed by the user stays as left.
    list->header()->click();
    EXPECT_FALSE(list->isExpanded());

    // "Add points to route" asks the window to extend the route.
    QStringList posted;
    // The lambda holds a reference to a local list while the bus is shared and outlives this test,
    // so the connection must be cut before the list goes out of scope.
    auto spy = QObject::connect(&CommandBus::shared(), &CommandBus::posted,
                                [&posted](const QString &name, const QVariantMap &, const QVariant &) { posted << name; });
    panel->addPointsButton()->click();
    QObject::disconnect(spy);
    EXPECT_TRUE(posted.contains(QStringLiteral("FernquarryExtendRoute")));

    // Renaming undoes and redoes freely.
    QLineEdit *name = panel->nameField();
    // With the mouse as the reason the field does not select its whole text as it would on tabbing
    // in. The typed characters are then appended to "Grimsel" instead of replacing it.
    name->setFocus(Qt::MouseFocusReason);
    name->end(false);
    QTest::keyClicks(name, " loop");
    QTest::keyClick(name, Qt::Key_Return);
    QUndoStack &undo = *w.window->undoStack();
    EXPECT_EQ(undo.undoText(), "Rename");
    undo.undo();
    EXPECT_EQ(w.route->name(), "Grimsel");
    undo.redo();
    EXPECT_EQ(w.route->name(), "Grimsel loop");
    undo.undo();
    EXPECT_EQ(w.route->name(), "Grimsel");
}

TEST(RouteInspector, TheRoutePointsCardShowsOnlyWithTwoPointsOrMore)
{
    RouteWindow w;
    // Fetches the panel afresh for each check, so no pointer is kept across the deletions. A
    // missing panel or card counts as not shown.
    const auto pointsCard = [&] {
        RouteDetail *panel = w.panel();
        QWidget *card = panel ? panel->findChild<QWidget *>(QStringLiteral("routePointsCard")) : nullptr;
        return card && card->isVisibleTo(panel);
    };
    EXPECT_TRUE(pointsCard());
    // Deleting points through the window until one is left: no empty card in place of the list.
    for (int order : {10, 20, 30, 40}) {
        CommandBus::shared().postScoped(QStringLiteral("FernquarryDeleteRoutePoint"), w.state,
                                        {{QStringLiteral("order"), order}});
        w.settle();
    }
    ASSERT_EQ(w.route->points().size(), 1);
    EXPECT_FALSE(pointsCard());
    w.inspector->itemColumn()->place();
    EXPECT_TRUE(w.window->inspectorColumn()->grab().save(routeShotPath("inspector-route-one-point.png")));
}
