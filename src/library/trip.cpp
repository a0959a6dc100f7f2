#include "library/trip.h"

#include "library/jsontext.h"
#include "platform/geo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fq {

std::optional<QByteArray> TripHub::encode(const QList<TripHub> &hubs)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < hubs.size(); ++i) {
        const TripHub &hub = hubs[i];
        if (!GeoCoordinate{hub.latitude, hub.longitude}.isValid())
            return std::nullopt;
        if (i > 0)
            out += ',';
        out += "{\"id\":";
        jsontext::appendString(out, hub.id.toString(QUuid::WithoutBraces).toUpper());
        out += ",\"name\":";
        jsontext::appendString(out, hub.name);
        out += ",\"latitude\":";
        if (!jsontext::appendNumber(out, hub.latitude))
            return std::nullopt;
        out += ",\"longitude\":";
        if (!jsontext::appendNumber(out, hub.longitude))
            return std::nullopt;
        out += ",\"alongMeters\":";
        if (!jsontext::appendNumber(out, hub.alongMeters))
            return std::nullopt;
        out += hub.isPinned ? ",\"isPinned\":true" : ",\"isPinned\":false";
        if (hub.userNamed)
            out += *hub.userNamed ? ",\"userNamed\":true" : ",\"userNamed\":false";
        out += '}';
    }
    out += ']';
    return out;
}

std::optional<QList<TripHub>> TripHub::decode(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<TripHub> hubs;
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value("id"), name = object.value("name"),
                         latitude = object.value("latitude"), longitude = object.value("longitude"),
                         along = object.value("alongMeters"), pinned = object.value("isPinned"),
                         userNamed = object.value("userNamed");
        if (!id.isString() || !name.isString() || !latitude.isDouble() || !longitude.isDouble() ||
            !along.isDouble() || !pinned.isBool())
            return std::nullopt;
        const QUuid uuid(id.toString());
        if (uuid.isNull() || !GeoCoordinate{latitude.toDouble(), longitude.toDouble()}.isValid())
            return std::nullopt;
        TripHub hub{uuid,
                    name.toString(),
                    latitude.toDouble(),
                    longitude.toDouble(),
                    along.toDouble(),
                    pinned.toBool(),
                    std::nullopt};
        if (userNamed.isBool())
            hub.userNamed = userNamed.toBool();
        else if (!userNamed.isUndefined() && !userNamed.isNull())
            return std::nullopt;
        hubs.append(hub);
    }
    return hubs;
}

std::optional<QByteArray> DayLimit::encode() const
{
    QByteArray out = kind == Kind::hours ? "{\"hours\":{\"_0\":" : "{\"meters\":{\"_0\":";
    if (!jsontext::appendNumber(out, value))
        return std::nullopt;
    out += "}}";
    return out;
}

std::optional<DayLimit> DayLimit::decode(const QByteArray &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const bool hasHours = object.contains("hours"), hasMeters = object.contains("meters");
    // Exactly one known case; unknown keys are not cases and do not count.
    if (hasHours == hasMeters)
        return std::nullopt;
    const QJsonValue inner = object.value(hasHours ? "hours" : "meters");
    if (!inner.isObject())
        return std::nullopt;
    const QJsonValue number = inner.toObject().value("_0");
    if (!number.isDouble())
        return std::nullopt;
    return DayLimit{hasHours ? Kind::hours : Kind::meters, number.toDouble()};
}

Trip::Trip(QString name)
    : LibraryModel(staticKind), m_name(std::move(name)), m_createdAt(QDateTime::currentDateTimeUtc()),
      m_openedAt(m_createdAt), m_startDate(m_createdAt)
{
}

void Trip::setRoute(Route *route)
{
    if (route == m_route)
        return;
    m_route = route;
    didChange();
}

DayLimit Trip::limit() const
{
    return DayLimit::decode(m_limitData).value_or(DayLimit::hours(6));
}

bool Trip::setLimit(const DayLimit &limit)
{
    const auto data = limit.encode();
    if (!data)
        return false;
    setLimitData(*data);
    return true;
}

QList<TripHub> Trip::hubs() const
{
    return TripHub::decode(m_hubsData).value_or(QList<TripHub>());
}

bool Trip::setHubs(const QList<TripHub> &hubs)
{
    const auto data = TripHub::encode(hubs);
    if (!data)
        return false;
    setHubsData(*data);
    return true;
}

} // namespace fq
