#pragma once

// The shared measurement setting: metric or imperial, kept in the preference "measurementSystem"
// (read at every use, so the settings file is the one truth) and told whenever it is set.

#include "preferences/measurementsystem.h"

#include <QObject>

namespace fq {

class AppSettings : public QObject
{
    Q_OBJECT
public:
    static AppSettings &shared();

    MeasurementSystem measurementSystem() const;
    void setMeasurementSystem(MeasurementSystem system);

    static QString rawValue(MeasurementSystem system);

Q_SIGNALS:
    void measurementSystemChanged(fq::MeasurementSystem system);

private:
    AppSettings() = default;
};

} // namespace fq
