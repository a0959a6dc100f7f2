#include "state/appstate.h"
#include "state/commandbus.h"
#include "app/contentview.h"
#include "app/mainwindow.h"
#include "app/tripplannermodifier.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/trip.h"
#include "library/waypoint.h"
#include "map/terrainrgb.h"
#include "map/tilesource.h"
#include "preferences/preferences.h"
#include "trips/newtripsheet.h"
#include "trips/tripbuilder.h"

#include "testsupport/pdftools.h"
#include "testsupport/tripfixtures.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

constexpr double kmPlanner = 1000;

// Maps point at a closed port on this machine, so no test reaches a real tile server.
class TripsIsolatedFromTheUser : public ::testing::Environment
{
public:
    // Runs once before the first test, so the preferences and the home folder are in place before
    // a window is built.
    void SetUp() override
    {
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        Preferences::setText(QLatin1String(mapTilerBaseURLKey), QStringLiteral("http://127.0.0.1:9"));
        home = std::make_unique<QTemporaryDir>();
        // On Unix QDir::home() follows HOME. The file panel test creates and removes ~/Documents,
        // so it must work in this temporary folder and not in the real home.
        qputenv("HOME", home->path().toUtf8());
    }
    // Owns the folder that HOME points to; destroying it earlier would delete the home folder
    // while tests still use it.
    std::unique_ptr<QTemporaryDir> home;
};
// Registered during static initialisation, before the tests are started. GoogleTest takes
// ownership of the environment, so it must not be deleted here; the variable exists only to make
// the call.
[[maybe_unused]] const auto *const isolated =
    ::testing::AddGlobalTestEnvironment(new TripsIsolatedFromTheUser);

// The folder for screenshots, created on demand. It is empty when the environment variable is
// unset, and then no pictures are taken.
QString shots()
{
    const QString folder = qEnvironmentVariable("FQ_TRIPS_SAMPLES");
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

// Saves a picture of the widget only if a folder is set; a null widget is skipped, so callers need
// not check.
void shoot(QWidget *widget, const QString &name)
{
    if (!shots().isEmpty() && widget)
        widget->grab().save(shots() + "/" + name + ".png");
}

// Holds one library and one window per test. The state and planner pointers are borrowed from the
// window and must not be used once it is gone.
class TripPlannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context);
        window->resize(1200, 800);
        window->show();
        state = window->content()->appState();
        planner = window->content()->tripPlanner();
        // A fatal failure here keeps the test body from running, so the tests can use the planner
        // without checking it.
        ASSERT_NE(planner, nullptr);
    }
    void TearDown() override
    {
        // The window goes first, so the services are not exchanged under a living planner. They
        // are shared by the whole process, and without the reset the wizard test's fakes would
        // carry over into later tests.
        window.reset();
        TripPlannerServices::shared() = TripPlannerServices::leastBehaviour();
    }

    // A trip over a 90 kmPlanner line along the equator with hubs at 30.5 and 60.5 kmPlanner.
    Trip *alps(const QString &name = "Alps")
    {
        auto *route = context.create<Route>(name);
        auto *a = context.create<RoutePoint>(0.0, 0.0, std::nullopt, QString("A"), 0, RoutePointType::via);
        auto *b = context.create<RoutePoint>(0.0, equatorDegrees(90 * kmPlanner), std::nullopt, QString("B"), 1,
                                             RoutePointType::via);
        route->addPoint(a);
        route->addPoint(b);
        // The first point carries the full 90 km line to the second; the two route points alone
        // would give only its ends.
        a->setRoadSnappedPoints(RptPointValue::encode(equatorLine(90)));
        auto *trip = context.create<Trip>(name);
        trip->setRoute(route);
        trip->setActivity("bicycling");
        trip->setStartName("Start");
        // 510 minutes is 8:30.
        trip->setEndName("End");
        trip->setStartDate(QDateTime(QDate(2025, 6, 2), QTime(9, 0)));
        trip->setDailyStartMinutes(510);
        QList<TripHub> hubs;
        // The hubs split the trip into three days of 30.5, 30 and 29.5 km, which the export test
        // relies on for its file count.
        for (double at : {30.5 * kmPlanner, 60.5 * kmPlanner}) {
            TripHub hub;
            hub.id = QUuid::createUuid();
            hub.name = QStringLiteral("Hub at %1").arg(at / kmPlanner);
            hub.alongMeters = at;
            hub.longitude = equatorDegrees(at);
            hub.isPinned = true;
            hubs.append(hub);
        }
        trip->setHubs(hubs);
        // Saved here so that a later hasChanges() reflects only what the commands did.
        context.save();
        return trip;
    }
    void command(const QVariantMap &info) { CommandBus::shared().post("FernquarryTripCommand", info); }
    void command(const QString &name) { command(QVariantMap{{"command", name}}); }
    void open(Trip *trip)
    {
        // Opens by persistent identifier, wrapped in a QVariant because the bus carries a variant
        // map.
        command({{"command", "open"}, {"id", QVariant::fromValue(trip->persistentIdentifier())}});
    }

    // Declared before the context and the window: the context is initialised from it, and members
    // are destroyed in reverse order, so it outlives both.
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    std::unique_ptr<MainWindow> window;
    AppState *state = nullptr;
    TripPlannerModifier *planner = nullptr;
};

} // namespace

TEST_F(TripPlannerTest, OpenAndCloseThroughTheBus)
{
    Trip *trip = alps();
    auto *w = context.create<Waypoint>(QStringLiteral("Camp"), 46.5, 8.0);
    // Something is selected beforehand to show that opening a trip empties the library selection.
    state->setSelectedItems({w->objectId()});

    // Unknown, numeric and missing commands, and "open" without a trip's id, do nothing.
    command("fly");
    command(QVariantMap{{"command", 42}});
    CommandBus::shared().post("FernquarryTripCommand");
    command(QVariantMap{{"command", "open"}});
    EXPECT_FALSE(state->selectedTripID().has_value());

    open(trip);
    EXPECT_EQ(state->selectedTripID(), std::optional(trip->persistentIdentifier()));
    EXPECT_TRUE(state->selectedItems().isEmpty());
    ASSERT_TRUE(state->tripDisplay().has_value());
    EXPECT_EQ(state->tripDisplay()->hubs.size(), 2);
    ASSERT_TRUE(state->zoomToPlace().has_value());
    // The map goes to the middle of the 90 km line, at 45 km.
    EXPECT_NEAR(state->zoomToPlace()->longitude, equatorDegrees(45 * kmPlanner), 1e-6);

    // Selecting something in the library closes the trip; emptying the selection does not reopen it.
    state->setSelectedItems({w->objectId()});
    EXPECT_FALSE(state->selectedTripID().has_value());
    EXPECT_FALSE(state->tripDisplay().has_value());
    state->setSelectedItems({});
    EXPECT_FALSE(state->selectedTripID().has_value());
}

TEST_F(TripPlannerTest, HubCommands)
{
    Trip *trip = alps();
    open(trip);
    const QList<TripHub> before = trip->hubs();
    command("deleteHub"); // no hub selected
    EXPECT_EQ(trip->hubs(), before);

    state->setSelectedHubID(before[0].id);
    command("deleteHub");
    ASSERT_EQ(trip->hubs().size(), 1);
    EXPECT_EQ(trip->hubs()[0], before[1]);
    // The deleted hub must not stay selected, or the next hub command would refer to a hub that no
    // longer exists.
    EXPECT_FALSE(state->selectedHubID().has_value());

    command("addHub"); // the widest gap: 0 … 60.5 kmPlanner
    ASSERT_EQ(trip->hubs().size(), 2);
    EXPECT_EQ(trip->hubs()[0].name, "New hub");
    // The other gap, 60.5 to 90 km, is only 29.5 km wide, so the new hub goes to 60.5 / 2 = 30.25
    // km, ahead of the remaining one.
    EXPECT_NEAR(trip->hubs()[0].alongMeters, 30.25 * kmPlanner, 1e-6);
    EXPECT_EQ(state->tripDisplay()->hubs, trip->hubs());
    // Tasks started by the commands may still be running, so unsaved changes are checked only when
    // the count is back to zero.
    ASSERT_TRUE(QTest::qWaitFor([&] { return planner->runningTasks() == 0; }, 5000));
    EXPECT_FALSE(context.hasChanges());
}

TEST_F(TripPlannerTest, DeleteAsksThenDeletesTripAndRoute)
{
    Trip *trip = alps("Alps 2025");
    // Taken now, because the trip cannot be asked for its route after the deletion.
    const PersistentIdentifier routeID = trip->route()->persistentIdentifier();
    open(trip);
    command("delete");
    QMessageBox *alert = planner->deleteAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Delete trip?");
    EXPECT_EQ(alert->informativeText(), "This removes \"Alps 2025\" and its route from your library.");
    shoot(alert, "delete-alert");
    // The buttons are found by object name, so the test does not depend on their labels.
    alert->findChild<QPushButton *>("cancel")->click();
    EXPECT_NE(context.model(trip->persistentIdentifier()), nullptr);

    command("delete");
    ASSERT_TRUE(QTest::qWaitFor([&] { return planner->deleteAlert() != nullptr; }, 1000));
    planner->deleteAlert()->findChild<QPushButton *>("delete")->click();
    EXPECT_FALSE(state->selectedTripID().has_value());
    EXPECT_FALSE(state->tripDisplay().has_value());
    // The route goes with its trip, so none is left in the library without an owner.
    EXPECT_EQ(context.model(routeID), nullptr);
    EXPECT_TRUE(context.fetch<Trip>().isEmpty());
}

TEST_F(TripPlannerTest, ExportStopsAtTheFirstDayThatCannotBeWritten)
{
    Trip *trip = alps();
    open(trip);
    QTemporaryDir folder;
    // Day 2's file name is taken by a folder.
    QDir(folder.path()).mkdir("Alps – Day 2.gpx");
    int reveals = 0;
    // Calls back at once instead of showing a dialog, so the export has finished when the command
    // returns and nothing needs waiting for.
    planner->panels().chooseExportFolder = [&](QWidget *, auto done) { done(folder.path()); };
    planner->panels().revealFolder = [&](QString) { ++reveals; };
    command("export");
    // Day 1 was written before the failure and stays; Day 3 is not attempted.
    EXPECT_TRUE(QFile::exists(folder.filePath("Alps – Day 1.gpx")));
    EXPECT_FALSE(QFile::exists(folder.filePath("Alps – Day 3.gpx")));
    // Only the start of the message is compared, as the rest describes the particular failure.
    EXPECT_TRUE(state->importError().value_or("").startsWith("Could not export the trip: "));
    EXPECT_TRUE(state->showImportError());
    EXPECT_EQ(reveals, 0);

    // Into an empty folder: three files and the folder shown.
    QTemporaryDir empty;
    planner->panels().chooseExportFolder = [&](QWidget *, auto done) { done(empty.path()); };
    command("export");
    EXPECT_EQ(QDir(empty.path()).entryList(QDir::Files).size(), 3);
    // The counter was still 0 after the failed export, so this one call belongs to the successful
    // run.
    EXPECT_EQ(reveals, 1);
}

TEST_F(TripPlannerTest, PrintProposesASafeNameAndOpensThePDF)
{
    Trip *trip = alps("Alps: Day 1");
    open(trip);
    QTemporaryDir folder;
    QString proposed, opened;
    // Accepts the proposed name unchanged and places it in the temporary folder, so the name is
    // checked and also used for a real file.
    planner->panels().saveItinerary = [&](QWidget *, QString name, auto done) {
        proposed = name;
        done(folder.filePath(name));
    };
    planner->panels().openFile = [&](QString path) { opened = path; };
    command("print");
    // The PDF is opened some time after the command returns, so the path passed to the opener
    // serves as the signal that the file is ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 15000));
    // The colon of the trip's name becomes an underscore; the spaces stay.
    EXPECT_EQ(proposed, "Alps_ Day 1 itinerary.pdf");
    QFile pdf(opened);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // The page count needs external tools; without them only the file's header is checked.
    if (havePdfTools()) {
        EXPECT_TRUE(pdfInfo(bytes).contains(QRegularExpression("Pages:\\s+3\\n")))
            << pdfInfo(bytes).toStdString();
    }
}

// Print Itinerary… and the folder for the day files start in the documents folder, and in the
// home folder where there is none, never in the folder the application was started from.
TEST_F(TripPlannerTest, FilePanelsStartInTheDocumentsFolderElseAtHome)
{
    open(alps());
    // The desktop's own folder names stay out of it: the documents folder is ~/Documents.
    QTemporaryDir config;
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // qgetenv() returns an empty array both for an unset and for an empty variable, so this flag
    // is needed to restore the right one of the two.
    const bool configSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // A scope guard, because a failing ASSERT returns from the middle of the test and would skip
    // restoring code at its end.
    const auto restoreConfig = qScopeGuard([&] {
        if (configSet)
            qputenv("XDG_CONFIG_HOME", savedConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    });
    const QDir home = QDir::home();
    for (const bool documents : {false, true}) {
        if (documents) {
            ASSERT_TRUE(home.mkpath("Documents"));
        } else {
            // Also succeeds if the folder is not there, since removeRecursively() returns true for
            // a missing folder.
            ASSERT_TRUE(QDir(home.filePath("Documents")).removeRecursively());
        }
        const QString expected = documents ? home.filePath("Documents") : home.absolutePath();
        for (const char *panel : {"print", "export"}) {
            SCOPED_TRACE(std::string(panel) + (documents ? " with ~/Documents" : " without ~/Documents"));
            command(panel);
            // Turns null when the dialog is destroyed, which the wait at the end of the loop
            // depends on.
            QPointer<QFileDialog> dialog;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return (dialog = window->findChild<QFileDialog *>()) && dialog->isVisible(); }, 15000));
            // Both paths are cleaned so that a different spelling of one folder does not count as
            // a mismatch.
            EXPECT_EQ(QDir::cleanPath(dialog->directory().absolutePath()).toStdString(),
                      QDir::cleanPath(expected).toStdString());
            dialog->reject();
            // The old dialog must be gone before the next round, or findChild() could return it in
            // place of the new one.
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 1000));
        }
    }
}

TEST_F(TripPlannerTest, NewTripWizardPlansSavesAndOpens)
{
    auto service = std::make_shared<FakeRoutingService>();
    // A short delay makes the route arrive asynchronously, so the wizard has to wait for it.
    service->delayMs = 20;
    TripRoutedLine line;
    line.coords = {
        {47.2692, 11.4041, 574.0}, {47.0, 11.5, 1370.0}, {46.5, 11.35, 262.0}, {45.4384, 10.9916, 59.0}};
    service->answer.path = line;
    TripPlannerServices &services = TripPlannerServices::shared();
    // The lambda holds its own shared pointer, so the service lives as long as the planner may ask
    // for it.
    services.routingService = [service](RouteProfile, const std::optional<QString> &) { return service; };
    // Knows one place only; other text is answered as not found. As a coroutine it captures
    // nothing and takes its text by value, since captures would not outlive the lambda object.
    services.searchPlace = [](QString text) -> QCoro::Task<TripPlaceAnswer> {
        if (text == "Verona")
            co_return TripPlace{"Verona", 45.4384, 10.9916};
        co_return std::nullopt;
    };
    // Each hub gets one of two names, split at latitude 46.5, which makes the names at the end of
    // the test predictable wherever the hubs fall.
    services.reverseGeocode = [](double lat, double) -> QCoro::Task<Placemark> {
        co_return Placemark{std::nullopt, lat > 46.5 ? QString("Brixen") : QString("Trento"), std::nullopt};
    };

    CommandBus::shared().post("FernquarryNewTrip");
    NewTripSheet *sheet = planner->newTripSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    shoot(sheet, "wizard-1-activity");
    auto *next = sheet->findChild<QPushButton *>("next");
    EXPECT_EQ(sheet->findChild<QComboBox *>("activity")->currentText(), "Motorcycling");
    next->click();
    // The places page starts with Next disabled, as neither place is known.
    EXPECT_FALSE(next->isEnabled());

    auto *start = sheet->findChild<QLineEdit *>("startText");
    auto *end = sheet->findChild<QLineEdit *>("endText");
    // Typed coordinates are resolved without the place search, which here would answer that it
    // found nothing.
    QTest::keyClicks(start, "47.2692, 11.4041");
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_FALSE(next->isEnabled()); // both places are needed
    QTest::keyClicks(end, "Atlantis");
    sheet->findChild<QPushButton *>("endSearch")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model().error().has_value(); }, 2000));
    EXPECT_EQ(*sheet->model().error(), "Could not find \"Atlantis\".");
    end->clear();
    QTest::keyClicks(end, "Verona");
    sheet->findChild<QPushButton *>("endSearch")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->isEnabled(); }, 2000));
    // A successful search clears the message of the failed one before it.
    EXPECT_FALSE(sheet->model().error().has_value());

    // Return in a place field resolves it and stays on the page, though Next could be pressed: a
    // failed search is told here, and the row keeps its place.
    for (const QString &typed : {QStringLiteral("Atlantis"), QStringLiteral("Verona")}) {
        end->selectAll();
        QTest::keyClicks(end, typed);
        QTest::keyClick(end, Qt::Key_Return);
        EXPECT_EQ(sheet->model().step(), 1) << typed.toStdString();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !sheet->model().isSearching(NewTripModel::Row::end); }, 2000));
        EXPECT_EQ(sheet->model().step(), 1) << typed.toStdString();
        // Holds in both rounds: a failed search for Atlantis leaves the earlier Verona in place.
        EXPECT_EQ(sheet->model().place(NewTripModel::Row::end)->name, "Verona");
        EXPECT_EQ(sheet->model().error().has_value(), typed == "Atlantis") << typed.toStdString();
    }
    shoot(sheet, "wizard-2-places");
    next->click();
    sheet->model().setHours(1); // 70 kmPlanner a day on a motorcycle: a hub or two on the way
    shoot(sheet, "wizard-3-days");
    // Everywhere else Return presses Next.
    QTest::keyClick(sheet->findChild<QDoubleSpinBox *>("hours"), Qt::Key_Return);
    // Steps count from 0, so this is the fourth and last page.
    EXPECT_EQ(sheet->model().step(), 3);
    shoot(sheet, "wizard-4-build");

    auto *create = sheet->findChild<QPushButton *>("create");
    ASSERT_TRUE(create->isVisible());
    // The sheet may be deleted once it closes. The wait tests this pointer first and calls
    // isVisible() only while the sheet still exists.
    QPointer<NewTripSheet> guard(sheet);
    create->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull() || !sheet->isVisible(); }, 5000));
    ASSERT_TRUE(state->selectedTripID().has_value());
    auto *trip = static_cast<Trip *>(context.model(*state->selectedTripID()));
    ASSERT_NE(trip, nullptr);
    // The start has no place name, so the typed coordinates stand in for it.
    EXPECT_EQ(trip->name(), "47.2692, 11.4041 to Verona");
    // The trip stores a key, not the "Motorcycling" shown in the list.
    EXPECT_EQ(trip->activity(), "motorcycle");
    EXPECT_FALSE(trip->hubs().isEmpty());
    for (const TripHub &hub : trip->hubs())
        EXPECT_TRUE(hub.name == "Brixen" || hub.name == "Trento") << hub.name.toStdString();
    shoot(window.get(), "window-after-trip");
}
