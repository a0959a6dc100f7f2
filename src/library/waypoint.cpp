#include "library/waypoint.h"

namespace fq {

std::unique_ptr<Waypoint> Waypoint::make(QString name, double latitude, double longitude)
{
    if (!GeoCoordinate{latitude, longitude}.isValid())
        return nullptr;
    return std::unique_ptr<Waypoint>(new Waypoint(std::move(name), latitude, longitude));
}

Waypoint::Waypoint(QString name, double latitude, double longitude)
    : LibraryModel(staticKind), m_name(std::move(name)), m_latitude(latitude), m_longitude(longitude)
{
}

bool Waypoint::setLatitude(double latitude)
{
    return setCoordinate({latitude, m_longitude});
}

bool Waypoint::setLongitude(double longitude)
{
    return setCoordinate({m_latitude, longitude});
}

bool Waypoint::setCoordinate(GeoCoordinate coordinate)
{
    return assignPosition(m_latitude, m_longitude, coordinate);
}

} // namespace fq
