/*
 * Keeps the user's rectangles in memory, loads them from the preference once at construction and
 * writes the whole list back on a save. add, update and remove change the list, emit areasChanged
 * and then call save, which ends with the announce callback; setAreas emits but leaves saving to
 * its caller. Storage goes through decode and encode, and avoidAreasMultiPolygon turns a list into
 * the geometry that a routing request carries.
 */
#include "routing/avoidareas.h"

#include "state/commandbus.h"
#include "preferences/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace fq {

AvoidAreas::AvoidAreas(std::function<void()> announce, QObject *parent)
    : QObject(parent), m_announce(std::move(announce))
{
    // decode is all or nothing, so one bad entry in the stored array gives an empty list here, not
    // a shorter one.
    if (const auto data = Preferences::data(QLatin1String(preferenceKey)))
        m_areas = decode(*data).value_or(QList<AvoidArea>());
}

AvoidAreas &AvoidAreas::shared()
{
    // Lives for the whole process; every change is announced on the command bus.
    static AvoidAreas *store = new AvoidAreas([] { CommandBus::shared().post(QLatin1String(changedNotification)); });
    return *store;
}

void AvoidAreas::setAreas(const QList<AvoidArea> &areas)
{
    // The early return also ends the loop that would arise if a listener of areasChanged set the
    // same list again.
    if (areas == m_areas)
        return;
    m_areas = areas;
    Q_EMIT areasChanged();
}

QList<AvoidArea> AvoidAreas::enabledAreas() const
{
    QList<AvoidArea> enabled;
    for (const AvoidArea &area : m_areas) {
        if (area.enabled)
            enabled << area;
    }
    return enabled;
}

// The order of the edges does not matter. Example: latitudes 59.95 to 60.05 and longitudes 10.0 to
// 10.1 give 11.132 * 11.132 * cos(60°), about 62 km²; the same box at the equator gives about 124
// km².
double AvoidAreas::squareKilometres(double minLat, double maxLat, double minLon, double maxLon)
{
    const double meanLatitude = (minLat + maxLat) / 2 * std::numbers::pi / 180;
    return std::abs(maxLat - minLat) * kilometresPerDegree * std::abs(maxLon - minLon) * kilometresPerDegree *
           std::cos(meanLatitude);
}

QString AvoidAreas::tooBigMessage()
{
    return QStringLiteral(
        "That area is too big. Areas to avoid can be up to 200 km\u00B2, about 14 by 14 km. "
        "Zoom in and draw a smaller one.");
}

bool AvoidAreas::add(double minLat, double maxLat, double minLon, double maxLon)
{
    if (!std::isfinite(minLat) || !std::isfinite(maxLat) || !std::isfinite(minLon) || !std::isfinite(maxLon))
        return false;
    if (minLat > maxLat)
        std::swap(minLat, maxLat);
    if (minLon > maxLon)
        std::swap(minLon, maxLon);
    const double size = squareKilometres(minLat, maxLat, minLon, maxLon);
    // Written as a negation so that a size that is not a number is refused too: with NaN, a plain
    // "greater than" test would be false and let the box through.
    if (!(size <= largestAreaSquareKilometres))
        return false;
    AvoidArea area;
    area.id = QUuid::createUuid();
    // The number follows the current count, so a name can repeat after a removal; update and
    // remove go by the id.
    area.name = QLatin1String("Area to avoid ") + QString::number(m_areas.size() + 1);
    area.minLat = minLat;
    area.maxLat = maxLat;
    area.minLon = minLon;
    area.maxLon = maxLon;
    area.enabled = true;
    m_areas.append(area);
    // Listeners run before the preference is written, so they must read areas() and not the stored
    // data.
    Q_EMIT areasChanged();
    save();
    return true;
}

void AvoidAreas::update(const AvoidArea &area)
{
    for (AvoidArea &stored : m_areas) {
        if (stored.id == area.id) {
            if (!(stored == area)) {
                stored = area;
                Q_EMIT areasChanged();
            }
            // An identical area emits nothing but is still written and announced.
            save();
            return;
        }
    }
}

void AvoidAreas::remove(const QUuid &id)
{
    if (m_areas.removeIf([&](const AvoidArea &area) { return area.id == id; }) > 0)
        Q_EMIT areasChanged();
    save();
}

void AvoidAreas::save()
{
    // JSON has no form for a number that is not finite: such a list cannot be stored.
    const bool encodable = std::all_of(m_areas.cbegin(), m_areas.cend(), [](const AvoidArea &a) {
        return std::isfinite(a.minLat) && std::isfinite(a.maxLat) && std::isfinite(a.minLon) &&
               std::isfinite(a.maxLon);
    });
    // add refuses edges that are not finite, but setAreas and update take areas as they come.
    // Removing the entry keeps an outdated list from coming back at the next start.
    if (encodable)
        Preferences::setData(QLatin1String(preferenceKey), encode(m_areas));
    else
        Preferences::remove(QLatin1String(preferenceKey));
    if (m_announce)
        m_announce();
}

// "[]" decodes to an empty list, which is distinct from the empty optional for broken data or an
// entry that is no area.
std::optional<QList<AvoidArea>> AvoidAreas::decode(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<AvoidArea> areas;
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        const auto area = AvoidArea::fromJson(value.toObject());
        if (!area)
            return std::nullopt;
        areas << *area;
    }
    return areas;
}

QByteArray AvoidAreas::encode(const QList<AvoidArea> &areas)
{
    QJsonArray array;
    for (const AvoidArea &area : areas)
        array.append(area.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> avoidAreasMultiPolygon(const QList<AvoidArea> &areas)
{
    if (areas.isEmpty())
        return std::nullopt;
    QJsonArray polygons;
    for (const AvoidArea &area : areas) {
        QJsonArray ring;
        // GeoJSON puts longitude before latitude. The nesting is list of polygons, polygon, ring,
        // position, so even a single rectangle needs all four levels.
        for (const auto &[lon, lat] : area.polygonRing())
            ring.append(QJsonArray{lon, lat});
        QJsonArray polygon;
        polygon.append(ring);
        polygons.append(polygon);
    }
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("MultiPolygon")},
                       {QStringLiteral("coordinates"), polygons}};
}

} // namespace fq
