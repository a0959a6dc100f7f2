#include "map/tilestore.h"

#include "map/terrainrgb.h"
#include "platform/httpexchange.h"
#include "platform/networkreachability.h"
#include "platform/perfolder.h"
#include "platform/proxylookup.h"
#include "platform/sha256.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace fq {

namespace {
Q_LOGGING_CATEGORY(lcTiles, "com.fernquarry.app.map", QtInfoMsg)

constexpr int maxQueued = 512;

struct DiskResult
{
    QImage image;
    bool stale = false;
};

QImage decodeTile(const QByteArray &bytes)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return {};
    // One pixel format for every tile keeps drawing on the fast path.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}
} // namespace

TileStore::TileStore(QString cacheDirectory, QObject *parent)
    : QObject(parent), m_cacheDirectory(std::move(cacheDirectory)), m_userAgent(httpUserAgent())
{
    qRegisterMetaType<fq::TilePath>();
    m_memory.setMaxCost(192 * 1024); // kilobytes: some 750 tiles of 256 × 256
    m_clock.start();
}

TileStore::~TileStore() = default;

TileStore &TileStore::shared()
{
    static auto *stores = new PerFolder<TileStore>;
    const QString folder = defaultCacheDirectory();
    return stores->at(folder, [&folder] { return new TileStore(folder); });
}

QString TileStore::defaultCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tiles");
}

QString TileStore::keyFor(const TileSource &source, TilePath path)
{
    return source.id() + QLatin1Char('/') + QString::number(path.z) + QLatin1Char('/') +
           QString::number(path.x) + QLatin1Char('/') + QString::number(path.y);
}

QString TileStore::cacheFilePath(const TileSource &source, TilePath path) const
{
    if (m_cacheDirectory.isEmpty() || source.id().isEmpty())
        return {};
    // Under the source and a mark of its server's address: a source given another server (its
    // address changed in the preferences) finds none of the old server's tiles.
    const QString server = Sha256::hexHash(source.urlTemplate().toUtf8()).left(12);
    return m_cacheDirectory + QLatin1Char('/') + source.id() + QLatin1Char('/') + server + QLatin1Char('/') +
           QString::number(path.z) + QLatin1Char('/') + QString::number(path.x) + QLatin1Char('/') +
           QString::number(path.y) + QStringLiteral(".tile");
}

const QImage *TileStore::cachedTile(const TileSource &source, TilePath path) const
{
    // Tiles kept from the server the source had before are not this server's.
    const auto known = m_templateOf.constFind(source.id());
    if (known != m_templateOf.constEnd() && known.value() != source.urlTemplate())
        return nullptr;
    return m_memory.object(keyFor(source, path));
}

bool TileStore::isLoading(const TileSource &source, TilePath path) const
{
    return m_loading.contains(keyFor(source, path));
}

void TileStore::clearMemory()
{
    m_memory.clear();
    m_failedAt.clear();
}

std::optional<TileTrouble> TileStore::trouble(const QString &sourceId) const
{
    const auto it = m_health.constFind(sourceId);
    return it == m_health.constEnd() ? std::nullopt : it->trouble;
}

void TileStore::request(const TileSource &source, TilePath path)
{
    if (!source.isValid())
        return;
    startAfreshIfMoved(source);
    const QString key = keyFor(source, path);
    if (m_memory.contains(key))
        return;
    if (m_loading.contains(key)) {
        // Still queued for the network: move it to the front, the user is looking at it now.
        if (m_queued.contains(key)) {
            auto it = std::find(m_queue.begin(), m_queue.end(), key);
            if (it != m_queue.end() && it != m_queue.begin()) {
                m_queue.erase(it);
                m_queue.push_front(key);
            }
        }
        return;
    }
    const auto failed = m_failedAt.constFind(key);
    if (failed != m_failedAt.constEnd() && m_clock.elapsed() - failed.value() < m_retryDelayMs) {
        // A resting tile of a source in trouble may go out now and then, to find out whether the
        // trouble is over.
        const auto health = m_health.find(source.id());
        if (health == m_health.end() || !health->trouble ||
            m_clock.elapsed() - health->lastProbe < m_probeIntervalMs)
            return;
        health->lastProbe = m_clock.elapsed();
    }
    m_loading.insert(key);
    loadFromDisk(source, path, key);
}

void TileStore::loadFromDisk(const TileSource &source, TilePath path, const QString &key)
{
    const QString file = cacheFilePath(source, path);
    if (file.isEmpty()) {
        enqueueNetwork(source, path, key, false);
        return;
    }
    const qint64 maxAge = m_maxAgeSeconds;
    QtConcurrent::run([file, maxAge]() {
        DiskResult result;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return result;
        result.image = decodeTile(f.readAll());
        const QDateTime modified = QFileInfo(file).lastModified();
        result.stale = !modified.isValid() || modified.secsTo(QDateTime::currentDateTime()) > maxAge;
        return result;
    }).then(this, [this, source, path, key](const DiskResult &result) {
        if (!m_loading.contains(key))
            return; // the memory was cleared meanwhile
        if (!result.image.isNull()) {
            store(key, source.id(), path, result.image);
            if (!result.stale) {
                m_loading.remove(key);
                return;
            }
        }
        enqueueNetwork(source, path, key, !result.image.isNull());
    });
}

void TileStore::enqueueNetwork(const TileSource &source, TilePath path, const QString &key, bool hasStaleCopy)
{
    m_queued.insert(key, Pending{source, path, hasStaleCopy});
    m_queue.push_front(key);
    while (m_queue.size() > maxQueued) {
        const QString dropped = m_queue.back();
        m_queue.pop_back();
        m_queued.remove(dropped);
        m_loading.remove(dropped);
    }
    startNextRequests();
}

QNetworkAccessManager *TileStore::network()
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return m_network;
}

void TileStore::startNextRequests()
{
    while (m_active < m_maxConcurrent && !m_queue.empty()) {
        const QString key = m_queue.front();
        m_queue.pop_front();
        const Pending pending = m_queued.take(key);
        const QUrl url = pending.source.urlForTile(pending.path);
        if (!url.isValid()) {
            fail(key, pending, tr("The map tile address is not valid."),
                 TileTrouble{TileTrouble::Kind::badAddress});
            continue;
        }
        const std::chrono::milliseconds timeout = serviceTimeout(std::chrono::milliseconds(m_timeoutMs));
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
        request.setTransferTimeout(int(timeout.count()));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        ++m_active;
        ++m_networkRequests;
        // The first tiles of a start wait for the server's proxy to be known: sent straight out
        // meanwhile, behind a proxy they would all fail and rest for a minute.
        ProxyLookup::whenReady(url, timeout, this, [this, request, key, pending] {
            QNetworkReply *reply = network()->get(request);
            connect(reply, &QNetworkReply::finished, this, [this, reply, key, pending]() {
                --m_active;
                finishReply(reply, key, pending);
                reply->deleteLater();
                startNextRequests();
            });
        });
    }
}

void TileStore::finishReply(QNetworkReply *reply, const QString &key, const Pending &pending)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        // Qt's error strings quote the whole address, key and all.
        const TileTrouble::Kind kind =
            meansNoInternet(reply->error()) ? TileTrouble::Kind::offline : TileTrouble::Kind::unreachable;
        fail(key, pending,
             pending.source.redacted(tr("Map tiles could not be loaded: %1").arg(reply->errorString())),
             TileTrouble{kind});
        return;
    }
    if (status != 200) {
        fail(key, pending, tr("Map tiles could not be loaded (HTTP %1).").arg(status),
             TileTrouble{TileTrouble::Kind::refused, status});
        return;
    }
    const QByteArray body = reply->readAll();
    const QString file = cacheFilePath(pending.source, pending.path);
    QtConcurrent::run([body, file]() {
        QImage image = decodeTile(body);
        if (!image.isNull() && !file.isEmpty()) {
            // Written only once it decodes, so a broken download never lands in the cache.
            QDir().mkpath(QFileInfo(file).absolutePath());
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly) && out.write(body) == body.size())
                out.commit();
        }
        return image;
    }).then(this, [this, key, pending](const QImage &image) {
        if (image.isNull()) {
            fail(key, pending, tr("A map tile could not be read."),
                 TileTrouble{TileTrouble::Kind::unreadable});
            return;
        }
        m_loading.remove(key);
        m_failedAt.remove(key);
        store(key, pending.source.id(), pending.path, image);
        loadedFromNetwork(pending.source.id());
    });
}

void TileStore::fail(const QString &key, const Pending &pending, const QString &message,
                     std::optional<TileTrouble> trouble)
{
    m_loading.remove(key);
    m_failedAt.insert(key, m_clock.elapsed());
    qCDebug(lcTiles) << "tile" << key << message;
    Q_EMIT tileFailed(pending.source.id(), pending.path, message);
    // A failure at the server the source had before says nothing of the one it has now.
    if (!trouble || m_templateOf.value(pending.source.id()) != pending.source.urlTemplate())
        return;
    Health &health = m_health[pending.source.id()];
    ++health.failuresInRow;
    if (health.failuresInRow < troubleThreshold || health.trouble == trouble)
        return;
    // Without a network some requests fail for want of it and others as if the server did not
    // answer (a look-up or a connection that times out). The missing network is the cause the
    // user must know: it stays until a tile loads instead of taking turns with the other.
    if (health.trouble && health.trouble->kind == TileTrouble::Kind::offline &&
        trouble->kind == TileTrouble::Kind::unreachable)
        return;
    if (!health.trouble)
        health.lastProbe = m_clock.elapsed();
    health.trouble = trouble;
    Q_EMIT troubleChanged(pending.source.id());
}

void TileStore::startAfreshIfMoved(const TileSource &source)
{
    const auto known = m_templateOf.find(source.id());
    if (known == m_templateOf.end()) {
        m_templateOf.insert(source.id(), source.urlTemplate());
        return;
    }
    if (known.value() == source.urlTemplate())
        return;
    // The source was given another server: what the old one sent is not this one's map, its
    // failed tiles may load at once, and its trouble is not this one's.
    known.value() = source.urlTemplate();
    const QString prefix = source.id() + QLatin1Char('/');
    for (const QString &key : m_memory.keys()) {
        if (key.startsWith(prefix))
            m_memory.remove(key);
    }
    forgetFailures(source.id());
    if (m_health.take(source.id()).trouble)
        Q_EMIT troubleChanged(source.id());
}

void TileStore::forgetFailures(const QString &sourceId)
{
    const QString prefix = sourceId + QLatin1Char('/');
    for (auto it = m_failedAt.begin(); it != m_failedAt.end();) {
        if (it.key().startsWith(prefix))
            it = m_failedAt.erase(it);
        else
            ++it;
    }
}

void TileStore::loadedFromNetwork(const QString &sourceId)
{
    const auto health = m_health.find(sourceId);
    if (health == m_health.end())
        return;
    const bool wasInTrouble = health->trouble.has_value();
    m_health.erase(health);
    if (!wasInTrouble)
        return;
    // The tiles that failed during the trouble may load at once.
    forgetFailures(sourceId);
    Q_EMIT troubleChanged(sourceId);
}

void TileStore::store(const QString &key, const QString &sourceId, TilePath path, QImage image)
{
    const int cost = qMax<qsizetype>(1, image.sizeInBytes() / 1024);
    m_memory.insert(key, new QImage(std::move(image)), cost);
    Q_EMIT tileReady(sourceId, path);
}

} // namespace fq
