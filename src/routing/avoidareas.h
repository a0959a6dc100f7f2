#pragma once

// The user's areas to avoid: rectangles drawn on the map that routes should go around, kept in
// the preference "avoidAreas" as a JSON array. Only switched-on areas take part in routing and
// in the map overlay. Main thread only.

#include "state/routeoptions.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace fq {

class AvoidAreas : public QObject
{
    Q_OBJECT
public:
    static constexpr char preferenceKey[] = "avoidAreas";
    static constexpr char changedNotification[] = "FernquarryAvoidAreasChanged";
    static constexpr double kilometresPerDegree = 111.32;
    static constexpr double largestAreaSquareKilometres = 200;

    // Reads the stored list (empty when absent or unreadable); writes nothing. `announce` is
    // called after every save (the shared store posts "FernquarryAvoidAreasChanged").
    explicit AvoidAreas(std::function<void()> announce = {}, QObject *parent = nullptr);

    // The store of the process, made on first use.
    static AvoidAreas &shared();

    const QList<AvoidArea> &areas() const { return m_areas; }
    // Replaces the list without saving; an equal list changes nothing and emits nothing.
    void setAreas(const QList<AvoidArea> &areas);
    // The switched-on areas, in stored order.
    QList<AvoidArea> enabledAreas() const;

    // Adds a drawn box as "Area to avoid <count + 1>" when it is at most 200 km² (reversed edges
    // are put in order); false, and nothing changes, for a larger box or an edge that is no
    // finite number.
    bool add(double minLat, double maxLat, double minLon, double maxLon);
    // Replaces the stored area with the same id and saves; nothing when there is none.
    void update(const AvoidArea &area);
    // Removes every area with this id and saves, even when none matched.
    void remove(const QUuid &id);
    // Writes the list and announces the change.
    void save();

    // The box's estimated size in km² (111.32 km a degree, longitude scaled by the mean latitude).
    static double squareKilometres(double minLat, double maxLat, double minLon, double maxLon);
    // The user's message when a box is too big.
    static QString tooBigMessage();

    static std::optional<QList<AvoidArea>> decode(const QByteArray &data);
    static QByteArray encode(const QList<AvoidArea> &areas);

Q_SIGNALS:
    void areasChanged();

private:
    std::function<void()> m_announce;
    QList<AvoidArea> m_areas;
};

// The GeoJSON MultiPolygon of the areas (one single-ring polygon each, in the given order), for
// a router's avoid polygons; none for an empty list.
std::optional<QJsonObject> avoidAreasMultiPolygon(const QList<AvoidArea> &areas);

} // namespace fq
