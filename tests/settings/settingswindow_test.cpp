// The Settings window off-screen: its defaults, write-through controls, the key rows' delayed
// saving (with a stand-in check), and a focus request that lands on one key row. Pictures in light
// and dark go to $FQ_SCREENSHOT_DIR (else the temporary folder).

#include "preferences/appsettings.h"
#include "preferences/keysetuprouter.h"
#include "preferences/preferences.h"
#include "settings/apikeyrow.h"
#include "settings/appearanceapply.h"
#include "settings/settingswindow.h"
#include "widgets/appcolors.h"
#include "widgets/busyspinner.h"
#include "widgets/symbolicon.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFutureInterface>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Answers every check with 204 at once and remembers which keys were checked.
struct StandInService
{
    QStringList checkedKeys;
    KeyValidation::Fetch fetch()
    {
        return [this](HttpRequest request) -> QCoro::Task<HttpResult> {
            checkedKeys << (request.headers.isEmpty() ? QUrlQuery(request.url).queryItemValue("key")
                                                      : QString::fromUtf8(request.headers.first().second));
            HttpResult result;
            result.outcome = HttpResult::Outcome::response;
            result.status = 204;
            co_return result;
        };
    }
};

class SettingsWindowTest : public ::testing::Test
{
protected:
    SettingsWindowTest()
    {
        for (const char *key : {"deviceSendMaxPoints", "waypointSize", "appAppearance", "maptilerKeySet"})
            Preferences::remove(QString::fromLatin1(key));
    }
    QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    APIKeyFile keys{dir.filePath("data/api-keys.json")};
    StandInService service;
};

TEST_F(SettingsWindowTest, DefaultsAndWriteThrough)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto window = std::make_unique<SettingsWindow>(SettingsWindow::UpdaterHooks{}, keys, service.fetch());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(window->size(), QSize(520, 680));
    EXPECT_EQ(window->maxPointsField()->text(), "10,000");
    EXPECT_EQ(SettingsWindow::formatMaxPoints(10000, QLocale(QLocale::German)), "10.000");

    // Text that does not parse keeps the stored value; 0 is stored as 0.
    window->maxPointsField()->setText("lots");
    Q_EMIT window->maxPointsField()->editingFinished();
    EXPECT_FALSE(Preferences::contains("deviceSendMaxPoints"));
    window->maxPointsField()->setText("0");
    Q_EMIT window->maxPointsField()->editingFinished();
    EXPECT_EQ(storedDeviceSendMaxPoints(), 0);
    Preferences::store().setValue("deviceSendMaxPoints", -5);
    EXPECT_EQ(storedDeviceSendMaxPoints(), 10000);

    // One waypoint-size change, one announcement.
    QSignalSpy sized(window.get(), &SettingsWindow::waypointSizeChanged);
    for (QToolButton *button : window->findChildren<QToolButton *>()) {
        if (button->text() == "Large")
            button->click();
    }
    EXPECT_EQ(sized.size(), 1);
    EXPECT_EQ(Preferences::text("waypointSize"), "large");

    // Units follow the shared setting both ways.
    AppSettings::shared().setMeasurementSystem(MeasurementSystem::imperial);
    EXPECT_TRUE(window->findChild<QRadioButton *>("unitsImperial")->isChecked());
    window->findChild<QRadioButton *>("unitsMetric")->click();
    EXPECT_EQ(AppSettings::shared().measurementSystem(), MeasurementSystem::metric);
    EXPECT_EQ(Preferences::text("measurementSystem"), "metric");
}

TEST_F(SettingsWindowTest, KeyRowSavesAfterTypingStopsAndOnClose)
{
    auto row = std::make_unique<APIKeyRow>(APIKeyKind::openRouteService, keys, service.fetch());
    // Typed and deleted within 0.6 s: nothing saved, nothing checked.
    row->field()->setText("x");
    row->field()->setText("");
    QTest::qWait(700);
    EXPECT_FALSE(QFile::exists(keys.path()));
    EXPECT_TRUE(service.checkedKeys.isEmpty());

    // Pasted with spaces: the file and the check get it trimmed, the field keeps what was pasted.
    row->field()->setText(" abc ");
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->status() == KeyValidation::valid(); }, 2000));
    EXPECT_EQ(keys.key(APIKeyKind::openRouteService), "abc");
    EXPECT_EQ(service.checkedKeys, QStringList{"abc"});
    EXPECT_EQ(row->field()->text(), " abc ");
    EXPECT_EQ(row->statusLabel()->text(), "Key works");

    // Closing within 0.6 s of an edit saves it.
    row->field()->setText("def");
    row.reset();
    EXPECT_EQ(keys.key(APIKeyKind::openRouteService), "def");

    // Emptying a saved MapTiler key removes the member and clears the flag.
    ASSERT_TRUE(keys.setKey(APIKeyKind::mapTiler, "tiles"));
    Preferences::setBoolean("maptilerKeySet", true);
    auto mapTiler = std::make_unique<APIKeyRow>(APIKeyKind::mapTiler, keys, service.fetch());
    EXPECT_EQ(mapTiler->field()->text(), "tiles");
    mapTiler->field()->clear();
    mapTiler->flush();
    EXPECT_FALSE(read(keys.path()).contains("maptiler_api_key"));
    EXPECT_EQ(Preferences::boolean("maptilerKeySet"), false);
    EXPECT_EQ(mapTiler->statusLabel()->text(), "");
}

// A check's answer is dropped only when it is no longer the latest check or the field holds other
// text; an edit taken back before the pause ends leaves the answer its place, whenever it comes.
TEST_F(SettingsWindowTest, KeyRowShowsTheAnswerOnceTheFieldHoldsTheCheckedKeyAgain)
{
    for (const bool answerWhileEdited : {false, true}) {
        SCOPED_TRACE(answerWhileEdited);
        ASSERT_TRUE(keys.setKey(APIKeyKind::openRouteService, "abc"));
        QFutureInterface<void> gate;
        gate.reportStarted();
        int checks = 0;
        KeyValidation::Fetch held = [&](HttpRequest) -> QCoro::Task<HttpResult> {
            ++checks;
            co_await gate.future();
            HttpResult result;
            result.outcome = HttpResult::Outcome::response;
            result.status = 204;
            co_return result;
        };
        APIKeyRow row(APIKeyKind::openRouteService, keys, held);
        ASSERT_EQ(row.status(), KeyValidation::checking());
        QTest::keyClick(row.field(), Qt::Key_D);
        ASSERT_EQ(row.field()->text(), "abcd");
        if (answerWhileEdited) {
            gate.reportFinished();
            QTest::qWait(20);
            EXPECT_EQ(row.status(), KeyValidation::checking());
        }
        QTest::keyClick(row.field(), Qt::Key_Backspace);
        if (!answerWhileEdited)
            gate.reportFinished();
        EXPECT_TRUE(QTest::qWaitFor([&] { return row.status() == KeyValidation::valid(); }, 2000));
        EXPECT_EQ(row.statusLabel()->text(), "Key works");
        QTest::qWait(700);
        EXPECT_EQ(checks, 1); // the key in the field is the saved one: nothing saved or checked again
    }
}

TEST_F(SettingsWindowTest, KeyRowSaysWhenTheKeyCannotBeSaved)
{
    // A plain file where the key's folder should be: no folder can be made there, even by root.
    QFile blocker(dir.filePath("locked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    APIKeyFile locked(dir.filePath("locked/api-keys.json"));
    APIKeyRow row(APIKeyKind::mapTiler, locked, service.fetch());
    row.field()->setText("abc");
    row.flush();
    EXPECT_TRUE(row.saveFailed());
    EXPECT_EQ(row.statusLabel()->text(),
              "Couldn't save this key. It will be forgotten when Fernquarry quits.");
    EXPECT_EQ(Preferences::boolean("maptilerKeySet"), false);
}

// The key row's status line for each outcome, in the Settings window: a red cross before a failure,
// a green tick before "Key works", and while the check runs a small spinner with "Checking…" 6
// points to its right in the secondary grey; the text in the caption font and the mark in the
// text's colour, in the light and the dark appearance.
TEST_F(SettingsWindowTest, KeyRowStatusLineShowsEachOutcomeWithItsMarkAndColour)
{
    enum class Ink { error, success, secondary };
    struct Case
    {
        const char *name;
        std::optional<HttpResult> answer; // none: the service has not answered yet
        bool unwritableFile;
        const char *symbol; // "" for the spinner
        QString text;
        Ink ink;
    };
    const auto reply = [](HttpResult::Outcome outcome, int status = 0) {
        HttpResult result;
        result.outcome = outcome;
        result.status = status;
        return std::optional<HttpResult>(result);
    };
    const Case cases[] = {
        {"checking", std::nullopt, false, "", "Checking…", Ink::secondary},
        {"valid", reply(HttpResult::Outcome::response, 204), false, "checkmark.circle.fill", "Key works",
         Ink::success},
        {"refused", reply(HttpResult::Outcome::response, 401), false, "xmark.circle.fill",
         "This key wasn't accepted. Check that you copied all of it.", Ink::error},
        {"no answer in time", reply(HttpResult::Outcome::timedOut), false, "xmark.circle.fill",
         "The service didn't answer in time. Try again.", Ink::error},
        // The check still runs and says the key works; the failed save is what the user must know.
        {"not saved", reply(HttpResult::Outcome::response, 204), true, "xmark.circle.fill",
         "Couldn't save this key. It will be forgotten when Fernquarry quits.", Ink::error},
    };
    QFile blocker(dir.filePath("locked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    APIKeyFile unwritable(dir.filePath("locked/api-keys.json"));
    const QString shots = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keys.removeKey(APIKeyKind::openRouteService);
        QFutureInterface<void> unanswered;
        unanswered.reportStarted();
        const KeyValidation::Fetch fetch = [&unanswered,
                                            answer = c.answer](HttpRequest) -> QCoro::Task<HttpResult> {
            if (!answer)
                co_await unanswered.future();
            co_return answer.value_or(HttpResult{});
        };
        SettingsWindow window(SettingsWindow::UpdaterHooks{}, c.unwritableFile ? unwritable : keys, fetch);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        APIKeyRow *row = window.keyRow(APIKeyKind::openRouteService);
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->statusLine()->isVisible()); // no key, nothing to say
        row->field()->setText("abc");
        row->flush();
        if (c.answer) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return row->status() != KeyValidation::checking(); }, 2000));
        }
        window.scrollArea()->ensureWidgetVisible(row);
        QTest::qWait(20);

        EXPECT_TRUE(row->statusLine()->isVisible());
        EXPECT_EQ(row->statusLabel()->text(), c.text);
        EXPECT_EQ(row->statusLabel()->font(), AppFonts::caption());
        const bool spinner = !*c.symbol;
        EXPECT_EQ(row->statusSpinner()->isVisible(), spinner);
        EXPECT_EQ(row->statusSymbol()->isVisible(), !spinner);
        if (spinner) {
            EXPECT_EQ(row->statusLabel()->x() - row->statusSpinner()->geometry().right() - 1, 6);
        } else {
            EXPECT_EQ(row->statusSymbol()->symbol(), c.symbol);
            EXPECT_TRUE(hasSymbol(c.symbol));
        }
        for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
            applyAppAppearance(look);
            QTest::qWait(20);
            const bool dark = look == AppAppearance::dark;
            ASSERT_EQ(AppColors::isDark(row->palette()), dark);
            const QColor ink = c.ink == Ink::error     ? AppColors::errorText(dark)
                               : c.ink == Ink::success ? AppColors::successText(dark)
                                                       : row->palette().color(QPalette::PlaceholderText);
            EXPECT_EQ(row->statusLabel()->palette().color(QPalette::WindowText), ink);
            if (!spinner) {
                EXPECT_EQ(row->statusSymbol()->palette().color(QPalette::WindowText), ink);
            }
            window.grab().save(
                QStringLiteral("%1/settings-key-%2-%3.png")
                    .arg(shots, QString::fromLatin1(c.name).replace(' ', '-'), dark ? "dark" : "light"));
        }
        applyAppAppearance(AppAppearance::system);
        unanswered.reportFinished();
    }
}

TEST_F(SettingsWindowTest, FocusRequestCentresAndFocusesTheRowOnce)
{
    SettingsWindow window(SettingsWindow::UpdaterHooks{}, keys, service.fetch());
    window.resize(520, 400);
    KeySetupRouter::shared().setFocusRequest(APIKeyKind::mapTiler);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    APIKeyRow *row = window.keyRow(APIKeyKind::mapTiler);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->field()->hasFocus(); }, 2000));
    EXPECT_EQ(KeySetupRouter::shared().focusRequest(), std::nullopt);
    EXPECT_GT(window.scrollArea()->verticalScrollBar()->value(), 0);
    const QRect onScreen(row->mapTo(window.scrollArea()->viewport(), QPoint(0, 0)), row->size());
    EXPECT_TRUE(window.scrollArea()->viewport()->rect().intersects(onScreen));

    const QString shots = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath());
    window.resize(520, 680);
    window.scrollArea()->verticalScrollBar()->setValue(0);
    for (const auto &[look, name] :
         {std::pair{AppAppearance::system, "system"}, std::pair{AppAppearance::light, "light"},
          std::pair{AppAppearance::dark, "dark"}}) {
        applyAppAppearance(look);
        QTest::qWait(20);
        window.grab().save(shots + "/settings-" + name + ".png");
    }
    applyAppAppearance(AppAppearance::system);
}

} // namespace
