#include "formats/gpxparser.h"

#include "formats/gpxvalues.h"

#include <QIODevice>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fq {
namespace {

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

QString qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool isSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view view(const xmlChar *text)
{
    return text ? std::string_view(reinterpret_cast<const char *>(text)) : std::string_view();
}

// libxml2 hands over attributes as five pointers each: local name, prefix, namespace URI, and the
// value's first and one-past-last byte (values are not NUL-terminated).
struct Attributes
{
    const xmlChar **values;
    int count;

    std::string_view localName(int i) const { return view(values[5 * i]); }
    std::string_view uri(int i) const { return view(values[5 * i + 2]); }
    std::string_view value(int i) const
    {
        const xmlChar *begin = values[5 * i + 3];
        return std::string_view(reinterpret_cast<const char *>(begin), size_t(values[5 * i + 4] - begin));
    }
    // The first attribute of that local name in no namespace.
    std::optional<std::string_view> find(std::string_view name) const
    {
        for (int i = 0; i < count; ++i) {
            if (!values[5 * i + 2] && localName(i) == name)
                return value(i);
        }
        return std::nullopt;
    }
};

// Attribute keys of kept extension elements: plain names stay plain, names in the well-known
// namespaces take their usual prefix, every other namespace is kept in the key itself.
QString attributeKey(std::string_view uri, std::string_view local)
{
    if (uri.empty())
        return qstring(local);
    const char *prefix = nullptr;
    if (uri == gpxns::xml)
        prefix = "xml:";
    else if (uri == gpxns::gpxExtensionsV3)
        prefix = "gpxx:";
    else if (uri == gpxns::tripExtensionsV1)
        prefix = "trp:";
    else if (uri == gpxns::xmlSchemaInstance)
        prefix = "xsi:";
    if (prefix)
        return QLatin1String(prefix) + qstring(local);
    return QLatin1Char('{') + qstring(uri) + QLatin1Char('}') + qstring(local);
}

// Both lat and lon present and readable, lat first; otherwise the element has no coordinates.
bool coordinates(const Attributes &attributes, double &latitude, double &longitude)
{
    const std::optional<std::string_view> lat = attributes.find("lat");
    if (!lat)
        return false;
    const std::optional<std::string_view> lon = attributes.find("lon");
    if (!lon)
        return false;
    const std::optional<double> la = gpxvalues::readNumber(*lat);
    const std::optional<double> lo = gpxvalues::readNumber(*lon);
    if (!la || !lo)
        return false;
    latitude = *la;
    longitude = *lo;
    return true;
}

// A long track's points fill tens of megabytes of fresh memory, one page fault per 4 KiB page, and
// on virtual machines that back memory lazily each fault is slow. Where the kernel allows it, the
// point list's block is marked for huge pages, so that it fills with a few 2 MiB faults instead.
void adviseHugePages(const void *data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr size_t hugePage = size_t(2) << 20;
    if (bytes < 2 * hugePage)
        return;
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // Rounded outwards: a block this big is normally a mapping of its own, and advising only part
    // of it would split the mapping so that realloc could no longer move or grow it without
    // copying. (Where the block sits in the heap instead, the advice merely reaches its neighbours.)
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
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

// Receives the XML parser's events and builds the document. Which item receives a value depends
// on which items are open at that moment, as GPX producers nest things in many ways.
class ParserState
{
public:
    GPXDocument document;
    bool isGPX = false;
    xmlParserCtxtPtr parser = nullptr;
    charactersSAXFunc textHandler = nullptr; // set while text is wanted

    void startElement(const xmlChar *localName, const xmlChar *uri, const Attributes &attributes);
    void endElement();
    void characters(const xmlChar *data, int length)
    {
        text.append(reinterpret_cast<const char *>(data), size_t(length));
    }

private:
    enum class Target { none, routePoint, track, route, waypoint };

    std::optional<GPXWaypoint> currentWaypoint;
    std::optional<GPXTrack> currentTrack;
    std::optional<GPXTrackSegment> currentSegment;
    std::optional<GPXTrackPoint> currentTrackPoint;
    std::optional<GPXRoute> currentRoute;
    std::optional<GPXRoutePoint> currentRoutePoint;
    std::optional<QString> pendingLinkHref;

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
    // "1e999" or "NaN" is no height anyone measured: such an elevation counts as absent.
    std::optional<double> elevation() const
    {
        const std::optional<double> value = number();
        return value && std::isfinite(*value) ? value : std::nullopt;
    }
    // Straight to milliseconds: a QDateTime is only built when someone asks the document for one.
    OptionalDateTime time() const
    {
        const std::optional<qint64> msecs = readTrimmed(gpxvalues::readTimeMSecs);
        return msecs ? OptionalDateTime::fromMSecsSinceEpoch(*msecs) : OptionalDateTime();
    }
    void startElementEvent(std::string_view local, std::string_view uri, const Attributes &attributes);
    void startExtensionElement(std::string_view local, std::string_view uri, const Attributes &attributes);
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
// libxml2 only reports character data while a handler is set, so the handler is set only while the
// innermost open element is one whose text is read: a core element with a text value, or any
// element of an extensions block that is kept. CDATA sections count as character data.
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
        xmlSAXHandler *sax = parser->sax;
        sax->characters = wanted ? textHandler : nullptr;
        sax->ignorableWhitespace = sax->characters;
        sax->cdataBlock = sax->characters;
    }
}

void ParserState::startElement(const xmlChar *localName, const xmlChar *uri, const Attributes &attributes)
{
    startElementEvent(view(localName), view(uri), attributes);
    updateTextCollection();
}

void ParserState::startElementEvent(std::string_view local, std::string_view uri,
                                    const Attributes &attributes)
{
    ++depth;
    text.clear();
    if (inExtensions) {
        if (discarding)
            return;
        // A gpx element inside an extensions block marks the file as GPX but is not kept; its
        // children become children of the element around it.
        if (tagFor(local) == Tag::gpx) {
            isGPX = true;
            pushed.push_back(false);
            return;
        }
        startExtensionElement(local, uri, attributes);
        return;
    }

    const Tag tag = tagFor(local);
    openTags.push_back(tag);

    double latitude = 0;
    double longitude = 0;
    switch (tag) {
    case Tag::gpx:
        isGPX = true;
        break;
    case Tag::wpt:
        if (coordinates(attributes, latitude, longitude))
            currentWaypoint = GPXWaypoint{latitude, longitude};
        else
            currentWaypoint.reset();
        break;
    case Tag::trk:
        currentTrack = GPXTrack{};
        break;
    case Tag::trkseg:
        currentSegment = GPXTrackSegment{};
        break;
    case Tag::trkpt:
        trackPointDepth = depth;
        if (coordinates(attributes, latitude, longitude))
            currentTrackPoint = GPXTrackPoint{latitude, longitude};
        else
            currentTrackPoint.reset();
        break;
    case Tag::link:
        if (const std::optional<std::string_view> href = attributes.find("href"))
            pendingLinkHref = qstring(*href);
        else
            pendingLinkHref.reset();
        break;
    case Tag::rte:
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

void ParserState::startExtensionElement(std::string_view local, std::string_view uri,
                                        const Attributes &attributes)
{
    // No real extension nests deeply; a hostile file that nests without end must not build a
    // tree whose destruction, copying or writing would run out of stack. Deeper elements are
    // left out with their subtrees.
    if (extStack.size() >= maxExtensionDepth) {
        pushed.push_back(false);
        return;
    }
    GPXExtensionElement element;
    if (!uri.empty())
        element.namespaceURI = qstring(uri);
    element.localName = qstring(local);
    for (int i = 0; i < attributes.count; ++i)
        element.attributes.insert(attributeKey(attributes.uri(i), attributes.localName(i)),
                                  qstring(attributes.value(i)));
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
        if (currentWaypoint)
            document.waypoints.append(std::move(*currentWaypoint));
        currentWaypoint.reset();
        break;
    case Tag::trk:
        if (currentTrack)
            document.tracks.append(std::move(*currentTrack));
        currentTrack.reset();
        break;
    case Tag::trkseg:
        if (currentSegment && currentTrack)
            currentTrack->segments.append(std::move(*currentSegment));
        currentSegment.reset();
        break;
    case Tag::trkpt:
        if (currentTrackPoint && currentSegment)
            appendPoint(currentSegment->points, *currentTrackPoint);
        currentTrackPoint.reset();
        if (depth == trackPointDepth)
            trackPointDepth = 0;
        break;
    case Tag::rte:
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

// The texts of broken files are the ones users have always been shown for them; libxml2's own
// sentences name its internals ("xmlParseStartTag: invalid element name").
const char *messageFor(const xmlError &error)
{
    switch (error.code) {
    case XML_ERR_NO_MEMORY:
        return "out of memory";
    case XML_ERR_DOCUMENT_EMPTY:
        return "no element found";
    case XML_ERR_TAG_NAME_MISMATCH:
        return "mismatched tag";
    case XML_ERR_ATTRIBUTE_REDEFINED:
    case XML_NS_ERR_ATTRIBUTE_REDEFINED:
        return "duplicate attribute";
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_EXTRA_CONTENT:
        return "junk after document element";
    case XML_ERR_UNDECLARED_ENTITY:
        return "undefined entity";
    case XML_ERR_ENTITY_LOOP:
        return "limit on input amplification factor (from DTD and entities) breached";
    case XML_ERR_NOT_WELL_BALANCED:
        return "asynchronous entity";
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_HEX_CHARREF:
        return "reference to invalid character number";
    case XML_ERR_INVALID_CHAR:
        // Also said of a character reference to a character XML does not allow (&#1;).
        if (error.message && std::strstr(error.message, "CharRef"))
            return "reference to invalid character number";
        return "not well-formed (invalid token)";
    case XML_ERR_UNPARSED_ENTITY:
        return "reference to binary entity";
    case XML_ERR_ENTITY_IS_EXTERNAL:
        return "reference to external entity in attribute";
    case XML_ERR_RESERVED_XML_NAME:
        return "XML or text declaration not at start of entity";
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
        return "unknown encoding";
    case XML_ERR_CDATA_NOT_FINISHED:
        return "unclosed CDATA section";
    case XML_ERR_NOT_STANDALONE:
        return "document is not standalone";
    case XML_ERR_ENTITY_PE_INTERNAL:
    case XML_ERR_PEREF_IN_INT_SUBSET:
        return "illegal parameter entity reference";
    case XML_ERR_XMLDECL_NOT_STARTED:
    case XML_ERR_XMLDECL_NOT_FINISHED:
    case XML_ERR_VERSION_MISSING:
    case XML_ERR_STANDALONE_VALUE:
    case XML_ERR_ENCODING_NAME:
    case XML_ERR_MISSING_ENCODING:
        return "XML declaration not well-formed";
    case XML_NS_ERR_UNDEFINED_NAMESPACE:
        return "unbound prefix";
    case XML_NS_ERR_EMPTY:
        return "must not undeclare prefix";
    case XML_NS_ERR_XML_NAMESPACE:
        if (error.message && std::strstr(error.message, "Empty XML namespace"))
            return "must not undeclare prefix";
        if (error.message && std::strstr(error.message, "xmlns"))
            return "reserved prefix (xmlns) must not be declared or undeclared";
        return "reserved prefix (xml) must not be undeclared or bound to another namespace name";
    default:
        return "not well-formed (invalid token)";
    }
}

// Encodings a GPX file may be written in: Unicode, Latin-1 and ASCII, and Windows-1252, which old
// Garmin and Windows programs write. libxml2 would take anything iconv knows; a file that names
// another encoding is refused, as it always was.
bool isAcceptedEncoding(const xmlChar *declared)
{
    if (!declared)
        return true;
    const QByteArray name = QByteArray(reinterpret_cast<const char *>(declared)).toLower();
    static const char *const accepted[] = {"utf-8",      "utf-16",       "utf-16le",     "utf-16be",
                                           "iso-8859-1", "us-ascii",     "windows-1252", "cp1252"};
    return std::any_of(std::begin(accepted), std::end(accepted),
                       [&](const char *candidate) { return name == candidate; });
}

// One run of libxml2's push parser over the input, fed in chunks by the caller.
//
// What it never does: load an external DTD or entity (no DTD loading, no entity loader is ever
// asked: see getEntity), touch the network (XML_PARSE_NONET), or lift libxml2's limits on entity
// expansion, name and text sizes (no XML_PARSE_HUGE). Internal entities are expanded, in content
// and in attribute values; references to external ones are left out.
class Run
{
public:
    Run()
    {
        // libxml2's global tables are set up once, before files are read on several threads at once.
        static const bool initialized = [] {
            xmlInitParser();
            return true;
        }();
        (void)initialized;
        xmlSAXHandler sax;
        std::memset(&sax, 0, sizeof sax);
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = [](void *user, const xmlChar *localName, const xmlChar *, const xmlChar *uri, int,
                                const xmlChar **, int attributeCount, int, const xmlChar **attributes) {
            static_cast<Run *>(user)->state.startElement(localName, uri, Attributes{attributes, attributeCount});
        };
        sax.endElementNs = [](void *user, const xmlChar *, const xmlChar *, const xmlChar *) {
            static_cast<Run *>(user)->state.endElement();
        };
        sax.serror = onError;
        // The DTD's internal subset is read so that its entities expand; these keep them on a
        // small document of the context's own (no tree of the file is built).
        sax.startDocument = startDocument;
        sax.internalSubset = [](void *user, const xmlChar *name, const xmlChar *publicId,
                                const xmlChar *systemId) {
            xmlSAX2InternalSubset(context(user), name, publicId, systemId);
        };
        sax.entityDecl = [](void *user, const xmlChar *name, int type, const xmlChar *publicId,
                            const xmlChar *systemId, xmlChar *content) {
            xmlSAX2EntityDecl(context(user), name, type, publicId, systemId, content);
        };
        sax.unparsedEntityDecl = [](void *user, const xmlChar *name, const xmlChar *publicId,
                                    const xmlChar *systemId, const xmlChar *notation) {
            xmlSAX2UnparsedEntityDecl(context(user), name, publicId, systemId, notation);
        };
        sax.getEntity = getEntity;
        sax.getParameterEntity = [](void *user, const xmlChar *name) {
            return xmlSAX2GetParameterEntity(context(user), name);
        };
        parser = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
        if (!parser)
            throw std::bad_alloc();
        xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_OLD10);
        // Entities in attribute values expand as in content. Set on the context alone, not as
        // XML_PARSE_NOENT, which would also fetch the external entities a file refers to.
        parser->replaceEntities = 1;
        // The state sets the character data handler while text is wanted.
        state.parser = parser;
        state.textHandler = [](void *user, const xmlChar *data, int length) {
            static_cast<Run *>(user)->state.characters(data, length);
        };
    }
    ~Run()
    {
        if (parser->myDoc)
            xmlFreeDoc(parser->myDoc);
        xmlFreeParserCtxt(parser);
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    bool feed(const char *data, qsizetype length)
    {
        constexpr qsizetype chunk = 256 * 1024;
        for (qsizetype offset = 0; offset < length && !error; offset += chunk)
            xmlParseChunk(parser, data + offset, int(std::min(chunk, length - offset)), 0);
        return !error;
    }
    bool finish()
    {
        if (!error) {
            ending = true;
            xmlParseChunk(parser, nullptr, 0, 1);
        }
        return !error;
    }

    std::optional<GPXDocument> result(GPXParseError *out)
    {
        if (error) {
            if (out)
                *out = *error;
            return std::nullopt;
        }
        if (!state.isGPX) {
            if (out)
                *out = GPXParseError{GPXParseError::Kind::notGPX, {}, 0, 0};
            return std::nullopt;
        }
        return std::move(state.document);
    }

private:
    xmlParserCtxtPtr parser = nullptr;
    ParserState state;
    std::optional<GPXParseError> error;
    bool ending = false; // the input has ended: what fails now was cut off

    static xmlParserCtxtPtr context(void *user) { return static_cast<Run *>(user)->parser; }

    // Entities as libxml2 keeps them, but without its fetch of an external entity's text, which
    // it does for a context that expands entities.
    static xmlEntityPtr getEntity(void *user, const xmlChar *name)
    {
        xmlParserCtxtPtr parser = context(user);
        const int replace = parser->replaceEntities;
        parser->replaceEntities = 0;
        xmlEntityPtr entity = xmlSAX2GetEntity(parser, name);
        parser->replaceEntities = replace;
        return entity;
    }

    static void onError(void *user, xmlErrorPtr reported)
    {
        Run &run = *static_cast<Run *>(user);
        // Warnings and the errors libxml2 itself goes on after (an undeclared entity where an
        // external DTD could declare it) are no reason to refuse a file, except the namespace
        // errors, which leave names unresolved.
        if (run.error || !reported ||
            (reported->level != XML_ERR_FATAL &&
             !(reported->level == XML_ERR_ERROR && reported->domain == XML_FROM_NAMESPACE)))
            return;
        GPXParseError error;
        error.line = reported->line;
        error.column = reported->int2;
        if (run.ending)
            error.message = QString::fromLatin1(run.cutOffMessage());
        else
            error.message = QString::fromLatin1(messageFor(*reported));
        run.stop(error);
    }

    void stop(const GPXParseError &reason)
    {
        error = reason;
        xmlStopParser(parser);
    }

    // Called once the XML declaration has been read.
    static void startDocument(void *user)
    {
        Run &run = *static_cast<Run *>(user);
        xmlParserCtxtPtr parser = run.parser;
        const xmlChar *declared = parser->input && parser->input->encoding ? parser->input->encoding
                                                                           : parser->encoding;
        if (!isAcceptedEncoding(declared)) {
            run.stop(GPXParseError{GPXParseError::Kind::xmlError, QStringLiteral("unknown encoding"),
                                   parser->input ? parser->input->line : 0, 0});
            return;
        }
        xmlSAX2StartDocument(parser);
    }

    // The input ended before the document did: inside a token (a tag, a reference, a comment),
    // inside a character, or between tokens with elements still open.
    const char *cutOffMessage() const
    {
        switch (parser->instate) {
        case XML_PARSER_CDATA_SECTION:
            return "unclosed CDATA section";
        case XML_PARSER_START_TAG:
        case XML_PARSER_END_TAG:
        case XML_PARSER_COMMENT:
        case XML_PARSER_PI:
        case XML_PARSER_DTD:
        case XML_PARSER_ENTITY_DECL:
        case XML_PARSER_ENTITY_VALUE:
        case XML_PARSER_ATTRIBUTE_VALUE:
        case XML_PARSER_SYSTEM_LITERAL:
        case XML_PARSER_PUBLIC_LITERAL:
        case XML_PARSER_IGNORE:
            return "unclosed token";
        default:
            break;
        }
        const xmlParserInputPtr input = parser->input;
        if (!input || !input->cur || !input->end || input->cur >= input->end)
            return "no element found";
        const std::string_view rest(reinterpret_cast<const char *>(input->cur), size_t(input->end - input->cur));
        if (rest.find_first_of("<&") != std::string_view::npos)
            return "unclosed token";
        // A character cut off after its first bytes: count back over continuation bytes to the
        // byte that says how long the character is.
        size_t lead = rest.size();
        while (lead > 0 && (static_cast<unsigned char>(rest[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const unsigned char first = static_cast<unsigned char>(rest[lead - 1]);
            const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (rest.size() - (lead - 1) < length)
                return "partial character";
        }
        return "no element found";
    }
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
    Run run;
    if (run.feed(bytes.constData(), bytes.size()))
        run.finish();
    return run.result(error);
}

std::optional<GPXDocument> GPXParser::parse(QIODevice &device, GPXParseError *error)
{
    Run run;
    constexpr qint64 chunk = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[chunk]);
    for (;;) {
        const qint64 read = device.read(buffer.get(), chunk);
        if (read < 0) {
            if (error)
                *error = GPXParseError{GPXParseError::Kind::xmlError, device.errorString(), 0, 0};
            return std::nullopt;
        }
        if (read == 0)
            break;
        if (!run.feed(buffer.get(), read))
            return run.result(error);
    }
    run.finish();
    return run.result(error);
}

} // namespace fq
