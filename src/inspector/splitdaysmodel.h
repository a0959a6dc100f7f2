#pragma once

// What the split-into-days sheet shows and hands back, without a window: how long a day is (a
// distance in the display unit or hours at the route's average speed), where the route would be
// cut, and the texts of the sheet. The cut rule is the split's own, so the preview never promises
// a different number of routes than the split makes.

#include "routing/routetransforms.h"
#include "preferences/measurementsystem.h"

#include <QList>
#include <QString>

#include <optional>

namespace fq {

class SplitDaysModel
{
public:
    static constexpr double minimumDistance = 5;
    static constexpr double maximumDistance = 1000;
    static constexpr double distanceStep = 5;
    static constexpr double minimumHours = 0.5;
    static constexpr double maximumHours = 16;
    static constexpr double hoursStep = 0.5;
    static constexpr double defaultHours = 6.0;
    static constexpr double kilometresPerMile = 1.609344;

    // totalMeters: the route's drawn length; speedKmh: the average speed of its activity.
    SplitDaysModel(double totalMeters, double speedKmh, MeasurementSystem system);

    MeasurementSystem system() const { return m_system; }
    // A distance already chosen keeps its number and is read in the new unit.
    void setSystem(MeasurementSystem system) { m_system = system; }

    bool byHours() const { return m_byHours; }
    void setByHours(bool byHours) { m_byHours = byHours; }

    double hours() const { return m_hours; }
    // Kept within 0.5…16 hours.
    void setHours(double hours);

    // The distance per day in the display unit: the chosen one, else 80 km or 50 mi.
    double shownDistance() const;
    // Kept within 5…1000 display units.
    void setDistance(double distance);
    bool hasChosenDistance() const { return m_distance.has_value(); }

    double speedKmh() const { return m_speedKmh; }
    double totalMeters() const { return m_totalMeters; }

    // "km" or "mi".
    QString unitLabel() const;
    RouteTransforms::DayTarget dayTarget() const;
    // Where each day ends, in metres along the route; empty when the route fits in one day.
    QList<double> cuts() const;
    bool canSplit() const { return !cuts().isEmpty(); }
    // The route needs more days than a split makes at this day length.
    bool tooManyDays() const;

    // "Split "Alps" into days".
    static QString title(const QString &routeName);
    // "80 km per day".
    QString distanceLabel() const;
    // "6.0 hours per day".
    QString hoursLabel() const;
    // "At 15 km/h average."
    QString speedCaption() const;
    // "Makes 4 routes in the same list. …", "The route fits in one day." or, past the most days a
    // split makes, that there would be too many.
    QString previewText() const;

private:
    double m_totalMeters;
    double m_speedKmh;
    MeasurementSystem m_system;
    bool m_byHours = false;
    std::optional<double> m_distance;
    double m_hours = defaultHours;
};

} // namespace fq
