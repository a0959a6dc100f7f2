#include "formats/coordinateformat.h"

#include "formats/unittext.h"

#include <QSettings>

#include <cmath>
#include <numbers>
#include <tuple>

namespace fq {
namespace {

constexpr double degreesToRadians = std::numbers::pi / 180.0;

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

qint64 floorMod(qint64 a, qint64 b)
{
    return a - floorDiv(a, b) * b;
}

QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// Every caller passes finite angles; anything else shows the placeholder instead of a number
// that no parser would take back.
const QString notANumber = QStringLiteral("\u2014");

// Whole degrees are counted in 64 bits; no position comes anywhere near where that count would
// overflow, so such values show the placeholder as well.
bool printableAngle(double value)
{
    return std::fabs(value) < 9.2e18; // also false for NaN
}

} // namespace

namespace utmgrid {

int zoneFor(double latitude, double longitude)
{
    int zone = std::min(60, int((longitude + 180.0) / 6.0) + 1);
    if (latitude >= 56 && latitude < 64 && longitude >= 3 && longitude < 12)
        zone = 32;
    if (latitude >= 72) {
        if (longitude >= 0 && longitude < 9)
            zone = 31;
        else if (longitude >= 9 && longitude < 21)
            zone = 33;
        else if (longitude >= 21 && longitude < 33)
            zone = 35;
        else if (longitude >= 33 && longitude < 42)
            zone = 37;
    }
    return zone;
}

} // namespace utmgrid

std::pair<double, double> utmgrid::gridNumbers(double latitude, double longitude, int zone, bool northern)
{
    const double phi = latitude * degreesToRadians;
    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const double tanPhi = std::tan(phi);
    // Zones 1 and 60 meet at the antimeridian: measure from the central meridian the short way.
    const double A = std::remainder(longitude - centralMeridian(zone), 360.0) * degreesToRadians * cosPhi;
    const double N = a / std::sqrt(1 - e2 * sinPhi * sinPhi);
    const double T = tanPhi * tanPhi;
    const double C = ep2 * cosPhi * cosPhi;
    const double M =
        a * (0.9983242984527954 * phi - 0.002514607060518705 * std::sin(2 * phi) +
             2.6390465943376213e-6 * std::sin(4 * phi) - 3.4180460865957874e-9 * std::sin(6 * phi));
    const double A2 = A * A;
    const double A3 = A2 * A;
    const double A4 = A3 * A;
    const double A5 = A4 * A;
    const double A6 = A5 * A;
    const double easting =
        k0 * N * (A + (1 - T + C) * A3 / 6 + (5 - 18 * T + T * T + 72 * C - 58 * ep2) * A5 / 120) + falseEasting;
    double northing = k0 * (M + N * tanPhi *
                                    (A2 / 2 + (5 - T + 9 * C + 4 * C * C) * A4 / 24 +
                                     (61 - 58 * T + T * T + 600 * C - 330 * ep2) * A6 / 720));
    if (!northern)
        northing += falseNorthing;
    return {easting, northing};
}

std::optional<UTM> utmFromLatLon(double latitude, double longitude)
{
    using namespace utmgrid;
    // Written so that NaN fails every comparison and so the test.
    if (!(latitude >= -80 && latitude <= 84 && std::fabs(longitude) <= 180))
        return std::nullopt;
    UTM utm;
    utm.zone = zoneFor(latitude, longitude);
    std::tie(utm.easting, utm.northing) = gridNumbers(latitude, longitude, utm.zone, latitude >= 0);
    const int band = std::min(19, int((latitude + 80) * 0.125));
    utm.band = QString(QLatin1Char(bandLetters[band]));
    return utm;
}

QString mgrsText(const UTM &utm)
{
    using namespace utmgrid;
    const qint64 e = qint64(std::floor(utm.easting));
    const qint64 n = qint64(std::floor(utm.northing));
    const char *columns = columnLetterSets[floorMod(utm.zone - 1, 3)];
    const QChar column = QLatin1Char(columns[floorMod(floorDiv(e, 100000) + 7, 8)]);
    const QChar row =
        QLatin1Char(rowLetters[floorMod(floorDiv(n, 100000) + (utm.zone % 2 == 0 ? 5 : 0), 20)]);
    return QString::number(utm.zone) + utm.band + column + row + QLatin1Char(' ') +
           QString::number(floorMod(e, 100000)).rightJustified(5, QLatin1Char('0')) + QLatin1Char(' ') +
           QString::number(floorMod(n, 100000)).rightJustified(5, QLatin1Char('0'));
}

QString dmsText(double value, QStringView positiveLetter, QStringView negativeLetter)
{
    if (!printableAngle(value))
        return notANumber;
    const double g = std::fabs(value);
    qint64 d = qint64(g);
    qint64 m = qint64((g - double(d)) * 60);
    double s = ((g - double(d)) * 60 - double(m)) * 60;
    if (s >= 59.95) {
        s = 0;
        ++m;
    }
    if (m >= 60) {
        m = 0;
        ++d;
    }
    QString seconds = unittext::fixed(s, 1);
    seconds = seconds.rightJustified(4, QLatin1Char('0'));
    return QString::number(d) + QChar(0x00B0) + twoDigits(m) + QLatin1Char('\'') + seconds +
           QLatin1Char('"') + (value < 0 ? negativeLetter : positiveLetter);
}

QString ddmText(double value, QStringView positiveLetter, QStringView negativeLetter)
{
    if (!printableAngle(value))
        return notANumber;
    const double g = std::fabs(value);
    qint64 d = qint64(g);
    double m = (g - double(d)) * 60;
    if (m >= 59.9995) {
        m = 0;
        ++d;
    }
    return QString::number(d) + QChar(0x00B0) + unittext::fixed(m, 3).rightJustified(6, QLatin1Char('0')) +
           QLatin1Char('\'') + (value < 0 ? negativeLetter : positiveLetter);
}

QList<CoordinateFormat> CoordinateFormat::allCases()
{
    return {decimal, dms, ddm, utm, mgrs};
}

QString CoordinateFormat::rawValue() const
{
    switch (value) {
    case decimal:
        break;
    case dms:
        return QStringLiteral("dms");
    case ddm:
        return QStringLiteral("ddm");
    case utm:
        return QStringLiteral("utm");
    case mgrs:
        return QStringLiteral("mgrs");
    }
    return QStringLiteral("decimal");
}

std::optional<CoordinateFormat> CoordinateFormat::fromRawValue(QStringView raw)
{
    for (CoordinateFormat format : allCases()) {
        if (format.rawValue() == raw)
            return format;
    }
    return std::nullopt;
}

CoordinateFormat CoordinateFormat::current()
{
    const QString stored = QSettings().value(QStringLiteral("coordinateFormat")).toString();
    return fromRawValue(stored).value_or(decimal);
}

QString CoordinateFormat::format(double latitude, double longitude) const
{
    switch (value) {
    case decimal:
        break;
    case dms:
        return dmsText(latitude, u"N", u"S") + QLatin1Char(' ') + dmsText(longitude, u"E", u"W");
    case ddm:
        return ddmText(latitude, u"N", u"S") + QLatin1Char(' ') + ddmText(longitude, u"E", u"W");
    case utm: {
        const std::optional<UTM> grid = utmFromLatLon(latitude, longitude);
        if (!grid)
            return QStringLiteral("Outside UTM");
        return QString::number(grid->zone) + grid->band + QLatin1Char(' ') +
               QString::number(qint64(std::floor(grid->easting))) + QLatin1Char(' ') +
               QString::number(qint64(std::floor(grid->northing)));
    }
    case mgrs: {
        const std::optional<UTM> grid = utmFromLatLon(latitude, longitude);
        return grid ? mgrsText(*grid) : QStringLiteral("Outside MGRS");
    }
    }
    return unittext::fixed(latitude, 5) + QLatin1String(", ") + unittext::fixed(longitude, 5);
}

UnitText formatDistance(MeasurementSystem system, double metres)
{
    if (system == MeasurementSystem::imperial) {
        const double miles = metres / 1609.344;
        if (miles < 0.1)
            return {unittext::fixed(metres * 3.28084, 0), QStringLiteral("ft")};
        return {unittext::fixed(miles, 1), QStringLiteral("mi")};
    }
    if (metres < 1000)
        return {unittext::fixed(metres, 0), QStringLiteral("m")};
    return {unittext::fixed(metres / 1000, 1), QStringLiteral("km")};
}

UnitText formatElevation(MeasurementSystem system, double metres)
{
    if (system == MeasurementSystem::imperial)
        return {unittext::fixed(metres * 3.28084, 0), QStringLiteral("ft")};
    return {unittext::fixed(metres, 0), QStringLiteral("m")};
}

UnitText formatSpeedKmh(MeasurementSystem system, double kilometresPerHour)
{
    // Speeds divide by 1.60934, distances by 1609.344: both as the texts have always shown them.
    if (system == MeasurementSystem::imperial)
        return {unittext::fixed(kilometresPerHour / 1.60934, 0), QStringLiteral("mph")};
    return {unittext::fixed(kilometresPerHour, 0), QStringLiteral("km/h")};
}

} // namespace fq
