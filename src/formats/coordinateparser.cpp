#include "formats/coordinateparser.h"

#include "formats/coordinateformat.h"
#include "formats/gpxvalues.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <numbers>

namespace fq {
namespace {

enum class Axis { none, latitude, longitude };

struct Angle
{
    double value = 0;
    Axis axis = Axis::none;
};

// The whole piece must be one number; the locale never decides what a decimal point is.
std::optional<double> toDouble(QStringView piece)
{
    const QByteArray bytes = piece.toUtf8();
    return gpxvalues::readNumber(std::string_view(bytes.constData(), size_t(bytes.size())));
}

bool inRange(double latitude, double longitude)
{
    return std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180;
}

bool isHemisphereLetter(QChar c)
{
    return c == u'N' || c == u'S' || c == u'E' || c == u'W';
}

bool hasNumber(QStringView text)
{
    for (QChar c : text) {
        if (c.isNumber())
            return true;
    }
    return false;
}

std::optional<CoordinateParser::Coordinate> parseDecimalPair(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[, ;]"));
    const QStringList pieces = text.split(separators, Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const std::optional<double> latitude = toDouble(pieces[0]);
    const std::optional<double> longitude = toDouble(pieces[1]);
    if (!latitude || !longitude || !inRange(*latitude, *longitude))
        return std::nullopt;
    return CoordinateParser::Coordinate{*latitude, *longitude};
}

QStringList splitHemisphereHalves(const QString &text)
{
    if (text.contains(QLatin1Char(',')))
        return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    qsizetype letter = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isHemisphereLetter(text[i])) {
            letter = i;
            break;
        }
    }
    if (letter < 0)
        return {};
    qsizetype cut = text.size();
    if (hasNumber(QStringView(text).left(letter))) {
        // The letter closes the first angle: "47.26N 11.39E".
        cut = letter + 1;
    } else {
        // The letter leads the first angle: "N 47 15 36 E 11 23 24".
        for (qsizetype i = letter + 1; i < text.size(); ++i) {
            if (isHemisphereLetter(text[i])) {
                cut = i;
                break;
            }
        }
    }
    const QString first = text.left(cut);
    const QString second = text.mid(cut);
    if (!hasNumber(first) || !hasNumber(second))
        return {};
    return {first, second};
}

std::optional<Angle> parseHemisphereAngle(const QString &half)
{
    Angle angle;
    double sign = 1;
    for (QChar c : half) {
        if (c == u'N') {
            angle.axis = Axis::latitude;
        } else if (c == u'S') {
            angle.axis = Axis::latitude;
            sign = -1;
        } else if (c == u'E') {
            angle.axis = Axis::longitude;
        } else if (c == u'W') {
            angle.axis = Axis::longitude;
            sign = -1;
        }
    }
    QList<double> numbers;
    QString piece;
    auto flush = [&] {
        if (!piece.isEmpty()) {
            if (const std::optional<double> number = toDouble(piece))
                numbers.append(*number);
            piece.clear();
        }
    };
    for (QChar c : half) {
        if (c.isNumber() || c == u'.' || c == u'-')
            piece.append(c);
        else
            flush();
    }
    flush();
    if (numbers.isEmpty() || numbers.size() > 3)
        return std::nullopt;
    const double degrees = numbers[0];
    if (degrees < 0)
        sign = -sign; // "-47.5 S" is north: the minus sign and the S cancel
    const double minutes = numbers.size() > 1 ? numbers[1] : 0;
    const double seconds = numbers.size() > 2 ? numbers[2] : 0;
    if (!(minutes < 60) || !(seconds < 60))
        return std::nullopt;
    angle.value = (std::fabs(degrees) + minutes / 60 + seconds / 3600) * sign;
    return angle;
}

std::optional<CoordinateParser::Coordinate> parseHemispherePair(const QString &text)
{
    const QStringList halves = splitHemisphereHalves(text);
    if (halves.size() != 2)
        return std::nullopt;
    const std::optional<Angle> a = parseHemisphereAngle(halves[0]);
    if (!a)
        return std::nullopt;
    const std::optional<Angle> b = parseHemisphereAngle(halves[1]);
    if (!b || (a->axis != Axis::none && a->axis == b->axis))
        return std::nullopt;
    const bool swapped = b->axis == Axis::latitude || a->axis == Axis::longitude;
    const double latitude = swapped ? b->value : a->value;
    const double longitude = swapped ? a->value : b->value;
    if (!inRange(latitude, longitude))
        return std::nullopt;
    return CoordinateParser::Coordinate{latitude, longitude};
}

// Where a zone's grid numbers can lie: eastings within the eight 100 km columns that MGRS letters
// name, northings from the equator to 9,500 km in the north (84°N lies at about 9,330 km) and
// from 1,000 km (80°S lies at about 1,120 km) to the equator's 10,000 km in the south. Every
// position of a zone, the widened Norway and Svalbard zones included, lies within them.
constexpr double minimumEasting = 100000;
constexpr double maximumEasting = 900000;
constexpr double maximumNorthernNorthing = 9500000;
constexpr double minimumSouthernNorthing = 1000000;
// How far the forward series may bring a reading back from the grid numbers it was read from.
constexpr double maximumRoundTripMetres = 1;

bool isInGridRange(bool northern, double easting, double northing)
{
    // Written so that NaN fails every comparison.
    return easting >= minimumEasting && easting <= maximumEasting &&
           (northern ? northing >= 0 && northing <= maximumNorthernNorthing
                     : northing >= minimumSouthernNorthing && northing <= utmgrid::falseNorthing);
}

bool isNorthernBand(QChar band)
{
    return band >= u'N' && band <= u'X';
}

const QRegularExpression &utmPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{1,2})\s*([C-HJ-NP-X])\s+(\d+(?:\.\d+)?)\s*[E]?\s+(\d+(?:\.\d+)?)\s*[N]?$)"));
    return pattern;
}

const QRegularExpression &mgrsPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{1,2})([C-HJ-NP-X])([A-HJ-NP-Z])([A-HJ-NP-V])(\d*)$)"));
    return pattern;
}

// A zone, a band letter and the grid groups: such a text means a grid position, even where its
// letters could also be taken for hemispheres ("33TWP 00042 00017" would otherwise read as
// 42°17'N 33°W). A UTM-shaped text whose easting could still be an angle ("33W 5 10") never was
// a grid position anywhere on earth, so it keeps reading as degrees.
bool isGridReference(const QString &text)
{
    QString compact = text;
    compact.remove(QLatin1Char(' '));
    if (mgrsPattern().match(compact).hasMatch())
        return true;
    const QRegularExpressionMatch utm = utmPattern().match(text);
    if (!utm.hasMatch())
        return false;
    const std::optional<double> easting = toDouble(utm.capturedView(3));
    return easting && *easting > 180;
}

// The band's latitudes, widened a little: a text cut down to whole metres from a point just
// north of a band's edge reads back a metre or so south of it.
constexpr double bandSlackDegrees = 0.01;

bool fitsBand(double latitude, char band)
{
    using namespace utmgrid;
    const char *at = std::strchr(bandLetters, band);
    if (!at || band == 0)
        return false;
    const double south = double(at - bandLetters) * 8 - 80;
    const double north = band == 'X' ? 84 : south + 8;
    return latitude >= south - bandSlackDegrees && latitude <= north + bandSlackDegrees;
}

bool fitsHemisphere(double latitude, bool northern)
{
    return northern ? latitude >= -bandSlackDegrees && latitude <= 84 + bandSlackDegrees
                    : latitude >= -80 - bandSlackDegrees && latitude <= bandSlackDegrees;
}

} // namespace

std::optional<CoordinateParser::Coordinate> CoordinateParser::parse(const QString &input)
{
    const QString text = input.trimmed().toUpper();
    if (text.isEmpty() || isGridReference(text))
        return std::nullopt;
    if (const std::optional<Coordinate> decimal = parseDecimalPair(text))
        return decimal;
    return parseHemispherePair(text);
}

std::optional<CoordinateParser::Coordinate> parsePositionText(const QString &text)
{
    if (const std::optional<CoordinateParser::Coordinate> degrees = CoordinateParser::parse(text))
        return degrees;
    const QString grid = text.trimmed().toUpper();
    if (const std::optional<CoordinateParser::Coordinate> mgrs = GridReferenceParser::parseMGRS(grid))
        return mgrs;
    return GridReferenceParser::parseUTM(grid);
}

std::optional<CoordinateParser::Coordinate> GridReferenceParser::parseUTM(const QString &text)
{
    const QRegularExpressionMatch match = utmPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int zone = match.captured(1).toInt();
    if (zone < 1 || zone > 60)
        return std::nullopt;
    const std::optional<double> easting = toDouble(match.capturedView(3));
    const std::optional<double> northing = toDouble(match.capturedView(4));
    if (!easting || !northing)
        return std::nullopt;
    const char letter = char(match.capturedView(2).front().unicode());
    const std::optional<CoordinateParser::Coordinate> asBand =
        latLonFromUTM(zone, isNorthernBand(QLatin1Char(letter)), *easting, *northing);
    if (asBand && fitsBand(asBand->latitude, letter))
        return asBand;
    // Many programs write a hemisphere after the zone ("56S 334416 6251925" is Sydney); N and S
    // are band letters too, so the northing decides which was meant. A northing outside both
    // readings is refused rather than placed in the wrong half of the world.
    if (letter == 'N' || letter == 'S') {
        const bool northern = letter == 'N';
        const std::optional<CoordinateParser::Coordinate> asHemisphere =
            latLonFromUTM(zone, northern, *easting, *northing);
        if (asHemisphere && fitsHemisphere(asHemisphere->latitude, northern))
            return asHemisphere;
    }
    return std::nullopt;
}

std::optional<CoordinateParser::Coordinate> GridReferenceParser::parseMGRS(const QString &input)
{
    using namespace utmgrid;
    QString text = input;
    text.remove(QLatin1Char(' '));
    const QRegularExpressionMatch match = mgrsPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int zone = match.captured(1).toInt();
    if (zone < 1 || zone > 60)
        return std::nullopt;
    const QString digits = match.captured(5);
    if (digits.size() % 2 != 0 || digits.size() > 10)
        return std::nullopt;
    double eastOffset = 0;
    double northOffset = 0;
    if (!digits.isEmpty()) {
        const qsizetype k = digits.size() / 2;
        const double factor = std::pow(10.0, double(5 - k));
        eastOffset = digits.left(k).toDouble() * factor;
        northOffset = digits.mid(k).toDouble() * factor;
    }
    const char band = char(match.capturedView(2).front().unicode());
    const char column = char(match.capturedView(3).front().unicode());
    const char row = char(match.capturedView(4).front().unicode());

    const char *columns = columnLetterSets[(zone - 1) % 3];
    const char *columnAt = std::strchr(columns, column);
    if (!columnAt)
        return std::nullopt;
    const double easting = double(columnAt - columns + 1) * 100000 + eastOffset;

    const int r = int(std::strchr(rowLetters, row) - rowLetters);
    const int rowNumber = zone % 2 == 1 ? r : (r + 15) % 20;
    double northing = rowNumber * 100000.0 + northOffset;

    // The letters repeat every 2,000 km: move up into the cycle that holds the band.
    const int b = int(std::strchr(bandLetters, band) - bandLetters);
    const std::optional<UTM> edge = utmFromLatLon(b * 8.0 - 80.0, centralMeridian(zone));
    const double floor = edge ? edge->northing - 100000 : -100000;
    while (floor > northing)
        northing += 2000000;
    return latLonFromUTM(zone, isNorthernBand(QLatin1Char(band)), easting, northing);
}

std::optional<CoordinateParser::Coordinate> latLonFromUTM(int zone, bool northern, double easting,
                                                          double northing)
{
    using namespace utmgrid;
    constexpr double radiansToDegrees = 180.0 / std::numbers::pi;
    // Refused before the series runs: beyond these numbers it no longer converges on the place
    // meant, and a wrapped longitude would pass it off as somewhere real.
    if (zone < 1 || zone > 60 || !isInGridRange(northern, easting, northing))
        return std::nullopt;
    const double M = (northern ? northing : northing - falseNorthing) / k0;
    const double mu = M / 6367449.145960817;
    const double phi1 = mu + 0.002518826584390675 * std::sin(2 * mu) +
                        3.7009490356204945e-6 * std::sin(4 * mu) + 7.447813767503831e-9 * std::sin(6 * mu) +
                        1.703599323859595e-11 * std::sin(8 * mu);
    const double s = std::sin(phi1);
    const double c = std::cos(phi1);
    const double t = std::tan(phi1);
    const double w = 1 - e2 * s * s;
    const double N1 = a / std::sqrt(w);
    const double R1 = 6335439.3272928195 / std::pow(w, 1.5);
    const double T1 = t * t;
    const double C1 = ep2 * c * c;
    const double D = (easting - falseEasting) / (N1 * k0);
    const double D2 = D * D;
    const double D3 = D2 * D;
    const double D4 = D3 * D;
    const double D5 = D4 * D;
    const double D6 = D5 * D;
    const double latitude =
        phi1 -
        (N1 * t / R1) * (D2 / 2 - (5 + 3 * T1 + 10 * C1 - 4 * C1 * C1 - 9 * ep2) * D4 / 24 +
                         (61 + 90 * T1 + 298 * C1 + 45 * T1 * T1 - 252 * ep2 - 3 * C1 * C1) * D6 / 720);
    const double lambda0 = centralMeridian(zone) / radiansToDegrees;
    const double longitude =
        lambda0 + (D - (1 + 2 * T1 + C1) * D3 / 6 +
                   (5 - 2 * C1 + 28 * T1 - 3 * C1 * C1 + 8 * ep2 + 24 * T1 * T1) * D5 / 120) /
                      c;
    // A grid position cut down to whole metres just east of 180°W lies a hair beyond it, and
    // zone 1 reaches past the antimeridian anyway: wrap rather than refuse.
    const CoordinateParser::Coordinate result{latitude * radiansToDegrees,
                                              std::remainder(longitude * radiansToDegrees, 360.0)};
    if (!(std::fabs(result.longitude) <= 180 && std::fabs(result.latitude) <= 90))
        return std::nullopt;
    // Inside those numbers, a text that lies far outside its zone near the poles still strays a
    // kilometre or more from the place meant. The forward series brings a sound reading back to
    // its grid numbers within centimetres; one that does not come back within a metre is refused
    // rather than shown as a plausible place.
    const auto [backEasting, backNorthing] = gridNumbers(result.latitude, result.longitude, zone, northern);
    if (!(std::hypot(backEasting - easting, backNorthing - northing) <= maximumRoundTripMetres))
        return std::nullopt;
    return result;
}

} // namespace fq
