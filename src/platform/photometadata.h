#pragma once

// Reading and writing photo metadata (the capture time and the GPS tags) through exiv2.
//
// Everything here opens a photo only as a local file by its absolute path: this exiv2 build would
// also fetch URLs, and a relative path depends on the working directory. No exiv2 exception
// leaves this layer; a photo that cannot be opened, read or written gives an empty or false
// result. Safe to call from a worker thread once the first call (which sets exiv2 up) returned.

#include <QDateTime>
#include <QString>

#include <optional>

namespace fq::photometadata {

// Sets exiv2 up (XMP parser, HEIC/HEIF/AVIF reading, its messages into our log) once per process.
// Every function below calls it; calling it first on the main thread keeps the set-up off workers.
void initialize();

// The photo opens as an image exiv2 understands.
bool canOpen(const QString &absolutePath);
// exiv2 can write Exif into photos of this one's type (JPEG, TIFF and the TIFF-based RAW files,
// PNG); false for HEIC/HEIF and for what does not open.
bool canWrite(const QString &absolutePath);

// The text of an Exif tag ("Exif.Photo.DateTimeOriginal") or an XMP property
// ("Xmp.exif.GPSLatitude"), trimmed; none when the photo does not open or has no such entry.
std::optional<QString> exifText(const QString &absolutePath, const char *key);
std::optional<QString> xmpText(const QString &absolutePath, const char *key);
// A numeric Exif tag's component `index` as a double (rationals divided out).
std::optional<double> exifNumber(const QString &absolutePath, const char *key, long index = 0);

// Sets one Exif text tag in place (to make test photos and to fix up a camera's date).
bool setExifText(const QString &absolutePath, const char *key, const QString &text);

// A position to store in a photo's GPS tags.
struct GPSFields
{
    double latitude = 0;            // degrees, north positive
    double longitude = 0;           // degrees, east positive
    std::optional<double> altitude; // metres above sea level, negative below
    QDateTime utc;                  // the time the position belongs to
};

// Replaces every GPS tag of the photo, in place, with these: version 2.2.0.0, the references and
// the latitude and longitude as degrees, minutes and seconds, the altitude and its reference when
// there is one, and the UTC date and time stamps. PNG photos also get the same position as XMP
// properties, since exiv2 keeps a PNG's Exif only in a legacy text chunk that few programs read.
// The image data is not touched. False when the photo cannot be opened or written.
bool writeGPS(const QString &absolutePath, const GPSFields &fields);

// The position in the photo's Exif GPS tags (whoever wrote them): none without a latitude and a
// longitude with their references. The altitude is absent without one; the time is invalid
// without both a date and a time stamp (fractions of a second are dropped).
std::optional<GPSFields> readGPS(const QString &absolutePath);

} // namespace fq::photometadata
