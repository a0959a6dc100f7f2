#include "map/terrainheights.h"

#include "platform/geo.h"

#include "platform/logcategories.h"
#include "platform/networkreachability.h"
#include "preferences/apikeyfile.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace fq {
namespace {

// The threads that read and download terrain tiles for every TerrainHeights. It lives as long as
// the process and nothing waits for it: a download under way ends by its own time-out or when the
// application closes, and what it brings back then goes nowhere.
QThreadPool *terrainHeightsPool()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("TerrainHeights"));
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(10000);
        return p;
    }();
    return pool;
}

TileTrouble troubleOf(const TerrainTileCache::Error &error)
{
    if (const auto *tile = std::get_if<TerrainTileCache::TileError>(&error)) {
        if (tile->status == 0)
            return {TileTrouble::Kind::unreadable, 0};
        if (tile->status < 0)
            return {TileTrouble::Kind::unreachable, 0};
        return {TileTrouble::Kind::refused, int(tile->status)};
    }
    const auto &network = std::get<TerrainTileCache::NetworkError>(error);
    return {meansNoInternet(QNetworkReply::NetworkError(network.code)) ? TileTrouble::Kind::offline
                                                                        : TileTrouble::Kind::unreachable,
            0};
}

// The source the stored key and the preferences ask for now.
TerrainSource wantedSource(const QString &key)
{
    return key.isEmpty() ? TerrainSource::terrarium() : TerrainSource::mapTiler(key);
}

bool sameSource(const TerrainSource &a, const TerrainSource &b)
{
    return a.encoding == b.encoding && a.base == b.base && a.apiKey == b.apiKey;
}

} // namespace

// Where the pool's threads hand their tiles back. The owner clears `owner` as it goes, so a thread
// never posts to an object that is gone; `generation` tells a task still queued that its source was
// replaced (or its owner went) and it need not run. Only the owner writes them, under the lock.
struct TerrainHeights::Inbox
{
    QMutex mutex;
    TerrainHeights *owner = nullptr;
    quint64 generation = 0;

    bool stillWanted(quint64 asked)
    {
        QMutexLocker lock(&mutex);
        return owner && generation == asked;
    }
};

TerrainHeights::TerrainHeights(QObject *parent) : QObject(parent), m_inbox(std::make_shared<Inbox>())
{
    m_inbox->owner = this;
    // A key saved in the Settings window or by key set-up changes the source at once. The key
    // file is replaced by a rename, so its folder is watched too.
    m_keyWatcher = new QFileSystemWatcher(this);
    const auto keyFileTouched = [this] {
        watchKeyFile();
        readKey();
    };
    connect(m_keyWatcher, &QFileSystemWatcher::directoryChanged, this, keyFileTouched);
    connect(m_keyWatcher, &QFileSystemWatcher::fileChanged, this, keyFileTouched);
    watchKeyFile();
    readKey();
}

TerrainHeights::~TerrainHeights()
{
    QMutexLocker lock(&m_inbox->mutex);
    m_inbox->owner = nullptr;
    m_inbox->generation = std::numeric_limits<quint64>::max();
}

void TerrainHeights::watchKeyFile()
{
    // The file, and the nearest folder on its way that exists (the data folder may not yet).
    const QFileInfo file(APIKeyFile::shared().path());
    QStringList wanted;
    if (file.exists())
        wanted << file.absoluteFilePath();
    QString folder = file.absolutePath();
    while (!QFileInfo::exists(folder)) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    if (QFileInfo::exists(folder))
        wanted << folder;

    const QStringList watched = m_keyWatcher->files() + m_keyWatcher->directories();
    QStringList gone;
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            gone << path;
    }
    if (!gone.isEmpty())
        m_keyWatcher->removePaths(gone);
    QStringList added;
    for (const QString &path : std::as_const(wanted)) {
        if (!watched.contains(path))
            added << path;
    }
    if (!added.isEmpty())
        m_keyWatcher->addPaths(added);
}

void TerrainHeights::readKey()
{
    const TerrainSource source = wantedSource(APIKeyFile::shared().key(APIKeyKind::mapTiler));
    if (!m_cache || !sameSource(m_cache->source(), source))
        useSource(source);
}

void TerrainHeights::useSource(const TerrainSource &source)
{
    qCInfo(lcElevation, "3D terrain from %s", source.encoding == TerrainSource::Encoding::terrarium
                                                  ? "the open Terrarium tiles"
                                                  : "MapTiler's terrain-RGB");
    const bool hadTiles = !m_tiles.isEmpty();
    m_cache = std::make_shared<TerrainTileCache>(source);
    {
        QMutexLocker lock(&m_inbox->mutex);
        ++m_inbox->generation; // what the old source still brings back is dropped
    }
    m_tiles.clear();
    m_pixelsKept = 0;
    m_pending.clear();
    m_failed.clear();
    m_lastTile = nullptr;
    ++m_version;
    setTrouble(std::nullopt);
    if (hadTiles) // the heights on screen are the old source's: the view asks again
        announceArrival();
}

bool TerrainHeights::usesMapTiler() const
{
    return m_cache && m_cache->source().encoding == TerrainSource::Encoding::terrainRGB;
}

int TerrainHeights::maximumZoom() const
{
    return m_cache ? m_cache->source().maximumZoom : Terrarium::maximumZoom;
}

int TerrainHeights::tileSize() const
{
    return m_cache ? m_cache->source().tileSize : Terrarium::tileSize;
}

std::optional<double> TerrainHeights::heightNow(double latitude, double longitude, int zoom)
{
    if (!m_cache || !std::isfinite(latitude) || !std::isfinite(longitude))
        return std::nullopt;
    const TerrainSource &source = m_cache->source();
    const int z = std::clamp(zoom, source.minimumZoom, source.maximumZoom);

    // Where the point lies in the world's square, 0–1 from the north-west corner. The grid of a
    // view's points repeats its latitudes, so the last one's projection is kept.
    if (latitude != m_lastLatitude) {
        const double phi = std::clamp(latitude, -TerrainRGB::maxLatitude, TerrainRGB::maxLatitude) *
                           (std::numbers::pi / 180.0);
        const double sine = std::sin(phi);
        m_lastLatitude = latitude;
        m_lastWorldY = std::clamp(0.5 - std::log((1.0 + sine) / (1.0 - sine)) / (4.0 * std::numbers::pi), 0.0, 1.0);
    }
    return heightInWorld(std::clamp((longitude + 180.0) / 360.0, 0.0, 1.0), m_lastWorldY, z);
}

std::optional<double> TerrainHeights::heightNow(const MapPoint &point, int zoom)
{
    if (!m_cache || !std::isfinite(point.x) || !std::isfinite(point.y))
        return std::nullopt;
    const TerrainSource &source = m_cache->source();
    const int z = std::clamp(zoom, source.minimumZoom, source.maximumZoom);
    // Map points are the world's square already; a point on a neighbouring copy of the world is
    // read on this one.
    double wx = std::fmod(point.x / geo::worldSize, 1.0);
    if (wx < 0)
        wx += 1;
    return heightInWorld(wx, std::clamp(point.y / geo::worldSize, 0.0, 1.0), z);
}

std::optional<double> TerrainHeights::heightInWorld(double wx, double wy, int z)
{
    const TerrainSource &source = m_cache->source();
    const qint64 last = (qint64(1) << z) - 1;
    const double n = double(qint64(1) << z);
    const TerrainRGB::TileKey asked{z, std::min(qint64(wx * n), last), std::min(qint64(wy * n), last)};
    if (!(asked == m_lastAsked) || m_lastVersion != m_version) {
        m_lastAsked = asked;
        m_lastVersion = m_version;
        m_lastTile = nullptr;
        for (int zz = z; zz >= source.minimumZoom; --zz) {
            const int up = z - zz;
            const TerrainRGB::TileKey key{zz, asked.x >> up, asked.y >> up};
            const auto it = m_tiles.find(key);
            if (it != m_tiles.end()) {
                it->lastUse = ++m_useClock;
                m_lastTile = it->tile.get();
                m_lastTileKey = key;
                break;
            }
            if (zz == z)
                request(key);
        }
    }
    if (!m_lastTile)
        return std::nullopt;

    // Bilinear between the centres of the four nearest pixels; at the tile's rim the edge pixels
    // stand for what lies beyond.
    const HeightTile &tile = *m_lastTile;
    const double tiles = double(qint64(1) << m_lastTileKey.z);
    const double fx = std::clamp((wx * tiles - double(m_lastTileKey.x)) * double(tile.width) - 0.5, 0.0,
                                 double(tile.width - 1));
    const double fy = std::clamp((wy * tiles - double(m_lastTileKey.y)) * double(tile.height) - 0.5, 0.0,
                                 double(tile.height - 1));
    const qint64 x0 = qint64(fx);
    const qint64 y0 = qint64(fy);
    const qint64 x1 = std::min(x0 + 1, tile.width - 1);
    const qint64 y1 = std::min(y0 + 1, tile.height - 1);
    const double tx = fx - double(x0);
    const double ty = fy - double(y0);
    const float *m = tile.meters.data();
    const double top = double(m[y0 * tile.width + x0]) * (1 - tx) + double(m[y0 * tile.width + x1]) * tx;
    const double bottom = double(m[y1 * tile.width + x0]) * (1 - tx) + double(m[y1 * tile.width + x1]) * tx;
    return top * (1 - ty) + bottom * ty;
}

void TerrainHeights::request(const TerrainRGB::TileKey &key)
{
    if (m_pending.contains(key) || m_failed.contains(key))
        return;
    const TerrainSource &source = m_cache->source();
    if (!source.tileURL(key.z, key.x, key.y)) {
        m_failed.insert(key);
        setTrouble(TileTrouble{TileTrouble::Kind::badAddress, 0});
        return;
    }
    m_pending.insert(key);
    const quint64 generation = m_inbox->generation;
    // The newest request goes first: it is what the view shows now.
    static int order = 0;
    order = order == std::numeric_limits<int>::max() ? 0 : order + 1;
    terrainHeightsPool()->start(
        [inbox = m_inbox, cache = m_cache, key, generation] {
            if (!inbox->stillWanted(generation))
                return;
            TerrainTileCache::Loaded loaded = cache->load(key);
            QMutexLocker lock(&inbox->mutex);
            if (!inbox->owner || inbox->generation != generation)
                return;
            TerrainHeights *owner = inbox->owner;
            QMetaObject::invokeMethod(
                owner,
                [owner, generation, key, loaded = std::move(loaded)] { owner->arrived(generation, key, loaded); },
                Qt::QueuedConnection);
        },
        order);
}

void TerrainHeights::arrived(quint64 generation, TerrainRGB::TileKey key, TerrainTileCache::Loaded loaded)
{
    if (generation != m_inbox->generation || !m_pending.remove(key))
        return;
    const auto &tile = loaded.tile;
    const bool usable = tile && tile->width > 0 && tile->height > 0 &&
                        tile->meters.size() == size_t(tile->width) * size_t(tile->height);
    if (!usable) {
        m_failed.insert(key);
        const TerrainTileCache::Error error =
            loaded.error ? *loaded.error : TerrainTileCache::Error{TerrainTileCache::TileError{0}};
        setTrouble(troubleOf(error));
        return;
    }
    m_tiles.insert(key, Entry{tile, ++m_useClock});
    m_pixelsKept += tile->width * tile->height;
    ++m_version;
    evictToBudget();
    setTrouble(std::nullopt);
    announceArrival();
}

void TerrainHeights::announceArrival()
{
    if (m_arrivalQueued)
        return;
    m_arrivalQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_arrivalQueued = false;
            Q_EMIT tilesArrived();
        },
        Qt::QueuedConnection);
}

void TerrainHeights::evictToBudget()
{
    while (m_pixelsKept > memoryBudgetPixels && m_tiles.size() > 1) {
        auto oldest = m_tiles.begin();
        for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        m_pixelsKept -= oldest->tile->width * oldest->tile->height;
        m_tiles.erase(oldest);
    }
}

void TerrainHeights::setTrouble(std::optional<TileTrouble> trouble)
{
    if (trouble == m_trouble)
        return;
    m_trouble = trouble;
    if (trouble)
        qCInfo(lcElevation, "3D terrain tiles do not load (kind %d, HTTP %d)", int(trouble->kind),
               trouble->status);
    Q_EMIT troubleChanged();
}

void TerrainHeights::retry()
{
    m_failed.clear();
    ++m_version; // the next frame asks again for what it lacks
    readKey();
    setTrouble(std::nullopt);
}

} // namespace fq
