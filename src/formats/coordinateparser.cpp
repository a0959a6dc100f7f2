#include "formats/coordinateparser.h"

#include "formats/coordinateformat.h"
#include "formats/gpxvalues.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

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
// The same for band S, whose letter also stands for the southern hemisphere: no wider than the
// whole metre a text is cut to (a degree of latitude is some 110.8 km long at the band's southern
// edge), so that a southern text is never taken for band S because its northing lands a few
// metres short of the band.
constexpr double bandSSlackDegrees = 1.0 / 110800;

bool fitsBand(double latitude, char band, double slack)
{
    using namespace utmgrid;
    const char *at = std::strchr(bandLetters, band);
    if (!at || band == 0)
        return false;
    const double south = double(at - bandLetters) * 8 - 80;
    const double north = band == 'X' ? 84 : south + 8;
    return latitude >= south - slack && latitude <= north + slack;
}

bool fitsHemisphere(double latitude, bool northern)
{
    return northern ? latitude >= -bandSlackDegrees && latitude <= 84 + bandSlackDegrees
                    : latitude >= -80 - bandSlackDegrees && latitude <= bandSlackDegrees;
}

constexpr double radiansToDegrees = 180.0 / std::numbers::pi;

// Krüger's series for the transverse Mercator projection on WGS 84, to the third power of the
// third flattening n: within a millimetre over the whole of a zone's grid, out to the corners of
// the 100 km squares near 80°S and 84°N, some 20° of longitude from the central meridian. The
// classic power series in the distance from the meridian strays there by tens of metres.
namespace kruger {
constexpr double flattening = 1 / 298.257223563;
constexpr double n = flattening / (2 - flattening);
constexpr double n2 = n * n;
constexpr double n3 = n2 * n;
// The rectifying radius, scaled by k0: metres of grid per radian of the series' variables.
constexpr double scale = utmgrid::k0 * utmgrid::a / (1 + n) * (1 + n2 / 4 + n2 * n2 / 64);
constexpr double alpha[3] = {n / 2 - 2 * n2 / 3 + 5 * n3 / 16, 13 * n2 / 48 - 3 * n3 / 5, 61 * n3 / 240};
constexpr double beta[3] = {n / 2 - 2 * n2 / 3 + 37 * n3 / 96, n2 / 48 + n3 / 15, 17 * n3 / 480};
constexpr double delta[3] = {2 * n - 2 * n2 / 3 - 2 * n3, 7 * n2 / 3 - 8 * n3 / 5, 56 * n3 / 15};

// Latitude and longitude in degrees (the longitude not wrapped) of grid numbers, with no range
// check.
CoordinateParser::Coordinate inverse(int zone, bool northern, double easting, double northing)
{
    using namespace utmgrid;
    const double xi = (northern ? northing : northing - falseNorthing) / scale;
    const double eta = (easting - falseEasting) / scale;
    double xiPrime = xi, etaPrime = eta;
    for (int j = 1; j <= 3; ++j) {
        xiPrime -= beta[j - 1] * std::sin(2 * j * xi) * std::cosh(2 * j * eta);
        etaPrime -= beta[j - 1] * std::cos(2 * j * xi) * std::sinh(2 * j * eta);
    }
    const double chi = std::asin(std::clamp(std::sin(xiPrime) / std::cosh(etaPrime), -1.0, 1.0));
    double phi = chi;
    for (int j = 1; j <= 3; ++j)
        phi += delta[j - 1] * std::sin(2 * j * chi);
    const double lambda = std::atan2(std::sinh(etaPrime), std::cos(xiPrime));
    return {phi * radiansToDegrees, centralMeridian(zone) + lambda * radiansToDegrees};
}

// Easting and northing of a position in the given zone and hemisphere.
std::pair<double, double> forward(double latitude, double longitude, int zone, bool northern)
{
    using namespace utmgrid;
    const double phi = latitude / radiansToDegrees;
    const double lambda = std::remainder(longitude - centralMeridian(zone), 360.0) / radiansToDegrees;
    const double c = 2 * std::sqrt(n) / (1 + n);
    const double sinPhi = std::sin(phi);
    const double t = std::sinh(std::atanh(sinPhi) - c * std::atanh(c * sinPhi));
    const double xiPrime = std::atan2(t, std::cos(lambda));
    const double etaPrime = std::atanh(std::sin(lambda) / std::sqrt(1 + t * t));
    double xi = xiPrime, eta = etaPrime;
    for (int j = 1; j <= 3; ++j) {
        xi += alpha[j - 1] * std::sin(2 * j * xiPrime) * std::cosh(2 * j * etaPrime);
        eta += alpha[j - 1] * std::cos(2 * j * xiPrime) * std::sinh(2 * j * etaPrime);
    }
    return {falseEasting + scale * eta, (northern ? 0 : falseNorthing) + scale * xi};
}
} // namespace kruger

constexpr double squareSize = 100000;

// Whether any part of a 100 km square (given by its south-west corner) lies in a latitude band.
// Along a line of equal northing a point lies nearer the equator the further it is from the
// central meridian. So the square reaches furthest from the equator at its corner on the far side
// from the equator nearest the meridian, and comes nearest the equator at its corner on the near
// side furthest from the meridian (no square straddles the meridian or the equator). Band X
// reaches on to the top of the grid and band C down to its bottom.
bool squareMeetsBand(int zone, bool northern, double easting, double northing, int band)
{
    using namespace utmgrid;
    const bool westOfMeridian = easting < falseEasting;
    const double nearEasting = westOfMeridian ? easting + squareSize : easting;
    const double farEasting = westOfMeridian ? easting : easting + squareSize;
    const double top = northing + squareSize;
    const double northmost =
        kruger::inverse(zone, northern, northern ? nearEasting : farEasting, top).latitude;
    const double southmost =
        kruger::inverse(zone, northern, northern ? farEasting : nearEasting, northing).latitude;
    const double bandSouth = band == 0 ? -INFINITY : band * 8.0 - 80;
    const double bandNorth = band == 19 ? INFINITY : band * 8.0 - 72;
    return northmost > bandSouth && southmost < bandNorth;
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
    if (asBand && fitsBand(asBand->latitude, letter, letter == 'S' ? bandSSlackDegrees : bandSlackDegrees))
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
    const double squareEasting = double(columnAt - columns + 1) * squareSize;

    const int r = int(std::strchr(rowLetters, row) - rowLetters);
    const int rowNumber = zone % 2 == 1 ? r : (r + 15) % 20;

    // The row letters repeat every 2,000 km, more than any band is tall: of the squares of the
    // letter, only the one nearest the band's middle can reach into it. A square of the letter that
    // does not does not exist: read as a place, it would lie hundreds of kilometres from the band
    // the text names.
    const int b = int(std::strchr(bandLetters, band) - bandLetters);
    const bool northern = isNorthernBand(QLatin1Char(band));
    const double middle = b == 19 ? 78 : b * 8.0 - 76;
    const double middleNorthing = kruger::forward(middle, centralMeridian(zone), zone, northern).second;
    const double rowNorthing = rowNumber * squareSize;
    const double squareNorthing =
        rowNorthing + std::round((middleNorthing - squareSize / 2 - rowNorthing) / 2000000) * 2000000;
    const double lowest = northern ? 0 : minimumSouthernNorthing;
    const double highest = northern ? maximumNorthernNorthing : falseNorthing;
    if (squareNorthing < lowest || squareNorthing + squareSize > highest ||
        !squareMeetsBand(zone, northern, squareEasting, squareNorthing, b))
        return std::nullopt;
    return latLonFromUTM(zone, northern, squareEasting + eastOffset, squareNorthing + northOffset);
}

std::optional<CoordinateParser::Coordinate> latLonFromUTM(int zone, bool northern, double easting,
                                                          double northing)
{
    // Refused before the series runs: beyond these numbers it no longer converges on the place
    // meant, and a wrapped longitude would pass it off as somewhere real.
    if (zone < 1 || zone > 60 || !isInGridRange(northern, easting, northing))
        return std::nullopt;
    const CoordinateParser::Coordinate series = kruger::inverse(zone, northern, easting, northing);
    // A grid position cut down to whole metres just east of 180°W lies a hair beyond it, and
    // zone 1 reaches past the antimeridian anyway: wrap rather than refuse.
    const CoordinateParser::Coordinate result{series.latitude, std::remainder(series.longitude, 360.0)};
    if (!(std::fabs(result.longitude) <= 180 && std::fabs(result.latitude) <= 90))
        return std::nullopt;
    // The forward series brings a sound reading back to its grid numbers within millimetres; one
    // that does not come back within a metre, where the series no longer holds, is refused rather
    // than shown as a plausible place.
    const auto [backEasting, backNorthing] =
        kruger::forward(result.latitude, result.longitude, zone, northern);
    if (!(std::hypot(backEasting - easting, backNorthing - northing) <= maximumRoundTripMetres))
        return std::nullopt;
    return result;
}

} // namespace fq
