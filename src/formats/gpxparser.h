#pragma once

// The one GPX reader: GPX 1.1 core elements, Garmin's route point (rpt) and track (DisplayColor)
// extensions and Garmin's via, shaping and trip elements. Every other extension element is kept
// whole on the item that carries it.
//
// The file is read as a stream of XML events in one pass (no tree of the file is built), with
// namespace processing on, no external entities and the XML parser's entity-expansion limits on.

#include "formats/gpxdocument.h"

#include <QString>

#include <optional>

class QIODevice;

namespace fq {

struct GPXParseError
{
    enum class Kind { xmlError, notGPX };

    Kind kind = Kind::xmlError;
    QString message; // the XML parser's own words, for xmlError
    qint64 line = 0; // where the XML parser stopped, for xmlError (1-based; 0 when unknown)
    qint64 column = 0;

    // "XML error: " and the message, or "File is not a valid GPX document."
    QString description() const;

    friend bool operator==(const GPXParseError &, const GPXParseError &) = default;
};

// Takes the points of track segments off the reader while it reads, so that a long track need not
// sit in the document as a list before its caller turns it into something else.
class GPXTrackPointSink
{
public:
    virtual ~GPXTrackPointSink() = default;
    // Points of the segment numbered `segment`, in file order, a batch at a time. Segments are
    // numbered from 0 in the order their trkseg elements open, whether or not they end up in the
    // document; one that does carries its number in GPXTrackSegment::sinkSegment and holds no
    // points itself. The sink takes the points and leaves `batch` empty; it may hand back another
    // list's block (swapping keeps both blocks in use instead of allocating). A sink may block
    // here until it has room.
    virtual void takePoints(qsizetype segment, QList<GPXTrackPoint> &batch) = 0;
};

// Where the routes, tracks and waypoints the reader kept stand in its input, so that an entry can
// be taken out of a file's own text: byte offsets from the '<' of each element's start tag to just
// past its end tag, in the document's order of each list. A route, track or waypoint element the
// reader did not take (a waypoint without a readable position, say) is only counted in `unread`.
struct GPXSourceSpans
{
    struct Span
    {
        qint64 begin = 0;
        qint64 end = 0;
        friend bool operator==(const Span &, const Span &) = default;
    };
    QList<Span> routes;
    QList<Span> tracks;
    QList<Span> waypoints;
    qsizetype unread = 0;
};

class GPXParser
{
public:
    // Reads a whole GPX file. Returns the document, or nothing with *error set. A document is
    // only returned when the whole input is well-formed XML holding an element named gpx.
    static std::optional<GPXDocument> parse(const QByteArray &bytes, GPXParseError *error = nullptr);
    // The same, telling where in `bytes` each kept route, track and waypoint stands.
    static std::optional<GPXDocument> parse(const QByteArray &bytes, GPXParseError *error,
                                            GPXSourceSpans *spans);
    // The same, reading the device in chunks so that a big file never sits in memory whole. The
    // first read that gives nothing ends the input: pass files and buffers, not sockets.
    static std::optional<GPXDocument> parse(QIODevice &device, GPXParseError *error = nullptr);
    // The same, handing the track segments' points to `sink` as they are read (see above). When
    // the reading fails, whatever the sink received belongs to no document.
    static std::optional<GPXDocument> parse(QIODevice &device, GPXParseError *error, GPXTrackPointSink *sink);
};

// Callers that think of it as the reader of GPX files.
using GPXReader = GPXParser;

} // namespace fq
