#pragma once

// The shared measurement setting: metric or imperial, written to the preference
// "measurementSystem" whenever it changes.

#include "preferences/measurementsystem.h"

#include <QObject>

namespace fq {

class AppSettings : public QObject
{
    Q_OBJECT
public:
    static AppSettings &shared();

    MeasurementSystem measurementSystem() const { return m_system; }
    void setMeasurementSystem(MeasurementSystem system);

    static QString rawValue(MeasurementSystem system);

Q_SIGNALS:
    void measurementSystemChanged(fq::MeasurementSystem system);

private:
    AppSettings();
    MeasurementSystem m_system;
};

} // namespace fq
