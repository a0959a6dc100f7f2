#pragma once

// Decoded terrain tiles in memory, the downloaded files on disk, and the downloads themselves, for
// one source of terrain tiles (MapTiler's terrain-RGB, or the open Terrarium tiles): a folder per
// source, the source's addresses and the source's encoding.
//
// One cache per MapTiler key serves the whole process (forKey), so the pointer readout and every
// elevation fill share tiles. Lookups block while a tile downloads: call tile() from a worker
// thread (ElevationLookup runs its lookups on a pool of its own). All members are thread-safe.
//
// The key goes into request URLs only. It never reaches a log line, an error text or a file name:
// files are named z/x/y.<suffix>, and every error text is stripped of the key before it is kept.

#include "map/terrainrgb.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace fq {

class APIKeyFile;

class TerrainTileCache
{
public:
    // The server answered with a status other than 200; −1 when the answer was no HTTP answer,
    // 0 when the downloaded bytes were no readable image. 401 and 403 mean the key was refused.
    struct TileError
    {
        qint64 status = 0;
        friend bool operator==(const TileError &, const TileError &) = default;
    };
    // The transfer itself failed: no connection, a time-out, a refused or dropped connection.
    struct NetworkError
    {
        int code = 0;        // QNetworkReply::NetworkError
        QString description; // never holds the key
        friend bool operator==(const NetworkError &, const NetworkError &) = default;
    };
    using Error = std::variant<TileError, NetworkError>;

    struct FetchResult
    {
        QByteArray body;
        std::optional<Error> error; // none: body is the tile
    };
    // Downloads one URL; blocks the calling thread and must be safe to call from any thread.
    using Fetch = std::function<FetchResult(const QUrl &url)>;

    // MapTiler's terrain-RGB; baseURL is the MapTiler origin (default: the "maptilerBaseURL" preference).
    explicit TerrainTileCache(QString apiKey, QString directory = defaultDirectory(),
                              Fetch fetch = defaultFetch, QUrl baseURL = mapTilerBaseURL());
    // Any source; an empty directory is the source's default one.
    explicit TerrainTileCache(TerrainSource source, QString directory = {}, Fetch fetch = defaultFetch);
    TerrainTileCache(const TerrainTileCache &) = delete;
    TerrainTileCache &operator=(const TerrainTileCache &) = delete;

    // The tile from memory, else from disk, else downloaded (and then kept on disk); null when
    // none can be had. A tile whose download failed is not asked for again until clearFailures().
    std::shared_ptr<const HeightTile> tile(const TerrainRGB::TileKey &key);
    std::shared_ptr<const HeightTile> tile(qint64 z, qint64 x, qint64 y) { return tile({z, x, y}); }

    // One tile from disk, else downloaded (and then kept on disk), for callers that keep decoded
    // tiles and failures of their own: neither the memory nor the failures of this cache are
    // consulted or changed. Blocks like tile(). error is set when no tile came.
    struct Loaded
    {
        std::shared_ptr<const HeightTile> tile;
        std::optional<Error> error;
    };
    Loaded load(const TerrainRGB::TileKey &key) const;

    std::optional<Error> lastError() const;
    void setLastError(std::optional<Error> error);
    QSet<TerrainRGB::TileKey> failed() const;
    // Forgets failed tiles and the last error, so the next lookups try again and a failure then
    // describes that run.
    void clearFailures();

    const TerrainSource &source() const { return m_source; }
    QString directory() const { return m_directory; }
    // <directory>/z/x/y.<the source's suffix>
    QString filePath(qint64 z, qint64 x, qint64 y) const;

    // <user cache folder>/Fernquarry/terrain-rgb (the temporary folder when there is no cache folder).
    static QString defaultDirectory();
    // <user cache folder>/Fernquarry/<the source's folder>.
    static QString defaultDirectory(const TerrainSource &source);
    // One GET with a 15-second time-out and our User-Agent, through the GUI thread's network
    // manager. Logs the URL's path and the status, never the query.
    static FetchResult defaultFetch(const QUrl &url);

    // The cache of the process for this key, made on first use and kept while the key stays the
    // same; a different key replaces it. The key is trimmed first; an empty one gives null (and
    // says so in the log).
    static std::shared_ptr<TerrainTileCache> forKey(const QString &key);

private:
    // load() and whether the failure was an address that could not be formed (nothing recorded).
    Loaded obtain(const TerrainRGB::TileKey &key, bool *badAddress) const;

    const TerrainSource m_source;
    const QString m_directory;
    const Fetch m_fetch;

    mutable QMutex m_mutex;
    QHash<TerrainRGB::TileKey, std::shared_ptr<const HeightTile>> m_memory;
    QSet<TerrainRGB::TileKey> m_failed;
    std::optional<Error> m_lastError;
};

// The cache for the MapTiler key ("maptiler_api_key") of the service key file, shared with every
// other caller while the key stays the same; null when no key is stored.
std::shared_ptr<TerrainTileCache> makeTerrainTileCache();
std::shared_ptr<TerrainTileCache> makeTerrainTileCache(APIKeyFile &keys);

// A short description of a tile error for the log ("HTTP 404", "network error 3: …").
QString describeTerrainError(const std::optional<TerrainTileCache::Error> &error);

} // namespace fq
