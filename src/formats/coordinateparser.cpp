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

bool isNorthernBand(QChar band)
{
    return band >= u'N' && band <= u'X';
}

} // namespace

std::optional<CoordinateParser::Coordinate> CoordinateParser::parse(const QString &input)
{
    const QString text = input.trimmed().toUpper();
    if (text.isEmpty())
        return std::nullopt;
    if (const std::optional<Coordinate> decimal = parseDecimalPair(text))
        return decimal;
    return parseHemispherePair(text);
}

std::optional<CoordinateParser::Coordinate> GridReferenceParser::parseUTM(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{1,2})\s*([C-HJ-NP-X])\s+(\d+(?:\.\d+)?)\s*[E]?\s+(\d+(?:\.\d+)?)\s*[N]?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int zone = match.captured(1).toInt();
    if (zone < 1 || zone > 60)
        return std::nullopt;
    const std::optional<double> easting = toDouble(match.capturedView(3));
    const std::optional<double> northing = toDouble(match.capturedView(4));
    if (!easting || !northing)
        return std::nullopt;
    return latLonFromUTM(zone, isNorthernBand(match.capturedView(2).front()), *easting, *northing);
}

std::optional<CoordinateParser::Coordinate> GridReferenceParser::parseMGRS(const QString &input)
{
    using namespace utmgrid;
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{1,2})([C-HJ-NP-X])([A-HJ-NP-Z])([A-HJ-NP-V])(\d*)$)"));
    QString text = input;
    text.remove(QLatin1Char(' '));
    const QRegularExpressionMatch match = pattern.match(text);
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
    const CoordinateParser::Coordinate result{latitude * radiansToDegrees, longitude * radiansToDegrees};
    if (!(std::fabs(result.longitude) <= 180 && std::fabs(result.latitude) <= 90))
        return std::nullopt;
    return result;
}

} // namespace fq
