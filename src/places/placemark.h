#pragma once

// What a geocoder knows of a place: its name, locality and country (what naming a coordinate
// needs), and for search results also the street and the state. Every part may be missing.
// Placed items add the position and a coarse category, read from OpenStreetMap's key and value.

#include <QString>

#include <optional>

namespace fq {

struct Placemark
{
    std::optional<QString> name;
    std::optional<QString> locality;
    std::optional<QString> country;
    std::optional<QString> thoroughfare;
    std::optional<QString> administrativeArea;
    friend bool operator==(const Placemark &, const Placemark &) = default;
};

// A point-of-interest category, as far as place search tells them apart.
enum class PlaceCategory {
    none,     // a settlement, street, boundary or anything not a point of interest
    nature,   // parks, reserves, beaches, camp sites, hiking routes, ski areas, monuments, sights
    business, // every other amenity, shop, tourism, craft, office or leisure feature
};

// The category of an OpenStreetMap feature from its key ("leisure") and value ("park").
PlaceCategory placeCategoryOf(const QString &osmKey, const QString &osmValue);

// One place a search found, with the position it lies at.
struct PlaceItem
{
    std::optional<QString> name;
    double latitude = 0;
    double longitude = 0;
    Placemark placemark;
    PlaceCategory category = PlaceCategory::none;
    friend bool operator==(const PlaceItem &, const PlaceItem &) = default;
};

// A latitude within ±90° and a longitude within ±180°, both finite.
bool isValidPlaceCoordinate(double latitude, double longitude);

} // namespace fq
