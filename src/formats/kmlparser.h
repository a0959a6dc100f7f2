#pragma once

// Reads the placemarks of a KML file (Google Earth and the many tools that write its format) into
// a GPXDocument: placemark points become waypoints, line strings and gx:Track elements become
// tracks. Styles, folders, polygons, overlays, placemark time stamps and extended data carry
// nothing a GPS device can use and are passed over; the document gets no metadata and no routes.

#include "formats/gpxdocument.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace fq {

class KMLParser
{
public:
    struct KMLParseError
    {
        enum class Kind { xmlError, invalidData };

        Kind kind = Kind::invalidData;
        QString message; // the XML parser's own words, for xmlError
        qint64 line = 0; // where the XML parser stopped (1-based), for xmlError

        // "KML parse error: " and the message, or "KML data is empty or unreadable."
        QString description() const;

        friend bool operator==(const KMLParseError &, const KMLParseError &) = default;
    };

    // Returns the document, or nothing with *error set. A file without any usable placemark is
    // not an error: it gives an empty document.
    static std::optional<GPXDocument> parse(const QByteArray &bytes, KMLParseError *error = nullptr);
    // The same, streamed from a device opened for reading, so a big file is never held whole.
    static std::optional<GPXDocument> parse(QIODevice &device, KMLParseError *error = nullptr);
};

} // namespace fq
