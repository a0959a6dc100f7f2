#pragma once

#include "library/librarymodel.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace fq {

class RoutePoint;

// A planned way through an ordered series of points. Deleting a route deletes its points, takes it
// out of every list and leaves any trip that used it without a route.
class Route final : public LibraryModel
{
public:
    static constexpr ModelKind staticKind = ModelKind::route;

    // A new route with no points, in no list, sortIndex 0; not inserted.
    Route(QString name, std::optional<QString> comment = std::nullopt,
          std::optional<QString> transportationMode = std::nullopt);

    const QString &name() const { return m_name; }
    void setName(const QString &name) { assign(m_name, name); }
    const std::optional<QString> &comment() const { return m_comment; }
    void setComment(const std::optional<QString> &comment) { assign(m_comment, comment); }
    const std::optional<QString> &description_() const { return m_description; }
    void setDescription_(const std::optional<QString> &description) { assign(m_description, description); }
    const std::optional<QString> &transportationMode() const { return m_transportationMode; }
    void setTransportationMode(const std::optional<QString> &mode) { assign(m_transportationMode, mode); }
    // Other GPX extension elements as JSON; the route's display colour lives here.
    const std::optional<QByteArray> &extensions() const { return m_extensions; }
    void setExtensions(const std::optional<QByteArray> &extensions) { assign(m_extensions, extensions); }
    qint64 sortIndex() const { return m_sortIndex; }
    void setSortIndex(qint64 sortIndex) { assign(m_sortIndex, sortIndex); }
    const std::optional<double> &orsAscentMeters() const { return m_orsAscentMeters; }
    void setOrsAscentMeters(const std::optional<double> &meters) { assign(m_orsAscentMeters, meters); }
    const std::optional<double> &orsDescentMeters() const { return m_orsDescentMeters; }
    void setOrsDescentMeters(const std::optional<double> &meters) { assign(m_orsDescentMeters, meters); }
    // The raw routing profile identifier that produced the routed geometry ("driving-car", ...).
    const std::optional<QString> &routingProfile() const { return m_routingProfile; }
    void setRoutingProfile(const std::optional<QString> &profile) { assign(m_routingProfile, profile); }

    // The points in relationship order; walk them in sortedPoints() order.
    const QList<RoutePoint *> &points() const { return m_points; }
    // The route's sequence: ascending `order` (stable for equal orders).
    QList<RoutePoint *> sortedPoints() const;
    // A point belongs to one route: adding it here takes it out of its previous route. Null (a
    // point that was never made, its position being no place) adds nothing.
    void addPoint(RoutePoint *point);
    // The point stays in the store until it is deleted itself.
    void removePoint(RoutePoint *point);

    const QList<GPXList *> &lists() const { return m_lists; }

private:
    friend class ModelContext;
    friend class GPXList;

    QString m_name;
    std::optional<QString> m_comment;
    std::optional<QString> m_description;
    std::optional<QString> m_transportationMode;
    std::optional<QByteArray> m_extensions;
    qint64 m_sortIndex = 0;
    std::optional<double> m_orsAscentMeters;
    std::optional<double> m_orsDescentMeters;
    std::optional<QString> m_routingProfile;
    QList<RoutePoint *> m_points;
    QList<GPXList *> m_lists;
};

} // namespace fq
