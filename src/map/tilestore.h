#pragma once

// Loads and keeps raster map tiles for every map of the process.
//
// A tile is looked for in memory, then in the disk cache (one file per tile under
// <cache folder>/<source id>/<z>/<x>/<y>.tile), then fetched over HTTP with the program's
// User-Agent. Reading and decoding run on worker threads, so the map never waits for a tile: it
// draws what is in memory and repaints when tileReady arrives. Requests are served newest first,
// so the tiles of the view on screen load before those the user panned away from. A failed tile is
// not asked for again for a while, so a map without network stays quiet and shows its background.
//
// Downloads that fail one after another put their source in trouble (no network, a server that
// does not answer or refuses): the map says so, and while the trouble lasts one resting tile at a
// time may be asked for again, so that the map notices by itself when the tiles come back. The
// first tile that loads ends the trouble, and its source's resting tiles may load at once.

#include "map/tilesource.h"

#include <QCache>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>

#include <deque>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace fq {

class TileStore : public QObject
{
    Q_OBJECT
public:
    // cacheDirectory empty: memory only.
    explicit TileStore(QString cacheDirectory, QObject *parent = nullptr);
    ~TileStore() override;

    // The store of the cache folder in force, caching under it ("tiles").
    static TileStore &shared();
    static QString defaultCacheDirectory();

    QString cacheDirectory() const { return m_cacheDirectory; }
    // The tile's file in the disk cache (empty without a cache folder).
    QString cacheFilePath(const TileSource &source, TilePath path) const;

    // The tile when it is in memory; never starts loading.
    const QImage *cachedTile(const TileSource &source, TilePath path) const;
    // Starts loading the tile unless it is in memory, loading, or failed a moment ago.
    void request(const TileSource &source, TilePath path);
    bool isLoading(const TileSource &source, TilePath path) const;
    // Forgets tiles in memory and the recent failures (the disk cache stays).
    void clearMemory();

    void setUserAgent(const QString &userAgent) { m_userAgent = userAgent; }
    QString userAgent() const { return m_userAgent; }
    void setMaximumConcurrentRequests(int count) { m_maxConcurrent = qMax(1, count); }
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // How long a cached file is shown without asking the server again; older files still show
    // at once and are fetched anew in the background.
    void setMaximumAge(qint64 seconds) { m_maxAgeSeconds = seconds; }
    // How long a failed tile rests before it may be asked for again.
    void setRetryDelay(int milliseconds) { m_retryDelayMs = milliseconds; }
    void setMemoryLimit(int kilobytes) { m_memory.setMaxCost(kilobytes); }

    // The trouble of a source's downloads: set once `troubleThreshold` of them failed in a row,
    // gone with the next one that loads.
    std::optional<TileTrouble> trouble(const QString &sourceId) const;
    static constexpr int troubleThreshold = 3;
    // While a source is in trouble, how often one of its resting tiles may be asked for again.
    void setProbeInterval(int milliseconds) { m_probeIntervalMs = milliseconds; }
    int probeInterval() const { return m_probeIntervalMs; }

    int networkRequestCount() const { return m_networkRequests; }
    // Tiles being read from disk or fetched.
    int pendingCount() const { return int(m_loading.size()); }

Q_SIGNALS:
    void tileReady(const QString &sourceId, fq::TilePath path);
    // message is meant for a log or a status line: it never holds the key.
    void tileFailed(const QString &sourceId, fq::TilePath path, const QString &message);
    // A source got into trouble, its trouble changed, or it is over.
    void troubleChanged(const QString &sourceId);

private:
    struct Pending
    {
        TileSource source;
        TilePath path;
        bool hasStaleCopy = false;
    };
    static QString keyFor(const TileSource &source, TilePath path);
    void loadFromDisk(const TileSource &source, TilePath path, const QString &key);
    void enqueueNetwork(const TileSource &source, TilePath path, const QString &key, bool hasStaleCopy);
    void startNextRequests();
    void finishReply(QNetworkReply *reply, const QString &key, const Pending &pending);
    void fail(const QString &key, const Pending &pending, const QString &message,
              std::optional<TileTrouble> trouble = std::nullopt);
    void loadedFromNetwork(const QString &sourceId);
    void startAfreshIfMoved(const TileSource &source);
    void forgetFailures(const QString &sourceId);
    void store(const QString &key, const QString &sourceId, TilePath path, QImage image);
    QNetworkAccessManager *network();

    QString m_cacheDirectory;
    QString m_userAgent;
    QNetworkAccessManager *m_network = nullptr;
    QCache<QString, QImage> m_memory;
    QSet<QString> m_loading; // on disk or network
    QHash<QString, Pending> m_queued;
    std::deque<QString> m_queue; // front = newest request
    QHash<QString, qint64> m_failedAt;
    struct Health
    {
        int failuresInRow = 0;
        std::optional<TileTrouble> trouble;
        qint64 lastProbe = -1;
    };
    QHash<QString, Health> m_health; // by source id
    QHash<QString, QString> m_templateOf; // the address template each source id was last asked with
    QElapsedTimer m_clock;
    int m_active = 0;
    int m_maxConcurrent = 4;
    int m_timeoutMs = 60000;
    qint64 m_maxAgeSeconds = 7 * 24 * 3600;
    int m_retryDelayMs = 60000;
    int m_probeIntervalMs = 10000;
    int m_networkRequests = 0;
};

} // namespace fq

Q_DECLARE_METATYPE(fq::TilePath)
