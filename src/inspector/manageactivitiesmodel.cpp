/*
 * Converts number fields between display and stored units, and edits one activity's record at a
 * time. An entry passes from a unit function into a changed copy of the current record, then
 * through one setter that compares, stores and signals. Records stay in km/h, metres and tonnes
 * whatever the display system, so switching units never rewrites them. The settings object is held
 * by reference and must outlive the model.
 */
#include "inspector/manageactivitiesmodel.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace fq {

namespace ActivityUnits {

QString speedUnit(MeasurementSystem system)
{
    return system == MeasurementSystem::imperial ? QStringLiteral("mph") : QStringLiteral("km/h");
}

double shownSpeed(double speedKmh, MeasurementSystem system)
{
    return system == MeasurementSystem::imperial ? speedKmh / kmhPerMph : speedKmh;
}

// 50 mph becomes 50 * 1.60934 = 80.467 km/h. The finite check comes first because clamping would
// let infinity through; zero and negative entries rise to the minimum.
std::optional<double> enteredSpeedKmh(double value, MeasurementSystem system)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double kmh = system == MeasurementSystem::imperial ? value * kmhPerMph : value;
    return std::max(ActivityDefaults::minimumSpeedKmh, kmh);
}

QString vehicleUnit(VehicleField field, MeasurementSystem system)
{
    if (field == VehicleField::weight)
        return QStringLiteral("t");
    return system == MeasurementSystem::imperial ? QStringLiteral("ft") : QStringLiteral("m");
}

// Stored values are multiplied by this for display and entries divided by it, so both directions
// must use the same factor. Weight stays at 1.0 in either system.
double vehicleFactor(VehicleField field, MeasurementSystem system)
{
    return field != VehicleField::weight && system == MeasurementSystem::imperial ? feetPerMetre : 1.0;
}

namespace {
// Returns a reference so that reading and writing share one mapping from field to member. Width
// leaves the switch for the final return, which gives every path a result.
double &member(VehicleDimensions &vehicle, VehicleField field)
{
    switch (field) {
    case VehicleField::height:
        return vehicle.heightMeters;
    case VehicleField::weight:
        return vehicle.weightTonnes;
    case VehicleField::length:
        return vehicle.lengthMeters;
    case VehicleField::width:
        break;
    }
    return vehicle.widthMeters;
}
} // namespace

double shownVehicle(const std::optional<VehicleDimensions> &vehicle, VehicleField field, MeasurementSystem system)
{
    if (!vehicle)
        return 0;
    // The accessor needs a non-const object, hence the copy.
    VehicleDimensions copy = *vehicle;
    return vehicleFactor(field, system) * member(copy, field);
}

std::optional<VehicleDimensions> enteredVehicle(const std::optional<VehicleDimensions> &vehicle, VehicleField field,
                                                double value, MeasurementSystem system)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // The fallback is evaluated even when a vehicle is given, so the built-in trucking record must
    // always have one. With no vehicle yet, entering a height alone brings in the truck's weight,
    // length and width too.
    VehicleDimensions result =
        vehicle.value_or(*ActivityDefaults::builtIn(RouteProfile::trucking).vehicle);
    // 13 ft is stored as 13 / 3.28084 = 3.962 m.
    member(result, field) = std::max(0.0, value / vehicleFactor(field, system));
    return result;
}

QString formatNumber(double value, int maxFractionDigits)
{
    const QLocale locale;
    QString text = locale.toString(value, 'f', maxFractionDigits);
    const QString point = locale.decimalPoint();
    // Zeros are cut only after a decimal point, so 100 with no fraction digits keeps its own. With
    // two digits, 43.50 becomes 43.5, and 70.00 loses its zeros and then the point.
    if (maxFractionDigits > 0 && text.contains(point)) {
        while (text.endsWith(locale.zeroDigit()))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // -0 reads oddly in a field.
    if (text == locale.negativeSign() + locale.zeroDigit())
        text = locale.zeroDigit();
    return text;
}

std::optional<double> parseNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    // The user's locale goes first, so in German "1,5" is 1.5 and "1.500" is 1500. Only text it
    // rejects, such as "1.5" there, is tried with a plain point.
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace ActivityUnits

// The record loaded here must belong to the profile that m_selected starts with, since storing
// pairs the two.
ManageActivitiesModel::ManageActivitiesModel(ActivitySettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_values(settings.defaults(RouteProfile::drivingCar))
{
}

void ManageActivitiesModel::select(RouteProfile profile)
{
    if (profile == m_selected)
        return;
    // Both members change before storing, which writes m_values under m_selected; otherwise one
    // activity's record would land under another. The signals come last so that listeners read the
    // new state.
    m_selected = profile;
    m_values = m_settings.defaults(profile);
    // Browsing stores the shown record, built in or not, so it is the activity's own from now on.
    store();
    Q_EMIT selectedChanged();
    Q_EMIT valuesChanged();
}

bool ManageActivitiesModel::enterSpeed(double value, MeasurementSystem system)
{
    const auto kmh = ActivityUnits::enteredSpeedKmh(value, system);
    if (!kmh) {
        Q_EMIT valuesChanged();
        return false;
    }
    ActivityDefaults changed = m_values;
    changed.speedKmh = *kmh;
    setValues(changed);
    return true;
}

bool ManageActivitiesModel::enterVehicle(VehicleField field, double value, MeasurementSystem system)
{
    const auto vehicle = ActivityUnits::enteredVehicle(m_values.vehicle, field, value, system);
    if (!vehicle) {
        Q_EMIT valuesChanged();
        return false;
    }
    ActivityDefaults changed = m_values;
    changed.vehicle = vehicle;
    setValues(changed);
    return true;
}

void ManageActivitiesModel::setAvoidMotorways(bool avoid)
{
    ActivityDefaults changed = m_values;
    changed.avoidMotorways = avoid;
    setValues(changed);
}

void ManageActivitiesModel::setAvoidTolls(bool avoid)
{
    ActivityDefaults changed = m_values;
    changed.avoidTolls = avoid;
    setValues(changed);
}

void ManageActivitiesModel::restoreDefaults()
{
    // Runs before setValues, which stores the built-in record again if the shown one differed from
    // it.
    m_settings.restoreBuiltIn(m_selected);
    // An unchanged record is not stored again: the activity reads as built in either way.
    setValues(ActivityDefaults::builtIn(m_selected));
}

void ManageActivitiesModel::setValues(const ActivityDefaults &values)
{
    if (values == m_values) {
        Q_EMIT valuesChanged(); // the field may show an entry that rounds to the same value
        return;
    }
    // The new record must be in place before store(), which takes no argument and saves m_values.
    m_values = values;
    store();
    Q_EMIT valuesChanged();
}

void ManageActivitiesModel::store()
{
    // Loads the whole set and replaces one entry, because saving the selected record alone would
    // leave the other activities out of what is passed to save().
    auto records = m_settings.load();
    records.insert(routeProfileRawValue(m_selected), m_values);
    m_settings.save(records);
}

} // namespace fq
