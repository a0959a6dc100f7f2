#pragma once

// Update checks. Linux packages are installed by the user's package manager or from our download
// page, so the updater only asks: it fetches a small JSON feed (address: the setting
// "updateFeedURL"), compares the newest version the user's channel allows with this build, and
// tells the user where to get it. It never downloads or runs anything.
//
// Feed: {"items":[{"version":"1.2.0","channel":"beta","url":"https://…","notes":"…"}]}; an item
// without "channel" belongs to the default channel.

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVersionNumber>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace fq {

struct UpdateFeedItem
{
    QVersionNumber version;
    QString channel; // empty: the default channel
    QUrl downloadPage;
    QString notes;
};

namespace updatefeed {
// The feed's items; nothing (and a reason) when it is not a feed. Items without a usable version
// or with a download page that is not http(s) are skipped.
std::optional<QList<UpdateFeedItem>> parse(const QByteArray &json, QString *error = nullptr);
// The newest item above `current` on the default channel or one of `allowedChannels`.
std::optional<UpdateFeedItem> newestApplicable(const QList<UpdateFeedItem> &items,
                                               const QVersionNumber &current,
                                               const QSet<QString> &allowedChannels);
} // namespace updatefeed

// Which extra channels the user allows: {"beta"} while "GetBetaUpdates" is true, none otherwise.
// Read at every check, so a change in the settings applies to the next one.
class UpdaterChannelDelegate
{
public:
    QSet<QString> allowedChannels() const;
};

struct UpdateCheckResult
{
    enum class Outcome { upToDate, updateAvailable, failed };
    Outcome outcome = Outcome::failed;
    bool userInitiated = false;
    std::optional<UpdateFeedItem> item;
    QString error;
};

class AppUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    static AppUpdater &shared();
    static QUrl defaultFeedUrl();

    explicit AppUpdater(QObject *parent = nullptr);

    bool started() const { return m_started; }
    // Starts once ("Updater started (<reason>)" in the launch log); later calls do nothing. From
    // then on checks can be made, and automatic ones run daily when the user turned them on
    // ("automaticallyCheckForUpdates").
    void start(const QString &reason);

    // The user's choice of daily automatic checks ("automaticallyCheckForUpdates", off unless set).
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    // True once started while no check is running and the feed address is usable.
    bool canCheckForUpdates() const { return m_canCheck; }

    // A check the user asked for; the result comes through checkFinished.
    void checkForUpdates() { check(true); }
    void check(bool userInitiated);

    QUrl feedUrl() const;
    QVersionNumber currentVersion() const { return m_currentVersion; }
    void setCurrentVersion(const QVersionNumber &version) { m_currentVersion = version; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkFinished(const fq::UpdateCheckResult &result);
    void automaticallyChecksForUpdatesChanged(bool on);

private:
    void setCanCheck(bool canCheck);
    void updateCanCheck();
    void finish(QNetworkReply *reply, bool userInitiated);

    UpdaterChannelDelegate m_channelDelegate;
    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_dailyTimer = nullptr;
    QVersionNumber m_currentVersion;
    bool m_started = false;
    bool m_checking = false;
    bool m_canCheck = false;
};

} // namespace fq

Q_DECLARE_METATYPE(fq::UpdateCheckResult)
