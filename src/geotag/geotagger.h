#pragma once

// The logic of photo geotagging: listing a folder of photos with their capture times, placing each
// photo on a recorded track by time under a camera clock offset, and writing the position into the
// photo's GPS metadata, either into a copy or into the original file.
//
// A photo's capture time is the camera clock's reading of Exif DateTimeOriginal taken as if it
// were UTC; the camera clock offset (hours the camera was ahead of UTC) turns it into true UTC:
// utc = takenAt - offsetHours * 3600 s. Every operation is synchronous and may run on a worker
// thread; only the photo files and the folder given are touched.

#include "library/trackpointvalue.h"
#include "platform/photometadata.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace fq {
class ExifToolSession;
} // namespace fq

namespace fq::Geotagger {

struct Photo
{
    QUrl url;          // the image file, a local file URL
    QDateTime takenAt; // DateTimeOriginal as read, labelled UTC
    friend bool operator==(const Photo &, const Photo &) = default;
};

struct Position
{
    double latitude = 0;
    double longitude = 0;
    std::optional<double> elevation; // metres; absent when the track has none there
    friend bool operator==(const Position &, const Position &) = default;
};

struct Match
{
    Photo photo;
    double latitude = 0;  // degrees, north positive
    double longitude = 0; // degrees, east positive
    std::optional<double> elevation;
    friend bool operator==(const Match &, const Match &) = default;
};

// Why one photo could not be written.
struct WriteError
{
    enum Kind { cannotRead, cannotWrite };
    Kind kind = cannotWrite;
    QString name; // the file's name

    // "Could not read IMG_1.JPG." / "Could not write IMG_1.JPG."
    QString description() const;
    friend bool operator==(const WriteError &, const WriteError &) = default;
};

// How far a photo may lie before the first or after the last point, or from a point across a
// pause in the recording; pauses longer than `maximumGapSeconds` are not interpolated over.
inline constexpr double matchWindowSeconds = 300;
inline constexpr double maximumGapSeconds = 600;

// "jpg", "jpeg", "heic", "heif", "tif", "tiff", "png", "dng".
const QSet<QString> &photoExtensions();

// Why the photo at `path` cannot be written whatever happens, known from its type before anything
// is tried: HEIC and HEIF photos are written by exiftool, and without it they cannot be ("Writing
// HEIC photos needs exiftool, which is not installed."). None when the photo can be tried.
std::optional<QString> formatRefusal(const QString &path);

// The photo's DateTimeOriginal ("yyyy:MM:dd HH:mm:ss") as a UTC-labelled time; none when the file
// does not open as an image or has no such tag that parses. No other date is consulted.
std::optional<QDateTime> captureDate(const QString &path);

// Reads capture times one photo after another, as captureDate does. exiv2 reads them; for a HEIC
// or HEIF photo in which it finds none (it misses the Exif of the HEIC files that libheif writes),
// exiftool is asked, its process started on the first such photo and kept for the rest. Once
// exiftool turns out to be missing, or dies or stalls, it is asked no more. One reader belongs to
// one thread.
class CaptureTimeReader
{
public:
    CaptureTimeReader();
    ~CaptureTimeReader();
    CaptureTimeReader(const CaptureTimeReader &) = delete;
    CaptureTimeReader &operator=(const CaptureTimeReader &) = delete;

    std::optional<QDateTime> read(const QString &path);

private:
    std::unique_ptr<ExifToolSession> m_exifTool;
    bool m_exifToolGone = false;
};

// The capture-time text form, parsed strictly, whatever the locale.
std::optional<QDateTime> parseCaptureTime(const QString &text);

// Called after each photo looked at; returns false to stop (the result is then empty).
using LoadProgress = std::function<bool(int done, int total)>;

// The folder's own photos (hidden ones included) with a capture time, sorted by it; photos with
// equal times keep their order by name. An unreadable folder gives nothing.
QList<Photo> loadPhotos(const QString &folder, const LoadProgress &progress = {});

// The photo's true UTC time under the offset.
QDateTime utcTime(const Photo &photo, double offsetHours);

// A track's timed points, sorted by time once so that each photo is placed by binary search.
// Points without a time take no part.
class TimedTrack
{
public:
    TimedTrack() = default;
    explicit TimedTrack(const QList<TrackPointValue> &points);

    bool isEmpty() const { return m_points.empty(); }
    std::optional<Position> position(const QDateTime &utc) const;
    // `seconds` since the library's reference date (see library/referencedate.h).
    std::optional<Position> position(double seconds) const;

private:
    std::vector<TrackPointValue> m_points; // all timed, ascending time, stable
};

// The position at a UTC time: within 300 s before the first or after the last point, that point;
// between two points at most 600 s apart, linear interpolation (elevation only when both have
// one); across a longer pause, the nearer end when it lies within 300 s; otherwise none.
std::optional<Position> position(const QDateTime &utc, const QList<TrackPointValue> &points);

// One match for each photo that has a position, in the order of the photos.
QList<Match> match(const QList<Photo> &photos, const QList<TrackPointValue> &points, double offsetHours);
QList<Match> match(const QList<Photo> &photos, const TimedTrack &track, double offsetHours);

// The GPS fields written for a position at a UTC time.
photometadata::GPSFields gpsProperties(double latitude, double longitude, std::optional<double> elevation,
                                       const QDateTime &utc);

// Steps of writing that tests replace to make them fail.
struct WriteSeam
{
    std::function<bool(const QString &path, const photometadata::GPSFields &fields)> writeMetadata;
    std::function<bool(const QString &from, const QString &to)> rename;
};

struct WriteResult
{
    QString path;
    std::optional<WriteError> error;
};

// Writes matches into their photos one after another. exiv2 writes the types it can (JPEG, TIFF
// and DNG, PNG); the others (HEIC, HEIF) go to exiftool, whose process is started on the first
// such photo and kept for the rest, since starting it costs more than writing a photo. One writer
// belongs to one thread.
class Writer
{
public:
    explicit Writer(WriteSeam seam = {});
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Writes the match's position into a copy in `folder` (same file name), or into the photo
    // itself when there is no folder. The new file is completed beside its destination under a
    // hidden temporary name, its position is read back and checked, it is flushed to disk with the
    // photo's permission bits, and only then renamed over the destination, so the photo is never
    // left half written or wrongly tagged; the temporary file never stays behind. Returns the
    // written file's path, or the error: cannotRead for a photo that is gone or is no image.
    WriteResult write(const Match &match, const std::optional<QString> &folder, double offsetHours);

private:
    bool writeMetadata(const QString &path, const photometadata::GPSFields &fields);
    bool holdsPosition(const QString &path, const photometadata::GPSFields &wanted);

    WriteSeam m_seam;
    std::unique_ptr<ExifToolSession> m_exifTool;
};

// One photo written by a writer of its own.
WriteResult write(const Match &match, const std::optional<QString> &folder, double offsetHours,
                  const WriteSeam &seam = {});

} // namespace fq::Geotagger
