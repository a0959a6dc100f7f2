/*
 * Holds the chosen day length and derives from it the cuts and the texts about them. The setters
 * clamp and store; cuts, target and texts are worked out afresh on each call, so they can't lag
 * behind a change of unit, mode or length. Both modes meet in dayTarget(), whose metres feed the
 * cut list as well as the check for too many days.
 */
#include "inspector/splitdaysmodel.h"

#include "formats/coordinateformat.h"

#include <algorithm>

namespace fq {

SplitDaysModel::SplitDaysModel(double totalMeters, double speedKmh, MeasurementSystem system)
    : m_totalMeters(totalMeters), m_speedKmh(speedKmh), m_system(system)
{
}

void SplitDaysModel::setHours(double hours)
{
    m_hours = std::clamp(hours, minimumHours, maximumHours);
}

double SplitDaysModel::shownDistance() const
{
    // Until a number is chosen the default follows the unit: going from km to miles turns 80 into
    // 50, while a chosen 120 stays 120.
    if (m_distance)
        return *m_distance;
    return m_system == MeasurementSystem::imperial ? 50 : 80;
}

void SplitDaysModel::setDistance(double distance)
{
    m_distance = std::clamp(distance, minimumDistance, maximumDistance);
}

QString SplitDaysModel::unitLabel() const
{
    return m_system == MeasurementSystem::imperial ? QStringLiteral("mi") : QStringLiteral("km");
}

RouteTransforms::DayTarget SplitDaysModel::dayTarget() const
{
    if (m_byHours)
        return RouteTransforms::DayTarget::hours(m_hours, m_speedKmh);
    // The target takes kilometres, so the default 50 mi goes in as 80.4672 km.
    const double km = m_system == MeasurementSystem::imperial ? shownDistance() * kilometresPerMile : shownDistance();
    return RouteTransforms::DayTarget::kilometers(km);
}

QList<double> SplitDaysModel::cuts() const
{
    return RouteTransforms::dayCutDistances(m_totalMeters, dayTarget().meters());
}

bool SplitDaysModel::tooManyDays() const
{
    return RouteTransforms::tooManyDayCuts(m_totalMeters, dayTarget().meters());
}

QString SplitDaysModel::title(const QString &routeName)
{
    return QStringLiteral("Split \"") + routeName + QStringLiteral("\" into days");
}

QString SplitDaysModel::distanceLabel() const
{
    return QString::number(shownDistance(), 'f', 0) + u' ' + unitLabel() + QStringLiteral(" per day");
}

QString SplitDaysModel::hoursLabel() const
{
    return QString::number(m_hours, 'f', 1) + QStringLiteral(" hours per day");
}

QString SplitDaysModel::speedCaption() const
{
    const UnitText speed = formatSpeedKmh(m_system, m_speedKmh);
    return QStringLiteral("At ") + speed.first + u' ' + speed.second + QStringLiteral(" average.");
}

QString SplitDaysModel::previewText() const
{
    const qsizetype cutCount = cuts().size();
    // An empty cut list has two meanings, a route that fits in one day or one that needs too many,
    // so the limit is tested first.
    if (cutCount == 0 && tooManyDays())
        return QStringLiteral("That makes too many days (more than ") +
               QString::number(RouteTransforms::maxDayCuts + 1) + QStringLiteral("). Choose a longer day.");
    if (cutCount == 0)
        return QStringLiteral("The route fits in one day.");
    // The last stretch has no cut at its end: three cuts make four routes.
    return QStringLiteral("Makes ") + QString::number(cutCount + 1) +
           QStringLiteral(" routes in the same list. A new stop is added where each day ends.");
}

} // namespace fq
