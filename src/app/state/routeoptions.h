/*
 * Plain values that carry the routing choices; equality goes member by member, down into the
 * vehicle and the avoid areas.
 */
#pragma once

// Options handed to routing: what to avoid and the vehicle's dimensions.

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace fq {

struct VehicleDimensions
{
    std::optional<double> heightMeters;
    std::optional<double> widthMeters;
    std::optional<double> lengthMeters;
    std::optional<double> weightTonnes;
    friend bool operator==(const VehicleDimensions &, const VehicleDimensions &) = default;
};

struct AvoidArea
{
    QUuid id;
    QString name;
    double minLatitude = 0, maxLatitude = 0, minLongitude = 0, maxLongitude = 0;
    bool enabled = true;
    friend bool operator==(const AvoidArea &, const AvoidArea &) = default;
};

struct RouteOptions
{
    bool avoidMotorways = false;
    bool avoidTolls = false;
    // No vehicle is not equal to a vehicle whose four dimensions are unset.
    std::optional<VehicleDimensions> vehicle;
    // Order counts: the same areas listed differently make two RouteOptions unequal.
    QList<AvoidArea> avoidAreas;
    friend bool operator==(const RouteOptions &, const RouteOptions &) = default;
};

} // namespace fq
