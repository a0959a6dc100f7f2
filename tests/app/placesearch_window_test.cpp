// The place search box and the place card in the real main window, against Photon and Nominatim
// answers from the fake server: Ctrl+F, typing and choosing by keyboard, Escape, "Place not
// found.", the recent searches, and the card's actions. Screenshots go to $FQ_SCREENSHOT_DIR
// (else the temporary folder).
#include "app/contentview.h"
#include "app/fernquarryapp.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "widgets/pillbutton.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "map/mapcanvas.h"
#include "map/mapchrome.h"
#include "map/mapclicks.h"
#include "map/tilesource.h"
#include "places/photoncompleter.h"
#include "places/placereversegeocoder.h"
#include "places/recentplacesearches.h"
#include "places/ui/placepincard.h"
#include "places/ui/placesearchfield.h"
#include "preferences/apikeyfile.h"
#include "preferences/preferences.h"
#include "settings/settingswindow.h"

#include "common/fakehttpserver.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace fq;
using fq::test::FakeHttpRequest;
using fq::test::FakeHttpResponse;
using fq::test::FakeHttpServer;

namespace {

QString placeShotPath(const QString &name)
{
    // The fallback folder counts only when the variable is not set at all. A variable that is set
    // but empty gives an empty folder, and the picture's path then starts at the root.
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

// A file that does not open is recorded as a failure, and the function still goes on to return
// what it could read, which is nothing. EXPECT is used because ASSERT returns without a value and
// so does not compile in a function that returns bytes.
QByteArray placeFixture(const char *name)
{
    QFile file(qEnvironmentVariable("FQ_TEST_DATA") + QLatin1String("/places/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

struct PlaceSearchWindow
{
    // The path is looked at first, so a reverse lookup gets the Nominatim answer whatever its
    // query. A search gets the Tyrol answer only when the target contains the whole "q=Tyrol";
    // "Inn", "Inns" or a half-typed "Ty" get the Inn answer. The order of the members matters too:
    // the server is declared first and so outlives the window that sends requests to it.
    FakeHttpServer server{[](const FakeHttpRequest &request) {
        FakeHttpResponse response;
        response.contentType = "application/json";
        if (request.path() == "/reverse")
            response.body = placeFixture("nominatim-innsbruck.json");
        else if (request.target.contains("q=Tyrol"))
            response.body = placeFixture("photon-tyrol.json");
        else
            response.body = placeFixture("photon-inn.json");
        return response;
    }};
    // Declared before the window, so it is destroyed after it: the window is built on this
    // container's main context and must go first.
    std::unique_ptr<ModelContainer> library;
    std::unique_ptr<MainWindow> window;
    // The four pointers below are borrowed from the window. The constructor fills them once the
    // window exists, and they are good only as long as it lives.
    AppState *state = nullptr;
    ContentView *content = nullptr;
    PlaceSearchField *field = nullptr;
    PlacePinCard *card = nullptr;

    PlaceSearchWindow()
    {
        // The preferences are written before the window is built, so that nothing in it starts
        // with other servers. The tile template points at the local machine, which keeps the map
        // from asking a public tile server during the tests.
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        // Search and reverse geocoding share one fake server, whose handler tells them apart by
        // the request path.
        Preferences::setText(QLatin1String(placeSearchServerURLKey), server.baseUrl().toString());
        Preferences::setText(QLatin1String(geocoderServerURLKey), server.baseUrl().toString());
        // Preferences outlive a single test. Removing the key brings back the default, which is to
        // remember, and saving an empty list drops the places an earlier test chose; the keyboard
        // test counts on finding exactly one recent place later.
        Preferences::remove(QLatin1String(RecentPlaceSearches::rememberKey));
        RecentPlaceSearches().save({});
        // The geocoder is shared by the whole process. An answer cached by an earlier test would
        // be given without a request, and the test that counts one request would then see none.
        NominatimReverseGeocoder::shared().clearCache();
        APIKeyFile::shared().removeKey(APIKeyKind::mapTiler);
        library = makeInMemoryLibraryContainer();
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, library->mainContext());
        state = window->appState();
        content = window->content();
        field = content->placeSearchField();
        card = content->placePinCard();
        window->setSidebarWidget(new QLabel(QStringLiteral("Library")));
        window->resize(1280, 800);
        window->show();
        window->activateWindow();
        // Qt gives the keyboard focus to widgets of the active window, so the focus checks need
        // this wait. It is an EXPECT because ASSERT cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }
    // Handles the waiting events first and then lays the overlays out directly, so that positions
    // and visibility can be read on the next line instead of after some later turn of the event
    // loop.
    void settle()
    {
        QCoreApplication::processEvents();
        content->mapChrome()->overlays().relayout();
    }
    // Tries the real shortcut and falls back to the command it stands for, so both ways end in the
    // same focused field. The ASSERT leaves this helper only, not the test that called it; the
    // failure is still recorded.
    void focusWithCtrlF()
    {
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        if (!field->isFieldFocused()) // menu shortcuts may not reach an off-screen window
            CommandBus::shared().post(QStringLiteral("FernquarrySearchPlaces"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->isFieldFocused(); }, 2000));
    }
    void shoot(const QString &name)
    {
        // The field grows from 300 to 380 when it gets the focus. A picture taken sooner could
        // show it at some width in between.
        QTest::qWait(350); // the width animation
        settle();
        EXPECT_TRUE(window->grab().save(placeShotPath(name)));
    }
    // An empty list counts as not classified, which also keeps first() from being called on a list
    // without elements. The tests poll this after typing "Inn" and read the rows only once the
    // first one is known to be a town.
    bool suggestionsClassified() const
    {
        const auto &s = field->model().suggestions();
        return !s.isEmpty() && s.first().kind == PlaceSearchModel::Kind::town;
    }
};

} // namespace

// One continuous story in one window: resting, focused, suggestions, a chosen place, its card, the
// recent searches. The steps build on each other, so moving one changes what the later ones find,
// such as the text "Inn" that Escape has to clear.
TEST(PlaceSearchWindow, ChoosesAPlaceByKeyboardAndShowsItsCard)
{
    PlaceSearchWindow w;
    PlaceSearchField &field = *w.field;
    ASSERT_TRUE(w.content->placeSearchField());
    EXPECT_FALSE(field.isFieldFocused());
    EXPECT_EQ(field.width(), 300);
    EXPECT_TRUE(field.shortcutHint()->isVisible());
    EXPECT_EQ(field.shortcutHint()->text(), QStringLiteral("Ctrl+F"));
    EXPECT_FALSE(w.card->isVisible());
    // The field sits first in the top-left slot.
    const QWidget *slot = w.content->mapChrome()->overlays().container(MapOverlayLayout::topLeading);
    EXPECT_TRUE(slot->isAncestorOf(&field));
    EXPECT_EQ(field.mapTo(slot, QPoint()).y(), 0);
    w.shoot(QStringLiteral("placesearch-unfocused.png"));

    w.focusWithCtrlF();
    EXPECT_TRUE(w.state->placeSearchFocused());
    // The width is polled since it changes over time; the hint is checked after that, when the
    // field is in its focused state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.width() == 380; }, 2000));
    EXPECT_FALSE(field.shortcutHint()->isVisible());

    QTest::keyClicks(field.lineEdit(), QStringLiteral("Inn"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.suggestionsClassified(); }, 4000));
    EXPECT_TRUE(field.suggestionPanel()->isVisible());
    EXPECT_FALSE(field.recentsHeader()->isVisible());
    EXPECT_EQ(field.rows().size(), 8);
    EXPECT_TRUE(field.clearButton()->isVisible());
    w.shoot(QStringLiteral("placesearch-suggestions.png"));
    // Nothing lies under the list: the empty-map card of this empty library makes way for it.
    const QWidget *map = w.content->defaultMapCanvas()->parentWidget();
    const QWidget *emptyCard = w.content->mapChrome()->emptyCard();
    ASSERT_TRUE(emptyCard->isVisible());
    // Both rectangles are mapped to the canvas's parent before they are compared, because the card
    // and the field have different parents and their own positions do not share an origin.
    EXPECT_FALSE(QRect(emptyCard->mapTo(map, QPoint()), emptyCard->size())
                     .intersects(QRect(field.mapTo(map, QPoint()), field.size())));

    // Without a pin this is the null id, so the later comparison shows that choosing set a pin
    // with an id of its own.
    const QUuid before = w.state->placePin() ? w.state->placePin()->id : QUuid();
    // The spy has to exist before Return is pressed, or it would miss the zoom that comes with the
    // choice.
    QSignalSpy zooms(w.state, &AppState::zoomToPlaceChanged);
    QTest::keyClick(field.lineEdit(), Qt::Key_Down);
    // One press of Down lands on index 1, the second suggestion. Return then takes that row, which
    // is why the pin below is the Hofgarten and not the town at the top of the list.
    EXPECT_EQ(field.model().highlighted(), 1);
    EXPECT_EQ(field.lineEdit()->cursorPosition(), 3); // the arrow keys never move the cursor
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.state->placePin().has_value(); }, 2000));
    const PlacePin pin = *w.state->placePin();
    EXPECT_NE(pin.id, before);
    EXPECT_EQ(pin.name, QStringLiteral("Hofgarten Innsbruck"));
    EXPECT_EQ(pin.subtitle, QStringLiteral("Innsbruck, Tyrol, Austria"));
    ASSERT_GE(zooms.size(), 1);
    ASSERT_TRUE(w.state->zoomToPlace());
    EXPECT_DOUBLE_EQ(w.state->zoomToPlace()->span, 0.05);
    EXPECT_DOUBLE_EQ(w.state->zoomToPlace()->latitude, pin.latitude);
    EXPECT_FALSE(field.isFieldFocused());
    EXPECT_FALSE(field.lineEdit()->hasFocus());
    EXPECT_FALSE(field.suggestionPanel()->isVisible());
    EXPECT_EQ(field.lineEdit()->text(), QStringLiteral("Inn")); // the text stays
    w.settle();
    EXPECT_TRUE(w.card->isVisible());
    EXPECT_EQ(w.card->nameLabel()->text(), QStringLiteral("Hofgarten Innsbruck"));
    EXPECT_EQ(w.card->subtitleLabel()->text(), QStringLiteral("Innsbruck, Tyrol, Austria"));
    // The names come from a server. As plain text, a name that contains markup is shown letter by
    // letter instead of being rendered.
    EXPECT_EQ(w.card->subtitleLabel()->textFormat(), Qt::PlainText);
    // The card lies under the field, 8 apart.
    EXPECT_EQ(w.card->mapTo(slot, QPoint()).y(), field.mapTo(slot, QPoint()).y() + field.height() + 8);
    EXPECT_FALSE(w.card->addToRouteButton()->isVisible());
    w.state->setIsCreatingRoute(true);
    // There is no settle() between the change of state and this check: the button has to follow
    // the route mode at once.
    EXPECT_TRUE(w.card->addToRouteButton()->isVisible());
    w.state->setIsCreatingRoute(false);
    EXPECT_FALSE(w.card->addToRouteButton()->isVisible());
    w.shoot(QStringLiteral("placesearch-card.png"));

    // The chosen place is the first recent search: the empty, focused box lists it.
    w.focusWithCtrlF();
    // The box still holds "Inn" from the search. One Escape both empties it and gives up the
    // focus, so the next Ctrl+F meets an empty box, and an empty box is what brings up the recent
    // searches.
    QTest::keyClick(field.lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(field.lineEdit()->text().isEmpty());
    EXPECT_FALSE(field.isFieldFocused());
    EXPECT_TRUE(field.shortcutHint()->isVisible());
    w.focusWithCtrlF();
    ASSERT_TRUE(field.suggestionPanel()->isVisible());
    EXPECT_TRUE(field.recentsHeader()->isVisible());
    ASSERT_EQ(field.rows().size(), 1);
    EXPECT_EQ(field.rows().first()->suggestion().title, QStringLiteral("Hofgarten Innsbruck"));
    EXPECT_EQ(field.rows().first()->contextMenuItems(), QStringList{QStringLiteral("Remove from Recents")});
    w.shoot(QStringLiteral("placesearch-recents.png"));
    QTest::mouseClick(field.clearRecentsButton(), Qt::LeftButton);
    // A newly made object reads the list, so this checks what is stored and not just what the
    // field shows. The panel closes since it has nothing left to list, while the focus stays in
    // the box.
    EXPECT_TRUE(RecentPlaceSearches().places().isEmpty());
    EXPECT_FALSE(field.suggestionPanel()->isVisible());
    EXPECT_TRUE(field.isFieldFocused());
}

TEST(PlaceSearchWindow, CoordinatesNotFoundAndTheCardActions)
{
    PlaceSearchWindow w;
    PlaceSearchField &field = *w.field;
    w.focusWithCtrlF();

    // A typed coordinate, named by the reverse geocoder.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("47.26, 11.39"));
    // There is no wait here: the row for a typed coordinate is there as soon as the text is,
    // without an answer from the server. Only the name, asked for after Return, needs one.
    ASSERT_EQ(field.rows().size(), 1);
    EXPECT_EQ(field.rows().first()->suggestion().subtitle, QStringLiteral("Coordinates"));
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.state->placePin().has_value(); }, 3000));
    EXPECT_EQ(w.state->placePin()->name, QStringLiteral("Innsbruck"));
    // The subtitle joins the country and the coordinate, written with five decimals: 47.26 becomes
    // 47.26000.
    EXPECT_EQ(w.state->placePin()->subtitle, QStringLiteral("Austria \u00b7 47.26000, 11.39000"));

    // A suggestion of a list that has changed meanwhile is not found, until the next keystroke.
    w.focusWithCtrlF();
    // The box still holds the coordinate, so it is selected for the new text to replace it;
    // otherwise "Inn" would be added to the old text.
    field.lineEdit()->selectAll();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("Inn"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.suggestionsClassified(); }, 4000));
    // A copy and not a reference, because the list it comes from is replaced by the next query.
    PlaceSearchModel::Suggestion stale = field.model().suggestions().last();
    field.model().setQuery(QStringLiteral("Tyrol"));
    // Two completions mark the Tyrol answer as arrived; the Inn answer fills eight rows. Choosing
    // earlier could still find the old suggestion in the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.model().completions().size() == 2; }, 4000));
    field.choose(stale);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.isNotFound(); }, 2000));
    w.settle();
    EXPECT_TRUE(field.notFoundPanel()->isVisible());
    QTest::keyClick(field.lineEdit(), Qt::Key_S);
    EXPECT_FALSE(field.isNotFound());
    EXPECT_FALSE(field.notFoundPanel()->isVisible());

    // "Add waypoint" on an unnamed pin names the waypoint "Place" and removes the pin.
    QSignalSpy posted(&CommandBus::shared(), &CommandBus::posted);
    // Name and subtitle are empty, so the card falls back to the coordinate, and the waypoint to
    // the name "Place".
    w.state->setPlacePin(PlacePin{QUuid::createUuid(), QString(), QString(), -33.5, 151.25});
    w.settle();
    EXPECT_EQ(w.card->subtitleLabel()->text(), QStringLiteral("-33.50000, 151.25000"));
    w.card->addWaypointButton()->click();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().at(0).toString(), QStringLiteral("FernquarryAddWaypointAtCoordinate"));
    const QVariantMap info = posted.first().at(1).toMap();
    EXPECT_EQ(info.value(QStringLiteral("name")).toString(), QStringLiteral("Place"));
    EXPECT_DOUBLE_EQ(info.value(QStringLiteral("lat")).toDouble(), -33.5);
    // The third argument is the sender, here the AppState of this window.
    EXPECT_EQ(posted.first().at(2).value<QObject *>(), w.state);
    EXPECT_FALSE(w.state->placePin());
    EXPECT_FALSE(w.card->isVisible());

    // "Start route here" sends only the coordinate.
    posted.clear();
    w.state->setPlacePin(PlacePin{QUuid::createUuid(), QStringLiteral("Hut"), QString(), 47.1, 11.2});
    w.card->startRouteButton()->click();
    ASSERT_GE(posted.size(), 1);
    EXPECT_EQ(posted.first().at(0).toString(), QStringLiteral("FernquarryStartRouteAtCoordinate"));
    // The pin does have a name, "Hut", so its absence here is a choice of the command and not a
    // lack of data.
    EXPECT_FALSE(posted.first().at(1).toMap().contains(QStringLiteral("name")));
    EXPECT_FALSE(w.state->placePin());

    // Leaving a row after the pointer entered the next one keeps the next one's hover.
    field.hoverChanged(QStringLiteral("a"), true);
    field.hoverChanged(QStringLiteral("b"), true);
    field.hoverChanged(QStringLiteral("a"), false);
    EXPECT_EQ(field.hoveredID(), QStringLiteral("b"));
    field.hoverChanged(QStringLiteral("b"), false);
    EXPECT_FALSE(field.hoveredID());
}

TEST(PlaceSearchWindow, WhatsHereAsksTheReverseGeocoder)
{
    PlaceSearchWindow w;
    // The geocoder lives in one slot for the whole process. A copy is taken before the place
    // geocoder is installed, and is put back at the end so that later tests find the slot as it
    // was.
    const MapMouse::ReverseGeocoder stub = MapMouse::sharedReverseGeocoder();
    useReverseGeocoderForPlaces();
    std::optional<PlaceLookupAnswer> answer;
    MapMouse::sharedReverseGeocoder()(47.26543, 11.39277, [&](PlaceLookupAnswer a) { answer = a; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 3000));
    EXPECT_EQ(answer->name, QStringLiteral("Innsbruck"));
    EXPECT_EQ(answer->country, QStringLiteral("Austria"));
    // One lookup makes one request. The server is new with this window and the cache was cleared,
    // so the count starts from nothing.
    EXPECT_EQ(w.server.requestCount(), 1);
    MapMouse::sharedReverseGeocoder() = stub;
}

TEST(PlaceSearchWindow, TurningRememberingOffInSettingsForgetsTheRecents)
{
    Preferences::remove(QLatin1String(RecentPlaceSearches::rememberKey));
    RecentPlaceSearches recents;
    recents.save({RecentPlace{QStringLiteral("Innsbruck"), QStringLiteral("Austria"), 47.26, 11.39}});
    SettingsWindow settings;
    // The box is found by its object name, so renaming it in the settings window breaks this test.
    auto *remember = settings.findChild<QCheckBox *>(QStringLiteral("rememberRecents"));
    ASSERT_TRUE(remember);
    EXPECT_TRUE(remember->isChecked());
    remember->setChecked(false);
    // Switching off does two things at once: it erases the stored list and makes add() do nothing.
    // The place added next is therefore lost, and after switching on again the list starts empty
    // and holds one place, not two.
    EXPECT_FALSE(recents.remember());
    EXPECT_TRUE(recents.places().isEmpty());
    recents.add(RecentPlace{QStringLiteral("Tyrol"), QString(), 47.2, 11.4});
    EXPECT_TRUE(recents.places().isEmpty());
    remember->setChecked(true);
    recents.add(RecentPlace{QStringLiteral("Tyrol"), QString(), 47.2, 11.4});
    EXPECT_EQ(recents.places().size(), 1);
}

TEST(PlaceSearchWindow, AFailedSearchSaysWhyInTheList)
{
    PlaceSearchWindow w;
    PlaceSearchField &field = *w.field;
    // Replaces the fixture's handler before a letter is typed, so that every search of this first
    // half fails.
    w.server.setHandler([](const FakeHttpRequest &) {
        return FakeHttpResponse{503, "application/json", R"({"message":"Service overloaded"})"};
    });
    w.focusWithCtrlF();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("Inn"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.failureLabel()->isVisible(); }, 4000));
    // The message joins the HTTP status with the "message" text of the JSON body, so both parts
    // have to be read from the failed reply.
    EXPECT_EQ(field.failureLabel()->text(),
              "The place search server reported an error (HTTP 503). Service overloaded");
    EXPECT_TRUE(field.suggestionPanel()->isVisible());
    EXPECT_TRUE(field.rows().isEmpty());
    w.shoot(QStringLiteral("placesearch-server-error.png"));

    // The server answers again: the suggestions take the message's place.
    w.server.setHandler([](const FakeHttpRequest &) {
        return FakeHttpResponse{200, "application/json", placeFixture("photon-inn.json")};
    });
    // The extra letter makes the query "Inns". A changed text is what starts a new search; the
    // handler gives the same suggestions for any text.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("s"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field.rows().isEmpty(); }, 4000));
    EXPECT_FALSE(field.failureLabel()->isVisible());
    // An empty box lists the recent searches, without the message.
    field.cancel();
    EXPECT_FALSE(field.model().failure());
}
