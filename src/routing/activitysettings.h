#pragma once

// Each activity's routing defaults (average speed, roads to avoid, the vehicle's size) and the
// user's edited ones, kept in the preference "activityDefaults" as the UTF-8 JSON text of one
// object keyed by profile raw id. An activity without a stored entry uses its built-in record.

#include "state/routeoptions.h"
#include "state/routeprofile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>

#include <optional>

namespace fq {

struct ActivityDefaults
{
    double speedKmh = 0;
    bool avoidMotorways = false;
    bool avoidTolls = false;
    std::optional<VehicleDimensions> vehicle;

    friend bool operator==(const ActivityDefaults &, const ActivityDefaults &) = default;

    // The slowest speed a record reads with: time estimates divide by it.
    static constexpr double minimumSpeedKmh = 0.5;

    static ActivityDefaults builtIn(RouteProfile profile);

    // The roads to avoid and the vehicle as routing options, without areas to avoid.
    RouteOptions routeOptions() const;

    // "vehicle" is left out when there is none.
    QJsonObject toJson() const;
    // None when "speedKmh", "avoidMotorways" or "avoidTolls" is missing or of another type, or
    // "vehicle" is present but no vehicle. A speed that is not finite or below 0.5 km/h reads as
    // 0.5; a vehicle with a negative or non-finite value reads as none.
    static std::optional<ActivityDefaults> fromJson(const QJsonObject &object);
};

class ActivitySettings
{
public:
    static constexpr char preferenceKey[] = "activityDefaults";

    static ActivitySettings &shared();

    // The stored records by raw id; empty when nothing is stored or the data does not decode
    // as a whole. Entries under keys that are no profile stay in the map.
    QMap<QString, ActivityDefaults> load() const;
    // Replaces the stored records. A record with a number that is not finite cannot be written:
    // then nothing is stored, the data stays as it was, and the result is false.
    bool save(const QMap<QString, ActivityDefaults> &records);
    // The stored record of the activity, else its built-in one (never merged field by field).
    ActivityDefaults defaults(RouteProfile profile) const;
    // Drops the activity's stored record, so it reads as built in again.
    void restoreBuiltIn(RouteProfile profile);

    // The decoding and encoding of the stored data, apart from the store.
    static std::optional<QMap<QString, ActivityDefaults>> decode(const QByteArray &data);
    static std::optional<QByteArray> encode(const QMap<QString, ActivityDefaults> &records);
};

} // namespace fq
