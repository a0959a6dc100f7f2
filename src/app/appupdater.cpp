#include "app/appupdater.h"

#include "app/appinfo.h"
#include "app/launchlog.h"
#include "platform/httpexchange.h"
#include "platform/logcategories.h"
#include "platform/perfolder.h"
#include "preferences/preferences.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace fq {

std::optional<QList<UpdateFeedItem>> updatefeed::parse(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject() || !doc.object().value(QLatin1String("items")).isArray()) {
        if (error)
            *error = QStringLiteral("The update information could not be read.");
        return std::nullopt;
    }
    QList<UpdateFeedItem> items;
    const QJsonArray array = doc.object().value(QLatin1String("items")).toArray();
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        UpdateFeedItem item;
        item.version = QVersionNumber::fromString(object.value(QLatin1String("version")).toString());
        item.channel = object.value(QLatin1String("channel")).toString();
        item.downloadPage = QUrl(object.value(QLatin1String("url")).toString(), QUrl::StrictMode);
        item.notes = object.value(QLatin1String("notes")).toString();
        const QString scheme = item.downloadPage.scheme();
        if (item.version.isNull() || !item.downloadPage.isValid() ||
            (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
            continue;
        items << item;
    }
    return items;
}

std::optional<UpdateFeedItem> updatefeed::newestApplicable(const QList<UpdateFeedItem> &items,
                                                           const QVersionNumber &current,
                                                           const QSet<QString> &allowedChannels)
{
    std::optional<UpdateFeedItem> best;
    for (const UpdateFeedItem &item : items) {
        if (!item.channel.isEmpty() && !allowedChannels.contains(item.channel))
            continue;
        if (QVersionNumber::compare(item.version, current) <= 0)
            continue;
        if (!best || QVersionNumber::compare(item.version, best->version) > 0)
            best = item;
    }
    return best;
}

QSet<QString> UpdaterChannelDelegate::allowedChannels() const
{
    if (Preferences::boolean(QStringLiteral("GetBetaUpdates"), false))
        return {QStringLiteral("beta")};
    return {};
}

AppUpdater &AppUpdater::shared()
{
    // One updater a launch, as the launch log counts them: a process that starts over in another
    // state folder starts its updater over too.
    static auto *updaters = new PerFolder<AppUpdater>;
    return updaters->at(LaunchLog::defaultPath(), [] { return new AppUpdater(qApp); });
}

QUrl AppUpdater::defaultFeedUrl()
{
    return QUrl(QStringLiteral("https://fernquarry.app/updates/linux.json"));
}

AppUpdater::AppUpdater(QObject *parent)
    : QObject(parent), m_currentVersion(QVersionNumber::fromString(appinfo::version()))
{
    qRegisterMetaType<UpdateCheckResult>();
}

QUrl AppUpdater::feedUrl() const
{
    const QString stored = Preferences::text(QStringLiteral("updateFeedURL"), QString());
    return stored.isEmpty() ? defaultFeedUrl() : QUrl(stored);
}

void AppUpdater::start(const QString &reason)
{
    if (m_started)
        return;
    m_started = true;
    m_network = new QNetworkAccessManager(this);
    m_dailyTimer = new QTimer(this);
    m_dailyTimer->setInterval(24 * 60 * 60 * 1000);
    connect(m_dailyTimer, &QTimer::timeout, this, [this] {
        if (Preferences::boolean(QStringLiteral("automaticallyCheckForUpdates"), false))
            check(false);
    });
    m_dailyTimer->start();
    // The first automatic check waits until the window has settled.
    QTimer::singleShot(60 * 1000, this, [this] {
        if (Preferences::boolean(QStringLiteral("automaticallyCheckForUpdates"), false))
            check(false);
    });
    updateCanCheck();
    LaunchLog::shared().mark(QStringLiteral("Updater started (") + reason + QLatin1Char(')'));
}

void AppUpdater::setCanCheck(bool canCheck)
{
    if (m_canCheck == canCheck)
        return;
    m_canCheck = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

void AppUpdater::updateCanCheck()
{
    const QUrl url = feedUrl();
    setCanCheck(m_started && !m_checking && url.isValid() &&
                (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")));
}

void AppUpdater::check(bool userInitiated)
{
    updateCanCheck();
    if (!m_canCheck)
        return;
    m_checking = true;
    updateCanCheck();
    QNetworkRequest request(feedUrl());
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Fernquarry/%1 (Linux)").arg(m_currentVersion.toString()));
    // A feed that never answers ends the check with its sentence instead of leaving it open.
    request.setTransferTimeout(int(serviceTimeout(std::chrono::milliseconds(15000)).count()));
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, userInitiated] { finish(reply, userInitiated); });
}

void AppUpdater::finish(QNetworkReply *reply, bool userInitiated)
{
    reply->deleteLater();
    m_checking = false;
    UpdateCheckResult result;
    result.userInitiated = userInitiated;
    if (reply->error() != QNetworkReply::NoError) {
        result.error = QStringLiteral("Fernquarry couldn't reach the update server. Try again later.");
        qCWarning(lcApp, "Update check failed: %s", qUtf8Printable(reply->errorString()));
    } else {
        QString error;
        const auto items = updatefeed::parse(reply->readAll(), &error);
        if (!items) {
            result.error = error;
        } else {
            result.item =
                updatefeed::newestApplicable(*items, m_currentVersion, m_channelDelegate.allowedChannels());
            result.outcome = result.item ? UpdateCheckResult::Outcome::updateAvailable
                                         : UpdateCheckResult::Outcome::upToDate;
        }
    }
    updateCanCheck();
    Q_EMIT checkFinished(result);
}

bool AppUpdater::automaticallyChecksForUpdates() const
{
    return Preferences::boolean(QStringLiteral("automaticallyCheckForUpdates"), false);
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    Preferences::setBoolean(QStringLiteral("automaticallyCheckForUpdates"), on);
    Q_EMIT automaticallyChecksForUpdatesChanged(on);
}

} // namespace fq
