// Planning a trip with the new-trip wizard by typing two place names, on the application's own
// place search and router, at the speed set in Manage Activities; then printing its itinerary,
// and a second plan that the router refuses. Offline, or with a server that never answers, every
// search shows it is busy and ends with its sentence.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "app/tripplannermodifier.h"
#include "inspector/manageactivitiessheet.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/trip.h"
#include "map/mapcanvas.h"
#include "map/mapchrome.h"
#include "map/mapcontrolbar.h"
#include "places/ui/placesearchfield.h"
#include "platform/networkreachability.h"
#include "preferences/preferences.h"
#include "preferences/apikeyfile.h"
#include "routing/activitysettings.h"
#include "settings/appearanceapply.h"
#include "state/appstate.h"
#include "state/tourcontroller.h"
#include "trips/newtripsheet.h"
#include "trips/tripdays.h"
#include "widgets/busyspinner.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

using namespace fq;
using namespace fq::journey;

namespace {

// The pages of a PDF as QPdfWriter writes it: one "/Type /Page" object each.
int pdfPageCount(const QByteArray &pdf)
{
    // The lookahead turns away "/Type /Pages", the node that holds the page list, which would
    // otherwise add one to the count. A document of three pages has three "/Type /Page" objects
    // and at least one "/Type /Pages", and gives 3.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![s\\w])"));
    int count = 0;
    // Latin-1 maps each byte to one character, so the binary streams in the file can't upset the
    // search. The iterator has to be advanced by next(), whose match is not needed.
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next())
        ++count;
    return count;
}

// The fixture of the three journeys below. Its helpers find the wizard's widgets by object name,
// so renaming one of those in the application breaks the journeys here and not at compile time.
class TripJourney : public Journey
{
protected:
    TripPlannerModifier *planner() const { return content()->tripPlanner(); }

    // Trip Planner > New Trip…, waiting for the wizard.
    NewTripSheet *openWizard()
    {
        // The expectations here don't stop the journey, since a function that returns a value
        // can't use ASSERT. The result may therefore be null, and callers assert on it before they
        // use it.
        EXPECT_TRUE(choose("Trip Planner", "New Trip…"));
        NewTripSheet *sheet = nullptr;
        // The pointer is taken afresh on every turn of the wait, so it is the sheet the planner
        // holds at the end, not one from before the menu command took effect.
        EXPECT_TRUE(waitFor([&] {
            sheet = planner()->newTripSheet();
            return sheet && sheet->isVisible();
        })) << "no wizard";
        return sheet;
    }
    // Types a place into the row's field and presses Return, as a user does.
    static void typePlace(NewTripSheet *sheet, const char *row, const QString &text)
    {
        // The assertion leaves only this helper. The journey itself goes on, and its next wait
        // then fails because no search was started.
        auto *field = sheet->findChild<QLineEdit *>(row);
        ASSERT_NE(field, nullptr);
        // Selecting and deleting first makes the new name replace the old one. Rows are typed into
        // repeatedly, and without this "Verona" after "Atlantis" would become "AtlantisVerona".
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    static QString errorLine(NewTripSheet *sheet)
    {
        // A missing or hidden label counts as no error, whatever text it still holds. This lets
        // the journeys wait both for a sentence to appear and for it to go.
        auto *error = sheet->findChild<QLabel *>("error");
        return error && error->isVisible() ? error->text() : QString();
    }
    int countOf(ModelKind kind) const
    {
        // Every kind other than trip is counted as routes, so a further kind needs a branch of its
        // own. The counts cover the whole library and are meant for comparing before with after.
        return kind == ModelKind::trip ? int(content()->modelContext().fetch<Trip>().size())
                                       : int(content()->modelContext().fetch<Route>().size());
    }
};

} // namespace

// One long journey in which later steps rest on earlier ones: the speed set in Manage Activities
// decides the number of days, which decides the hubs and the pages of the PDF. The steps can't be
// reordered or run alone.
TEST_F(TripJourney, PlanATripByPlaceNamesOnTheRouterAtTheActivitysSpeed)
{
    QStringList opened; // the desktop's PDF viewer is the edge
    // Replaces the planner's way of opening a file, so the path lands in the list instead of
    // starting a viewer. The print step waits on this list to learn that the PDF is finished.
    planner()->panels().openFile = [&](QString path) { opened << path; };
    int tripsCreated = 0; // as the trip tour hears of them
    // The comparison gives 1 for a created trip and 0 for other events, so the sum counts only
    // creations.
    QObject::connect(&TourController::shared(), &TourController::reported, window(),
                     [&](TourEvent event) { tripsCreated += event == TourEvent::tripCreated; });

    step("with no trip shown, the Trip Planner's commands on a trip can't be chosen");
    // The order matters: the check made once the trip is shown picks from this list by position
    // and leaves out index 2, "Delete Selected Hub", as this journey never selects a hub.
    const QStringList onATrip{"Delete Trip…", "Add Hub", "Delete Selected Hub", "Print Itinerary…",
                              "Export Trip as GPX (One File per Day)…"};
    // The menus are refreshed first so that the answer reflects the present state. A title that
    // isn't in the menu also gives false; the later check that the same commands are enabled shows
    // that they exist.
    const auto enabled = [&](const QString &title) {
        window()->commands()->refresh();
        QAction *action = menuAction("Trip Planner", title);
        return action && action->isEnabled();
    };
    for (const QString &title : onATrip)
        EXPECT_FALSE(enabled(title)) << title.toStdString();
    EXPECT_TRUE(enabled("New Trip…"));

    step("Route > Manage Activities…: Motorcycling at 40 km/h");
    ASSERT_TRUE(choose("Route", "Manage Activities…"));
    ManageActivitiesSheet *activities = nullptr;
    // The assignment inside the condition keeps the dialog that ended the wait, so it need not be
    // looked up a second time.
    ASSERT_TRUE(waitFor([&] { return (activities = shownDialog<ManageActivitiesSheet>()) != nullptr; }));
    // The row number is the enumerator's value, so the list must show the activities in the order
    // of RouteProfile.
    activities->activityList()->setCurrentRow(int(RouteProfile::motorcycle));
    QLineEdit *speed = activities->speedField();
    speed->setFocus();
    speed->selectAll();
    QTest::keyClick(speed, Qt::Key_Backspace);
    QTest::keyClicks(speed, "40");
    QTest::keyClick(speed, Qt::Key_Return);
    QTest::mouseClick(activities->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !activities->isVisible(); }));
    // Reads the stored setting and not the field, because the stored speed is what the trip's days
    // are worked out from further down.
    ASSERT_DOUBLE_EQ(ActivitySettings::shared().defaults(RouteProfile::motorcycle).speedKmh, 40);

    step("without a key, the wizard says Bicycling will not be routed; Motorcycling will be");
    NewTripSheet *sheet = openWizard();
    ASSERT_NE(sheet, nullptr);
    auto *activity = sheet->findChild<QComboBox *>("activity");
    auto *notice = sheet->findChild<QLabel *>("activityNotice");
    // Activities are chosen by their visible text, so this doesn't depend on the order of the box.
    activity->setCurrentIndex(activity->findText("Bicycling"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(),
              "Bicycling routes follow straight lines. Add an OpenRouteService key to snap them to roads.");
    activity->setCurrentIndex(activity->findText("Motorcycling"));
    EXPECT_FALSE(notice->isVisible()); // the keyless router serves it
    QTest::mouseClick(sheet->findChild<QPushButton *>("cancel"), Qt::LeftButton);
    // The planner must have let go of this sheet before the wizard is opened again, or
    // openWizard() could return the old one.
    ASSERT_TRUE(waitFor([&] { return !planner()->newTripSheet(); }));

    step("an OpenRouteService key in the key file");
    // Set while no wizard is open, so the next one starts with the key present. The same text is
    // expected in the authorization header of the route request.
    ASSERT_TRUE(APIKeyFile::shared().setKey(APIKeyKind::openRouteService, "ors-journey-key"));

    step("Trip Planner > New Trip…: Motorcycling, routed without a notice");
    window()->resize(1280, 720); // a laptop's window: a map less tall than the trip is long
    sheet = openWizard();
    ASSERT_NE(sheet, nullptr);
    // Nothing is chosen in this new sheet: it has to come up with Motorcycling by itself, and the
    // rest of the journey relies on that.
    EXPECT_EQ(sheet->findChild<QComboBox *>("activity")->currentText(), "Motorcycling");
    EXPECT_FALSE(sheet->findChild<QLabel *>("activityNotice")->isVisible());
    auto *next = sheet->findChild<QPushButton *>("next");
    // Leaves the activity page, step 0, for the page with the two places, step 1.
    QTest::mouseClick(next, Qt::LeftButton);

    step("Innsbruck is found by name, Atlantis is not");
    typePlace(sheet, "startText", "Innsbruck");
    // Waits on the model and not on the field, whose text is there as soon as it is typed and says
    // nothing about the search.
    ASSERT_TRUE(waitFor([&] { return sheet->model().place(NewTripModel::Row::start).has_value(); }))
        << "Innsbruck was not found";
    EXPECT_EQ(sheet->model().place(NewTripModel::Row::start)->name, "Innsbruck");
    // A thousandth of a degree of latitude is about 111 metres, enough to tell that the place is
    // the server's Innsbruck.
    EXPECT_NEAR(sheet->model().place(NewTripModel::Row::start)->latitude, 47.2654, 1e-3);
    typePlace(sheet, "endText", "Atlantis");
    ASSERT_TRUE(waitFor([&] { return !errorLine(sheet).isEmpty(); })) << "no failure text";
    EXPECT_EQ(errorLine(sheet), "Could not find \"Atlantis\".");
    // The start has its place but the end has none, and Next needs both.
    EXPECT_FALSE(next->isEnabled());
    screenshot("trip-1-place-not-found", sheet);
    // Both names went to the map search field's server, unfiltered: no region, no kind of place.
    const QList<test::FakeHttpRequest> searches = servers.requestsTo("/photon/api");
    // Exactly one request for each Return. Had the typing itself sent searches, the 17 letters of
    // the two names would have made more.
    ASSERT_EQ(searches.size(), 2);
    for (const test::FakeHttpRequest &search : searches) {
        EXPECT_FALSE(search.target.contains("lat=")) << search.target.constData();
        EXPECT_FALSE(search.target.contains("layer")) << search.target.constData();
    }

    step("Verona is found, the failure text goes");
    typePlace(sheet, "endText", "Verona");
    ASSERT_TRUE(waitFor([&] { return next->isEnabled(); })) << "Verona was not found";
    EXPECT_EQ(sheet->model().place(NewTripModel::Row::end)->name, "Verona");
    EXPECT_TRUE(errorLine(sheet).isEmpty());
    screenshot("trip-2-places-found", sheet);

    step("Return in End, which holds Verona, searches and stays on the page; Atlantis fails there");
    typePlace(sheet, "endText", "Atlantis");
    // Next is enabled at this point because End already holds a place, so a Return passed on to
    // the default button would turn the page. The step is checked at once and again after the
    // answer.
    EXPECT_EQ(sheet->model().step(), 1) << "Return pressed Next before the search answered";
    ASSERT_TRUE(waitFor([&] { return !errorLine(sheet).isEmpty(); })) << "no failure text";
    EXPECT_EQ(sheet->model().step(), 1);
    EXPECT_EQ(errorLine(sheet), "Could not find \"Atlantis\".");
    // A failed search leaves the row's earlier place as it was.
    EXPECT_EQ(sheet->model().place(NewTripModel::Row::end)->name, "Verona");
    screenshot("trip-2b-end-not-found-again", sheet);
    typePlace(sheet, "endText", "Verona");
    // The wait is for the error to go, because the model holds Verona all along and couldn't show
    // when the new search has ended.
    ASSERT_TRUE(waitFor([&] { return errorLine(sheet).isEmpty(); })) << "Verona was not found again";
    EXPECT_EQ(sheet->model().step(), 1);

    step("days of at most two hours (Return in the field is Next there), then Create Trip");
    QTest::mouseClick(next, Qt::LeftButton);
    auto *hours = sheet->findChild<QDoubleSpinBox *>("hours");
    // With Motorcycling at 40 km/h, two hours set the length of a day to 80 km. Return then takes
    // the wizard from step 2 to step 3, the summary.
    hours->setValue(2);
    QTest::keyClick(hours, Qt::Key_Return);
    EXPECT_EQ(sheet->model().step(), 3);
    EXPECT_EQ(sheet->findChild<QLabel *>("summary")->text(), "Motorcycling: Innsbruck → Verona");
    auto *create = sheet->findChild<QPushButton *>("create");
    ASSERT_TRUE(create && create->isVisible());
    // The sheet may be deleted once the trip is made. The guarded pointer turns null in that case,
    // so the wait and its failure message never touch a deleted widget.
    QPointer<NewTripSheet> guard(sheet);
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return guard.isNull() || !guard->isVisible(); }, 8000))
        << "the wizard stayed open: " << (guard ? errorLine(guard).toStdString() : std::string());

    step("the trip follows the router's line at the activity's speed");
    ASSERT_TRUE(state()->selectedTripID().has_value()) << "no trip was opened";
    // The cast is unchecked and relies on the selected trip's identifier belonging to a Trip. The
    // optional was asserted just above, before it is dereferenced here.
    auto *trip = static_cast<Trip *>(content()->modelContext().model(*state()->selectedTripID()));
    ASSERT_NE(trip, nullptr);
    EXPECT_EQ(trip->name(), "Innsbruck to Verona");
    EXPECT_EQ(trip->activity(), "motorcycle");
    ASSERT_NE(trip->route(), nullptr);
    const QList<test::FakeHttpRequest> routes = servers.requestsTo("/ors/");
    // One request serves the whole trip, and the wizard that was cancelled earlier sent none.
    ASSERT_EQ(routes.size(), 1);
    EXPECT_EQ(routes.first().path(), "/ors/openrouteservice/v2/directions/driving-car/geojson");
    EXPECT_EQ(routes.first().headers.value("authorization"), "ors-journey-key");
    // Motorcycling avoids motorways by default: the trip asks the router to, as a drawn route does.
    const QJsonObject asked = QJsonDocument::fromJson(routes.first().body).object();
    EXPECT_EQ(asked.value("options").toObject().value("avoid_features").toArray(), QJsonArray{"highways"});
    // The router's line: the two places with two bends between them, then the end point.
    const QList<RptPointValue> path = pathPoints(*trip->route());
    ASSERT_EQ(path.size(), 5);
    // Worked through: the straight line is at 11.3928 - 0.1204 = 11.2724 here, and the bend moves
    // it east to 11.4224. The next bend is at 11.1120 - 0.1 = 11.0120. The tolerance is a
    // hundredth of the smaller bend or less, so a straight line can't pass.
    EXPECT_NEAR(path[1].longitude, 11.3928 + 0.3 * (10.9916 - 11.3928) + 0.15, 1e-3);
    EXPECT_NEAR(path[2].longitude, 11.3928 + 0.7 * (10.9916 - 11.3928) - 0.1, 1e-3);
    ASSERT_TRUE(trip->route()->orsAscentMeters().has_value());
    EXPECT_DOUBLE_EQ(*trip->route()->orsAscentMeters(), 1840);
    EXPECT_DOUBLE_EQ(*trip->route()->orsDescentMeters(), 1950);
    // Two hours at 40 km/h are 80 km a day; the built-in 65 km/h would give other days.
    const double length = alongDistances(path).last();
    // Cuts fall between days, so two cuts make three days. The length is in metres, hence 80000
    // for 2 h at 40 km/h.
    const qsizetype days = tripDayCuts(length, 80000).size() + 1;
    // Guards the check below: if 130 km a day (2 h at 65 km/h) gave the same number of days, the
    // hubs would match even with the speed setting ignored.
    EXPECT_NE(days, tripDayCuts(length, 130000).size() + 1) << "the line cannot tell the speeds apart";
    // There is a hub for each night between two days and none at the end, so the hubs are one
    // fewer than the days.
    EXPECT_EQ(trip->hubs().size() + 1, days);
    std::printf("  trip: %s, %.0f km, %d days\n", qPrintable(trip->name()), length / 1000, int(days));
    EXPECT_EQ(tripsCreated, 1);
    for (const QString &title : onATrip.mid(0, 2) + onATrip.mid(3))
        EXPECT_TRUE(enabled(title)) << title.toStdString() << " with the trip shown";

    step("the trip is shown: its routed line and hubs on the map, its days in the inspector");
    ASSERT_TRUE(state()->tripDisplay().has_value());
    // The map gets every point of the route, with none dropped.
    EXPECT_EQ(state()->tripDisplay()->line.size(), path.size());
    EXPECT_EQ(state()->tripDisplay()->hubs.size(), trip->hubs().size());
    EXPECT_TRUE(waitFor([&] { return !content()->mapChrome()->emptyCard()->isVisible(); }))
        << "the empty-map card covers the trip";
    // The map goes to the trip's line.
    const std::optional<AppState::PlaceCoordinate> place = state()->zoomToPlace();
    ASSERT_TRUE(place.has_value());
    auto *canvas = window()->findChild<MapCanvas *>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(waitFor([&] {
        const CoordinateRegion shown = canvas->region();
        // Asking that the animation is over keeps the wait from ending while the map merely passes
        // the place. The tolerance of 0.05 degrees is about 5.5 km of latitude.
        return !canvas->isAnimating() && std::abs(shown.center.latitude - place->latitude) < 0.05 &&
               std::abs(shown.center.longitude - place->longitude) < 0.05;
    })) << "the map did not go to the trip";
    // All of it: its start and its end lie on the map, clear of its edges and of the panels over it.
    const auto clear = [&](const RptPointValue &p) {
        const QPoint at = canvas->viewPointForCoordinate({p.latitude, p.longitude}).toPoint();
        // The panels have parents of their own, so their corners go through global coordinates to
        // reach the map's. Each panel is grown by 16 pixels and the map shrunk by 16: on a map 600
        // high, a point passes with y from 16 to 583.
        const auto panel = [&](QWidget *w) {
            return QRect(canvas->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size()).adjusted(-16, -16, 16, 16);
        };
        return canvas->rect().adjusted(16, 16, -16, -16).contains(at) &&
               !panel(content()->mapChrome()->controlBar()).contains(at) &&
               !panel(content()->placeSearchField()).contains(at);
    };
    // Only the two ends are tested, not the bends between them. The positions in the message are
    // worked out after the wait has failed, so they show where the ends finally lay.
    EXPECT_TRUE(waitFor([&] { return !canvas->isAnimating() && clear(path.first()) && clear(path.last()); }))
        << "the trip's ends lie at "
        << canvas->viewPointForCoordinate({path.first().latitude, path.first().longitude}).y() << " and "
        << canvas->viewPointForCoordinate({path.last().latitude, path.last().longitude}).y()
        << " of a map " << canvas->height() << " high";
    QTest::qWait(100);
    screenshot("trip-3-routed-trip");

    step("Trip Planner > Print Itinerary… saves a PDF with a page per day");
    ASSERT_TRUE(choose("Trip Planner", "Print Itinerary…"));
    QFileDialog *dialog = waitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    const QString pdfPath = homeRoot() + "/itinerary.pdf";
    ASSERT_TRUE(fillFileDialog(dialog, pdfPath));
    // Waiting for the file to be opened, and not for it to exist, avoids reading a PDF that is
    // still being written.
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }, 15000)) << "the PDF was never opened";
    EXPECT_EQ(opened.first(), pdfPath);
    QFile pdf(pdfPath);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // Ties the printed days to the same count that the hubs were checked against.
    EXPECT_EQ(pdfPageCount(bytes), int(days));

    step("a second plan that the router refuses keeps the wizard open and makes nothing");
    // Set only now, since the first plan needed a route. It needs no resetting, because each test
    // gets a fixture, and so a Servers object, of its own.
    servers.routerFails = true;
    const int trips = countOf(ModelKind::trip);
    // Routes are counted as well as trips, so a route left behind by the failed plan would be
    // noticed even though no trip was made.
    const int routeCount = countOf(ModelKind::route);
    sheet = openWizard();
    ASSERT_NE(sheet, nullptr);
    next = sheet->findChild<QPushButton *>("next");
    QTest::mouseClick(next, Qt::LeftButton);
    typePlace(sheet, "startText", "Innsbruck");
    typePlace(sheet, "endText", "Verona");
    ASSERT_TRUE(waitFor([&] { return next->isEnabled(); })) << "the places were not found";
    // The two clicks go from the places over the days to the summary, leaving the hours as the
    // wizard offers them.
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    create = sheet->findChild<QPushButton *>("create");
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !errorLine(sheet).isEmpty(); }, 8000)) << "no error shown";
    EXPECT_EQ(errorLine(sheet), "No road or trail within 2 km of this point. Drag it closer to a path.");
    EXPECT_TRUE(sheet->isVisible());
    // The button must be usable and carry its usual text again, so the user can try once more
    // without retyping the plan.
    EXPECT_TRUE(create->isEnabled());
    EXPECT_EQ(create->text(), "Create Trip");
    EXPECT_EQ(countOf(ModelKind::trip), trips);
    EXPECT_EQ(countOf(ModelKind::route), routeCount);
    screenshot("trip-4-router-refused", sheet);
    QTest::mouseClick(sheet->findChild<QPushButton *>("cancel"), Qt::LeftButton);
}

// Covers the two places where a name can be typed, the map's search box and the wizard, and then
// the way that needs no search: coordinates.
TEST_F(TripJourney, OfflineTheWizardSaysSoAndAnAcceptedCoordinateEndsTheError)
{
    // No network: the system says so, and the place server cannot be reached.
    struct Offline : NetworkReachability
    {
        bool isOffline() const override { return true; }
    } offline;
    NetworkReachability::setCurrent(&offline);
    const auto online = qScopeGuard([] { NetworkReachability::setCurrent(nullptr); });
    // The address is on this machine, so an attempt to reach it doesn't count as a foreign host at
    // tear-down.
    Preferences::setText(QStringLiteral("placeSearchServerURL"), QStringLiteral("http://127.0.0.1:9/photon"));

    step("the map's search box says there is no connection");
    PlaceSearchField *field = content()->placeSearchField();
    ASSERT_NE(field, nullptr);
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), "Innsbruck");
    // Unlike the wizard's rows, this box searches on typing alone; no Return is pressed.
    ASSERT_TRUE(waitFor([&] { return field->model().failure().has_value(); })) << "the search box said nothing";
    EXPECT_EQ(*field->model().failure(), "No internet connection.");
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    // Checked without a wait: emptying the field has to clear the failure at once.
    EXPECT_FALSE(field->model().failure().has_value());

    step("the wizard says the same of a place typed by name, not that it does not exist");
    NewTripSheet *sheet = openWizard();
    ASSERT_NE(sheet, nullptr);
    auto *next = sheet->findChild<QPushButton *>("next");
    QTest::mouseClick(next, Qt::LeftButton);
    typePlace(sheet, "startText", "Innsbruck");
    ASSERT_TRUE(waitFor([&] { return !errorLine(sheet).isEmpty(); })) << "no failure text";
    EXPECT_EQ(errorLine(sheet), "Could not search for \"Innsbruck\": No internet connection.");
    EXPECT_FALSE(sheet->model().place(NewTripModel::Row::start).has_value());
    screenshot("trip-offline-search", sheet);

    step("typed coordinates give the start its place, and the error goes with it");
    typePlace(sheet, "startText", "47.2692, 11.4041");
    // Also without a wait, since coordinates are read on the spot, latitude first, and don't
    // depend on a server.
    ASSERT_TRUE(sheet->model().place(NewTripModel::Row::start).has_value());
    EXPECT_TRUE(errorLine(sheet).isEmpty()) << errorLine(sheet).toStdString();
    typePlace(sheet, "endText", "45.4384, 10.9916");
    ASSERT_TRUE(waitFor([&] { return next->isEnabled(); }));
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_TRUE(errorLine(sheet).isEmpty()) << "the error came along to the next step";
    screenshot("trip-offline-coordinates", sheet);
    QTest::mouseClick(sheet->findChild<QPushButton *>("cancel"), Qt::LeftButton);
}

// Each search is followed through the same course: busy at once, request sent, then the sentence
// with the busy sign gone. It runs for the search box and the wizard, first in Light and then in
// Dark.
TEST_F(TripJourney, ASilentServerEndsEverySearchWithinItsTimeOutAndBusyShowsUntilThen)
{
    // The place search server takes every request and never answers; the application's one
    // time-out preference is made short so the journey does not wait the real fifteen seconds.
    test::FakeHttpServer silent([](const test::FakeHttpRequest &) {
        // The request is still counted though it gets no reply, which lets the journey tell a
        // search that went out from one still waiting to be sent.
        test::FakeHttpResponse response;
        response.neverAnswer = true;
        return response;
    });
    Preferences::setText(QStringLiteral("placeSearchServerURL"), silent.baseUrl().toString());
    Preferences::setText(QStringLiteral("serviceTimeoutSeconds"), QStringLiteral("0.8"));
    // Runs on every way out of the test, failed assertions included, so the short time-out and the
    // dark look don't carry over. The time-out is removed rather than set, which brings back the
    // default.
    const auto restore = qScopeGuard([] {
        Preferences::remove(QStringLiteral("serviceTimeoutSeconds"));
        Preferences::setText(QStringLiteral("appAppearance"), QStringLiteral("light"));
        applyAppAppearance(AppAppearance::light);
    });
    QElapsedTimer clock;

    step("the map's search box turns its busy sign until the server's silence is its answer");
    PlaceSearchField *field = content()->placeSearchField();
    ASSERT_NE(field, nullptr);
    field->lineEdit()->setFocus();
    // Started before the first key, so the limit below covers the pause before sending as well as
    // the 0.8 s time-out.
    clock.start();
    QTest::keyClicks(field->lineEdit(), "Innsbruck");
    EXPECT_TRUE(field->busyIndicator()->isVisible()) << "no busy sign while the text waits to go out";
    ASSERT_TRUE(waitFor([&] { return silent.requestCount() > 0; })) << "the search never went out";
    EXPECT_TRUE(field->busyIndicator()->isVisible());
    screenshot("search-silent-busy-light");
    ASSERT_TRUE(waitFor([&] { return field->failureLabel()->isVisible(); })) << "the search box said nothing";
    EXPECT_EQ(field->failureLabel()->text(), "The place search server doesn't answer.");
    EXPECT_FALSE(field->busyIndicator()->isVisible());
    // Leaves about two seconds beyond the time-out for slow machines. A search that kept to the
    // real fifteen seconds would already have failed the wait of five.
    EXPECT_LT(clock.elapsed(), 3000);
    screenshot("search-silent-failed-light");
    field->cancel();

    step("the wizard's row shows it is searching until the same sentence arrives");
    NewTripSheet *sheet = openWizard();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton *>("next"), Qt::LeftButton);
    auto *busy = sheet->findChild<QWidget *>("startBusy");
    auto *mark = sheet->findChild<QLabel *>("startMark");
    ASSERT_TRUE(busy && mark);
    // The server has already counted the search box's request, so the wizard's own is recognised
    // only by the count rising above this.
    const int before = silent.requestCount();
    clock.restart();
    typePlace(sheet, "startText", "Innsbruck");
    EXPECT_TRUE(busy->isVisible()) << "no busy sign on the row";
    // The mark and the busy sign take turns on the row: the mark is hidden while the search runs
    // and returns with the failure.
    EXPECT_FALSE(mark->isVisible());
    EXPECT_TRUE(errorLine(sheet).isEmpty());
    ASSERT_TRUE(waitFor([&] { return silent.requestCount() > before; }));
    screenshot("trip-search-silent-busy-light", sheet);
    ASSERT_TRUE(waitFor([&] { return !errorLine(sheet).isEmpty(); })) << "the wizard said nothing";
    EXPECT_EQ(errorLine(sheet),
              "Could not search for \"Innsbruck\": The place search server doesn't answer.");
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(busy->isVisible());
    EXPECT_TRUE(mark->isVisible());
    EXPECT_FALSE(sheet->model().place(NewTripModel::Row::start).has_value());
    screenshot("trip-search-silent-failed-light", sheet);

    step("the same in Dark: busy, then the sentence");
    Preferences::setText(QStringLiteral("appAppearance"), QStringLiteral("dark"));
    applyAppAppearance(AppAppearance::dark);
    QTest::qWait(50); // the new palette reaches every widget
    typePlace(sheet, "startText", "Innsbruck");
    ASSERT_TRUE(waitFor([&] { return busy->isVisible(); }));
    screenshot("trip-search-silent-busy-dark", sheet);
    // Waits for the busy sign and not for the sentence, which is the same as in the search before
    // and so couldn't tell the new failure from the old.
    ASSERT_TRUE(waitFor([&] { return !busy->isVisible(); }));
    EXPECT_EQ(errorLine(sheet),
              "Could not search for \"Innsbruck\": The place search server doesn't answer.");
    screenshot("trip-search-silent-failed-dark", sheet);
    QTest::mouseClick(sheet->findChild<QPushButton *>("cancel"), Qt::LeftButton);
    // The wizard has to be gone before the Find command is chosen, so that the focus can go to the
    // map's search box.
    ASSERT_TRUE(waitFor([&] { return !planner()->newTripSheet(); }));

    ASSERT_TRUE(choose("Find", "Find…"));
    // The command itself must bring the focus to the box; here the test doesn't set it, as it did
    // in the first round.
    ASSERT_TRUE(waitFor([&] { return field->isFieldFocused(); }));
    QTest::keyClicks(field->lineEdit(), "Verona");
    ASSERT_TRUE(waitFor([&] { return field->busyIndicator()->isVisible(); }));
    screenshot("search-silent-busy-dark");
    ASSERT_TRUE(waitFor([&] { return field->failureLabel()->isVisible(); }));
    EXPECT_FALSE(field->busyIndicator()->isVisible());
    screenshot("search-silent-failed-dark");
}
