#pragma once

// Ground heights for the map's 3D view, read every frame on the GUI thread.
//
// The heights come from the stored MapTiler key's terrain-RGB tiles, else from the open Terrarium
// tiles. heightNow() only ever reads tiles already in memory: a tile it lacks is read from the
// disk cache or downloaded on a small pool of threads of this class, and arrives back on the GUI
// thread by a queued call; meanwhile the nearest coarser tile in memory answers. Each tile is
// asked for once; a failed one waits for retry(). When requests fail and nothing arrives,
// trouble() says why, in the terms of the map's own tile notice.

#include "map/terraintilecache.h"
#include "map/tilesource.h"
#include "platform/geo.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <limits>
#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace fq {

class TerrainHeights : public QObject
{
    Q_OBJECT
public:
    // The heights of the stored MapTiler key's terrain-RGB, else of the open Terrarium tiles
    // (the "terrainTilesBaseURL" preference). Follows the stored key when it changes.
    explicit TerrainHeights(QObject *parent = nullptr);
    // Never waits for the downloads under way: what they bring back is dropped.
    ~TerrainHeights() override;

    // Height in metres at a coordinate, bilinear between tile pixels, from the tile at `zoom`
    // (clamped to the source's zoom range). When that tile is not in memory it is asked for in the
    // background, and the nearest coarser tile in memory answers meanwhile; none when no tile
    // covering the point is in memory. Never blocks.
    std::optional<double> heightNow(double latitude, double longitude, int zoom);
    // The same at a map point (tiles are laid out in map points: no projection to work out).
    std::optional<double> heightNow(const MapPoint &point, int zoom);
    int maximumZoom() const;
    int tileSize() const; // pixels per tile side of the source

    // Why no heights can be had, once requests fail (offline, unreachable, refused, a key
    // refused with 401/403, unreadable) and nothing that was asked for arrived; none while
    // tiles load or once one arrives again.
    std::optional<TileTrouble> trouble() const { return m_trouble; }
    // Forget failures so a later frame asks again (e.g. when 3D is switched on anew). Also reads
    // the stored key again.
    void retry();

    // Whether the heights come from MapTiler (a key is stored) rather than the open tiles.
    bool usesMapTiler() const;
    // Decoded tiles kept in memory at most (in pixels); the least recently used go first.
    static constexpr qint64 memoryBudgetPixels = 32 * 1024 * 1024; // 128 MB of heights

Q_SIGNALS:
    void tilesArrived(); // coalesced: at most one per event-loop turn
    void troubleChanged();

private:
    struct Inbox;
    struct Entry
    {
        std::shared_ptr<const HeightTile> tile;
        quint64 lastUse = 0;
    };

    // wx, wy: the point in the world's square, 0–1 from the north-west corner; z in range.
    std::optional<double> heightInWorld(double wx, double wy, int z);
    void readKey();
    void watchKeyFile();
    void useSource(const TerrainSource &source);
    void request(const TerrainRGB::TileKey &key);
    void arrived(quint64 generation, TerrainRGB::TileKey key, TerrainTileCache::Loaded loaded);
    void setTrouble(std::optional<TileTrouble> trouble);
    void evictToBudget();
    // tilesArrived at the next turn of the event loop, once however often it is asked for.
    void announceArrival();

    std::shared_ptr<Inbox> m_inbox;
    std::shared_ptr<TerrainTileCache> m_cache;
    QFileSystemWatcher *m_keyWatcher = nullptr;

    QHash<TerrainRGB::TileKey, Entry> m_tiles;
    qint64 m_pixelsKept = 0;
    quint64 m_useClock = 0;
    QSet<TerrainRGB::TileKey> m_pending;
    QSet<TerrainRGB::TileKey> m_failed;
    std::optional<TileTrouble> m_trouble;
    bool m_arrivalQueued = false;

    // The last answer: neighbouring calls mostly ask for the same tile, on the same latitude.
    double m_lastLatitude = std::numeric_limits<double>::quiet_NaN();
    double m_lastWorldY = 0;
    TerrainRGB::TileKey m_lastAsked{-1, -1, -1};
    const HeightTile *m_lastTile = nullptr; // valid while m_lastVersion == m_version
    TerrainRGB::TileKey m_lastTileKey{-1, -1, -1};
    quint64 m_lastVersion = 0;
    quint64 m_version = 1; // changes whenever the tiles in memory change
};

} // namespace fq
