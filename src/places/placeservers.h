#pragma once

// The preference keys of the online place services and the public servers used when none is set.
namespace fq {

inline constexpr char poiServerURLKey[] = "poiServerURL";
inline constexpr char defaultPOIServerURL[] = "https://overpass-api.de/api/interpreter";
inline constexpr char geocoderServerURLKey[] = "geocoderServerURL";
inline constexpr char defaultGeocoderServerURL[] = "https://nominatim.openstreetmap.org";

} // namespace fq
