#include "formats/gpxwriter.h"

#include "formats/gpxcoordinatecheck.h"
#include "formats/gpxvalues.h"
#include "platform/geo.h"

#include <QHash>
#include <QSet>

#include <charconv>
#include <string_view>

namespace fq {
namespace {

constexpr char xmlnsURI[] = "http://www.w3.org/2000/xmlns/";

// The four replacements, in UTF-8, dropping what XML 1.0 does not allow in a document (control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF and lone surrogates):
// one such character would make the whole file unreadable.
void appendEscaped(QByteArray &out, QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            default:
                if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                    out.append(char(c));
            }
            continue;
        }
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < size && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
                ++i;
            } else {
                continue;
            }
        } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            continue;
        }
        if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.append(char(0xE0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.append(char(0xF0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3F)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
        }
        out.append(char(0x80 | (c & 0x3F)));
    }
}

bool isNameStart(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
    return c.isLetter() || c.isSurrogate();
}

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return isNameStart(c) || (u >= '0' && u <= '9') || u == '-' || u == '.';
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || u == 0xB7;
}

// A name without a colon that an XML parser with namespaces accepts.
bool isNCName(QStringView name)
{
    if (name.isEmpty() || !isNameStart(name.front()))
        return false;
    for (QChar c : name) {
        if (!isNameChar(c))
            return false;
    }
    return true;
}

bool isReservedNamespace(QStringView uri)
{
    return uri == QLatin1String(gpxns::xml) || uri == QLatin1String(xmlnsURI);
}

// How deep elements may nest in a written file: libxml2 (and readers built on it) refuse a document
// nested deeper than 256 elements. The reader keeps extension trees up to 256 levels below their
// item, so the deepest levels of such a tree are left out when it is written.
constexpr int maxDocumentDepth = 256;

// The prefixes in force around an extension element: the root declares gpxx, trp and xsi, and
// xml is always bound; elements below may add their own.
using PrefixScope = QHash<QString, QString>;

PrefixScope rootScope()
{
    return {{QStringLiteral("xml"), QLatin1String(gpxns::xml)},
            {QStringLiteral("gpxx"), QLatin1String(gpxns::gpxExtensionsV3)},
            {QStringLiteral("trp"), QLatin1String(gpxns::tripExtensionsV1)},
            {QStringLiteral("xsi"), QLatin1String(gpxns::xmlSchemaInstance)}};
}

bool isFixedPrefix(QStringView prefix)
{
    return prefix == u"xml" || prefix == u"xmlns" || prefix == u"gpxx" || prefix == u"trp" ||
           prefix == u"xsi";
}

// At most this many digits after the point. The shortest text that reads back as the same double
// never needs more for a value of 1 or above (17 significant digits do), so such coordinates and
// heights come back exactly; below 1, what is cut is less than 1e-16 of a degree or a metre. The
// bound keeps a value like 5e-324 from spreading into hundreds of zeros, which xsd:decimal (it has
// no exponent form) makes validating readers refuse.
constexpr int maxFractionDigits = 16;

void appendBoundedNumber(QByteArray &out, double value)
{
    const qsizetype start = out.size();
    gpxvalues::appendNumber(out, value);
    const qsizetype point = out.indexOf('.', start);
    if (point < 0 || out.size() - point - 1 <= maxFractionDigits)
        return;
    out.truncate(start);
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, maxFractionDigits);
    std::string_view text(buffer, size_t(end - buffer));
    while (text.back() == '0' && text[text.size() - 2] != '.')
        text.remove_suffix(1);
    out.append(text.data(), qsizetype(text.size()));
}

class Writer
{
public:
    QByteArray out;

    void line(const char *text)
    {
        out.append(text);
        out.append('\n');
    }
    void textLine(const char *tag, const std::optional<QString> &value)
    {
        if (!value)
            return;
        out.append('<');
        out.append(tag);
        out.append('>');
        appendEscaped(out, *value);
        out.append("</");
        out.append(tag);
        out.append(">\n");
    }
    void elevationLine(const std::optional<double> &elevation)
    {
        // NaN or infinity would read back as nothing on most devices, or break them; a height no
        // place has would be drawn as a cliff.
        if (!elevation || !isBelievableHeight(*elevation))
            return;
        out.append("<ele>");
        appendBoundedNumber(out, *elevation);
        out.append("</ele>\n");
    }
    void timeLine(const OptionalDateTime &time)
    {
        if (!time || !time->isValid())
            return;
        out.append("<time>");
        gpxvalues::appendTime(out, *time);
        out.append("</time>\n");
    }
    void position(const char *tag, double latitude, double longitude)
    {
        out.append('<');
        out.append(tag);
        out.append(" lat=\"");
        appendBoundedNumber(out, latitude);
        out.append("\" lon=\"");
        // GPX longitudes lie from -180 up to, not including, 180: the same meridian as -180.
        appendBoundedNumber(out, longitude == 180 ? -180.0 : longitude);
        out.append('"');
    }

    void metadata(const GPXMetadata &metadata);
    void waypoint(const GPXWaypoint &waypoint);
    void route(const GPXRoute &route);
    void routePoint(const GPXRoutePoint &point);
    void track(const GPXTrack &track);
    // `depth` is where the element sits in the document (<gpx> is 1).
    void extension(const GPXExtensionElement &element, const QByteArray &indent, const PrefixScope &scope,
                   int depth);
    // The extensions of a waypoint, route or track: <gpx>, the item, <extensions>, then these.
    void extensions(const QList<GPXExtensionElement> &elements, int depth = 4);

private:
    void attribute(QStringView name, QStringView value)
    {
        out.append(' ');
        out.append(name.toUtf8());
        out.append("=\"");
        appendEscaped(out, value);
        out.append('"');
    }
};

void Writer::metadata(const GPXMetadata &metadata)
{
    line("<metadata>");
    textLine("name", metadata.name);
    textLine("desc", metadata.description_);
    timeLine(metadata.time);
    line("</metadata>");
}

void Writer::waypoint(const GPXWaypoint &waypoint)
{
    position("wpt", waypoint.latitude, waypoint.longitude);
    out.append(">\n");
    // In the order GPX 1.1's schema gives a waypoint's children; validating readers refuse any other.
    elevationLine(waypoint.elevation);
    timeLine(waypoint.time);
    textLine("name", waypoint.name);
    textLine("cmt", waypoint.comment);
    textLine("desc", waypoint.description_);
    if (waypoint.photoLink) {
        out.append("<link href=\"");
        appendEscaped(out, *waypoint.photoLink);
        out.append("\"/>\n");
    }
    textLine("sym", waypoint.symbol);
    if (!waypoint.extensions.isEmpty()) {
        line("<extensions>");
        extensions(waypoint.extensions);
        line("</extensions>");
    }
    line("</wpt>");
}

void Writer::route(const GPXRoute &route)
{
    line("<rte>");
    textLine("name", route.name);
    textLine("cmt", route.comment);
    textLine("desc", route.description_);
    if (route.transportationMode || !route.extensions.isEmpty()) {
        line("<extensions>");
        if (route.transportationMode) {
            line("<trp:Trip>");
            textLine("trp:TransportationMode", route.transportationMode);
            line("</trp:Trip>");
        }
        extensions(route.extensions);
        line("</extensions>");
    }
    for (const GPXRoutePoint &point : route.points)
        routePoint(point);
    line("</rte>");
}

bool isRoutePointExtension(const GPXExtensionElement &element)
{
    return element.namespaceURI && *element.namespaceURI == QLatin1String(gpxns::gpxExtensionsV3) &&
           element.localName == QLatin1String("RoutePointExtension");
}

void Writer::routePoint(const GPXRoutePoint &point)
{
    position("rtept", point.latitude, point.longitude);
    out.append(">\n");
    elevationLine(point.elevation);
    textLine("name", point.name);
    line("<extensions>");
    const GPXExtensionElement *routePointExtension = nullptr;
    for (const GPXExtensionElement &element : point.extensions) {
        if (isRoutePointExtension(element)) {
            routePointExtension = &element;
            break;
        }
    }
    if (!point.roadSnappedPoints.isEmpty() || routePointExtension) {
        line("<gpxx:RoutePointExtension>");
        for (const GPXTrackPoint &snapped : point.roadSnappedPoints) {
            position("gpxx:rpt", snapped.latitude, snapped.longitude);
            if (snapped.elevation && isBelievableHeight(*snapped.elevation)) {
                out.append(" ele=\"");
                appendBoundedNumber(out, *snapped.elevation);
                out.append('"');
            }
            out.append("/>\n");
        }
        if (routePointExtension) {
            const PrefixScope scope = rootScope();
            for (const GPXExtensionElement &child : routePointExtension->children)
                extension(child, QByteArray(), scope, 6); // <gpx><rte><rtept><extensions><gpxx:…>
        }
        line("</gpxx:RoutePointExtension>");
    }
    line(point.pointType == GPXRoutePointType::shaping ? "<trp:ShapingPoint/>" : "<trp:ViaPoint/>");
    const PrefixScope scope = rootScope();
    for (const GPXExtensionElement &element : point.extensions) {
        if (!isRoutePointExtension(element))
            extension(element, QByteArray(), scope, 5);
    }
    line("</extensions>");
    line("</rtept>");
}

void Writer::track(const GPXTrack &track)
{
    line("<trk>");
    textLine("name", track.name);
    textLine("cmt", track.comment);
    textLine("desc", track.description_);
    if (track.displayColor || !track.extensions.isEmpty()) {
        line("<extensions>");
        if (track.displayColor) {
            line("<gpxx:TrackExtension>");
            textLine("gpxx:DisplayColor", track.displayColor);
            line("</gpxx:TrackExtension>");
        }
        extensions(track.extensions);
        line("</extensions>");
    }
    for (const GPXTrackSegment &segment : track.segments) {
        line("<trkseg>");
        for (const GPXTrackPoint &point : segment.points) {
            position("trkpt", point.latitude, point.longitude);
            out.append(">\n");
            elevationLine(point.elevation);
            timeLine(point.time);
            line("</trkpt>");
        }
        line("</trkseg>");
    }
    line("</trk>");
}

void Writer::extensions(const QList<GPXExtensionElement> &elements, int depth)
{
    const PrefixScope scope = rootScope();
    for (const GPXExtensionElement &element : elements)
        extension(element, QByteArray(), scope, depth);
}

void Writer::extension(const GPXExtensionElement &element, const QByteArray &indent, const PrefixScope &outer,
                       int depth)
{
    // An element whose name no XML parser accepts is left out with its subtree rather than
    // making the whole file unreadable; so is one nested deeper than strict readers go.
    if (depth > maxDocumentDepth || !isNCName(element.localName) ||
        (element.namespaceURI && isReservedNamespace(*element.namespaceURI)))
        return;
    const bool isGpxx =
        element.namespaceURI && *element.namespaceURI == QLatin1String(gpxns::gpxExtensionsV3);
    const bool isTrp =
        element.namespaceURI && *element.namespaceURI == QLatin1String(gpxns::tripExtensionsV1);
    const char *prefix = isGpxx ? "gpxx:" : isTrp ? "trp:" : "";

    // Prefixes this element declares itself; the fixed ones are never rebound, so the element
    // names written with gpxx: and trp: keep their meaning.
    PrefixScope scope = outer;
    for (auto it = element.attributes.cbegin(); it != element.attributes.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("xmlns:")))
            continue;
        const QStringView declared = QStringView(it.key()).mid(6);
        if (isNCName(declared) && !isFixedPrefix(declared) && !it.value().isEmpty() &&
            !isReservedNamespace(it.value()))
            scope.insert(declared.toString(), it.value());
    }

    QList<std::pair<QString, QString>> attributes;
    QSet<QString> written; // expanded names, so no attribute appears twice
    auto add = [&](const QString &name, const QString &value, const QString &expanded) {
        if (written.contains(expanded))
            return;
        written.insert(expanded);
        attributes.append({name, value});
    };
    const bool foreignNamespace = element.namespaceURI && !isGpxx && !isTrp;
    if (foreignNamespace && !element.attributes.contains(QStringLiteral("xmlns")))
        add(QStringLiteral("xmlns"), *element.namespaceURI, QStringLiteral("xmlns"));
    int generated = 0;
    for (auto it = element.attributes.cbegin(); it != element.attributes.cend(); ++it) {
        const QString &key = it.key();
        if (key == QLatin1String("xmlns")) {
            if (!isReservedNamespace(it.value()))
                add(key, it.value(), key);
            continue;
        }
        if (key.startsWith(QLatin1String("xmlns:"))) {
            const QString declared = key.mid(6);
            if (scope.value(declared) == it.value() && outer.value(declared) != it.value())
                add(key, it.value(), key);
            continue;
        }
        if (key.startsWith(QLatin1Char('{'))) {
            const qsizetype close = key.indexOf(QLatin1Char('}'));
            if (close < 0)
                continue;
            const QString uri = key.mid(1, close - 1);
            const QString local = key.mid(close + 1);
            if (!isNCName(local) || uri == QLatin1String(xmlnsURI))
                continue;
            if (uri.isEmpty()) {
                add(local, it.value(), local);
                continue;
            }
            QString bound = scope.key(uri);
            if (bound.isEmpty()) {
                do {
                    bound = QStringLiteral("ns") + QString::number(++generated);
                } while (scope.contains(bound));
                scope.insert(bound, uri);
                add(QStringLiteral("xmlns:") + bound, uri, QStringLiteral("xmlns:") + bound);
            }
            add(bound + QLatin1Char(':') + local, it.value(),
                QLatin1Char('{') + uri + QLatin1Char('}') + local);
            continue;
        }
        const qsizetype colon = key.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            if (isNCName(key))
                add(key, it.value(), key);
            continue;
        }
        // A prefix that nothing declares would make the file unreadable: such attributes go.
        const QString declared = key.left(colon);
        const QString local = key.mid(colon + 1);
        if (isNCName(local) && scope.contains(declared))
            add(key, it.value(), QLatin1Char('{') + scope.value(declared) + QLatin1Char('}') + local);
    }

    out.append(indent);
    out.append('<');
    out.append(prefix);
    out.append(element.localName.toUtf8());
    for (const auto &[name, value] : attributes)
        attribute(name, value);
    const bool writesChildren = !element.children.isEmpty() && depth < maxDocumentDepth;
    if (!writesChildren && !element.text) {
        out.append("/>\n");
        return;
    }
    out.append('>');
    if (writesChildren) {
        out.append('\n');
        const QByteArray childIndent = indent + "  ";
        for (const GPXExtensionElement &child : element.children)
            extension(child, childIndent, scope, depth + 1);
        out.append(indent);
    } else {
        appendEscaped(out, *element.text);
    }
    out.append("</");
    out.append(prefix);
    out.append(element.localName.toUtf8());
    out.append(">\n");
}

qsizetype estimatedSize(const GPXDocument &document)
{
    qsizetype points = document.waypoints.size() * 4;
    for (const GPXTrack &track : document.tracks) {
        for (const GPXTrackSegment &segment : track.segments)
            points += segment.points.size();
    }
    for (const GPXRoute &route : document.routes)
        points += route.points.size() * 3;
    return 512 + points * 110;
}

} // namespace

QByteArray GPXWriter::write(const GPXDocument &original, const QString &creator)
{
    // Most documents are clean; only those that are not pay for a copy.
    std::optional<GPXDocument> cleanedCopy;
    if (GPXCoordinateCheck::hasImpossiblePositions(original))
        cleanedCopy = GPXCoordinateCheck::cleaned(original).document;
    const GPXDocument &document = cleanedCopy ? *cleanedCopy : original;

    Writer writer;
    writer.out.reserve(estimatedSize(document));
    writer.line(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    writer.out.append(R"(<gpx version="1.1" creator=")");
    appendEscaped(writer.out, creator);
    writer.out.append(R"(" xmlns=")");
    writer.out.append(gpxns::gpx11);
    writer.out.append(R"(" xmlns:gpxx=")");
    writer.out.append(gpxns::gpxExtensionsV3);
    writer.out.append(R"(" xmlns:trp=")");
    writer.out.append(gpxns::tripExtensionsV1);
    writer.out.append(R"(" xmlns:xsi=")");
    writer.out.append(gpxns::xmlSchemaInstance);
    writer.out.append(R"(" xsi:schemaLocation=")");
    writer.out.append(gpxns::gpx11);
    writer.out.append(" http://www.topografix.com/GPX/1/1/gpx.xsd\">\n");
    if (document.metadata)
        writer.metadata(*document.metadata);
    for (const GPXWaypoint &waypoint : document.waypoints)
        writer.waypoint(waypoint);
    for (const GPXRoute &route : document.routes)
        writer.route(route);
    for (const GPXTrack &track : document.tracks)
        writer.track(track);
    writer.out.append("</gpx>");
    return std::move(writer.out);
}

} // namespace fq
