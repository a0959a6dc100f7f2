#include "library/waypoint.h"

namespace fq {

Waypoint::Waypoint(QString name, double latitude, double longitude)
    : LibraryModel(staticKind), m_name(std::move(name)), m_latitude(latitude), m_longitude(longitude)
{
}

} // namespace fq
