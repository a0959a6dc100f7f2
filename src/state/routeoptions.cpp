/*
 * Converts vehicle sizes and avoid areas between their structs and JSON objects, and turns an
 * avoid area's box into a ring of corners. Reading is all or nothing: fromJson gathers its fields
 * first, and one key that is missing or of the wrong type makes the whole result none, so a struct
 * default never stands in for lost data.
 */
#include "state/routeoptions.h"

#include <QJsonValue>

#include <cmath>

namespace fq {
namespace {

// An absent key reads as an undefined value, so absent, null and text such as "3.5" all give none,
// never 0.
std::optional<double> number(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

} // namespace

// One NaN or infinite field is enough for false. JSON text has no such numbers: Qt writes them as
// null, which fromJson then refuses.
bool VehicleDimensions::isFinite() const
{
    return std::isfinite(heightMeters) && std::isfinite(weightTonnes) && std::isfinite(lengthMeters) &&
           std::isfinite(widthMeters);
}

QJsonObject VehicleDimensions::toJson() const
{
    return QJsonObject{{QStringLiteral("heightMeters"), heightMeters},
                       {QStringLiteral("weightTonnes"), weightTonnes},
                       {QStringLiteral("lengthMeters"), lengthMeters},
                       {QStringLiteral("widthMeters"), widthMeters}};
}

std::optional<VehicleDimensions> VehicleDimensions::fromJson(const QJsonObject &object)
{
    const auto height = number(object, QLatin1String("heightMeters"));
    const auto weight = number(object, QLatin1String("weightTonnes"));
    const auto length = number(object, QLatin1String("lengthMeters"));
    const auto width = number(object, QLatin1String("widthMeters"));
    if (!height || !weight || !length || !width)
        return std::nullopt;
    // Filled by position, so this order must stay that of the struct's fields.
    return VehicleDimensions{*height, *weight, *length, *width};
}

std::array<std::array<double, 2>, 5> AvoidArea::polygonRing() const
{
    // Counter-clockwise with longitude as x. Latitudes 47 to 48 and longitudes 11 to 12 give
    // (11,47), (12,47), (12,48), (11,48), (11,47).
    return {{{minLon, minLat}, {maxLon, minLat}, {maxLon, maxLat}, {minLon, maxLat}, {minLon, minLat}}};
}

QJsonObject AvoidArea::toJson() const
{
    // The id's standard text form: upper-case hex in 8-4-4-4-12 groups, no braces.
    return QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("minLat"), minLat},
                       {QStringLiteral("maxLat"), maxLat},
                       {QStringLiteral("minLon"), minLon},
                       {QStringLiteral("maxLon"), maxLon},
                       {QStringLiteral("enabled"), enabled}};
}

std::optional<AvoidArea> AvoidArea::fromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue enabled = object.value(QLatin1String("enabled"));
    if (!id.isString() || !name.isString() || !enabled.isBool())
        return std::nullopt;
    const QString idText = id.toString();
    // Only the bare 36-character form; QUuid would also take braces.
    const QUuid uuid = idText.size() == 36 ? QUuid::fromString(idText) : QUuid();
    // A null QUuid means either unreadable text or the all-zero id, so the text itself tells them
    // apart: the zero id is accepted, unreadable text is not.
    if (uuid.isNull() && idText != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    const auto minLat = number(object, QLatin1String("minLat"));
    const auto maxLat = number(object, QLatin1String("maxLat"));
    const auto minLon = number(object, QLatin1String("minLon"));
    const auto maxLon = number(object, QLatin1String("maxLon"));
    if (!minLat || !maxLat || !minLon || !maxLon)
        return std::nullopt;
    return AvoidArea{uuid, name.toString(), *minLat, *maxLat, *minLon, *maxLon, enabled.toBool()};
}

} // namespace fq
