#include "preferences/appsettings.h"

#include "preferences/preferences.h"

#include <QLocale>

namespace fq {

AppSettings &AppSettings::shared()
{
    static AppSettings settings;
    return settings;
}

QString AppSettings::rawValue(MeasurementSystem system)
{
    return system == MeasurementSystem::imperial ? QStringLiteral("imperial") : QStringLiteral("metric");
}

MeasurementSystem AppSettings::measurementSystem() const
{
    const auto stored = Preferences::text(QStringLiteral("measurementSystem"));
    if (stored == QLatin1String("imperial"))
        return MeasurementSystem::imperial;
    if (stored == QLatin1String("metric"))
        return MeasurementSystem::metric;
    // Nothing chosen yet: follow the system's convention.
    return QLocale::system().measurementSystem() == QLocale::MetricSystem ? MeasurementSystem::metric
                                                                         : MeasurementSystem::imperial;
}

void AppSettings::setMeasurementSystem(MeasurementSystem system)
{
    // Every assignment is stored and told, an equal one too: a choice made while the value only
    // followed the system's convention becomes the stored choice, and every view refreshes.
    Preferences::setText(QStringLiteral("measurementSystem"), rawValue(system));
    Q_EMIT measurementSystemChanged(system);
}

} // namespace fq
