#pragma once
// Stand-in for the map's own style enumeration until it lands in main.
namespace fq {
enum class MapStyleOption { standard, satellite, hybrid, topo };
} // namespace fq
