#pragma once

// Positions typed or pasted by the user: decimal degrees, degree texts with hemisphere letters
// (DMS, DDM or decimal with N/S/E/W), and UTM and MGRS grid references. Every text that the
// coordinate formats produce reads back here, so a displayed position can be pasted again.
// Screens that also take grid references try CoordinateParser::parse on the text as typed, then
// parseMGRS and parseUTM on the trimmed, upper-cased text, and take the first result.

#include "platform/geo.h"

#include <QString>

#include <optional>

namespace fq {

namespace CoordinateParser {

using Coordinate = GeoCoordinate;

// Decimal pairs ("47.26, 11.39", "47.26 11.39", "47.26;11.39") first, then lettered forms
// ("N 47 15 36 E 11 23 24", "33 52.1 S 151 12.5 E", "W 11.39 N 47.26"). Nothing when the text
// reads as neither or lies beyond 90° of latitude or 180° of longitude, and nothing for a whole
// UTM or MGRS reference, whose letters are no hemispheres.
std::optional<Coordinate> parse(const QString &text);

} // namespace CoordinateParser

namespace GridReferenceParser {

// "32TPT 80813 36828", "32TPT8036" or "32TPT" (the square's south-west corner); the text is
// already trimmed and upper-cased. Nothing for a square that does not reach into the zone's band
// ("18TSE" lies wholly in band U): a square counts for both bands where a band's edge crosses it.
std::optional<CoordinateParser::Coordinate> parseMGRS(const QString &text);

// "32T 680813 5236828" or "32 T 680813E 5236828N"; already trimmed and upper-cased. An N or S
// whose northing lies outside that band but inside that hemisphere reads as the hemisphere
// ("56S 334416 6251925" is Sydney; S is band S only within a few metres of it); any other band
// that disagrees with its northing gives nothing.
std::optional<CoordinateParser::Coordinate> parseUTM(const QString &text);

} // namespace GridReferenceParser

// The chain of the screens that take grid references as well: CoordinateParser::parse on the
// text as typed, then parseMGRS and parseUTM on the trimmed, upper-cased text; the first result.
std::optional<CoordinateParser::Coordinate> parsePositionText(const QString &text);

// The inverse transverse Mercator projection on WGS 84 (Krüger's series, within a millimetre over
// the whole grid); the longitude wrapped into -180...180. Nothing for grid numbers outside a
// zone's range (eastings from 100 to 900 km; northings up to 9,500 km in the north, from 1,000 to
// 10,000 km in the south), nor where the series no longer holds.
std::optional<CoordinateParser::Coordinate> latLonFromUTM(int zone, bool northern, double easting,
                                                          double northing);

} // namespace fq
