#pragma once

// Every text in which the application shows a position, a distance, a height or a speed.
// Positions come in the five formats the user picks in the preferences; distances, heights and
// speeds are a number text and a unit text in the measurement system the caller passes.
// Numbers here never take the locale's decimal comma: the texts are meant to be pasted back.

#include "preferences/measurementsystem.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace fq {

// One UTM grid position on WGS 84.
struct UTM
{
    int zone = 0;        // 1 to 60
    QString band;        // one latitude band letter
    double easting = 0;  // metres, with the false easting of 500,000 m
    double northing = 0; // metres, with the false northing of 10,000,000 m south of the equator
    friend bool operator==(const UTM &, const UTM &) = default;
};

namespace utmgrid {
inline constexpr double a = 6378137.0;
inline constexpr double e2 = 0.0066943799901413165;
inline constexpr double ep2 = 0.006739496742276434;
inline constexpr double k0 = 0.9996;
inline constexpr double falseEasting = 500000.0;
inline constexpr double falseNorthing = 10000000.0;
inline constexpr char bandLetters[] = "CDEFGHJKLMNPQRSTUVWX";
inline constexpr char rowLetters[] = "ABCDEFGHJKLMNPQRSTUV";
// The 100 km column letters, chosen by (zone - 1) mod 3.
inline constexpr const char *columnLetterSets[3] = {"ABCDEFGH", "JKLMNPQR", "STUVWXYZ"};

// The standard zone of a position, with the Norway and Svalbard exceptions.
int zoneFor(double latitude, double longitude);
inline double centralMeridian(int zone)
{
    return 6.0 * zone - 183.0;
}
// Easting and northing of a position in the given zone and hemisphere, by the same series as
// utmFromLatLon, wherever the position lies.
std::pair<double, double> gridNumbers(double latitude, double longitude, int zone, bool northern);
} // namespace utmgrid

// Transverse Mercator series on WGS 84; nothing outside 80°S..84°N or beyond 180° of longitude.
std::optional<UTM> utmFromLatLon(double latitude, double longitude);
QString mgrsText(const UTM &utm);

// One angle with its hemisphere letter: 47°15'36.0"N and 47°15.600'N.
QString dmsText(double degrees, QStringView positiveLetter, QStringView negativeLetter);
QString ddmText(double degrees, QStringView positiveLetter, QStringView negativeLetter);

class CoordinateFormat
{
public:
    enum Value { decimal, dms, ddm, utm, mgrs };

    constexpr CoordinateFormat(Value value = decimal) : value(value) {}
    constexpr operator Value() const { return value; }

    // The order pickers show.
    static QList<CoordinateFormat> allCases();
    // "decimal", "dms", "ddm", "utm", "mgrs".
    QString rawValue() const;
    static std::optional<CoordinateFormat> fromRawValue(QStringView raw);

    // The user's choice under "coordinateFormat", read at every call; decimal when the key is
    // missing or holds no raw value.
    static CoordinateFormat current();

    // The position as one text in this format.
    QString format(double latitude, double longitude) const;

private:
    Value value;
};

inline size_t qHash(CoordinateFormat format, size_t seed = 0)
{
    return seed ^ size_t(CoordinateFormat::Value(format));
}

// A number text and a unit text, which the caller places side by side.
using UnitText = std::pair<QString, QString>;

UnitText formatDistance(MeasurementSystem system, double metres);
UnitText formatElevation(MeasurementSystem system, double metres);
UnitText formatSpeedKmh(MeasurementSystem system, double kilometresPerHour);

} // namespace fq
