#include "formats/gpxparser.h"

#include "formats/gpxvalues.h"
#include "platform/geo.h"
#include "platform/hugepages.h"

#include <QIODevice>

#include <expat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fq {
namespace {

// Expat reports a namespaced name as "uri" + separator + "local". U+001F cannot appear in an XML
// 1.0 document, not even as a character reference, so it never occurs inside a URI.
constexpr char namespaceSeparator = '\x1F';

// The depth of kept extension trees; the same limit as for decoding their stored form.
constexpr size_t maxExtensionDepth = 256;

enum class Tag : unsigned char {
    other,
    gpx,
    wpt,
    trk,
    trkseg,
    trkpt,
    link,
    rte,
    rtept,
    extensions,
    name,
    cmt,
    desc,
    sym,
    ele,
    time
};

// Called for every element of the file: compares by length and first letter before any bytes.
Tag tagFor(std::string_view local)
{
    const char *p = local.data();
    auto equals = [p](const char *name, size_t n) { return std::memcmp(p, name, n) == 0; };
    switch (local.size()) {
    case 3:
        switch (p[0]) {
        case 'g':
            return equals("gpx", 3) ? Tag::gpx : Tag::other;
        case 'w':
            return equals("wpt", 3) ? Tag::wpt : Tag::other;
        case 't':
            return equals("trk", 3) ? Tag::trk : Tag::other;
        case 'r':
            return equals("rte", 3) ? Tag::rte : Tag::other;
        case 'c':
            return equals("cmt", 3) ? Tag::cmt : Tag::other;
        case 's':
            return equals("sym", 3) ? Tag::sym : Tag::other;
        case 'e':
            return equals("ele", 3) ? Tag::ele : Tag::other;
        default:
            return Tag::other;
        }
    case 4:
        switch (p[0]) {
        case 'l':
            return equals("link", 4) ? Tag::link : Tag::other;
        case 'n':
            return equals("name", 4) ? Tag::name : Tag::other;
        case 'd':
            return equals("desc", 4) ? Tag::desc : Tag::other;
        case 't':
            return equals("time", 4) ? Tag::time : Tag::other;
        default:
            return Tag::other;
        }
    case 5:
        if (equals("trkpt", 5))
            return Tag::trkpt;
        return equals("rtept", 5) ? Tag::rtept : Tag::other;
    case 6:
        return equals("trkseg", 6) ? Tag::trkseg : Tag::other;
    case 10:
        return equals("extensions", 10) ? Tag::extensions : Tag::other;
    default:
        return Tag::other;
    }
}

struct SplitName
{
    std::string_view uri; // empty when the name is in no namespace
    std::string_view local;
};

SplitName splitName(const char *name)
{
    const char *separator = std::strrchr(name, namespaceSeparator);
    if (!separator)
        return {{}, name};
    return {std::string_view(name, separator - name), separator + 1};
}

QString qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool isSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Attribute keys of kept extension elements: plain names stay plain, names in the well-known
// namespaces take their usual prefix, every other namespace is kept in the key itself.
QString attributeKey(const char *name)
{
    const SplitName split = splitName(name);
    if (split.uri.empty())
        return qstring(split.local);
    const char *prefix = nullptr;
    if (split.uri == gpxns::xml)
        prefix = "xml:";
    else if (split.uri == gpxns::gpxExtensionsV3)
        prefix = "gpxx:";
    else if (split.uri == gpxns::tripExtensionsV1)
        prefix = "trp:";
    else if (split.uri == gpxns::xmlSchemaInstance)
        prefix = "xsi:";
    if (prefix)
        return QLatin1String(prefix) + qstring(split.local);
    return QLatin1Char('{') + qstring(split.uri) + QLatin1Char('}') + qstring(split.local);
}

const char *attributeValue(const char **attributes, const char *name)
{
    for (const char **a = attributes; *a; a += 2) {
        if (std::strcmp(a[0], name) == 0)
            return a[1];
    }
    return nullptr;
}

// Both lat and lon present and readable, lat first; otherwise the element has no coordinates.
bool coordinates(const char **attributes, double &latitude, double &longitude)
{
    const char *lat = attributeValue(attributes, "lat");
    if (!lat)
        return false;
    const char *lon = attributeValue(attributes, "lon");
    if (!lon)
        return false;
    const std::optional<double> la = gpxvalues::readNumber(lat);
    const std::optional<double> lo = gpxvalues::readNumber(lon);
    if (!la || !lo)
        return false;
    latitude = *la;
    longitude = *lo;
    return true;
}

// QList grows its block with realloc, which moves big blocks without copying and keeps the advice;
// a block that did move or grow is advised again, which costs one system call per growth step.
void appendPoint(QList<GPXTrackPoint> &points, const GPXTrackPoint &point)
{
    const qsizetype capacity = points.capacity();
    points.append(point);
    if (points.capacity() != capacity)
        adviseHugePages(points.constData(), size_t(points.capacity()) * sizeof(GPXTrackPoint));
}

// Old Garmin and Windows programs write GPX in Windows-1252, which expat does not know itself.
int XMLCALL unknownEncoding(void *, const XML_Char *name, XML_Encoding *info)
{
    const QByteArray encoding = QByteArray(name).toLower();
    if (encoding != "windows-1252" && encoding != "cp1252")
        return XML_STATUS_ERROR;
    static constexpr int high[32] = {0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, -1,     0x017D, -1,
                                     -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178};
    for (int i = 0; i < 256; ++i)
        info->map[i] = (i >= 0x80 && i < 0xA0) ? high[i - 0x80] : i;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

void XMLCALL onCharacters(void *userData, const XML_Char *data, int length);

// Receives the XML parser's events and builds the document. Which item receives a value depends
// on which items are open at that moment, as GPX producers nest things in many ways.
class ParserState
{
public:
    GPXDocument document;
    bool isGPX = false;
    XML_Parser parser = nullptr;
    GPXTrackPointSink *sink = nullptr; // when set, track segment points go there in batches
    GPXSourceSpans *spans = nullptr;   // when set, where each kept entry stands in the input

    // Hands the points read since the last hand-over to the sink.
    void flushPoints()
    {
        if (sink && !batch.isEmpty())
            sink->takePoints(batchSegment, batch);
    }

    void startElement(const char *name, const char **attributes);
    void endElement();
    void characters(const char *data, int length) { text.append(data, size_t(length)); }

private:
    enum class Target { none, routePoint, track, route, waypoint };

    std::optional<GPXWaypoint> currentWaypoint;
    std::optional<GPXTrack> currentTrack;
    std::optional<GPXTrackSegment> currentSegment;
    std::optional<GPXTrackPoint> currentTrackPoint;
    std::optional<GPXRoute> currentRoute;
    std::optional<GPXRoutePoint> currentRoutePoint;
    std::optional<QString> pendingLinkHref;
    // Where the open route, track and waypoint elements began (spans only).
    qint64 routeBegin = 0;
    qint64 trackBegin = 0;
    qint64 waypointBegin = 0;
    qint64 position() const { return qint64(XML_GetCurrentByteIndex(parser)); }
    // Just past the current event: for an empty element's end, expat reports where its tag ended.
    qint64 positionAfter() const { return position() + XML_GetCurrentByteCount(parser); }
    void noteSpan(QList<GPXSourceSpans::Span> GPXSourceSpans::*list, qint64 begin, bool kept)
    {
        if (!spans)
            return;
        if (kept)
            (spans->*list).append({begin, positionAfter()});
        else
            ++spans->unread;
    }

    // Points of the open segment not yet handed to the sink, and the segment they belong to.
    QList<GPXTrackPoint> batch;
    qsizetype batchSegment = -1;
    qsizetype segmentsOpened = 0;
    void sinkPoint(const GPXTrackPoint &point);

    std::vector<GPXExtensionElement> extStack;
    QList<GPXExtensionElement> extCollected;
    std::vector<bool> pushed; // per element open inside the block: whether it is on extStack
    bool inExtensions = false;
    bool discarding = false; // the block has no item to go to: nothing of it is built
    Target extensionsTarget = Target::none;
    int extensionsDepth = 0;
    int trackPointDepth = 0; // depth of the open trkpt element, 0 when none
    int depth = 0;
    // The tags of the open elements outside extension blocks, so that an end tag need not be
    // looked up again.
    std::vector<Tag> openTags;
    std::string text;
    bool collectingText = false;

    Target openTarget() const;
    void updateTextCollection();
    QString trimmedText() const { return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed(); }
    template <typename T> std::optional<T> readTrimmed(std::optional<T> (*reader)(std::string_view)) const;
    std::optional<double> number() const { return readTrimmed(gpxvalues::readNumber); }
    // "1e999", "NaN" or 1e9 is no height anyone measured: such an elevation counts as absent.
    std::optional<double> elevation() const { return believableHeight(number()); }
    // Straight to milliseconds: a QDateTime is only built when someone asks the document for one.
    OptionalDateTime time() const
    {
        const std::optional<qint64> msecs = readTrimmed(gpxvalues::readTimeMSecs);
        return msecs ? OptionalDateTime::fromMSecsSinceEpoch(*msecs) : OptionalDateTime();
    }
    void startElementEvent(const char *name, const char **attributes);
    void startExtensionElement(const SplitName &split, const char **attributes);
    void endExtensionElement();
    void handOverExtensions();
    void endCoreElement(Tag tag);
};

ParserState::Target ParserState::openTarget() const
{
    // A track point's extensions (heart rate, temperature...) belong to that point, which keeps
    // none; handing them to the track would pile up one block per point at the wrong level.
    if (trackPointDepth)
        return Target::none;
    if (currentRoutePoint)
        return Target::routePoint;
    if (currentTrack)
        return Target::track;
    if (currentRoute)
        return Target::route;
    if (currentWaypoint)
        return Target::waypoint;
    return Target::none;
}

// Numbers and times are read from the text trimmed at both ends. ASCII white space is cut from
// the bytes directly; any other white space (a no-break space, say) is trimmed the Unicode way.
template <typename T>
std::optional<T> ParserState::readTrimmed(std::optional<T> (*reader)(std::string_view)) const
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpaceByte(text[begin]))
        ++begin;
    while (end > begin && isSpaceByte(text[end - 1]))
        --end;
    if (begin < end && (static_cast<unsigned char>(text[begin]) >= 0x80 ||
                        static_cast<unsigned char>(text[end - 1]) >= 0x80)) {
        const QByteArray trimmed = trimmedText().toUtf8();
        return reader(std::string_view(trimmed.constData(), size_t(trimmed.size())));
    }
    return reader(std::string_view(text).substr(begin, end - begin));
}

// Most character data of a GPX file is the white space between elements, which nothing reads.
// Expat only reports character data while a handler is set, so the handler is set only while the
// innermost open element is one whose text is read: a core element with a text value, or any
// element of an extensions block that is kept.
void ParserState::updateTextCollection()
{
    bool wanted = false;
    if (inExtensions) {
        wanted = !discarding;
    } else if (!openTags.empty()) {
        switch (openTags.back()) {
        case Tag::name:
        case Tag::cmt:
        case Tag::desc:
        case Tag::sym:
        case Tag::ele:
        case Tag::time:
            wanted = true;
            break;
        default:
            break;
        }
    }
    if (wanted != collectingText) {
        collectingText = wanted;
        XML_SetCharacterDataHandler(parser, wanted ? onCharacters : nullptr);
    }
}

void ParserState::startElement(const char *name, const char **attributes)
{
    startElementEvent(name, attributes);
    updateTextCollection();
}

void ParserState::startElementEvent(const char *name, const char **attributes)
{
    ++depth;
    text.clear();
    if (inExtensions) {
        if (discarding)
            return;
        const SplitName split = splitName(name);
        // A gpx element inside an extensions block marks the file as GPX but is not kept; its
        // children become children of the element around it.
        if (tagFor(split.local) == Tag::gpx) {
            isGPX = true;
            pushed.push_back(false);
            return;
        }
        startExtensionElement(split, attributes);
        return;
    }

    const Tag tag = tagFor(splitName(name).local);
    openTags.push_back(tag);

    double latitude = 0;
    double longitude = 0;
    switch (tag) {
    case Tag::gpx:
        isGPX = true;
        break;
    case Tag::wpt:
        if (spans)
            waypointBegin = position();
        if (coordinates(attributes, latitude, longitude))
            currentWaypoint = GPXWaypoint{latitude, longitude};
        else
            currentWaypoint.reset();
        break;
    case Tag::trk:
        if (spans)
            trackBegin = position();
        currentTrack = GPXTrack{};
        break;
    case Tag::trkseg:
        currentSegment = GPXTrackSegment{};
        if (sink) {
            flushPoints();
            batchSegment = segmentsOpened++;
            currentSegment->sinkSegment = batchSegment;
        }
        break;
    case Tag::trkpt:
        trackPointDepth = depth;
        if (coordinates(attributes, latitude, longitude))
            currentTrackPoint = GPXTrackPoint{latitude, longitude};
        else
            currentTrackPoint.reset();
        break;
    case Tag::link:
        if (const char *href = attributeValue(attributes, "href"))
            pendingLinkHref = QString::fromUtf8(href);
        else
            pendingLinkHref.reset();
        break;
    case Tag::rte:
        if (spans)
            routeBegin = position();
        currentRoute = GPXRoute{};
        break;
    case Tag::rtept:
        if (coordinates(attributes, latitude, longitude))
            currentRoutePoint = GPXRoutePoint{latitude, longitude};
        else
            currentRoutePoint.reset();
        break;
    case Tag::extensions:
        inExtensions = true;
        extensionsDepth = depth;
        extStack.clear();
        extCollected.clear();
        pushed.clear();
        // Nothing inside the block can open or close an item, so where it goes is known now;
        // a block with nowhere to go is skipped without building it.
        extensionsTarget = openTarget();
        discarding = extensionsTarget == Target::none;
        break;
    default:
        break;
    }
}

void ParserState::startExtensionElement(const SplitName &split, const char **attributes)
{
    // No real extension nests deeply; a hostile file that nests without end must not build a
    // tree whose destruction, copying or writing would run out of stack. Deeper elements are
    // left out with their subtrees.
    if (extStack.size() >= maxExtensionDepth) {
        pushed.push_back(false);
        return;
    }
    GPXExtensionElement element;
    if (!split.uri.empty())
        element.namespaceURI = qstring(split.uri);
    element.localName = qstring(split.local);
    for (const char **a = attributes; *a; a += 2)
        element.attributes.insert(attributeKey(a[0]), QString::fromUtf8(a[1]));
    extStack.push_back(std::move(element));
    pushed.push_back(true);
}

void ParserState::endExtensionElement()
{
    const bool wasPushed = !pushed.empty() && pushed.back();
    if (!pushed.empty())
        pushed.pop_back();
    if (!wasPushed || extStack.empty())
        return;
    GPXExtensionElement element = std::move(extStack.back());
    extStack.pop_back();
    const QString value = trimmedText();
    if (!value.isEmpty())
        element.text = value;
    if (!extStack.empty())
        extStack.back().children.append(std::move(element));
    else
        extCollected.append(std::move(element));
}

void ParserState::endElement()
{
    if (inExtensions) {
        if (depth == extensionsDepth) {
            if (!openTags.empty())
                openTags.pop_back(); // the extensions element itself
            inExtensions = false;
            if (!discarding)
                handOverExtensions();
            discarding = false;
            extStack.clear();
            extCollected.clear();
            pushed.clear();
        } else if (!discarding) {
            endExtensionElement();
        }
    } else if (!openTags.empty()) {
        const Tag tag = openTags.back();
        openTags.pop_back();
        endCoreElement(tag);
    }
    --depth;
    text.clear();
    updateTextCollection();
}

void ParserState::endCoreElement(Tag tag)
{
    switch (tag) {
    case Tag::wpt:
        noteSpan(&GPXSourceSpans::waypoints, waypointBegin, currentWaypoint.has_value());
        if (currentWaypoint)
            document.waypoints.append(std::move(*currentWaypoint));
        currentWaypoint.reset();
        break;
    case Tag::trk:
        noteSpan(&GPXSourceSpans::tracks, trackBegin, currentTrack.has_value());
        if (currentTrack)
            document.tracks.append(std::move(*currentTrack));
        currentTrack.reset();
        break;
    case Tag::trkseg:
        flushPoints();
        if (currentSegment && currentTrack)
            currentTrack->segments.append(std::move(*currentSegment));
        currentSegment.reset();
        break;
    case Tag::trkpt:
        if (currentTrackPoint && currentSegment) {
            if (sink)
                sinkPoint(*currentTrackPoint);
            else
                appendPoint(currentSegment->points, *currentTrackPoint);
        }
        currentTrackPoint.reset();
        if (depth == trackPointDepth)
            trackPointDepth = 0;
        break;
    case Tag::rte:
        noteSpan(&GPXSourceSpans::routes, routeBegin, currentRoute.has_value());
        if (currentRoute)
            document.routes.append(std::move(*currentRoute));
        currentRoute.reset();
        break;
    case Tag::rtept:
        if (currentRoutePoint && currentRoute)
            currentRoute->points.append(std::move(*currentRoutePoint));
        currentRoutePoint.reset();
        break;
    case Tag::name: {
        // A track point's name is the point's own; it must not rename the track.
        if (trackPointDepth)
            break;
        const QString value = trimmedText();
        std::optional<QString> name;
        if (!value.isEmpty())
            name = value;
        if (currentRoutePoint)
            currentRoutePoint->name = std::move(name);
        else if (currentWaypoint)
            currentWaypoint->name = std::move(name);
        else if (currentTrack)
            currentTrack->name = std::move(name);
        else if (currentRoute)
            currentRoute->name = std::move(name);
        break;
    }
    case Tag::cmt:
    case Tag::desc: {
        if (trackPointDepth)
            break;
        std::optional<QString> *field = nullptr;
        if (currentWaypoint)
            field = tag == Tag::cmt ? &currentWaypoint->comment : &currentWaypoint->description_;
        else if (currentTrack)
            field = tag == Tag::cmt ? &currentTrack->comment : &currentTrack->description_;
        else if (currentRoute)
            field = tag == Tag::cmt ? &currentRoute->comment : &currentRoute->description_;
        if (field)
            *field = trimmedText();
        break;
    }
    case Tag::sym:
        if (currentWaypoint)
            currentWaypoint->symbol = trimmedText();
        break;
    case Tag::ele:
        if (currentTrackPoint)
            currentTrackPoint->elevation = elevation();
        else if (currentRoutePoint)
            currentRoutePoint->elevation = elevation();
        else if (currentWaypoint)
            currentWaypoint->elevation = elevation();
        break;
    case Tag::time:
        if (currentTrackPoint)
            currentTrackPoint->time = time();
        else if (currentWaypoint)
            currentWaypoint->time = time();
        break;
    case Tag::link:
        if (pendingLinkHref && currentWaypoint)
            currentWaypoint->photoLink = pendingLinkHref;
        pendingLinkHref.reset();
        break;
    default:
        break;
    }
}

// Batches big enough that handing one over costs nothing beside reading it, small enough to stay
// in the cache.
constexpr qsizetype sinkBatchPoints = 4096;

void ParserState::sinkPoint(const GPXTrackPoint &point)
{
    if (batch.capacity() < sinkBatchPoints)
        batch.reserve(sinkBatchPoints);
    batch.append(point);
    if (batch.size() >= sinkBatchPoints)
        sink->takePoints(batchSegment, batch);
}

bool isIn(const GPXExtensionElement &element, const char *uri, QLatin1String localName)
{
    return element.namespaceURI && *element.namespaceURI == QLatin1String(uri) &&
           element.localName == localName;
}

std::optional<double> attributeNumber(const GPXExtensionElement &element, const QString &name)
{
    const auto it = element.attributes.constFind(name);
    if (it == element.attributes.cend())
        return std::nullopt;
    const QByteArray text = it.value().toUtf8();
    return gpxvalues::readNumber(std::string_view(text.constData(), size_t(text.size())));
}

void ParserState::handOverExtensions()
{
    switch (extensionsTarget) {
    case Target::routePoint: {
        GPXRoutePoint &point = *currentRoutePoint;
        for (GPXExtensionElement &element : extCollected) {
            if (isIn(element, gpxns::gpxExtensionsV3, QLatin1String("RoutePointExtension"))) {
                QList<GPXExtensionElement> others;
                for (GPXExtensionElement &child : element.children) {
                    if (isIn(child, gpxns::gpxExtensionsV3, QLatin1String("rpt"))) {
                        const std::optional<double> lat = attributeNumber(child, QStringLiteral("lat"));
                        const std::optional<double> lon = attributeNumber(child, QStringLiteral("lon"));
                        if (lat && lon)
                            point.roadSnappedPoints.append(GPXTrackPoint{*lat, *lon});
                    } else {
                        others.append(std::move(child));
                    }
                }
                if (!others.isEmpty()) {
                    element.children = std::move(others);
                    point.extensions.append(std::move(element));
                }
            } else if (isIn(element, gpxns::tripExtensionsV1, QLatin1String("ViaPoint"))) {
                point.pointType = GPXRoutePointType::via;
            } else if (isIn(element, gpxns::tripExtensionsV1, QLatin1String("ShapingPoint"))) {
                point.pointType = GPXRoutePointType::shaping;
            } else {
                point.extensions.append(std::move(element));
            }
        }
        break;
    }
    case Target::track:
        for (GPXExtensionElement &element : extCollected) {
            if (isIn(element, gpxns::gpxExtensionsV3, QLatin1String("TrackExtension"))) {
                for (const GPXExtensionElement &child : element.children) {
                    if (child.localName == QLatin1String("DisplayColor"))
                        currentTrack->displayColor = child.text;
                }
            } else {
                currentTrack->extensions.append(std::move(element));
            }
        }
        break;
    case Target::route:
        for (GPXExtensionElement &element : extCollected) {
            if (isIn(element, gpxns::tripExtensionsV1, QLatin1String("Trip"))) {
                for (const GPXExtensionElement &child : element.children) {
                    if (child.localName == QLatin1String("TransportationMode"))
                        currentRoute->transportationMode = child.text;
                }
            } else {
                currentRoute->extensions.append(std::move(element));
            }
        }
        break;
    case Target::waypoint:
        currentWaypoint->extensions.append(std::move(extCollected));
        break;
    case Target::none:
        break;
    }
}

void XMLCALL onStart(void *userData, const XML_Char *name, const XML_Char **attributes)
{
    static_cast<ParserState *>(userData)->startElement(name, attributes);
}

void XMLCALL onEnd(void *userData, const XML_Char *)
{
    static_cast<ParserState *>(userData)->endElement();
}

void XMLCALL onCharacters(void *userData, const XML_Char *data, int length)
{
    static_cast<ParserState *>(userData)->characters(data, length);
}

// One run of expat over the input, fed in chunks by the caller.
class Run
{
public:
    Run() : parser(XML_ParserCreateNS(nullptr, namespaceSeparator))
    {
        XML_SetUserData(parser, &state);
        XML_SetElementHandler(parser, onStart, onEnd);
        state.parser = parser; // sets the character data handler while text is wanted
        XML_SetUnknownEncodingHandler(parser, unknownEncoding, nullptr);
        // No external entity handler is installed, so external entities are never loaded, and
        // parameter entities stay off; expat's limits on entity expansion stay as they are.
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~Run() { XML_ParserFree(parser); }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    bool feed(const char *data, qsizetype length, bool final)
    {
        return XML_Parse(parser, data, int(length), final) == XML_STATUS_OK;
    }
    bool feedBuffer(int length, bool final)
    {
        return XML_ParseBuffer(parser, length, final) == XML_STATUS_OK;
    }
    void *buffer(int length) { return XML_GetBuffer(parser, length); }

    GPXParseError xmlError() const
    {
        GPXParseError error;
        const XML_Error code = XML_GetErrorCode(parser);
        const XML_LChar *text = code == XML_ERROR_NONE ? nullptr : XML_ErrorString(code);
        error.message = text ? QString::fromUtf8(text) : QStringLiteral("Unknown XML error.");
        error.line = qint64(XML_GetCurrentLineNumber(parser));
        error.column = qint64(XML_GetCurrentColumnNumber(parser)) + 1;
        return error;
    }

    void setSink(GPXTrackPointSink *sink) { state.sink = sink; }
    void setSpans(GPXSourceSpans *spans) { state.spans = spans; }

    std::optional<GPXDocument> finish(GPXParseError *error)
    {
        state.flushPoints();
        if (!state.isGPX) {
            if (error)
                *error = GPXParseError{GPXParseError::Kind::notGPX, {}, 0, 0};
            return std::nullopt;
        }
        return std::move(state.document);
    }

    std::optional<GPXDocument> fail(GPXParseError *error) const
    {
        if (error)
            *error = xmlError();
        return std::nullopt;
    }

private:
    XML_Parser parser;
    ParserState state;
};

} // namespace

QString GPXParseError::description() const
{
    if (kind == Kind::notGPX)
        return QStringLiteral("File is not a valid GPX document.");
    return QStringLiteral("XML error: ") + message;
}

std::optional<GPXDocument> GPXParser::parse(const QByteArray &bytes, GPXParseError *error)
{
    return parse(bytes, error, nullptr);
}

std::optional<GPXDocument> GPXParser::parse(const QByteArray &bytes, GPXParseError *error,
                                            GPXSourceSpans *spans)
{
    Run run;
    if (spans)
        *spans = GPXSourceSpans();
    run.setSpans(spans);
    constexpr qsizetype chunk = qsizetype(1) << 30; // expat takes int lengths
    qsizetype offset = 0;
    do {
        const qsizetype length = std::min(chunk, bytes.size() - offset);
        const bool final = offset + length == bytes.size();
        if (!run.feed(bytes.constData() + offset, length, final))
            return run.fail(error);
        offset += length;
    } while (offset < bytes.size());
    return run.finish(error);
}

std::optional<GPXDocument> GPXParser::parse(QIODevice &device, GPXParseError *error)
{
    return parse(device, error, nullptr);
}

std::optional<GPXDocument> GPXParser::parse(QIODevice &device, GPXParseError *error, GPXTrackPointSink *sink)
{
    Run run;
    run.setSink(sink);
    constexpr int chunk = 256 * 1024;
    for (;;) {
        void *buffer = run.buffer(chunk);
        if (!buffer)
            return run.fail(error);
        const qint64 read = device.read(static_cast<char *>(buffer), chunk);
        if (read < 0) {
            if (error)
                *error = GPXParseError{GPXParseError::Kind::xmlError, device.errorString(), 0, 0};
            return std::nullopt;
        }
        const bool final = read == 0;
        if (!run.feedBuffer(int(read), final))
            return run.fail(error);
        if (final)
            break;
    }
    return run.finish(error);
}

} // namespace fq
