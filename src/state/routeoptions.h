#pragma once

// What shapes a route besides its activity: the roads to avoid, the vehicle's size and the
// areas to go around. The window keeps one RouteOptions; the routing clients read it.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace fq {

// A vehicle's size for truck routing: metres and tonnes, all four always given.
struct VehicleDimensions
{
    double heightMeters = 0;
    double weightTonnes = 0;
    double lengthMeters = 0;
    double widthMeters = 0;

    friend bool operator==(const VehicleDimensions &, const VehicleDimensions &) = default;

    bool isFinite() const;
    // {"heightMeters", "weightTonnes", "lengthMeters", "widthMeters"}; other keys are ignored.
    QJsonObject toJson() const;
    // None when one of the four keys is missing or not a number.
    static std::optional<VehicleDimensions> fromJson(const QJsonObject &object);
};

// A rectangle routes should go around, in degrees.
struct AvoidArea
{
    QUuid id;
    QString name;
    double minLat = 0;
    double maxLat = 0;
    double minLon = 0;
    double maxLon = 0;
    bool enabled = true;

    // Field by field; a NaN edge never compares equal.
    friend bool operator==(const AvoidArea &, const AvoidArea &) = default;

    // The closed ring of the box, longitude first: SW, SE, NE, NW, SW.
    std::array<std::array<double, 2>, 5> polygonRing() const;

    // The seven keys "id", "name", "minLat", "maxLat", "minLon", "maxLon", "enabled".
    QJsonObject toJson() const;
    // None when a key is missing or holds a value of another type.
    static std::optional<AvoidArea> fromJson(const QJsonObject &object);
};

struct RouteOptions
{
    bool avoidMotorways = false;
    bool avoidTolls = false;
    std::optional<VehicleDimensions> vehicle;
    QList<AvoidArea> avoidAreas;

    friend bool operator==(const RouteOptions &, const RouteOptions &) = default;
};

} // namespace fq
