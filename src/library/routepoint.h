#pragma once

#include "library/librarymodel.h"
#include "library/routepointtype.h"
#include "library/rptpointvalue.h"
#include "platform/geo.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace fq {

class Route;

// One point of a route. Its road-snapped points describe the leg from this point toward the next;
// absent or empty data means a straight leg. A point has no public reference back to its route.
//
// The road-snapped data of a stored point is read from the store on first use.
class RoutePoint final : public LibraryModel
{
public:
    static constexpr ModelKind staticKind = ModelKind::routePoint;

    // A new point with roadSnappedPoints and extensions absent; not inserted. Null when the
    // position is no place on earth (GeoCoordinate::isValid), as with Waypoint::make.
    [[nodiscard]] static std::unique_ptr<RoutePoint> make(double latitude, double longitude,
                                                          std::optional<double> elevation,
                                                          std::optional<QString> name, qint64 order,
                                                          RoutePointType pointType);

    double latitude() const { return m_latitude; }
    // A number that is no latitude (NaN, an infinity, beyond 90°) is refused: false, and the
    // point stays where it is. Longitudes likewise, beyond 180°.
    bool setLatitude(double latitude);
    double longitude() const { return m_longitude; }
    bool setLongitude(double longitude);
    GeoCoordinate coordinate() const { return {m_latitude, m_longitude}; }
    // Both halves or, when either is refused, neither.
    bool setCoordinate(GeoCoordinate coordinate);
    const std::optional<double> &elevation() const { return m_elevation; }
    void setElevation(const std::optional<double> &elevation) { assign(m_elevation, elevation); }
    const std::optional<QString> &name() const { return m_name; }
    void setName(const std::optional<QString> &name) { assign(m_name, name); }
    qint64 order() const { return m_order; }
    void setOrder(qint64 order) { assign(m_order, order); }
    RoutePointType pointType() const { return m_pointType; }
    void setPointType(RoutePointType type) { assign(m_pointType, type); }

    const std::optional<QByteArray> &roadSnappedPoints() const;
    // Records whose position is no place on earth are left out (see RptPointValue::withPlacesOnly).
    void setRoadSnappedPoints(const std::optional<QByteArray> &data);
    // The road-snapped points unpacked; empty for a straight leg.
    QList<RptPointValue> roadSnappedValues() const;
    // True when the leg has road-following geometry (empty data counts as none).
    bool hasRoadSnappedPoints() const;

    const std::optional<QByteArray> &extensions() const { return m_extensions; }
    void setExtensions(const std::optional<QByteArray> &extensions) { assign(m_extensions, extensions); }

private:
    friend class ModelContext;
    friend class Route;

    RoutePoint(double latitude, double longitude, std::optional<double> elevation,
               std::optional<QString> name, qint64 order, RoutePointType pointType);

    double m_latitude;
    double m_longitude;
    std::optional<double> m_elevation;
    std::optional<QString> m_name;
    qint64 m_order;
    RoutePointType m_pointType;
    mutable std::optional<QByteArray> m_roadSnappedPoints;
    mutable bool m_roadSnappedLoaded = true;
    bool m_roadSnappedChanged = false;
    std::optional<QByteArray> m_extensions;
    Route *m_route = nullptr;
};

} // namespace fq
