#pragma once

// Terrain for tests of the 3D view and its heights: a synthetic ridge, a real tile of mountains,
// and the tiles a fake server hands out for them in either encoding the application reads.
//
// Tiles are Web Mercator z/x/y; each pixel carries the height at its centre.

#include "common/fakehttpserver.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace fq::test {

struct TerrainPoint
{
    double latitude = 0;
    double longitude = 0;
};

// The synthetic ridge: ground at 200 m, and one ridge running east–west through its peak at
// ridgePeak (46.50° N, 8.00° E), 2,000 m high there. Across the ridge (north–south) the height
// falls as a Gaussian with a standard deviation of 1.5 km; along it the crest falls as a Gaussian
// too, to 1,200 m some 5 km east and west of the peak (standard deviation 4.61 km):
//   h = 200 + 1800 · exp(−e² / (2 · 4611²)) · exp(−n² / (2 · 1500²))
// with e and n the metres east and north of the peak (on a sphere of radius 6,371 km, east
// distances scaled by the cosine of the peak's latitude). Smooth everywhere, so bilinear reads
// of a tile at zoom 10 or finer lie within a metre or so of it.
inline constexpr TerrainPoint ridgePeak{46.50, 8.00};
double ridgeHeight(double latitude, double longitude);

// A 256 × 256 PNG in the Terrarium encoding (R × 256 + G + B / 256 − 32768 m) whose pixels carry
// `height` at their centres, to 1/256 m.
QByteArray terrariumPNG(int z, int x, int y, std::function<double(double, double)> height);
// The same in MapTiler's terrain-RGB encoding (−10000 + (R × 65536 + G × 256 + B) × 0.1 m), to
// 0.1 m, 512 × 512 as MapTiler serves it unless another size is asked for.
QByteArray terrainRGBPNG(int z, int x, int y, std::function<double(double, double)> height, int size = 512);

// The real tile tests/data/terrain/terrarium_12_646_1400.png (49.33–49.38° N, 123.13–123.22° W,
// the mountains north of Vancouver above Burrard Inlet, sea level to about 1,200 m).
inline constexpr int burrardZ = 12;
inline constexpr int burrardX = 646;
inline constexpr int burrardY = 1400;
QByteArray burrardTileFile(); // the file's bytes as stored
// Its height at a coordinate, bilinear between pixel centres (the edge pixels reach to the tile's
// rim); sea level (0 m) outside the tile.
double burrardHeight(double latitude, double longitude);

// What a fake server answers for terrain tiles.
enum class TerrainAnswer {
    ridge,   // tiles of the synthetic ridge
    burrard, // the real tile at 12/646/1400, tiles derived from it elsewhere (sea level outside it)
    refuse,  // HTTP 503 for every terrain tile
};

// The answer to a terrain tile request, or none when the request is for no terrain tile:
// Terrarium tiles at <terrariumPrefix>/z/x/y.png, and MapTiler's terrain-RGB at
// /tiles/terrain-rgb-v2/z/x/y.webp (whatever key it carries).
std::optional<FakeHttpResponse> answerTerrain(const FakeHttpRequest &request, TerrainAnswer answer,
                                              const QByteArray &terrariumPrefix = "/terrarium");
// Whether the request is for a terrain tile of either encoding.
bool isTerrainRequest(const FakeHttpRequest &request, const QByteArray &terrariumPrefix = "/terrarium");

} // namespace fq::test
