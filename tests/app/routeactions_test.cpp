// The route commands of a main window and the two sheets they open: the activities sheet's unit
// and vehicle rules, the areas-to-avoid rows, reversing a route, and the tool and avoid-area hints
// over the map, driven through a real main window off-screen. Pictures go to $FQ_SCREENSHOT_DIR
// (else the temporary folder) to be looked at.
#include "app/contentview.h"
#include "map/mapchrome.h"
#include "map/mapcontrolbar.h"
#include "places/ui/placesearchfield.h"
#include "app/mainwindow.h"
#include "app/routeactions.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "inspector/avoidareassheet.h"
#include "inspector/manageactivitiessheet.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "map/mapcanvas.h"
#include "map/tilesource.h"
#include "routing/activitysettings.h"
#include "routing/avoidareas.h"
#include "preferences/apikeyfile.h"
#include "preferences/appsettings.h"
#include "preferences/preferences.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

using namespace fq;

namespace {

QString routeActionsShot(const QImage &image, const QString &name)
{
    const QString path = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
    // Whether the picture could be saved is not checked. It is there to be looked at, and a test
    // does not depend on it.
    image.save(path);
    std::printf("screenshot: %s\n", qPrintable(path));
    return path;
}

// Every test starts from built-in activities, no areas and metric units.
struct CleanSettings
{
    // The reset runs at both ends: before the test, so that leftovers of another one do not count,
    // and after it, so that it leaves none. As a destructor it also runs when an ASSERT ends the
    // test early.
    CleanSettings() { reset(); }
    ~CleanSettings() { reset(); }
    static void reset()
    {
        Preferences::remove(QLatin1String(ActivitySettings::preferenceKey));
        // The shared list is emptied first and its key removed afterwards, so that a list stored
        // by the first step does not stay behind.
        AvoidAreas::shared().setAreas({});
        Preferences::remove(QLatin1String(AvoidAreas::preferenceKey));
        AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric);
        APIKeyFile::shared().removeKey(APIKeyKind::openRouteService);
    }
};

// Types into a field as a user does and presses Return.
void enter(QLineEdit *field, const QString &text)
{
    // The old text is removed first, so the entry replaces what was shown instead of being added
    // to it. The keys go to the field itself; Return is what makes the sheet take the entry.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

QString number(double value, int digits)
{
    // Uses the formatter of the sheet, so the expected texts follow the same rules for decimals as
    // the shown ones and need no spelling of their own.
    return ActivityUnits::formatNumber(value, digits);
}

} // namespace

// ---- Units and field rules, without a window ----

TEST(ActivityUnits, SpeedAndVehicleEntries)
{
    using namespace ActivityUnits;
    // Speeds are kept in km/h and converted for showing and on entry. 70 km/h is 43.496 mph; the
    // other way, 50 × 1.60934 is 80.467 km/h. The tolerance of the second check is so small that
    // 80.4672, from a factor with more digits, would fail it.
    EXPECT_NEAR(shownSpeed(70, MeasurementSystem::imperial), 43.496, 0.001);
    EXPECT_NEAR(*enteredSpeedKmh(50, MeasurementSystem::imperial), 80.467, 1e-9);
    // Zero and negative speeds are raised to 0.5, measured in km/h whichever system the entry is
    // in. Something that is no finite number is refused instead and gives no value.
    EXPECT_DOUBLE_EQ(*enteredSpeedKmh(0, MeasurementSystem::metric), 0.5);
    EXPECT_DOUBLE_EQ(*enteredSpeedKmh(-30, MeasurementSystem::imperial), 0.5);
    EXPECT_FALSE(enteredSpeedKmh(std::nan(""), MeasurementSystem::metric));
    EXPECT_FALSE(enteredSpeedKmh(INFINITY, MeasurementSystem::metric));

    struct Case
    {
        // An empty `before` is an activity without a vehicle; an empty `after` means that the
        // entry is refused.
        std::optional<VehicleDimensions> before;
        VehicleField field;
        double value;
        MeasurementSystem system;
        std::optional<VehicleDimensions> after;
    };
    // The order is height, weight, length, width: 3.5 m, 7.5 t, 9 m and 2.5 m. The expected
    // results below are written in the same order.
    const VehicleDimensions rv{3.5, 7.5, 9.0, 2.5};
    // Lengths are entered in the unit of the system: 32.8084 ft divided by 3.28084 is 10 m. A
    // negative size becomes 0, while a value that is not finite leaves no result at all.
    const Case cases[] = {
        // No vehicle yet: the truck's size with the entry.
        {std::nullopt, VehicleField::height, 3, MeasurementSystem::metric, VehicleDimensions{3.0, 18.0, 12.0, 2.55}},
        {rv, VehicleField::length, 32.8084, MeasurementSystem::imperial, VehicleDimensions{3.5, 7.5, 10.0, 2.5}},
        // Tonnes whatever the system.
        {rv, VehicleField::weight, 12, MeasurementSystem::imperial, VehicleDimensions{3.5, 12.0, 9.0, 2.5}},
        // Nothing negative reaches a router.
        {rv, VehicleField::width, -2, MeasurementSystem::metric, VehicleDimensions{3.5, 7.5, 9.0, 0.0}},
        {rv, VehicleField::height, std::nan(""), MeasurementSystem::metric, std::nullopt},
        {rv, VehicleField::weight, -INFINITY, MeasurementSystem::metric, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto after = enteredVehicle(c.before, c.field, c.value, c.system);
        // Compares first whether there is a result, and ends the test if not as expected. After
        // that both sides exist together, so reading `c.after` is sound. All four sizes are
        // compared, which shows that an entry leaves the other three alone.
        ASSERT_EQ(after.has_value(), c.after.has_value()) << c.value;
        if (after) {
            EXPECT_NEAR(after->heightMeters, c.after->heightMeters, 1e-9);
            EXPECT_NEAR(after->weightTonnes, c.after->weightTonnes, 1e-9);
            EXPECT_NEAR(after->lengthMeters, c.after->lengthMeters, 1e-9);
            EXPECT_NEAR(after->widthMeters, c.after->widthMeters, 1e-9);
        }
    }
    // Without a vehicle the shown size is 0, and not the truck's size that a first entry would
    // bring along.
    EXPECT_DOUBLE_EQ(shownVehicle(std::nullopt, VehicleField::height, MeasurementSystem::imperial), 0);
    // 3.5 m times 3.28084 is 11.4829 ft. The weight on the next line stays 7.5, since it is in
    // tonnes in both systems.
    EXPECT_NEAR(shownVehicle(rv, VehicleField::height, MeasurementSystem::imperial), 11.4829, 1e-4);
    EXPECT_DOUBLE_EQ(shownVehicle(rv, VehicleField::weight, MeasurementSystem::imperial), 7.5);

    // Common number parsers read "nan" and "inf" as numbers, so they have to be refused on purpose
    // and not just as unreadable text.
    EXPECT_FALSE(parseNumber(QStringLiteral("nan")));
    EXPECT_FALSE(parseNumber(QStringLiteral("inf")));
    EXPECT_FALSE(parseNumber(QStringLiteral("abc")));
    // What the formatter writes must be readable again, or a field could not take back the text it
    // shows itself.
    EXPECT_DOUBLE_EQ(*parseNumber(number(2.55, 2)), 2.55);
}

// ---- The activities sheet ----

TEST(ManageActivitiesSheet, SpeedInBothSystems)
{
    // Comes before the sheet, so that the sheet starts from the built-in values, and is destroyed
    // after it, when no open sheet reacts to the reset any more.
    CleanSettings clean;
    AppSettings::shared().setMeasurementSystem(MeasurementSystem::imperial);
    ManageActivitiesSheet sheet(ActivitySettings::shared(), AppSettings::shared());
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    EXPECT_EQ(sheet.model().selected(), RouteProfile::drivingCar);
    EXPECT_EQ(sheet.activityList()->count(), routeProfileCount);
    // The field rounds to one decimal. The text fits a speed of 70 km/h, which is 43.496 mph
    // before rounding.
    EXPECT_EQ(sheet.speedField()->text(), number(43.5, 1));
    EXPECT_EQ(sheet.speedUnitLabel()->text(), "mph");
    routeActionsShot(sheet.grab().toImage(), "fernquarry-activities-imperial.png");

    // 50 mph is 80.467 km/h, stored at once; Return belongs to the field, not to Done.
    enter(sheet.speedField(), "50");
    EXPECT_NEAR(ActivitySettings::shared().defaults(RouteProfile::drivingCar).speedKmh, 80.467, 1e-9);
    EXPECT_TRUE(sheet.isVisible());

    // 0 stores the slowest speed, shown as 0.3 mph and as 0.5 km/h.
    enter(sheet.speedField(), "0");
    EXPECT_DOUBLE_EQ(ActivitySettings::shared().defaults(RouteProfile::drivingCar).speedKmh, 0.5);
    // 0.5 km/h is 0.31 mph, shown as 0.3. The stored speed stays in km/h, so the change of units
    // below brings back exactly 0.5 and not a value converted from the rounded text.
    EXPECT_EQ(sheet.speedField()->text(), number(0.3, 1));
    AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric);
    EXPECT_EQ(sheet.speedField()->text(), number(0.5, 1));
    EXPECT_EQ(sheet.speedUnitLabel()->text(), "km/h");

    // Something that is no number changes nothing and shows the stored speed again.
    enter(sheet.speedField(), "fast");
    EXPECT_DOUBLE_EQ(ActivitySettings::shared().defaults(RouteProfile::drivingCar).speedKmh, 0.5);
    EXPECT_EQ(sheet.speedField()->text(), number(0.5, 1));

    // Return outside a field is Done.
    sheet.activityList()->setFocus();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
}

TEST(ManageActivitiesSheet, SectionsFollowTheActivity)
{
    CleanSettings clean;
    ManageActivitiesSheet sheet(ActivitySettings::shared(), AppSettings::shared());
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // The car is selected at first. It is routed along roads, so it has the motorway switch and no
    // caption about straight lines, and it has no vehicle sizes.
    EXPECT_EQ(sheet.activitySection()->title(), routeProfileLabel(RouteProfile::drivingCar));
    EXPECT_TRUE(sheet.avoidMotorwaysSwitch()->isVisible());
    EXPECT_FALSE(sheet.routingCaption()->isVisible());
    EXPECT_FALSE(sheet.vehicleSection()->isVisible());

    // The enum's value serves as the row number, so the list has to hold the activities in the
    // order of the enum. The other tests of this sheet select their rows in the same way.
    sheet.activityList()->setCurrentRow(int(RouteProfile::atv));
    EXPECT_EQ(sheet.activitySection()->title(), routeProfileLabel(RouteProfile::atv));
    EXPECT_TRUE(sheet.speedField()->isVisible());
    EXPECT_FALSE(sheet.avoidMotorwaysSwitch()->isVisible());
    EXPECT_FALSE(sheet.avoidTollsSwitch()->isVisible());
    EXPECT_TRUE(sheet.routingCaption()->isVisible());
    EXPECT_EQ(sheet.routingCaption()->text(),
              "Straight lines between points: no routing service covers off-road tracks.");
    EXPECT_FALSE(sheet.vehicleSection()->isVisible());
    // Browsing stored the shown record under the activity, built in as it is.
    EXPECT_TRUE(ActivitySettings::shared().load().contains(routeProfileRawValue(RouteProfile::atv)));

    sheet.activityList()->setCurrentRow(int(RouteProfile::direct));
    EXPECT_EQ(sheet.routingCaption()->text(), "Straight lines between points.");

    sheet.activityList()->setCurrentRow(int(RouteProfile::rv));
    EXPECT_TRUE(sheet.vehicleSection()->isVisible());
    EXPECT_TRUE(sheet.avoidTollsSwitch()->isVisible());
    // The texts stand in the same order as the fields in the array below. Index 1 is the weight,
    // which is why the loop expects "t" there and "m" for the other three.
    const QStringList metric{number(3.5, 2), number(7.5, 2), number(9, 2), number(2.5, 2)};
    const VehicleField fields[] = {VehicleField::height, VehicleField::weight, VehicleField::length,
                                   VehicleField::width};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sheet.vehicleField(fields[i])->text(), metric[i]);
        EXPECT_EQ(sheet.vehicleUnitLabel(fields[i])->text(), i == 1 ? "t" : "m");
    }
    routeActionsShot(sheet.grab().toImage(), "fernquarry-activities-rv.png");
    // The units change while the sheet is open. The height goes from 3.5 m to 11.4829 ft, shown as
    // 11.48, while the weight keeps both its number and its unit.
    AppSettings::shared().setMeasurementSystem(MeasurementSystem::imperial);
    EXPECT_EQ(sheet.vehicleField(VehicleField::height)->text(), number(11.48, 2));
    EXPECT_EQ(sheet.vehicleField(VehicleField::weight)->text(), number(7.5, 2));
    EXPECT_EQ(sheet.vehicleUnitLabel(VehicleField::length)->text(), "ft");
    EXPECT_EQ(sheet.vehicleUnitLabel(VehicleField::weight)->text(), "t");
}

TEST(ManageActivitiesSheet, VehicleFieldsStoreSaneSizes)
{
    CleanSettings clean;
    // An rv whose stored record has no vehicle.
    ActivityDefaults bare = ActivityDefaults::builtIn(RouteProfile::rv);
    // The record is stored without a vehicle before the sheet is made, so that the sheet meets a
    // missing vehicle and not the built-in one.
    bare.vehicle.reset();
    ASSERT_TRUE(ActivitySettings::shared().save({{routeProfileRawValue(RouteProfile::rv), bare}}));

    ManageActivitiesSheet sheet(ActivitySettings::shared(), AppSettings::shared());
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    sheet.activityList()->setCurrentRow(int(RouteProfile::rv));
    for (VehicleField field : {VehicleField::height, VehicleField::weight, VehicleField::length, VehicleField::width})
        EXPECT_EQ(sheet.vehicleField(field)->text(), "0");

    enter(sheet.vehicleField(VehicleField::height), "3");
    auto stored = ActivitySettings::shared().defaults(RouteProfile::rv).vehicle;
    ASSERT_TRUE(stored);
    // The entry 3 fills in the height alone. The other sizes are those of a truck, 18 t, 12 m and
    // 2.55 m, and not the zeros that the fields showed: these stood for a missing vehicle and were
    // not values to store.
    EXPECT_EQ(*stored, (VehicleDimensions{3.0, 18.0, 12.0, 2.55}));
    EXPECT_TRUE(sheet.isVisible());

    // A negative size stores 0; no number at all is refused and the field shows the stored size.
    enter(sheet.vehicleField(VehicleField::width), "-2");
    EXPECT_DOUBLE_EQ(ActivitySettings::shared().defaults(RouteProfile::rv).vehicle->widthMeters, 0);
    EXPECT_EQ(sheet.vehicleField(VehicleField::width)->text(), "0");
    // The first three can be read as numbers by common parsers, the last cannot. They must end
    // alike: the stored 3 m stays, and the field shows it again.
    for (const char *bad : {"nan", "inf", "-inf", "tall"}) {
        enter(sheet.vehicleField(VehicleField::height), QString::fromLatin1(bad));
        EXPECT_DOUBLE_EQ(ActivitySettings::shared().defaults(RouteProfile::rv).vehicle->heightMeters, 3.0) << bad;
        EXPECT_EQ(sheet.vehicleField(VehicleField::height)->text(), "3") << bad;
    }
    // Leaving a field takes its entry too; leaving it untouched stores nothing.
    sheet.vehicleField(VehicleField::length)->setFocus();
    QTest::keyClick(sheet.vehicleField(VehicleField::length), Qt::Key_End);
    QTest::keyClick(sheet.vehicleField(VehicleField::length), Qt::Key_Backspace);
    QTest::keyClick(sheet.vehicleField(VehicleField::length), Qt::Key_Backspace);
    QTest::keyClicks(sheet.vehicleField(VehicleField::length), "10");
    sheet.vehicleField(VehicleField::weight)->setFocus();
    EXPECT_DOUBLE_EQ(ActivitySettings::shared().defaults(RouteProfile::rv).vehicle->lengthMeters, 10.0);
}

TEST(ManageActivitiesSheet, RestoreDefaultsTouchesOnlyTheSelectedActivity)
{
    CleanSettings clean;
    ManageActivitiesSheet sheet(ActivitySettings::shared(), AppSettings::shared());
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    sheet.activityList()->setCurrentRow(int(RouteProfile::walking));
    // Gives walking a speed of its own as a witness. If restoring reached beyond the selected
    // activity, the 6 would be gone at the end.
    enter(sheet.speedField(), "6");
    sheet.activityList()->setCurrentRow(int(RouteProfile::motorcycle));
    // Motorcycles avoid motorways in the built-in values. The click would otherwise switch the
    // setting on, and restoring could not be told from doing nothing.
    ASSERT_TRUE(sheet.avoidMotorwaysSwitch()->isChecked());
    sheet.avoidMotorwaysSwitch()->click();
    EXPECT_FALSE(ActivitySettings::shared().defaults(RouteProfile::motorcycle).avoidMotorways);

    sheet.restoreDefaultsButton()->click();
    EXPECT_TRUE(sheet.avoidMotorwaysSwitch()->isChecked());
    // The whole record is compared, so a setting besides the switch that was not restored would
    // show as well.
    EXPECT_EQ(ActivitySettings::shared().defaults(RouteProfile::motorcycle),
              ActivityDefaults::builtIn(RouteProfile::motorcycle));
    EXPECT_DOUBLE_EQ(ActivitySettings::shared().defaults(RouteProfile::walking).speedKmh, 6);
}

// ---- The areas-to-avoid sheet ----

TEST(AvoidAreasSheet, RowsChangeTheStoreAtOnce)
{
    CleanSettings clean;
    // The sheet works on this store and not on the shared one. It is made after the cleaning and
    // so starts empty, as the first checks expect.
    AvoidAreas store;
    int draws = 0;
    // The second argument says whether OpenRouteService does the routing. With false the warning
    // is shown, and the next test passes true and expects it hidden. The callback belongs to the
    // draw button, which is not pressed here, so the count stays 0.
    AvoidAreasSheet sheet(store, false, [&] { ++draws; });
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    EXPECT_TRUE(sheet.emptyText()->isVisible());
    EXPECT_FALSE(sheet.areaList()->isVisible());
    EXPECT_TRUE(sheet.warning()->isVisible());

    ASSERT_TRUE(store.add(46.0, 46.05, 7.0, 7.05));
    ASSERT_TRUE(store.add(46.1, 46.15, 7.1, 7.15));
    // The areas were added to the store directly and not through the sheet. The rows are there
    // without a turn of the event loop, so the sheet follows the store's own changes.
    ASSERT_EQ(sheet.rows().size(), 2);
    EXPECT_FALSE(sheet.emptyText()->isVisible());
    EXPECT_TRUE(sheet.areaList()->isVisible());
    EXPECT_TRUE(sheet.rows().at(1)->isVisible());
    AvoidAreaRow *first = sheet.rows().at(0);
    EXPECT_EQ(first->nameField()->text(), "Area to avoid 1");
    EXPECT_EQ(first->nameField()->placeholderText(), "Name");
    EXPECT_EQ(first->enabledSwitch()->toolTip(), "Switch off this area");
    EXPECT_EQ(first->deleteButton()->toolTip(), "Delete this area");
    routeActionsShot(sheet.grab().toImage(), "fernquarry-avoidareas.png");

    // The switch: off at once, and the help says what it does next.
    first->enabledSwitch()->click();
    EXPECT_FALSE(store.areas().at(0).enabled);
    EXPECT_EQ(store.enabledAreas().size(), 1);
    // The row is fetched again instead of being read through `first`, so the check holds whether
    // the sheet kept the row or put a new one in its place.
    EXPECT_EQ(sheet.rows().at(0)->enabledSwitch()->toolTip(), "Switch on this area");

    // A name counts on Return only, exactly as typed, and Return does not close the sheet.
    QLineEdit *name = sheet.rows().at(1)->nameField();
    name->setFocus();
    name->selectAll();
    // The blanks around the name are there on purpose: they have to reach the store, so the entry
    // is not trimmed.
    QTest::keyClicks(name, " Old town ");
    EXPECT_EQ(store.areas().at(1).name, "Area to avoid 2");
    // Here the fields differ from those of the activities sheet, which store an entry when the
    // focus leaves them. The typed text stays in the field, so the Return sent to it below still
    // submits it.
    sheet.rows().at(0)->nameField()->setFocus(); // leaving the field is no submit
    EXPECT_EQ(store.areas().at(1).name, "Area to avoid 2");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(store.areas().at(1).name, " Old town ");
    EXPECT_TRUE(sheet.isVisible());
    // An empty name is a name.
    name->clear();
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(store.areas().at(1).name, "");

    // The trash button removes its area without asking.
    const QUuid kept = store.areas().at(1).id;
    sheet.rows().at(0)->deleteButton()->click();
    ASSERT_EQ(store.areas().size(), 1);
    EXPECT_EQ(store.areas().at(0).id, kept);
    // A widget handed to deleteLater() goes when its delete event is delivered. Sending these
    // events here makes sure that the rows counted next are those left after the real deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(sheet.rows().size(), 1);
    sheet.rows().at(0)->deleteButton()->click();
    EXPECT_TRUE(store.areas().isEmpty());
    EXPECT_TRUE(sheet.emptyText()->isVisible());
    EXPECT_EQ(draws, 0);

    // Return outside a text field is Done.
    sheet.doneButton()->setFocus();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
}

TEST(AvoidAreasSheet, DrawAreaClosesTheSheetFirst)
{
    CleanSettings clean;
    AvoidAreas store;
    // Starts as true, so the check below fails if the callback never runs, as well as if it runs
    // too early.
    bool visibleWhenDrawing = true;
    int draws = 0;
    // The callback has to ask the dialog, but it is passed to the dialog's own constructor. The
    // pointer is filled in right after that and before the click that runs the callback.
    AvoidAreasSheet *sheet = nullptr;
    AvoidAreasSheet dialog(store, true, [&] {
        ++draws;
        visibleWhenDrawing = sheet->isVisible();
    });
    sheet = &dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_FALSE(dialog.warning()->isVisible());
    dialog.drawButton()->click();
    EXPECT_EQ(draws, 1);
    // The sheet must already be hidden when drawing starts, because the area is drawn on the map
    // behind it.
    EXPECT_FALSE(visibleWhenDrawing);
    EXPECT_FALSE(dialog.isVisible());
}

// ---- Through the main window ----

namespace {

struct RouteActionsWindow
{
    // The order of the members is the order of setting up: clean settings, the library, its
    // objects, then the window. They are destroyed the other way round, so the window goes before
    // the context it works on, and the settings are reset last.
    CleanSettings clean;
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    GPXList *list = context.create<GPXList>(QStringLiteral("Tours"), QDateTime::currentDateTimeUtc());
    Route *route = context.create<Route>(QStringLiteral("Furka"));
    Route *other = context.create<Route>(QStringLiteral("Susten"));
    std::unique_ptr<MainWindow> window;
    AppState *state = nullptr;
    RouteActions *actions = nullptr;

    RouteActionsWindow()
    {
        // Points the map's tiles at the local machine, so that the pictures need no public tile
        // server. It is set before the window is made.
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        const char *names[] = {"Realp", "Tiefenbach", "Furkapass"};
        // Three named points, with the loop's counter as their order. The names make a reversal
        // visible: Realp, Tiefenbach, Furkapass has to become Furkapass, Tiefenbach, Realp. The
        // second route has two points without names.
        for (int i = 0; i < 3; ++i)
            route->addPoint(context.create<RoutePoint>(46.6 + i * 0.01, 8.4 + i * 0.01, std::nullopt,
                                                       QString::fromLatin1(names[i]), i,
                                                       RoutePointType::via));
        other->addPoint(context.create<RoutePoint>(46.7, 8.4, std::nullopt, std::nullopt, 0, RoutePointType::via));
        other->addPoint(context.create<RoutePoint>(46.8, 8.5, std::nullopt, std::nullopt, 1, RoutePointType::via));
        list->addRoute(route);
        list->addRoute(other);
        // Saved before the window opens, so that unsaved changes found at the end of a test come
        // from what the test did and not from this setup.
        context.save();
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context);
        state = window->appState();
        actions = window->content()->routeActions();
        // The state is given its items by hand; selecting and showing items goes by the ids of
        // these objects.
        state->setLibraryItems({list, route, other});
        window->resize(1280, 800);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    void settle()
    {
        // Handling one event can post others, such as a layout after a change of visibility, so
        // the queue is worked through several times.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QStringList pointNames(Route *r) const
    {
        QStringList names;
        // Read through the sorted points, so the result is the order along the route. A point
        // without a name gives an empty text and keeps its place in the list.
        for (RoutePoint *point : r->sortedPoints())
            names.append(point->name().value_or(QString()));
        return names;
    }
};

} // namespace

TEST(RouteActions, ReverseShowsTheRouteAndActsOnASingleRouteOnly)
{
    RouteActionsWindow w;
    ASSERT_TRUE(w.actions);
    // Nothing or two items selected: nothing happens.
    w.actions->reverseRoute();
    // With two routes selected it would be unclear which one is meant, so there is no single
    // route, and the command leaves the points as they were.
    w.state->setSelectedItems({w.route->objectId(), w.other->objectId()});
    EXPECT_EQ(w.actions->selectedSingleRoute(), nullptr);
    CommandBus::shared().post(QStringLiteral("FernquarryReverseRoute"));
    w.settle();
    EXPECT_EQ(w.pointNames(w.route), (QStringList{"Realp", "Tiefenbach", "Furkapass"}));
    // A list is no route either.
    w.state->setSelectedItems({w.list->objectId()});
    EXPECT_EQ(w.actions->selectedSingleRoute(), nullptr);

    // A hidden route, reversed from the menu command, comes back on the map.
    w.state->setVisibleItems({});
    w.state->setSelectedItems({w.route->objectId()});
    EXPECT_EQ(w.actions->selectedSingleRoute(), w.route);
    // Made after the selection was set, so it counts what the reversal alone sends: one change for
    // the whole route, not one for each point.
    QSignalSpy items(w.state, &AppState::libraryItemsChanged);
    CommandBus::shared().post(QStringLiteral("FernquarryReverseRoute"));
    w.settle();
    EXPECT_EQ(w.pointNames(w.route), (QStringList{"Furkapass", "Tiefenbach", "Realp"}));
    EXPECT_TRUE(w.state->visibleItems().contains(w.route->objectId()));
    EXPECT_EQ(items.size(), 1);
    // The reversal has to save its work itself; without that, the moved points would still be
    // waiting in the context.
    EXPECT_FALSE(w.context.hasChanges());
}

TEST(RouteActions, SpeedAndRoutingService)
{
    RouteActionsWindow w;
    w.state->setRouteProfile(RouteProfile::bicycling);
    // The route's own activity when it names one, else the window's.
    EXPECT_DOUBLE_EQ(w.actions->routeSpeedKmh(*w.other), 15.0);
    w.route->setRoutingProfile(routeProfileRawValue(RouteProfile::walking));
    EXPECT_DOUBLE_EQ(w.actions->routeSpeedKmh(*w.route), 4.5);
    w.route->setRoutingProfile(QStringLiteral("hovercraft"));
    EXPECT_DOUBLE_EQ(w.actions->routeSpeedKmh(*w.route), 15.0);

    struct Case
    {
        RouteProfile profile;
        std::optional<QString> key;
        bool uses;
    };
    // Two things must come together: a key with something besides blanks in it, and an activity
    // that is routed along roads. A key of blanks and line breaks counts as none, while blanks
    // around a real key do no harm. The straight-line activities do not use the service even with
    // a key.
    const Case cases[] = {
        {RouteProfile::drivingCar, std::nullopt, false},
        {RouteProfile::drivingCar, QStringLiteral(" \n\t"), false},
        {RouteProfile::drivingCar, QStringLiteral(" key\n"), true},
        {RouteProfile::trucking, QStringLiteral("key"), true},
        {RouteProfile::direct, QStringLiteral("key"), false},
        {RouteProfile::offRoading, QStringLiteral("key"), false},
        {RouteProfile::atv, QStringLiteral("key"), false},
    };
    for (const Case &c : cases) {
        if (c.key)
            ASSERT_TRUE(APIKeyFile::shared().setKey(APIKeyKind::openRouteService, *c.key));
        else
            APIKeyFile::shared().removeKey(APIKeyKind::openRouteService);
        // The answer is asked for after both the key and the activity have changed. It has to
        // follow them each time, so a result kept from the previous case would show up here.
        w.state->setRouteProfile(c.profile);
        EXPECT_EQ(w.actions->usesOpenRouteService(), c.uses) << routeProfileRawValue(c.profile).toStdString();
    }
    // A key file that is no JSON reads as no key.
    QFile broken(APIKeyFile::shared().path());
    // Writes over the real key file that the cases above used. The car is chosen next because it
    // would use the service with a readable key, so the missing key alone decides the result.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{not json");
    broken.close();
    w.state->setRouteProfile(RouteProfile::drivingCar);
    EXPECT_FALSE(w.actions->usesOpenRouteService());
}

TEST(RouteActions, SheetsOpenFromTheirCommands)
{
    RouteActionsWindow w;
    CommandBus::shared().post(QStringLiteral("FernquarryManageActivities"));
    w.settle();
    ASSERT_TRUE(w.actions->activitiesSheet());
    auto *activities = qobject_cast<ManageActivitiesSheet *>(w.actions->activitiesSheet());
    ASSERT_TRUE(activities);
    EXPECT_TRUE(activities->isVisible());
    EXPECT_EQ(activities->model().selected(), RouteProfile::drivingCar);
    activities->doneButton()->click();
    // The sheet is let go on a later turn of the event loop, so the pointer is polled and not read
    // right after the click.
    QTRY_VERIFY(!w.actions->activitiesSheet());

    // The avoid sheet knows whether OpenRouteService routes: not with the direct activity.
    ASSERT_TRUE(APIKeyFile::shared().setKey(APIKeyKind::openRouteService, "key"));
    w.state->setRouteProfile(RouteProfile::direct);
    CommandBus::shared().post(QStringLiteral("FernquarryManageAvoidAreas"));
    w.settle();
    auto *avoid = qobject_cast<AvoidAreasSheet *>(w.actions->avoidAreasSheet());
    ASSERT_TRUE(avoid);
    EXPECT_TRUE(avoid->warning()->isVisibleTo(avoid));
    avoid->doneButton()->click();
    QTRY_VERIFY(!w.actions->avoidAreasSheet());
}

TEST(RouteActions, HintsFollowTheToolAndTheAvoidDrawing)
{
    RouteActionsWindow w;
    QWidget *toolHint = w.actions->toolHint();
    QWidget *avoidHint = w.actions->avoidHint();
    ASSERT_TRUE(toolHint);
    ASSERT_TRUE(avoidHint);

    // The hand tool has no hint.
    w.state->setTool(MapTool::hand);
    w.settle();
    EXPECT_FALSE(toolHint->isVisible());
    EXPECT_FALSE(avoidHint->isVisible());

    w.state->setTool(MapTool::route);
    QTRY_VERIFY(toolHint->isVisible());
    // Reads the expected text from the same function as the window, so a reworded hint does not
    // break this test.
    EXPECT_EQ(w.actions->toolHintText()->text(), *mapToolHint(MapTool::route));
    EXPECT_TRUE(RouteActions::shortcutsHintText().endsWith(" all shortcuts"));
    // This character is the Command sign of Mac keyboards, which has no place in a hint for other
    // keyboards.
    EXPECT_FALSE(RouteActions::shortcutsHintText().contains(QChar(0x2318)));
    // At the bottom of the map, at least 64 above its edge and clear of the control bar, over
    // the map column.
    QWidget *column = w.window->content()->mapColumn();
    // Mapped to the map column, since the hint, the control bar and the column's edge can only be
    // compared in one set of coordinates.
    const QRect hintRect(toolHint->mapTo(column, QPoint()), toolHint->size());
    EXPECT_TRUE(column->rect().contains(hintRect));
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height; the 1
    // corrects for that. In a column 700 high, a bottom() of 635 leaves 700 - 635 - 1 = 64 free
    // rows.
    EXPECT_GE(column->height() - hintRect.bottom() - 1, 64);
    QWidget *bar = w.window->content()->mapChrome()->controlBar();
    EXPECT_LT(hintRect.bottom(), bar->mapTo(column, QPoint()).y());
    EXPECT_GT(hintRect.top(), column->height() / 2);
    routeActionsShot(w.window->grab().toImage(), "fernquarry-toolhint.png");
    // Each tool brings its own text; a short one fits on one line.
    w.state->setTool(MapTool::selector);
    w.settle();
    EXPECT_EQ(w.actions->toolHintText()->text(), *mapToolHint(MapTool::selector));
    EXPECT_FALSE(w.actions->toolHintText()->wordWrap());
    routeActionsShot(toolHint->grab().toImage(), "fernquarry-toolhint-selector.png");

    // Areas to Avoid… → Draw Area: the sheet closes, the avoid hint replaces the tool hint.
    CommandBus::shared().post(QStringLiteral("FernquarryManageAvoidAreas"));
    w.settle();
    auto *sheet = qobject_cast<AvoidAreasSheet *>(w.actions->avoidAreasSheet());
    ASSERT_TRUE(sheet);
    // The drawing starts within the click, so the state is checked at once. The sheet's end and
    // the change of hints come later and are polled.
    sheet->drawButton()->click();
    EXPECT_TRUE(w.state->isDrawingAvoidArea());
    QTRY_VERIFY(!w.actions->avoidAreasSheet());
    QTRY_VERIFY(avoidHint->isVisible());
    // The route tool or another one is still chosen underneath; its hint only steps back while an
    // area is being drawn, so the two are not shown together.
    EXPECT_FALSE(toolHint->isVisible());
    const QRect avoidRect(avoidHint->mapTo(column, QPoint()), avoidHint->size());
    // Near the top, below the place search field.
    QWidget *search = w.window->content()->placeSearchField();
    EXPECT_GT(avoidRect.top(), search->mapTo(column, QPoint()).y() + search->height());
    EXPECT_LT(avoidRect.top(), column->height() / 3);
    EXPECT_TRUE(column->rect().contains(avoidRect));
    routeActionsShot(w.window->grab().toImage(), "fernquarry-avoidhint.png");

    // Escape ends the drawing and brings the tool hint back.
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    w.window->content()->defaultMapCanvas()->setFocus();
    QTest::keyClick(w.window->content()->defaultMapCanvas(), Qt::Key_Escape);
    EXPECT_FALSE(w.state->isDrawingAvoidArea());
    QTRY_VERIFY(toolHint->isVisible());
    EXPECT_FALSE(avoidHint->isVisible());

    // The menu command starts it again; the Cancel button ends it.
    CommandBus::shared().post(QStringLiteral("FernquarryDrawAvoidArea"));
    w.settle();
    EXPECT_TRUE(w.state->isDrawingAvoidArea());
    QTRY_VERIFY(avoidHint->isVisible());
    // Cancel has the same effect on the state as Escape, and takes it at once.
    w.actions->avoidHintCancelButton()->click();
    EXPECT_FALSE(w.state->isDrawingAvoidArea());

    // On a map too narrow for both, the note of the shortcuts gives way: the tool's own hint
    // keeps a column at least as wide as the note, rather than a word or two to a line.
    w.window->resize(w.window->minimumSizeHint().expandedTo(w.window->minimumSize()));
    auto *columns = w.window->content()->findChild<QSplitter *>(QStringLiteral("columns"));
    ASSERT_TRUE(columns);
    // A splitter shares out the room it has and respects the minimum of its parts. The 1 therefore
    // does not make the map one pixel wide but as narrow as it may be, next to a sidebar at its
    // widest.
    columns->setSizes({ContentView::sidebarMaximumWidth, 1, ContentView::inspectorMinimumWidth});
    w.state->setTool(MapTool::measure);
    w.settle();
    QTRY_VERIFY(toolHint->isVisible());
    const QLabel *text = w.actions->toolHintText();
    // The width of the shortcuts note, measured in the hint's own font, is the least the tool's
    // text may keep. If both texts stood side by side in this narrow column, the tool's text would
    // be squeezed below it.
    EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(RouteActions::shortcutsHintText()))
        << "map " << column->width() << " wide";
    routeActionsShot(w.window->grab().toImage(), "fernquarry-toolhint-narrow.png");
}
