// A place found by name and kept: Ctrl+F, a few letters, the arrow key and Return choose a place
// from the place server's suggestions; the card's "Add waypoint" puts it in the library, where it
// is still found after the application starts again.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "widgets/pillbutton.h"
#include "library/waypoint.h"
#include "map/mapcanvas.h"
#include "places/ui/placepincard.h"
#include "places/ui/placesearchfield.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <cmath>

using namespace fq;
using namespace fq::journey;

namespace {

// Drives the real window with key presses and clicks through one long sequence, where each step
// builds on the state the last one left: a focused box, then suggestions, a pin with its card, and
// finally a library waypoint. Results are read from both the widgets and the application state,
// mostly by polling with a time limit. A second test checks what a fresh process loads, so it
// depends on the first having stored the waypoint.
class PlaceJourney : public Journey
{
protected:
    // Lets the box's width and the map's flight come to rest before a picture is taken.
    void settle()
    {
        MapCanvas *map = content()->defaultMapCanvas();
        CoordinateRegion last = map->region();
        // Each poll compares the region with the one about 100 ms earlier, and exact equality
        // counts as rest. The result is ignored, so a map still moving after three seconds doesn't
        // fail the test here.
        waitFor(
            [&] {
                QTest::qWait(100);
                const CoordinateRegion now = map->region();
                const bool still = now == last;
                last = now;
                return still;
            },
            3000);
        QTest::qWait(350);
    }
};

// The library's waypoints of that name.
QList<Waypoint *> waypointsNamed(AppState *state, const QString &name)
{
    QList<Waypoint *> found;
    for (const LibraryItem &item : state->libraryItems()) {
        // Items that aren't waypoints give null and are skipped. Every match is kept, so callers
        // can tell one waypoint from a duplicate.
        if (Waypoint *waypoint = item.waypoint(); waypoint && waypoint->name() == name)
            found << waypoint;
    }
    return found;
}

} // namespace

TEST_F(PlaceJourney, SearchAPlaceByNameAndKeepItAsAWaypoint)
{
    PlaceSearchField *field = content()->placeSearchField();
    PlacePinCard *card = content()->placePinCard();
    ASSERT_NE(field, nullptr) << "the map has no place search box";
    ASSERT_NE(card, nullptr) << "the map has no place card";

    step("Ctrl+F puts the cursor in the place search box");
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    QTest::keyClick(window(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return field->isFieldFocused() && field->lineEdit()->hasFocus(); }, 2000))
        << "Ctrl+F did not reach the place search box";

    step("typing \"Inn\" lists the place server's suggestions");
    QTest::keyClicks(field->lineEdit(), "Inn");
    // The list settles once the places are told apart (towns first): the user waits for it.
    ASSERT_TRUE(waitFor([&] {
        // The size check must come before `at(1)`, which needs a second row to exist.
        return field->suggestionPanel()->isVisible() && field->rows().size() >= 2 &&
               field->rows().at(1)->suggestion().title == "Hofgarten Innsbruck";
    })) << "the suggestions under the box: "
        << [&] {
               // Runs only when the wait has failed, so it reports the titles present at that
               // moment.
               QStringList titles;
               for (PlaceSuggestionRow *row : field->rows())
                   titles << row->suggestion().title;
               return titles.join(" | ").toStdString();
           }();
    EXPECT_FALSE(servers.requestsTo("/photon/api").isEmpty()) << "the place server was not asked";
    screenshot("7-suggestions");

    step("Down and Return choose the second suggestion");
    // A single Down reaches index 1, the row awaited above, so the first row already counts as
    // current.
    QTest::keyClick(field->lineEdit(), Qt::Key_Down);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return state()->placePin().has_value() && card->isVisible(); }))
        << "no place card after choosing a suggestion";
    // A copy, because the state's pin is empty once the waypoint is made, and the coordinates are
    // still compared after that.
    const PlacePin pin = *state()->placePin();
    EXPECT_EQ(pin.name, "Hofgarten Innsbruck");
    EXPECT_EQ(card->nameLabel()->text(), "Hofgarten Innsbruck");
    EXPECT_EQ(card->subtitleLabel()->text(), "Innsbruck, Tyrol, Austria");
    EXPECT_FALSE(field->suggestionPanel()->isVisible()) << "the suggestions stayed open";

    step("the map flies to the place");
    MapCanvas *map = content()->defaultMapCanvas();
    ASSERT_NE(map, nullptr);
    // The centre may be off by 1e-4 degrees, about 11 m in latitude. A latitude span of 0.0505
    // passes, while 0.052 doesn't.
    EXPECT_TRUE(waitFor([&] {
        const CoordinateRegion region = map->region();
        return std::abs(region.center.latitude - pin.latitude) < 1e-4 &&
               std::abs(region.center.longitude - pin.longitude) < 1e-4 &&
               std::abs(region.span.latitudeDelta - 0.05) < 1e-3;
    })) << "the map shows "
        << map->region().center.latitude << ", " << map->region().center.longitude << " spanning "
        << map->region().span.latitudeDelta;
    // The tolerances above can be met while the last of the flight is still running.
    settle();
    screenshot("7-place-card");

    step("\"Add waypoint\" on the place card");
    ASSERT_TRUE(card->addWaypointButton()->isVisible());
    QTest::mouseClick(card->addWaypointButton(), Qt::LeftButton);

    step("the waypoint is in the library, at the place, and its row in the sidebar");
    // Exactly one: a second waypoint of the same name would fail too. It also ensures that
    // `first()` below has an element.
    ASSERT_TRUE(waitFor([&] { return waypointsNamed(state(), "Hofgarten Innsbruck").size() == 1; }))
        << "the library holds no waypoint \"Hofgarten Innsbruck\"";
    const Waypoint *waypoint = waypointsNamed(state(), "Hofgarten Innsbruck").first();
    // 1e-7 degrees of latitude is about a centimetre.
    EXPECT_NEAR(waypoint->latitude(), pin.latitude, 1e-7);
    EXPECT_NEAR(waypoint->longitude(), pin.longitude, 1e-7);
    EXPECT_TRUE(waitFor([&] { return sidebarRow("Hofgarten Innsbruck").isValid(); })) << "no sidebar row";
    EXPECT_FALSE(state()->placePin()) << "the pin stayed after it became a waypoint";
    EXPECT_TRUE(waitFor([&] { return !card->isVisible(); })) << "the place card stayed";
    settle();
    screenshot("7-waypoint");

    // The name must match the test below exactly. Its DISABLED_ prefix keeps GoogleTest from
    // running it in an ordinary run, without this first launch before it.
    ASSERT_NO_FATAL_FAILURE(quitAndStartAgain("PlaceJourney.DISABLED_SecondLaunchFindsTheWaypoint",
                                              "the waypoint is still there"));
}

// The second launch of the journey above, run as a new process on the same home.
TEST_F(PlaceJourney, DISABLED_SecondLaunchFindsTheWaypoint)
{
    step("the sidebar lists the waypoint");
    EXPECT_TRUE(sidebarRow("Hofgarten Innsbruck").isValid());
    // One means the waypoint was neither lost nor doubled by the restart.
    EXPECT_EQ(waypointsNamed(state(), "Hofgarten Innsbruck").size(), 1);
}
