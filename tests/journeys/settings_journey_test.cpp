// Entering a MapTiler key in Settings: the service checks it, and Topo becomes a map style the
// user can pick. A key the service refuses says so in the row.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/fernquarrycommands.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "map/mapchrome.h"
#include "settings/apikeyrow.h"
#include "settings/settingswindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace fq;
using namespace fq::journey;

namespace {

class SettingsJourney : public Journey
{
protected:
    SettingsWindow *openSettings()
    {
        window()->commands()->refresh();
        QAction *preferences = window()->commands()->action("Preferences…");
        EXPECT_NE(preferences, nullptr);
        if (!preferences)
            return nullptr;
        preferences->trigger();
        SettingsWindow *settings = nullptr;
        waitFor([&] {
            settings = shownDialog<SettingsWindow>();
            return settings != nullptr;
        });
        return settings;
    }
    // Opens the map's style button as a user would and reads whether the item is enabled, with
    // its help text; the menu is closed again.
    std::pair<bool, QString> styleItem(const QString &title, bool pick = false)
    {
        QToolButton *button = content()->mapChrome()->controlsColumn()->styleButton();
        std::pair<bool, QString> seen{false, QStringLiteral("menu not shown")};
        QTimer::singleShot(100, [&] {
            QMenu *menu = button->menu();
            if (menu && menu->isVisible()) {
                for (QAction *a : menu->actions()) {
                    if (a->text() == title) {
                        seen = {a->isEnabled(), a->toolTip()};
                        if (pick && a->isEnabled())
                            a->trigger();
                    }
                }
            }
            if (menu)
                menu->close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(150);
        return seen;
    }
};

} // namespace

TEST_F(SettingsJourney, AMapKeyMakesTopoAvailableAndARefusedKeySaysSo)
{
    step("without a key, Topo cannot be chosen on the map");
    const auto before = styleItem("Topo");
    EXPECT_FALSE(before.first) << "Topo is available without a key";

    step("a key the service refuses shows the refusal in its row");
    servers.refusedKey = "refused-key-123";
    SettingsWindow *settings = openSettings();
    ASSERT_NE(settings, nullptr) << "the Settings window did not open";
    APIKeyRow *row = settings->keyRow(APIKeyKind::mapTiler);
    ASSERT_NE(row, nullptr);
    QTest::keyClicks(row->field(), "refused-key-123");
    ASSERT_TRUE(waitFor([&] {
        return row->status().state == KeyValidation::State::invalid ||
               row->status().state == KeyValidation::State::valid ||
               row->status().state == KeyValidation::State::network;
    })) << "the key was never checked";
    EXPECT_EQ(row->status().state, KeyValidation::State::invalid);
    const QString refusal = row->statusLabel()->text();
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_TRUE(row->statusLabel()->isVisible());
    std::printf("  refusal: %s\n", qPrintable(refusal));
    EXPECT_FALSE(servers.requestsTo("/tiles/").isEmpty()) << "the check never reached the service";

    step("a key the service takes says it works");
    row->field()->selectAll();
    QTest::keyClicks(row->field(), "good-key-456");
    ASSERT_TRUE(waitFor([&] { return row->status().state == KeyValidation::State::valid; }))
        << row->statusLabel()->text().toStdString();
    EXPECT_EQ(row->statusLabel()->text(), "Key works");

    step("back on the map, Topo can be chosen and is drawn with the key");
    settings->close();
    QTest::qWait(50);
    const auto after = styleItem("Topo", true);
    ASSERT_TRUE(after.first) << "Topo is still unavailable: " << after.second.toStdString();
    EXPECT_EQ(state()->mapStyle(), MapStyleOption::topo);
    EXPECT_TRUE(waitFor([&] {
        for (const auto &r : servers.requestsTo("/maps/"))
            if (r.target.contains("key=good-key-456"))
                return true;
        return false;
    })) << "no Topo tiles were asked for with the key";
}
