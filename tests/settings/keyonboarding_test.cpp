// The key onboarding sheet and its presenter over a stand-in content, the key row's sign-up and
// reveal buttons, the add-key link and the recent-searches switch.

#include "preferences/keysetuprouter.h"
#include "preferences/preferences.h"
#include "settings/addkeybutton.h"
#include "settings/apikeyrow.h"
#include "settings/keyonboarding.h"
#include "settings/settingswindow.h"
#include "widgets/symbolicon.h"

#include <QCheckBox>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Replies 204 at once with no network, which the key check counts as a working key, so a saved key
// in these tests never depends on a real service.
KeyValidation::Fetch answerNoContent()
{
    return [](HttpRequest) -> QCoro::Task<HttpResult> {
        HttpResult result;
        result.outcome = HttpResult::Outcome::response;
        result.status = 204;
        co_return result;
    };
}

// Members are built top to bottom and destroyed in reverse. The presenter is handed content, keys
// and a callback that appends to marks, so it is declared last: all of them exist before it and
// outlive it.
class KeyOnboardingTest : public ::testing::Test
{
protected:
    // The preferences and the router are shared by the whole process, so what an earlier test left
    // behind is cleared first. The window is then waited for until exposed, because a sheet asked
    // for sooner stays hidden and the isVisible() checks would fail.
    KeyOnboardingTest()
    {
        Preferences::remove("didShowKeyOnboarding");
        KeySetupRouter::shared().setShowOnboarding(false);
        KeySetupRouter::shared().setFocusRequest(std::nullopt);
        content.resize(600, 400);
        content.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&content));
    }
    // Runs before the members are destroyed, so the presenter is still alive when the flag drops,
    // and the next test does not start with a pending request.
    ~KeyOnboardingTest() override { KeySetupRouter::shared().setShowOnboarding(false); }

    QTemporaryDir dir;
    APIKeyFile keys{dir.filePath("data/api-keys.json")};
    QWidget content;
    QStringList marks;
    KeyOnboardingPresenter presenter{content, [this](const QString &line) { marks << line; }, keys,
                                     answerNoContent()};
};

TEST_F(KeyOnboardingTest, OfferedOnceUntilDismissedAndNeverWithBothKeys)
{
    // Both keys set: never offered by itself, and nothing is marked seen.
    ASSERT_TRUE(keys.setKey(APIKeyKind::openRouteService, "o"));
    ASSERT_TRUE(keys.setKey(APIKeyKind::mapTiler, "m"));
    presenter.contentShown();
    EXPECT_FALSE(KeySetupRouter::shared().showOnboarding());
    EXPECT_EQ(presenter.sheet(), nullptr);
    EXPECT_FALSE(Preferences::boolean("didShowKeyOnboarding").has_value());

    // One key missing: offered, with its launch-log line.
    keys.removeKey(APIKeyKind::mapTiler);
    // The same call that did nothing with both keys now offers the sheet: the keys are looked at
    // on each call, not once at construction.
    presenter.contentShown();
    EXPECT_TRUE(KeySetupRouter::shared().showOnboarding());
    ASSERT_NE(presenter.sheet(), nullptr);
    EXPECT_TRUE(presenter.sheet()->isVisible());
    EXPECT_EQ(presenter.sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(marks, QStringList{"Onboarding sheet shown"});
    ASSERT_NE(presenter.sheet()->keyRow(APIKeyKind::openRouteService), nullptr);
    ASSERT_NE(presenter.sheet()->keyRow(APIKeyKind::mapTiler), nullptr);

    // Skip: seen, and not offered again by itself.
    presenter.sheet()->skipButton()->click();
    // Closing gets a few milliseconds of event loop before sheet() is expected to be null.
    QTest::qWait(10);
    EXPECT_EQ(presenter.sheet(), nullptr);
    EXPECT_FALSE(KeySetupRouter::shared().showOnboarding());
    // The left side is an optional, so an absent value fails here just as a stored false would.
    EXPECT_EQ(Preferences::boolean("didShowKeyOnboarding"), true);
    presenter.contentShown();
    EXPECT_FALSE(KeySetupRouter::shared().showOnboarding());
    // Still the one line from the first offer, so the call after Skip logged nothing either.
    EXPECT_EQ(marks.size(), 1);

    // The menu's request shows it anyway; Escape closes it.
    KeySetupRouter::shared().setShowOnboarding(true);
    // No event loop runs between the request and this check: the presenter must create the sheet
    // while setShowOnboarding() is still running.
    ASSERT_NE(presenter.sheet(), nullptr);
    EXPECT_TRUE(presenter.sheet()->isVisible());
    QTest::keyClick(presenter.sheet(), Qt::Key_Escape);
    QTest::qWait(10);
    EXPECT_EQ(presenter.sheet(), nullptr);
    EXPECT_FALSE(KeySetupRouter::shared().showOnboarding());
}

// Does without the fixture, whose constructor waits until the window is exposed and so would hide
// the case tested here.
TEST(KeyOnboarding, TheSheetWaitsUntilItsWindowIsOnScreen)
{
    Preferences::remove("didShowKeyOnboarding");
    KeySetupRouter::shared().setShowOnboarding(false);
    QTemporaryDir dir;
    APIKeyFile keys{dir.filePath("data/api-keys.json")};
    QWidget window;
    KeyOnboardingPresenter presenter{window, {}, keys, answerNoContent()};
    // As at the first launch: asked for from the window's own show event, before the window is
    // on screen. A sheet mapped before its window would end up behind it.
    window.resize(600, 400);
    window.show();
    // show() has returned but no events have been processed since, so the window is not exposed
    // yet. The sheet must already exist at this point and still be hidden.
    presenter.contentShown();
    ASSERT_NE(presenter.sheet(), nullptr);
    EXPECT_FALSE(presenter.sheet()->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Reads sheet() afresh on each poll and guards against null, for up to one second, since the
    // sheet appears some time after the window does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return presenter.sheet() && presenter.sheet()->isVisible(); }, 1000));
    EXPECT_EQ(presenter.sheet()->parentWidget(), &window);
    presenter.sheet()->skipButton()->click();
    KeySetupRouter::shared().setShowOnboarding(false);
}

// Done is clicked with no wait after setText(), so the row's delayed save cannot have run by
// itself. The key reaches the file only if closing the sheet writes the pending edit, trimmed from
// " tiles " to "tiles".
TEST_F(KeyOnboardingTest, ClosingRightAfterAnEditKeepsTheEdit)
{
    presenter.contentShown();
    ASSERT_NE(presenter.sheet(), nullptr);
    presenter.sheet()->keyRow(APIKeyKind::mapTiler)->field()->setText(" tiles ");
    presenter.sheet()->doneButton()->click();
    QTest::qWait(20);
    EXPECT_EQ(keys.key(APIKeyKind::mapTiler), "tiles");
    // Saving a MapTiler key also sets this flag, so the two must agree after a save forced by
    // closing.
    EXPECT_EQ(Preferences::boolean("maptilerKeySet"), true);
}

TEST(KeyRow, SignUpRevealAndSteps)
{
    QTemporaryDir dir;
    APIKeyFile keys(dir.filePath("api-keys.json"));
    for (APIKeyKind kind : allAPIKeyKinds()) {
        APIKeyRow row(kind, keys, answerNoContent());
        QList<QUrl> opened;
        // Collects the address instead of showing a page, so one click can be checked for exactly
        // one URL.
        row.setURLOpener([&](const QUrl &url) {
            opened << url;
            return true;
        });
        EXPECT_EQ(row.signUpButton()->text(), "Get free key");
        row.signUpButton()->click();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].scheme(), "https");
        EXPECT_EQ(opened[0].path(), kind == APIKeyKind::mapTiler ? "/account/keys/" : "/");

        bool firstStep = false;
        // The steps are plain labels, so the first one is found by its exact text among all labels
        // of the row, wherever it sits in the layout.
        for (QLabel *label : row.findChildren<QLabel *>())
            firstStep |= label->text() == "1. Click Get free key and create a free account.";
        EXPECT_TRUE(firstStep);

        // Masked until asked; the button says and shows what it will do: an open eye, then a
        // slashed one.
        const auto shows = [&](const char *symbol) {
            const QSize size(16, 16);
            // QIcon has no comparison, so both icons are drawn at 16 by 16 and compared as images.
            return row.revealButton()->icon().pixmap(size).toImage() ==
                   symbolIcon(QString::fromLatin1(symbol)).pixmap(size).toImage();
        };
        EXPECT_EQ(row.field()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(row.revealButton()->toolTip(), "Show key");
        // If the symbol did not exist, the comparison below could match two empty pictures and
        // prove nothing.
        EXPECT_TRUE(hasSymbol("eye"));
        EXPECT_TRUE(shows("eye"));
        row.revealButton()->click();
        EXPECT_EQ(row.field()->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(row.revealButton()->toolTip(), "Hide key");
        EXPECT_TRUE(shows("eye.slash"));
    }

    // A sign-up page from the settings is used only when it is https.
    Preferences::setText("orsSignUpURL", "http://example.invalid/");
    // The http address is ignored and the built-in https page is used in its place.
    EXPECT_EQ(apiKeySignUpURL(APIKeyKind::openRouteService).scheme(), "https");
    Preferences::setText("orsSignUpURL", "https://keys.example.invalid/");
    EXPECT_EQ(apiKeySignUpURL(APIKeyKind::openRouteService), QUrl("https://keys.example.invalid/"));
    // The store outlives this test, and a leftover address would replace the built-in sign-up page
    // for later ones.
    Preferences::remove("orsSignUpURL");
}

TEST(AddKeyButton, AsksForTheKeyFieldThenOpensSettings)
{
    KeySetupRouter::shared().setFocusRequest(std::nullopt);
    // Filled inside the callback to prove the order: the focus request must be set before settings
    // open, so that the window finds it. A check after the click could not tell which came first.
    std::optional<APIKeyKind> requestWhenOpened;
    int opened = 0;
    AddKeyButton button(APIKeyKind::mapTiler, nullptr, [&] {
        ++opened;
        requestWhenOpened = KeySetupRouter::shared().focusRequest();
    });
    EXPECT_EQ(button.text(), "Add MapTiler key");
    EXPECT_EQ(AddKeyButton::title(APIKeyKind::openRouteService), "Add ORS key");
    button.click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(requestWhenOpened, APIKeyKind::mapTiler);
    // No settings window exists here to take the request, so it would stay in the shared router
    // and move the focus in a later test.
    KeySetupRouter::shared().setFocusRequest(std::nullopt);
}

TEST(SettingsRecents, TurningRememberingOffForgetsThePlacesAtOnce)
{
    QTemporaryDir dir;
    APIKeyFile keys(dir.filePath("api-keys.json"));
    // With nothing stored, remembering counts as on, which is why the box is expected to start
    // checked.
    Preferences::remove("rememberRecentPlaceSearches");
    Preferences::setData("recentPlaceSearches", R"([{"name":"Innsbruck"}])");
    SettingsWindow window(SettingsWindow::UpdaterHooks{}, keys, answerNoContent());
    auto *recents = window.findChild<QCheckBox *>("rememberRecents");
    ASSERT_NE(recents, nullptr);
    EXPECT_TRUE(recents->isChecked());
    recents->click();
    EXPECT_EQ(Preferences::boolean("rememberRecentPlaceSearches"), false);
    // The list is overwritten with an empty JSON array, not removed, and this happens within the
    // click itself.
    EXPECT_EQ(Preferences::data("recentPlaceSearches"), QByteArray("[]"));
    // On again: nothing comes back.
    recents->click();
    EXPECT_EQ(Preferences::boolean("rememberRecentPlaceSearches"), true);
    EXPECT_EQ(Preferences::data("recentPlaceSearches"), QByteArray("[]"));
}

} // namespace
