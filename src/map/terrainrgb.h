#pragma once

// MapTiler's terrain-RGB tiles: WebP (or PNG) images in the Web Mercator tile grid whose pixel
// colours encode ground heights. This header holds the pure parts: which tile and pixel hold a
// coordinate, the tile's web address, and turning an image into a grid of heights. Everything
// here is free of state and safe to call from any thread.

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

// The MapTiler API origin that terrain and topographic tiles come from: the preference
// "maptilerBaseURL" when it holds an https origin (or plain http to this machine, for testing),
// else "https://api.maptiler.com". Requests carry the user's key, so it never goes out in the clear.
QUrl mapTilerBaseURL();
inline constexpr char mapTilerBaseURLKey[] = "maptilerBaseURL";
inline constexpr char defaultMapTilerBaseURL[] = "https://api.maptiler.com";

// Text safe to log or show: every occurrence of the key, as typed and as percent-encoded, becomes
// "<key>". Qt's network error texts quote the whole URL, key and all.
QString withoutKey(QString text, const QString &key);

} // namespace fq
