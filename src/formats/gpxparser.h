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

class GPXParser
{
public:
    // Reads a whole GPX file. Returns the document, or nothing with *error set. A document is
    // only returned when the whole input is well-formed XML holding an element named gpx.
    static std::optional<GPXDocument> parse(const QByteArray &bytes, GPXParseError *error = nullptr);
    // The same, reading the device in chunks so that a big file never sits in memory whole. The
    // first read that gives nothing ends the input: pass files and buffers, not sockets.
    static std::optional<GPXDocument> parse(QIODevice &device, GPXParseError *error = nullptr);
};

// Callers that think of it as the reader of GPX files.
using GPXReader = GPXParser;

} // namespace fq
