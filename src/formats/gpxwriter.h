#pragma once

// The one GPX writer: GPX 1.1 with Garmin's GpxExtensions v3 and TripExtensions v1. Exports,
// device sends, trip day files and undo snapshots all go through it, so its output is fixed to
// the byte: one element a line, no indentation outside extension trees, no final line feed.
//
// Impossible positions are left out first, characters that XML 1.0 forbids are dropped, elevations
// that are not finite or that nothing on Earth has are omitted, numbers have at most 16 digits
// after the point, and attribute names of kept extension elements are written with a declared
// prefix (or dropped), so every file written here passes GPX 1.1's schema and reads back here and
// on devices.

#include "formats/gpxdocument.h"

namespace fq {

class GPXWriter
{
public:
    // The file's UTF-8 bytes, without a byte order mark. Callers pass the product's name,
    // "Fernquarry", as the creator.
    static QByteArray write(const GPXDocument &document, const QString &creator);
};

} // namespace fq
