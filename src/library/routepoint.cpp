#include "library/routepoint.h"

#include "library/modelcontext.h"

namespace fq {

std::unique_ptr<RoutePoint> RoutePoint::make(double latitude, double longitude,
                                             std::optional<double> elevation, std::optional<QString> name,
                                             qint64 order, RoutePointType pointType)
{
    if (!GeoCoordinate{latitude, longitude}.isValid())
        return nullptr;
    return std::unique_ptr<RoutePoint>(
        new RoutePoint(latitude, longitude, elevation, std::move(name), order, pointType));
}

RoutePoint::RoutePoint(double latitude, double longitude, std::optional<double> elevation,
                       std::optional<QString> name, qint64 order, RoutePointType pointType)
    : LibraryModel(staticKind), m_latitude(latitude), m_longitude(longitude), m_elevation(elevation),
      m_name(std::move(name)), m_order(order), m_pointType(pointType)
{
}

const std::optional<QByteArray> &RoutePoint::roadSnappedPoints() const
{
    if (!m_roadSnappedLoaded) {
        m_roadSnappedLoaded = true;
        if (context())
            m_roadSnappedPoints = context()->loadOptionalBlob(this);
    }
    return m_roadSnappedPoints;
}

bool RoutePoint::setLatitude(double latitude)
{
    return setCoordinate({latitude, m_longitude});
}

bool RoutePoint::setLongitude(double longitude)
{
    return setCoordinate({m_latitude, longitude});
}

bool RoutePoint::setCoordinate(GeoCoordinate coordinate)
{
    return assignPosition(m_latitude, m_longitude, coordinate);
}

void RoutePoint::setRoadSnappedPoints(const std::optional<QByteArray> &given)
{
    const std::optional<QByteArray> data =
        given ? std::optional(RptPointValue::withPlacesOnly(*given)) : std::nullopt;
    if (m_roadSnappedLoaded && data == m_roadSnappedPoints)
        return;
    m_roadSnappedPoints = data;
    m_roadSnappedLoaded = true;
    m_roadSnappedChanged = true;
    didChange();
}

QList<RptPointValue> RoutePoint::roadSnappedValues() const
{
    const auto &data = roadSnappedPoints();
    return data ? RptPointValue::decode(*data) : QList<RptPointValue>();
}

bool RoutePoint::hasRoadSnappedPoints() const
{
    const auto &data = roadSnappedPoints();
    return data && !data->isEmpty();
}

} // namespace fq
