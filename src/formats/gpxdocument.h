#pragma once

// The in-memory value model of one GPX file. Every reader (GPX, KML, KMZ, FIT) produces a
// GPXDocument and every export, device send and undo snapshot consumes one, so these stay plain
// value records: copied on assignment, compared field by field, no identity.
//
// Optional fields are std::optional: an absent text is different from an empty one. Coordinates
// and elevations compare as numbers, so a record holding NaN is not equal even to its own copy.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace fq {

namespace gpxns {
inline constexpr char gpx11[] = "http://www.topografix.com/GPX/1/1";
inline constexpr char gpxExtensionsV3[] = "http://www.garmin.com/xmlschemas/GpxExtensions/v3";
inline constexpr char tripExtensionsV1[] = "http://www.garmin.com/xmlschemas/TripExtensions/v1";
inline constexpr char xmlSchemaInstance[] = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr char xml[] = "http://www.w3.org/XML/1998/namespace";
} // namespace gpxns

// One XML element inside a GPX extensions block, with its whole subtree, kept so that extensions
// this application does not interpret travel with the item and are written out again.
//
// Attribute names: an attribute in no namespace is keyed by its name; one in the XML, Garmin or
// XML Schema instance namespace by the usual prefix ("xml:lang", "gpxx:…", "trp:…", "xsi:…");
// one in any other namespace in the form "{namespace-uri}local-name", so that the writer can
// declare a prefix for it instead of producing an undeclared one.
struct GPXExtensionElement
{
    std::optional<QString> namespaceURI; // the element's namespace; absent when in none
    QString localName;
    QMap<QString, QString> attributes;
    std::optional<QString> text; // trimmed character content; absent when nothing is left
    QList<GPXExtensionElement> children;

    // Written out rather than defaulted: QList's equality cannot see that of a type that holds
    // a QList of itself until the type is complete.
    friend bool operator==(const GPXExtensionElement &a, const GPXExtensionElement &b);

    // The JSON form kept in the library models' extensions fields: one object per element with
    // the keys "namespace", "localName", "attributes", "text" and "children".
    QByteArray toJson() const;
    static std::optional<GPXExtensionElement> fromJson(const QByteArray &json);
    static QByteArray encodeList(const QList<GPXExtensionElement> &elements);
    static std::optional<QList<GPXExtensionElement>> decodeList(const QByteArray &json);
};

// An optional instant that costs no more than a number: milliseconds since the Unix epoch, with
// the lowest such number (some 292 million years back, an instant no file holds) standing for
// "absent". It reads like
// std::optional<QDateTime> and hands out instants in UTC. A track point is read a million times
// per file; keeping the instant as a plain number lets the reader store it without building a
// QDateTime, and makes a track point a plain record that lists copy as bytes.
class OptionalDateTime
{
public:
    OptionalDateTime() = default;
    OptionalDateTime(std::nullopt_t) {}
    // An invalid QDateTime (the null one included) is absent.
    OptionalDateTime(const QDateTime &time) : msecs(time.isValid() ? time.toMSecsSinceEpoch() : absent) {}
    OptionalDateTime(const std::optional<QDateTime> &time) : OptionalDateTime(time.value_or(QDateTime())) {}

    static OptionalDateTime fromMSecsSinceEpoch(qint64 msecs)
    {
        OptionalDateTime result;
        result.msecs = msecs;
        return result;
    }

    bool has_value() const { return msecs != absent; }
    explicit operator bool() const { return has_value(); }
    // Milliseconds since 1970-01-01T00:00:00Z; only meaningful when a value is present.
    qint64 msecsSinceEpoch() const { return msecs; }
    QDateTime operator*() const { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC); }

    // Lets time->toString() and the like read as they would on a std::optional<QDateTime>.
    struct Arrow
    {
        QDateTime time;
        const QDateTime *operator->() const { return &time; }
    };
    Arrow operator->() const { return {**this}; }

    QDateTime value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return **this;
    }
    QDateTime value_or(const QDateTime &fallback) const { return has_value() ? **this : fallback; }
    void reset() { msecs = absent; }
    operator std::optional<QDateTime>() const
    {
        return has_value() ? std::optional<QDateTime>(**this) : std::nullopt;
    }

    // Instants compare as instants, as QDateTime's own comparison does.
    friend bool operator==(const OptionalDateTime &, const OptionalDateTime &) = default;
    friend bool operator==(const OptionalDateTime &a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const OptionalDateTime &a, const QDateTime &b)
    {
        return a.has_value() && b.isValid() && a.msecs == b.toMSecsSinceEpoch();
    }

private:
    static constexpr qint64 absent = std::numeric_limits<qint64>::min();
    qint64 msecs = absent;
};

enum class GPXRoutePointType { via, shaping };

QString rawValue(GPXRoutePointType type);
// Exact and case-sensitive: "via" and "shaping" only.
std::optional<GPXRoutePointType> gpxRoutePointTypeFromRawValue(QStringView raw);

struct GPXMetadata
{
    std::optional<QString> name;
    std::optional<QString> description_;
    OptionalDateTime time;
    friend bool operator==(const GPXMetadata &, const GPXMetadata &) = default;
};

struct GPXWaypoint
{
    double latitude = 0;
    double longitude = 0;
    std::optional<double> elevation;
    OptionalDateTime time;
    std::optional<QString> name;
    std::optional<QString> comment;
    std::optional<QString> description_;
    std::optional<QString> symbol;
    std::optional<QString> photoLink;
    QList<GPXExtensionElement> extensions;
    friend bool operator==(const GPXWaypoint &, const GPXWaypoint &) = default;
};

// One recorded point of a track segment, and also one road-snapped point of a route point
// (where the time is always absent).
struct GPXTrackPoint
{
    double latitude = 0;
    double longitude = 0;
    std::optional<double> elevation;
    OptionalDateTime time;
    friend bool operator==(const GPXTrackPoint &, const GPXTrackPoint &) = default;
};

struct GPXTrackSegment
{
    QList<GPXTrackPoint> points;
    // When the reader handed this segment's points to a GPXTrackPointSink instead of keeping them:
    // the number under which the sink received them; -1 otherwise.
    qsizetype sinkSegment = -1;
    friend bool operator==(const GPXTrackSegment &, const GPXTrackSegment &) = default;
};

struct GPXTrack
{
    std::optional<QString> name;
    std::optional<QString> comment;
    std::optional<QString> description_;
    std::optional<QString> displayColor; // Garmin's track extension DisplayColor
    QList<GPXTrackSegment> segments;
    QList<GPXExtensionElement> extensions;
    friend bool operator==(const GPXTrack &, const GPXTrack &) = default;
};

struct GPXRoutePoint
{
    double latitude = 0;
    double longitude = 0;
    std::optional<double> elevation;
    std::optional<QString> name;
    GPXRoutePointType pointType = GPXRoutePointType::via;
    QList<GPXTrackPoint> roadSnappedPoints; // Garmin's rpt line toward the next point
    QList<GPXExtensionElement> extensions;
    friend bool operator==(const GPXRoutePoint &, const GPXRoutePoint &) = default;
};

struct GPXRoute
{
    std::optional<QString> name;
    std::optional<QString> comment;
    std::optional<QString> description_;
    std::optional<QString> transportationMode; // Garmin's trip extension TransportationMode
    QList<GPXRoutePoint> points;
    QList<GPXExtensionElement> extensions;
    friend bool operator==(const GPXRoute &, const GPXRoute &) = default;
};

struct GPXDocument
{
    std::optional<GPXMetadata> metadata;
    QList<GPXWaypoint> waypoints;
    QList<GPXTrack> tracks;
    QList<GPXRoute> routes;
    friend bool operator==(const GPXDocument &, const GPXDocument &) = default;
};

} // namespace fq

// Track points are by far the most numerous records; letting QList move them with realloc keeps
// reading a million-point track from needing twice its memory while the list grows, and as plain
// bytes they cost nothing to copy or destroy.
static_assert(std::is_trivially_copyable_v<fq::GPXTrackPoint>);
Q_DECLARE_TYPEINFO(fq::GPXTrackPoint, Q_RELOCATABLE_TYPE);
