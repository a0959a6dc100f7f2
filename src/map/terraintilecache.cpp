/*
 * Finds a terrain tile in memory, then on disk, then over the network, and decodes it into
 * heights. tile() wraps obtain() with the memory map and the set of failed tiles, while load()
 * runs the same obtain() and leaves both alone. Downloads go through the fetch function given at
 * construction; the default one hands a worker's request to the GUI thread and waits for the
 * answer. One mutex guards the memory map, the failures and the last error. It is released while a
 * tile is read or downloaded, so a slow download does not hold up other lookups.
 */
#include "map/terraintilecache.h"

#include "platform/httpexchange.h"
#include "platform/logcategories.h"
#include "platform/proxylookup.h"
#include "preferences/apikeyfile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QUrlQuery>
#include <QWaitCondition>

namespace fq {
namespace {

// The standard time-out of one download; the service time-out preference can replace it.
int fetchTimeoutMs()
{
    return int(serviceTimeout(std::chrono::milliseconds(15000)).count());
}

// The GUI thread's network manager; requests from worker threads are handed to it, so every
// download shares its connections (and its TLS sessions) instead of opening one per tile.
QNetworkAccessManager *networkManager()
{
    // The application owns the manager, and the QPointer turns null once it is deleted. No lock
    // guards this static, so the function must run on the GUI thread.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

// Reads the key back from the address so that withoutKey can look for it; empty when the URL has
// no such parameter.
QString keyOf(const QUrl &url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
}

TerrainTileCache::FetchResult resultOf(QNetworkReply *reply)
{
    const QUrl url = reply->request().url();
    const QByteArray path = url.path().toUtf8();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // −1 stands for an answer without an HTTP status.
    const qint64 status = statusAttribute.isValid() ? statusAttribute.toLongLong() : -1;

    // A status other than 200 is the server's answer even though Qt also reports it as an error;
    // a transfer error after (or without) a 200 means the body cannot be trusted.
    if (statusAttribute.isValid() && status != 200) {
        qCInfo(lcElevation, "terrain tile %s HTTP %lld", path.constData(), status);
        return {{}, TerrainTileCache::TileError{status}};
    }
    if (reply->error() != QNetworkReply::NoError) {
        qCCritical(lcElevation, "terrain tile %s network error %lld", path.constData(),
                   static_cast<long long>(reply->error()));
        // Cuts the query from both spellings of the URL first; withoutKey then removes any copy of
        // the key left elsewhere in the text.
        QString description = reply->errorString();
        description.replace(url.toString(), url.toString(QUrl::RemoveQuery));
        description.replace(QString::fromLatin1(url.toEncoded()), url.toString(QUrl::RemoveQuery));
        return {{}, TerrainTileCache::NetworkError{int(reply->error()), withoutKey(description, keyOf(url))}};
    }
    qCInfo(lcElevation, "terrain tile %s HTTP %lld", path.constData(), status);
    // Other HTTP statuses have returned above, so this catches a reply with neither an error nor
    // an HTTP status, and the error holds −1.
    if (status != 200)
        return {{}, TerrainTileCache::TileError{status}};
    return {reply->readAll(), std::nullopt};
}

QNetworkRequest tileRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, httpUserAgent());
    // Qt counts the time in which no bytes move, so a slow but steady download may last longer
    // than this.
    request.setTransferTimeout(fetchTimeoutMs());
    return request;
}

// Makes the failure for a download that ended without a reply to read. It carries Qt's code for a
// cancelled operation, so describeTerrainError shows "network error 5: " and the reason.
TerrainTileCache::FetchResult abandoned(const QString &why)
{
    return {{}, TerrainTileCache::NetworkError{int(QNetworkReply::OperationCanceledError), why}};
}

} // namespace

TerrainTileCache::TerrainTileCache(QString apiKey, QString directory, Fetch fetch, QUrl baseURL)
    : TerrainTileCache(TerrainSource::mapTiler(apiKey, baseURL), std::move(directory), std::move(fetch))
{
}

// The default directory is worked out from m_source, not from the moved-from parameter, so
// m_source must stay declared before m_directory in the class.
TerrainTileCache::TerrainTileCache(TerrainSource source, QString directory, Fetch fetch)
    : m_source(std::move(source)),
      m_directory(directory.isEmpty() ? defaultDirectory(m_source) : std::move(directory)),
      m_fetch(std::move(fetch))
{
}

// Two threads that ask for the same new tile at once may both fetch it; the later insert replaces
// the earlier one, and holders of the first keep it alive through their pointer. Tiles stay in
// memory as long as the cache does.
std::shared_ptr<const HeightTile> TerrainTileCache::tile(const TerrainRGB::TileKey &key)
{
    {
        // Memory is checked before the failures, so a tile that one thread got while another
        // thread's try failed is still served.
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_memory.constFind(key); it != m_memory.constEnd())
            return it.value();
        if (m_failed.contains(key))
            return nullptr;
    }
    bool badAddress = false;
    Loaded loaded = obtain(key, &badAddress);
    QMutexLocker lock(&m_mutex);
    if (loaded.tile) {
        m_memory.insert(key, loaded.tile);
    } else if (!badAddress) { // an address that cannot be formed records nothing: a later lookup tries again
        m_lastError = loaded.error;
        m_failed.insert(key);
    }
    return loaded.tile;
}

// The flag is dropped here because only tile() needs it, to decide whether to record the failure.
TerrainTileCache::Loaded TerrainTileCache::load(const TerrainRGB::TileKey &key) const
{
    bool badAddress = false;
    return obtain(key, &badAddress);
}

// Reads only members that are const after construction, so it takes no lock and can run in several
// threads at once.
TerrainTileCache::Loaded TerrainTileCache::obtain(const TerrainRGB::TileKey &key, bool *badAddress) const
{
    const QString path = filePath(key.z, key.x, key.y);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // A damaged file is passed over quietly: the download below replaces it.
        if (auto decoded = m_source.decode(file.readAll()))
            return {std::make_shared<const HeightTile>(std::move(*decoded)), std::nullopt};
        // Closed before the download, because some platforms refuse to replace a file that is
        // still open.
        file.close();
    }

    const auto url = m_source.tileURL(key.z, key.x, key.y);
    if (!url) {
        *badAddress = true;
        return {nullptr, NetworkError{int(QNetworkReply::ProtocolUnknownError),
                                      QStringLiteral("the tile address cannot be formed")}};
    }

    // Calling an empty std::function would throw, so a cache built without a fetch function
    // reports an error instead.
    FetchResult fetched = m_fetch ? m_fetch(*url) : abandoned(QStringLiteral("no download available"));
    // A fetch function supplied by the caller may quote the URL as well, so the key is stripped
    // here whatever the download did.
    if (fetched.error) {
        if (auto *network = std::get_if<NetworkError>(&*fetched.error))
            network->description = withoutKey(network->description, m_source.apiKey);
        return {nullptr, fetched.error};
    }

    auto decoded = m_source.decode(fetched.body);
    if (!decoded) {
        qCCritical(lcElevation, "terrain tile %lld/%lld/%lld could not be decoded (%lld bytes)",
                   static_cast<long long>(key.z), static_cast<long long>(key.x),
                   static_cast<long long>(key.y), static_cast<long long>(fetched.body.size()));
        // Status 0 marks a body that arrived but is no readable image.
        return {nullptr, TileError{0}};
    }

    // Decoding comes before saving, so a body that cannot be read never reaches the disk. The
    // bytes are stored as received, and a later read decodes them the same way.
    auto tile = std::make_shared<const HeightTile>(std::move(*decoded));
    // The disk copy only saves a later download; failing to write it changes nothing for now.
    if (QDir().mkpath(QFileInfo(path).absolutePath())) {
        // QSaveFile writes to a temporary file and renames it on commit, so another thread never
        // reads half a tile, and a failed write leaves the old file in place.
        QSaveFile save(path);
        if (save.open(QIODevice::WriteOnly) && save.write(fetched.body) == fetched.body.size())
            save.commit();
        else
            save.cancelWriting();
    }
    return {std::move(tile), std::nullopt};
}

std::optional<TerrainTileCache::Error> TerrainTileCache::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

void TerrainTileCache::setLastError(std::optional<Error> error)
{
    QMutexLocker lock(&m_mutex);
    m_lastError = std::move(error);
}

QSet<TerrainRGB::TileKey> TerrainTileCache::failed() const
{
    QMutexLocker lock(&m_mutex);
    return m_failed;
}

// Both are cleared under one lock, so no reader sees an error without its failed tile. Tiles in
// memory stay.
void TerrainTileCache::clearFailures()
{
    QMutexLocker lock(&m_mutex);
    m_failed.clear();
    m_lastError.reset();
}

// With suffix "png", tile z 12, x 2200, y 1343 becomes <directory>/12/2200/1343.png.
QString TerrainTileCache::filePath(qint64 z, qint64 x, qint64 y) const
{
    return m_directory + QLatin1Char('/') + QString::number(z) + QLatin1Char('/') + QString::number(x) +
           QLatin1Char('/') + QString::number(y) + QLatin1Char('.') + m_source.fileSuffix;
}

// Only the source's folder name is used, so the key and address can be empty.
QString TerrainTileCache::defaultDirectory()
{
    return defaultDirectory(TerrainSource::mapTiler({}, QUrl()));
}

QString TerrainTileCache::defaultDirectory(const TerrainSource &source)
{
    QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (root.isEmpty())
        root = QDir::tempPath();
    return root + QLatin1String("/Fernquarry/") + source.folder;
}

TerrainTileCache::FetchResult TerrainTileCache::defaultFetch(const QUrl &url)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown())
        return abandoned(QStringLiteral("the application is closing"));

    // Waiting on a condition here would block the very thread that has to run the request. The
    // local loop keeps handling other events, so code of the caller may be entered again
    // meanwhile.
    if (QThread::currentThread() == app->thread()) {
        // Called on the GUI thread itself (not the usual way): wait in a local event loop.
        QNetworkReply *reply = networkManager()->get(tileRequest(url));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        FetchResult result = resultOf(reply);
        reply->deleteLater();
        return result;
    }

    // From a worker: the GUI thread sends the request and hands the answer back. The worker waits
    // a little longer than the proxy's look-up and the request may take together, and gives up if
    // the application closes.
    struct Handover
    {
        QMutex mutex;
        QWaitCondition done;
        std::optional<FetchResult> result;
    };
    // Shared, because the worker may give up and return while the request still runs; a late
    // answer then still has a place to go.
    auto handover = std::make_shared<Handover>();
    QMetaObject::invokeMethod(
        app,
        [handover, url, app] {
            // Sent once the server's proxy is known, as every request of the program is.
            ProxyLookup::whenReady(url, std::chrono::milliseconds(fetchTimeoutMs()), app, [handover, url] {
                QNetworkReply *reply = networkManager()->get(tileRequest(url));
                QObject::connect(reply, &QNetworkReply::finished, reply, [handover, reply] {
                    // Built before the lock is taken, so the mutex is held just for the move.
                    FetchResult result = resultOf(reply);
                    reply->deleteLater();
                    QMutexLocker lock(&handover->mutex);
                    handover->result = std::move(result);
                    handover->done.wakeAll();
                });
            });
        },
        Qt::QueuedConnection);

    // With the standard time-out this is 2 × 15000 + 5000 = 35000 ms.
    QDeadlineTimer deadline(2 * fetchTimeoutMs() + 5000); // the proxy's look-up, then the transfer
    QMutexLocker lock(&handover->mutex);
    // Testing the result before each wait covers an answer that came before the worker got here,
    // and a wake-up without cause.
    while (!handover->result) {
        if (deadline.hasExpired() || !QCoreApplication::instance() || QCoreApplication::closingDown())
            return abandoned(QStringLiteral("the download did not finish"));
        // The wait releases the mutex so that the GUI thread can store the result. Nothing signals
        // a shutdown, so the worker wakes at least every 200 ms to look for one.
        handover->done.wait(&handover->mutex, QDeadlineTimer(200));
    }
    return std::move(*handover->result);
}

std::shared_ptr<TerrainTileCache> TerrainTileCache::forKey(const QString &key)
{
    static QMutex mutex;
    static QString sharedKey;
    static std::shared_ptr<TerrainTileCache> sharedCache;

    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        qCInfo(lcElevation, "MapTiler key present: false");
        return nullptr;
    }
    QMutexLocker lock(&mutex);
    // A new key starts with empty memory and no failures, but the default folder does not depend
    // on the key, so files on disk are reused. Callers holding the old cache keep it. The base
    // address is read when the cache is made, so a changed preference waits for the next one.
    if (!sharedCache || sharedKey != trimmed) {
        sharedCache = std::make_shared<TerrainTileCache>(trimmed);
        sharedKey = trimmed;
    }
    return sharedCache;
}

std::shared_ptr<TerrainTileCache> makeTerrainTileCache()
{
    return makeTerrainTileCache(APIKeyFile::shared());
}

std::shared_ptr<TerrainTileCache> makeTerrainTileCache(APIKeyFile &keys)
{
    return TerrainTileCache::forKey(keys.key(APIKeyKind::mapTiler));
}

QString describeTerrainError(const std::optional<TerrainTileCache::Error> &error)
{
    if (!error)
        return QStringLiteral("no error recorded");
    if (const auto *tile = std::get_if<TerrainTileCache::TileError>(&*error))
        return QStringLiteral("HTTP ") + QString::number(tile->status);
    // TileError was handled above and the variant has two alternatives, so std::get cannot throw;
    // a third kind of error would need its own branch.
    const auto &network = std::get<TerrainTileCache::NetworkError>(*error);
    return QStringLiteral("network error ") + QString::number(network.code) + QStringLiteral(": ") +
           network.description;
}

} // namespace fq
