#include "formats/kmlparser.h"

#include "formats/gpxvalues.h"
#include "platform/geo.h"

#include <QIODevice>
#include <QXmlStreamReader>

#include <algorithm>
#include <string_view>

namespace fq {
namespace {

struct Position
{
    double latitude = 0;
    double longitude = 0;
    std::optional<double> elevation;
};

std::string_view trimmed(std::string_view text, std::string_view blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Splits at every character in separators, dropping empty pieces.
template <typename Visit> void forEachPiece(std::string_view text, std::string_view separators, Visit &&visit)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            visit(text.substr(start, end - start));
        start = end + 1;
    }
}

// Longitude, latitude and an optional elevation from the numbers of a tuple, in order; pieces
// that are not numbers are left out, so the numbers after them move up.
template <typename Pieces> std::optional<Position> positionFrom(Pieces &&eachPiece)
{
    double numbers[3];
    int count = 0;
    eachPiece([&](std::string_view piece) {
        if (count == 3)
            return;
        if (const std::optional<double> value = gpxvalues::readNumber(piece))
            numbers[count++] = *value;
    });
    if (count < 2)
        return std::nullopt;
    Position position{numbers[1], numbers[0]};
    // An altitude of "1e999", "NaN" or 1e9 is no height at all: the point keeps no elevation.
    if (count == 3)
        position.elevation = believableHeight(numbers[2]);
    return position;
}

// "lon,lat[,alt]", each piece trimmed of spaces and tabs.
std::optional<Position> readTuple(std::string_view text)
{
    return positionFrom([&](auto &&visit) {
        forEachPiece(text, ",", [&](std::string_view piece) { visit(trimmed(piece, " \t")); });
    });
}

// Tuples separated by any white space or line break.
QList<Position> readCoordinateList(std::string_view text)
{
    QList<Position> positions;
    forEachPiece(text, " \t\n\r\v\f", [&](std::string_view piece) {
        if (const std::optional<Position> position = readTuple(piece))
            positions.append(*position);
    });
    return positions;
}

// gx:coord: "lon lat alt" separated by single spaces, pieces not trimmed.
std::optional<Position> readGxCoord(std::string_view text)
{
    return positionFrom([&](auto &&visit) { forEachPiece(text, " ", visit); });
}

GPXTrack trackFrom(const std::optional<QString> &name, GPXTrackSegment segment)
{
    GPXTrack track;
    track.name = name;
    track.segments.append(std::move(segment));
    return track;
}

GPXTrackPoint pointAt(const Position &position, OptionalDateTime time = {})
{
    return GPXTrackPoint{position.latitude, position.longitude, position.elevation, time};
}

GPXTrack trackFrom(const std::optional<QString> &name, const QList<Position> &positions)
{
    GPXTrackSegment segment;
    segment.points.reserve(positions.size());
    for (const Position &position : positions)
        segment.points.append(pointAt(position));
    return trackFrom(name, std::move(segment));
}

// A gx:Track lists its times and its coordinates apart, the n-th <when> belonging to the n-th
// <gx:coord>, so both lists keep an entry for every element, read or not: a coordinate that gives
// no position (an empty <gx:coord/> marks a time without a fix) takes its time with it, and a time
// that cannot be read leaves its point without one. Dropping either alone would move every later
// time onto the wrong point.
GPXTrack trackFrom(const std::optional<QString> &name, const QList<std::optional<Position>> &coords,
                   const QList<OptionalDateTime> &whens)
{
    GPXTrackSegment segment;
    segment.points.reserve(coords.size());
    for (qsizetype i = 0; i < coords.size(); ++i) {
        if (coords[i])
            segment.points.append(pointAt(*coords[i], i < whens.size() ? whens[i] : OptionalDateTime()));
    }
    return trackFrom(name, std::move(segment));
}

QStringView localName(QStringView qualifiedName)
{
    const qsizetype colon = qualifiedName.lastIndexOf(u':');
    return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

class KMLReader
{
public:
    GPXDocument document;

    void start(QStringView name)
    {
        stack.append(name.toString());
        text.clear();
        if (name == u"Placemark") {
            placeName.reset();
            placeDesc.reset();
            pointCoord.reset();
            inPoint = inLineString = inGxTrack = false;
            lsCoords.clear();
            gxWhens.clear();
            gxCoords.clear();
        } else if (name == u"Point") {
            inPoint = true;
        } else if (name == u"LineString") {
            inLineString = true;
        } else if (name == u"Track") {
            inGxTrack = true;
        }
    }

    void characters(QStringView data) { text += data; }

    void end(QStringView name)
    {
        const QString value = text.trimmed();
        const auto underPlacemark = [&] {
            return stack.size() >= 2 && stack[stack.size() - 2] == u"Placemark";
        };
        if (name == u"name") {
            if (underPlacemark())
                placeName = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        } else if (name == u"description") {
            if (underPlacemark())
                placeDesc = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        } else if (name == u"coordinates") {
            const QByteArray utf8 = value.toUtf8();
            if (inPoint)
                pointCoord = readTuple(std::string_view(utf8.constData(), utf8.size()));
            else if (inLineString)
                lsCoords = readCoordinateList(std::string_view(utf8.constData(), utf8.size()));
        } else if (name == u"coord") {
            if (inGxTrack) {
                const QByteArray utf8 = value.toUtf8();
                gxCoords.append(readGxCoord(std::string_view(utf8.constData(), utf8.size())));
            }
        } else if (name == u"when") {
            if (inGxTrack) {
                // Fractional seconds are read too: such a time is as much the point's as any other.
                const QByteArray utf8 = value.toUtf8();
                gxWhens.append(gpxvalues::readTime(std::string_view(utf8.constData(), utf8.size())));
            }
        } else if (name == u"Point") {
            inPoint = false;
        } else if (name == u"LineString") {
            inLineString = false;
            if (!lsCoords.isEmpty()) {
                document.tracks.append(trackFrom(placeName, lsCoords));
                placeName.reset();
                lsCoords.clear();
            }
        } else if (name == u"Track") {
            inGxTrack = false;
            const bool hasPosition = std::any_of(gxCoords.cbegin(), gxCoords.cend(),
                                                 [](const auto &coord) { return coord.has_value(); });
            if (hasPosition) {
                document.tracks.append(trackFrom(placeName, gxCoords, gxWhens));
                placeName.reset();
            }
            // Even a track without a position ends its lists here: the next track of a
            // gx:MultiTrack must not pair its points with this one's times.
            gxCoords.clear();
            gxWhens.clear();
        } else if (name == u"Placemark") {
            if (pointCoord) {
                GPXWaypoint waypoint{pointCoord->latitude, pointCoord->longitude, pointCoord->elevation};
                waypoint.name = placeName;
                waypoint.description_ = placeDesc;
                document.waypoints.append(std::move(waypoint));
            }
            placeName.reset();
            placeDesc.reset();
            pointCoord.reset();
        }
        if (!stack.isEmpty())
            stack.removeLast();
        text.clear();
    }

private:
    QStringList stack;
    QString text;
    std::optional<QString> placeName;
    std::optional<QString> placeDesc;
    bool inPoint = false;
    std::optional<Position> pointCoord;
    bool inLineString = false;
    QList<Position> lsCoords;
    bool inGxTrack = false;
    // One entry per element, nothing where it could not be read: the n-th of each belong together.
    QList<OptionalDateTime> gxWhens;
    QList<std::optional<Position>> gxCoords;
};

} // namespace

QString KMLParser::KMLParseError::description() const
{
    if (kind == Kind::invalidData)
        return QStringLiteral("KML data is empty or unreadable.");
    return QStringLiteral("KML parse error: ") + message;
}

namespace {

std::optional<GPXDocument> readKML(QXmlStreamReader &xml, KMLParser::KMLParseError *error)
{
    using KMLParseError = KMLParser::KMLParseError;
    // Elements are matched by their local names ("Track" for gx:Track). The prefix is cut off here
    // rather than resolved by the XML reader, which would refuse the whole file over a gx prefix
    // that some writers forget to declare. QXmlStreamReader never loads external entities and
    // limits entity expansion, so a hostile file cannot make it fetch or balloon.
    xml.setNamespaceProcessing(false);
    KMLReader reader;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            reader.start(localName(xml.qualifiedName()));
            break;
        case QXmlStreamReader::EndElement:
            reader.end(localName(xml.qualifiedName()));
            break;
        case QXmlStreamReader::Characters:
            // Names and descriptions are often wrapped in CDATA (HTML descriptions above all);
            // they are read like any other text instead of leaving the item nameless.
            reader.characters(xml.text());
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) {
        if (error)
            *error = {KMLParseError::Kind::xmlError, xml.errorString(), xml.lineNumber()};
        return std::nullopt;
    }
    return std::move(reader.document);
}

} // namespace

std::optional<GPXDocument> KMLParser::parse(const QByteArray &bytes, KMLParseError *error)
{
    if (bytes.isEmpty()) {
        if (error)
            *error = {KMLParseError::Kind::invalidData};
        return std::nullopt;
    }
    QXmlStreamReader xml(bytes);
    return readKML(xml, error);
}

std::optional<GPXDocument> KMLParser::parse(QIODevice &device, KMLParseError *error)
{
    if (device.peek(1).isEmpty()) {
        if (error)
            *error = {KMLParseError::Kind::invalidData};
        return std::nullopt;
    }
    QXmlStreamReader xml(&device);
    return readKML(xml, error);
}

} // namespace fq
