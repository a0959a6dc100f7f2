/*
 * Checks the updater from the feed up: which items a feed yields, which of them is offered to a
 * given version and set of channels, and how a whole check runs. The last test serves a feed from
 * a local socket and points the updater at it through the updateFeedURL preference. Preferences
 * and the launch log are shared state, so the tests set or remove the keys they use and count log
 * lines from a baseline.
 */
#include "app/appupdater.h"
#include "app/launchlog.h"
#include "preferences/preferences.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace fq;

TEST(UpdateFeed, PicksTheNewestVersionOfTheAllowedChannels)
{
    const QByteArray feed = R"({"items":[
        {"version":"1.2.0","url":"https://example.org/1.2"},
        {"version":"1.3.0-beta","channel":"beta","url":"https://example.org/1.3b"},
        {"version":"1.4.0","url":"file:///tmp/evil.sh"},
        {"version":"","url":"https://example.org/none"},
        {"version":"1.1.0","url":"https://example.org/1.1"}]})";
    const auto items = updatefeed::parse(feed);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 3); // no file: page, no versionless item

    struct Case
    {
        const char *current;
        QSet<QString> channels;
        QString expected; // empty: up to date
    };
    // Versions compare as numbers: 1.3.0-beta is offered as 1.3.0, and just when beta is allowed.
    // From 1.2.0 without beta nothing newer is left, and 2.0 is already past 1.3.0.
    const Case cases[] = {
        {"1.0.0", {}, "1.2.0"},       {"1.0.0", {"beta"}, "1.3.0"}, {"1.2.0", {}, ""},
        {"1.2.0", {"beta"}, "1.3.0"}, {"2.0", {"beta"}, ""},
    };
    for (const Case &c : cases) {
        const auto best =
            updatefeed::newestApplicable(*items, QVersionNumber::fromString(c.current), c.channels);
        EXPECT_EQ(best ? best->version.toString() : QString(), c.expected) << c.current;
    }
    // An object without items and text that is not JSON both yield no result.
    EXPECT_FALSE(updatefeed::parse("{}"));
    EXPECT_FALSE(updatefeed::parse("<rss/>"));
}

TEST(UpdateFeed, BetaChannelFollowsThePreferenceAtEveryCheck)
{
    // One delegate lives through all three settings, so a value cached when it was built would
    // fail here.
    UpdaterChannelDelegate delegate;
    Preferences::remove("GetBetaUpdates");
    EXPECT_TRUE(delegate.allowedChannels().isEmpty());
    Preferences::setBoolean("GetBetaUpdates", true);
    EXPECT_EQ(delegate.allowedChannels(), QSet<QString>{"beta"});
    Preferences::setBoolean("GetBetaUpdates", false);
    EXPECT_TRUE(delegate.allowedChannels().isEmpty());
}

TEST(AppUpdater, StartsOnceAndChecksTheFeedOnRequest)
{
    // A one-shot feed server on 127.0.0.1.
    QTcpServer server;
    // No port is given, so the system picks a free one; the feed address below asks for it.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            const QByteArray body = R"({"items":[{"version":"9.0","url":"https://example.org/9"}]})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    Preferences::setText("updateFeedURL",
                         QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.serverPort()));

    AppUpdater updater;
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates(); // not started: nothing happens
    const int before = LaunchLog::shared().recentLines().size();
    updater.start("main window shown");
    updater.start("no main window after launch");
    const QStringList lines = LaunchLog::shared().recentLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_TRUE(lines.last().endsWith("s Updater started (main window shown)"));
    EXPECT_TRUE(updater.canCheckForUpdates());

    // The spy must be connected before the check begins, or the signal could be missed.
    QSignalSpy finished(&updater, &AppUpdater::checkFinished);
    updater.checkForUpdates();
    EXPECT_FALSE(updater.canCheckForUpdates()); // one check at a time
    // The server lives in this thread, so the event loop that wait() runs also accepts the
    // connection and sends the reply.
    ASSERT_TRUE(finished.wait(5000));
    const auto result = finished.first().first().value<UpdateCheckResult>();
    EXPECT_EQ(result.outcome, UpdateCheckResult::Outcome::updateAvailable);
    EXPECT_TRUE(result.userInitiated);
    ASSERT_TRUE(result.item);
    EXPECT_EQ(result.item->downloadPage, QUrl("https://example.org/9"));
    EXPECT_TRUE(updater.canCheckForUpdates());
    Preferences::remove("updateFeedURL");
}
