#pragma once

// Terrain tiles: images in the Web Mercator tile grid whose pixel colours encode ground heights.
// Two encodings are read: MapTiler's terrain-RGB (WebP or PNG, with the user's key) and the
// Terrarium encoding of the keyless, public "Terrain Tiles" dataset (PNG). This header holds the
// pure parts: which tile and pixel hold a coordinate, a tile's web address, and turning an image
// into a grid of heights. Everything here is free of state and safe to call from any thread.

#include "platform/httpexchange.h" // httpUserAgent, the User-Agent of the tile requests

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace fq {

// One decoded tile: heights in metres, row by row from the top-left corner.
struct HeightTile
{
    qint64 width = 0;
    qint64 height = 0;
    std::vector<float> meters; // width × height values

    // The height of pixel (px, py), or none outside the grid. Never trusts that `meters` really
    // holds width × height values: a tile is only as good as the image it came from.
    std::optional<float> at(qint64 px, qint64 py) const
    {
        if (px < 0 || py < 0 || px >= width || py >= height)
            return std::nullopt;
        const auto index = static_cast<size_t>(px) + static_cast<size_t>(width) * static_cast<size_t>(py);
        if (index >= meters.size())
            return std::nullopt;
        return meters[index];
    }
};

namespace TerrainRGB {

struct TileKey
{
    qint64 z = 0;
    qint64 x = 0; // column, 0 at longitude −180
    qint64 y = 0; // row, 0 at the northern edge
    friend bool operator==(const TileKey &, const TileKey &) = default;
};

inline size_t qHash(const TileKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.z, key.x, key.y);
}

struct TilePixel
{
    TileKey key;
    qint64 px = 0;
    qint64 py = 0;
    friend bool operator==(const TilePixel &, const TilePixel &) = default;
};

// Latitudes are held within ±85.0511° before projecting (the tile grid ends there).
inline constexpr double maxLatitude = 85.0511;

// The tile and the pixel inside it (tiles of tileSize × tileSize pixels) that hold a coordinate.
// Column, row and pixel are clamped into the grid, so the eastern and southern edges land on the
// last pixel of the last tile. A coordinate that is not a number lands on column or row 0.
TilePixel tileAndPixel(qint64 z, qint64 tileSize, double latitude, double longitude);

// <base>/tiles/terrain-rgb-v2/z/x/y.webp?key=<key>, the key exactly as given; none when the text
// is no valid URL. The base defaults to the "maptilerBaseURL" preference.
std::optional<QUrl> tileURL(qint64 z, qint64 x, qint64 y, const QString &key);
std::optional<QUrl> tileURL(const QUrl &base, qint64 z, qint64 x, qint64 y, const QString &key);

// The heights of one terrain-RGB image: ((R × 65536 + G × 256) + B) × 0.1 − 10000 metres per pixel,
// with a translucent pixel taken as drawn over black. None when the bytes are no readable image.
std::optional<HeightTile> decode(const QByteArray &bytes);

} // namespace TerrainRGB

// The public "Terrain Tiles" dataset in the Terrarium encoding: 256 × 256 PNG tiles at zoom 0–15.
namespace Terrarium {

inline constexpr int minimumZoom = 0;
inline constexpr int maximumZoom = 15;
inline constexpr int tileSize = 256;

// <base>/z/x/y.png; none when the text is no valid URL.
std::optional<QUrl> tileURL(const QUrl &base, qint64 z, qint64 x, qint64 y);

// The heights of one Terrarium image: R × 256 + G + B / 256 − 32768 metres per pixel, with a
// translucent pixel taken as drawn over black. None when the bytes are no readable image.
std::optional<HeightTile> decode(const QByteArray &bytes);

} // namespace Terrarium

// The MapTiler API origin that terrain and topographic tiles come from: the preference
// "maptilerBaseURL" when it holds an https origin (or plain http to this machine, for testing),
// else "https://api.maptiler.com". Requests carry the user's key, so it never goes out in the clear.
QUrl mapTilerBaseURL();
inline constexpr char mapTilerBaseURLKey[] = "maptilerBaseURL";
inline constexpr char defaultMapTilerBaseURL[] = "https://api.maptiler.com";

// The address the open terrain tiles come from: the preference "terrainTilesBaseURL" under the
// same rule as "maptilerBaseURL" (https, or plain http to this machine), else the public dataset.
QUrl terrainTilesBaseURL();
inline constexpr char terrainTilesBaseURLKey[] = "terrainTilesBaseURL";
inline constexpr char defaultTerrainTilesBaseURL[] = "https://s3.amazonaws.com/elevation-tiles-prod/terrarium";

// Where one kind of terrain tile comes from and how its images read: MapTiler's terrain-RGB with
// the user's key, or the keyless Terrarium tiles.
struct TerrainSource
{
    enum class Encoding { terrainRGB, terrarium };

    Encoding encoding = Encoding::terrainRGB;
    QUrl base;
    QString apiKey;     // sent with MapTiler's requests only; never part of a name or a log line
    QString folder;     // the disk cache's folder: "terrain-rgb", "terrain-terrarium"
    QString fileSuffix; // of the cached files: "webp", "png"
    int minimumZoom = 0;
    int maximumZoom = 12;
    int tileSize = 512; // pixels per tile side as the source serves them

    // MapTiler's terrain-RGB v2 (512-pixel tiles, read up to zoom 12 as every elevation lookup does).
    static TerrainSource mapTiler(const QString &key, const QUrl &base = mapTilerBaseURL());
    // The open Terrarium tiles (256-pixel tiles, zoom 0–15).
    static TerrainSource terrarium(const QUrl &base = terrainTilesBaseURL());

    std::optional<QUrl> tileURL(qint64 z, qint64 x, qint64 y) const;
    std::optional<HeightTile> decode(const QByteArray &bytes) const;
};

// Text safe to log or show: every occurrence of the key, as typed and as percent-encoded, becomes
// "<key>". Qt's network error texts quote the whole URL, key and all.
QString withoutKey(QString text, const QString &key);

} // namespace fq
