#pragma once

// What the activities sheet edits, without a window: the activity being edited, its record, the
// unit rules of its number fields, and the storing of every change the moment it is made.

#include "routing/activitysettings.h"
#include "preferences/measurementsystem.h"

#include <QObject>
#include <QString>

#include <optional>

namespace fq {

// The four size fields of a vehicle, in the order the sheet lists them.
enum class VehicleField { height, weight, length, width };

// The display units of the sheet's number fields.
namespace ActivityUnits {
// The sheet's own factors (not the exact international mile).
inline constexpr double kmhPerMph = 1.60934;
inline constexpr double feetPerMetre = 3.28084;

// "km/h" or "mph".
QString speedUnit(MeasurementSystem system);
// The speed as the field shows it.
double shownSpeed(double speedKmh, MeasurementSystem system);
// The km/h an entry stands for, never below the slowest speed a record holds; none for an
// entry that is no finite number.
std::optional<double> enteredSpeedKmh(double value, MeasurementSystem system);

// "m" or "ft" for the lengths, "t" for the weight whatever the system.
QString vehicleUnit(VehicleField field, MeasurementSystem system);
// Display units per stored unit (metres or tonnes).
double vehicleFactor(VehicleField field, MeasurementSystem system);
// The field as shown: 0 when the record has no vehicle.
double shownVehicle(const std::optional<VehicleDimensions> &vehicle, VehicleField field, MeasurementSystem system);
// The vehicle after an entry: the record's own, else the truck's built-in size, with the field
// set. None for an entry that is no finite number; a negative entry stores 0, since a router
// refuses a vehicle with a negative size.
std::optional<VehicleDimensions> enteredVehicle(const std::optional<VehicleDimensions> &vehicle, VehicleField field,
                                                double value, MeasurementSystem system);

// Locale text of a number with at most `maxFractionDigits` digits after the point, trailing zeros
// dropped ("70", "43.5", "2.55").
QString formatNumber(double value, int maxFractionDigits);
// A number typed in the user's locale (or with a plain point); none for anything else.
std::optional<double> parseNumber(const QString &text);
} // namespace ActivityUnits

class ManageActivitiesModel : public QObject
{
    Q_OBJECT
public:
    // Starts on driving with its stored record; nothing is written until something changes.
    explicit ManageActivitiesModel(ActivitySettings &settings, QObject *parent = nullptr);

    RouteProfile selected() const { return m_selected; }
    const ActivityDefaults &values() const { return m_values; }

    // Shows another activity's record, and stores it under that activity.
    void select(RouteProfile profile);
    // Each entry stores the changed record at once; false (nothing changes) for an entry that is
    // no finite number.
    bool enterSpeed(double value, MeasurementSystem system);
    bool enterVehicle(VehicleField field, double value, MeasurementSystem system);
    void setAvoidMotorways(bool avoid);
    void setAvoidTolls(bool avoid);
    // Forgets the selected activity's edits: its built-in record afterwards. Others keep theirs.
    void restoreDefaults();

Q_SIGNALS:
    void selectedChanged();
    // Also after a refused entry, so fields show the stored value again.
    void valuesChanged();

private:
    void setValues(const ActivityDefaults &values);
    void store();

    ActivitySettings &m_settings;
    RouteProfile m_selected = RouteProfile::drivingCar;
    ActivityDefaults m_values;
};

} // namespace fq
