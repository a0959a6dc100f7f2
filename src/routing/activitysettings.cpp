/*
 * Supplies the speed and route restrictions for each activity: the user's stored record if there
 * is one, else a built-in. The records live together as one JSON object in a single preference,
 * keyed by routeProfileRawValue(). They are decoded at each lookup, with nothing cached, and a
 * change rewrites the whole set. Decoding is all or nothing, so encode() refuses values that could
 * not be read back.
 */
#include "routing/activitysettings.h"

#include "preferences/preferences.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace fq {

ActivityDefaults ActivityDefaults::builtIn(RouteProfile profile)
{
    // The values are positional: swapping the two bools, or two of the vehicle's four numbers,
    // would still compile but change the meaning. Only trucking and rv carry dimensions.
    switch (profile) {
    case RouteProfile::drivingCar:
        return {70.0, false, false, std::nullopt};
    case RouteProfile::motorcycle:
        return {65.0, true, false, std::nullopt};
    case RouteProfile::walking:
        return {4.5, false, false, std::nullopt};
    case RouteProfile::footHiking:
        return {4.0, false, false, std::nullopt};
    case RouteProfile::mountaineering:
        return {2.5, false, false, std::nullopt};
    case RouteProfile::bicycling:
        return {15.0, false, false, std::nullopt};
    case RouteProfile::cyclingRoad:
        return {22.0, false, false, std::nullopt};
    case RouteProfile::mountainBiking:
        return {12.0, false, false, std::nullopt};
    case RouteProfile::atv:
        return {25.0, false, false, std::nullopt};
    case RouteProfile::dirtBiking:
        return {30.0, false, false, std::nullopt};
    case RouteProfile::trucking:
        return {60.0, false, false, VehicleDimensions{4.0, 18.0, 12.0, 2.55}};
    case RouteProfile::rv:
        return {65.0, false, false, VehicleDimensions{3.5, 7.5, 9.0, 2.5}};
    case RouteProfile::offRoading:
        return {20.0, false, false, std::nullopt};
    case RouteProfile::direct:
        return {5.0, false, false, std::nullopt};
    }
    // Reached only by a value that matches no case; it gets the same figures as direct.
    return {5.0, false, false, std::nullopt};
}

// The speed is not part of the route options; a caller that needs it takes speedKmh from the
// record.
RouteOptions ActivityDefaults::routeOptions() const
{
    RouteOptions options;
    options.avoidMotorways = avoidMotorways;
    options.avoidTolls = avoidTolls;
    options.vehicle = vehicle;
    return options;
}

QJsonObject ActivityDefaults::toJson() const
{
    QJsonObject object{{QStringLiteral("speedKmh"), speedKmh},
                       {QStringLiteral("avoidMotorways"), avoidMotorways},
                       {QStringLiteral("avoidTolls"), avoidTolls}};
    // Without a vehicle the member is left out, which fromJson() reads back as no vehicle.
    if (vehicle)
        object.insert(QStringLiteral("vehicle"), vehicle->toJson());
    return object;
}

std::optional<ActivityDefaults> ActivityDefaults::fromJson(const QJsonObject &object)
{
    const QJsonValue speed = object.value(QLatin1String("speedKmh"));
    const QJsonValue motorways = object.value(QLatin1String("avoidMotorways"));
    const QJsonValue tolls = object.value(QLatin1String("avoidTolls"));
    // These three members are required: one that is missing or of another type refuses the record,
    // and through decode() the whole stored set.
    if (!speed.isDouble() || !motorways.isBool() || !tolls.isBool())
        return std::nullopt;
    ActivityDefaults record;
    const double kmh = speed.toDouble();
    // A speed that is too low is raised to the minimum instead of costing the user the record.
    record.speedKmh = std::isfinite(kmh) && kmh >= minimumSpeedKmh ? kmh : minimumSpeedKmh;
    record.avoidMotorways = motorways.toBool();
    record.avoidTolls = tolls.toBool();
    const QJsonValue vehicle = object.value(QLatin1String("vehicle"));
    // A missing member and an explicit null both mean no vehicle; any other non-object refuses the
    // record.
    if (!vehicle.isUndefined() && !vehicle.isNull()) {
        if (!vehicle.isObject())
            return std::nullopt;
        const auto dimensions = VehicleDimensions::fromJson(vehicle.toObject());
        if (!dimensions)
            return std::nullopt;
        // Dimensions that parse but are negative or not finite drop only the vehicle: the record
        // keeps its speed and its avoid flags. Zero is accepted.
        const bool sane = dimensions->isFinite() && dimensions->heightMeters >= 0 &&
                          dimensions->weightTonnes >= 0 && dimensions->lengthMeters >= 0 &&
                          dimensions->widthMeters >= 0;
        if (sane)
            record.vehicle = dimensions;
    }
    return record;
}

ActivitySettings &ActivitySettings::shared()
{
    static ActivitySettings settings;
    return settings;
}

std::optional<QMap<QString, ActivityDefaults>> ActivitySettings::decode(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QMap<QString, ActivityDefaults> records;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One bad entry fails the whole decode; load() then returns an empty map and each activity
        // falls back to its built-in values.
        if (!it->isObject())
            return std::nullopt;
        const auto record = ActivityDefaults::fromJson(it->toObject());
        if (!record)
            return std::nullopt;
        // The name is not checked against the known profiles, so a record under an unknown name
        // survives a load and save.
        records.insert(it.key(), *record);
    }
    return records;
}

std::optional<QByteArray> ActivitySettings::encode(const QMap<QString, ActivityDefaults> &records)
{
    QJsonObject object;
    for (auto it = records.begin(); it != records.end(); ++it) {
        const ActivityDefaults &record = it.value();
        // JSON has no NaN or infinity, and Qt writes them as null. fromJson() would refuse a null
        // speed and every other record would be lost with it, so nothing is encoded at all.
        if (!std::isfinite(record.speedKmh) || (record.vehicle && !record.vehicle->isFinite()))
            return std::nullopt;
        object.insert(it.key(), record.toJson());
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QMap<QString, ActivityDefaults> ActivitySettings::load() const
{
    const auto data = Preferences::data(QLatin1String(preferenceKey));
    if (!data)
        return {};
    return decode(*data).value_or(QMap<QString, ActivityDefaults>());
}

// Replaces the whole stored set, so pass the full map from load() with the change made in it, not
// a single record. When encoding fails, the earlier value stays stored.
bool ActivitySettings::save(const QMap<QString, ActivityDefaults> &records)
{
    const auto data = encode(records);
    if (!data)
        return false;
    Preferences::setData(QLatin1String(preferenceKey), *data);
    return true;
}

ActivityDefaults ActivitySettings::defaults(RouteProfile profile) const
{
    const auto records = load();
    const auto it = records.constFind(routeProfileRawValue(profile));
    // The record is copied into the result, as the map it lies in ends with this call.
    return it != records.constEnd() ? *it : ActivityDefaults::builtIn(profile);
}

void ActivitySettings::restoreBuiltIn(RouteProfile profile)
{
    auto records = load();
    // Removes the override instead of storing a copy of the built-in values, so the activity
    // follows builtIn() again, later changes to that table included.
    records.remove(routeProfileRawValue(profile));
    save(records);
}

} // namespace fq
