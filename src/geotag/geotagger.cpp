#include "geotag/geotagger.h"

#include "library/referencedate.h"
#include "platform/exiftool.h"
#include "platform/logcategories.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fq::Geotagger {

namespace {

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

int openRetrying(const QByteArray &path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Copies the photo byte for byte into a new file that must not exist yet (only the owner may read
// it until it gets the photo's own permission bits).
bool copyFile(const QString &from, const QString &to)
{
    const int in = openRetrying(nativePath(from), O_RDONLY);
    if (in < 0)
        return false;
    const int out = openRetrying(nativePath(to), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        if (!writeAll(out, buffer, count)) {
            ok = false;
            break;
        }
    }
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// Gives the finished file the photo's permission bits and flushes it to the disk, so that a crash
// after the rename finds a whole file.
bool finishFile(const QString &path, mode_t mode)
{
    const int fd = openRetrying(nativePath(path), O_RDWR);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Makes the rename itself durable.
void syncFolder(const QString &folder)
{
    const int fd = openRetrying(nativePath(folder), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool renameFile(const QString &from, const QString &to)
{
    return ::rename(nativePath(from).constData(), nativePath(to).constData()) == 0;
}

double referenceSeconds(const QDateTime &utc)
{
    return referencedate::secondsFromDateTime(utc);
}

bool isHeif(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == u"heic" || extension == u"heif";
}

// `found` is the position it was given: the same place to well under a metre (exiv2 stores seconds
// of arc to 1/10,000, exiftool nearer still), the same altitude to the centimetre or none, and the
// same second.
bool samePosition(const std::optional<photometadata::GPSFields> &found,
                  const photometadata::GPSFields &wanted)
{
    if (!found)
        return false;
    constexpr double degreesTolerance = 1e-6;
    const QDateTime utc = wanted.utc.toUTC();
    const QDateTime wholeSecond(utc.date(),
                                QTime(utc.time().hour(), utc.time().minute(), utc.time().second()), Qt::UTC);
    const bool altitudeMatches = found->altitude.has_value() == wanted.altitude.has_value() &&
                                 (!found->altitude || std::abs(*found->altitude - *wanted.altitude) < 0.01);
    return std::abs(found->latitude - wanted.latitude) < degreesTolerance &&
           std::abs(found->longitude - wanted.longitude) < degreesTolerance && altitudeMatches &&
           found->utc == wholeSecond;
}

} // namespace

QString WriteError::description() const
{
    return kind == cannotRead ? QStringLiteral("Could not read %1.").arg(name)
                              : QStringLiteral("Could not write %1.").arg(name);
}

const QSet<QString> &photoExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("png"),  QStringLiteral("dng")};
    return extensions;
}

std::optional<QString> formatRefusal(const QString &path)
{
    if (!isHeif(path) || ExifToolSession::isAvailable())
        return std::nullopt;
    return QStringLiteral("Writing %1 photos needs exiftool, which is not installed.")
        .arg(QFileInfo(path).suffix().toUpper());
}

std::optional<QDateTime> parseCaptureTime(const QString &text)
{
    // "yyyy:MM:dd HH:mm:ss" exactly; numbers in ASCII digits whatever the locale.
    if (text.size() != 19 || text[4] != u':' || text[7] != u':' || text[10] != u' ' || text[13] != u':' ||
        text[16] != u':')
        return std::nullopt;
    auto number = [&](int from, int length) -> int {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2),
              minute = number(14, 2), second = number(17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::optional<QDateTime> captureDate(const QString &path)
{
    return CaptureTimeReader().read(path);
}

CaptureTimeReader::CaptureTimeReader() = default;

CaptureTimeReader::~CaptureTimeReader() = default;

std::optional<QDateTime> CaptureTimeReader::read(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (const std::optional<QString> text = photometadata::exifText(absolute, "Exif.Photo.DateTimeOriginal"))
        return parseCaptureTime(*text);
    if (!isHeif(absolute) || m_exifToolGone || !QFileInfo(absolute).isFile())
        return std::nullopt;
    if (!m_exifTool)
        m_exifTool = std::make_unique<ExifToolSession>();
    const QString tag = QStringLiteral("DateTimeOriginal");
    const ExifToolSession::TagValues read = m_exifTool->readExif(absolute, {tag});
    if (!read.answered) {
        qCWarning(lcApp, "geotag: capture times of HEIC photos are not read: %s", qPrintable(read.messages));
        m_exifToolGone = true;
        return std::nullopt;
    }
    const auto text = read.values.constFind(tag);
    return text == read.values.cend() ? std::nullopt : parseCaptureTime(*text);
}

QList<Photo> loadPhotos(const QString &folder, const LoadProgress &progress)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QFileInfoList candidates;
    for (const QFileInfo &entry : entries) {
        if (photoExtensions().contains(entry.suffix().toLower()))
            candidates.append(entry);
    }
    QList<Photo> photos;
    int done = 0;
    CaptureTimeReader reader;
    for (const QFileInfo &entry : std::as_const(candidates)) {
        if (entry.isFile()) {
            if (const std::optional<QDateTime> takenAt = reader.read(entry.absoluteFilePath()))
                photos.append({QUrl::fromLocalFile(entry.absoluteFilePath()), *takenAt});
        }
        if (progress && !progress(++done, int(candidates.size())))
            return {};
    }
    std::stable_sort(photos.begin(), photos.end(),
                     [](const Photo &a, const Photo &b) { return a.takenAt < b.takenAt; });
    return photos;
}

QDateTime utcTime(const Photo &photo, double offsetHours)
{
    return photo.takenAt.addMSecs(-qint64(std::llround(offsetHours * 3600.0 * 1000.0)));
}

TimedTrack::TimedTrack(const QList<TrackPointValue> &points)
{
    m_points.reserve(size_t(points.size()));
    for (const TrackPointValue &point : points) {
        if (point.time)
            m_points.push_back(point);
    }
    // Recorded tracks are nearly always in time order already: check before sorting.
    auto earlier = [](const TrackPointValue &a, const TrackPointValue &b) { return *a.time < *b.time; };
    if (!std::is_sorted(m_points.begin(), m_points.end(), earlier))
        std::stable_sort(m_points.begin(), m_points.end(), earlier);
}

std::optional<Position> TimedTrack::position(const QDateTime &utc) const
{
    return position(referenceSeconds(utc));
}

std::optional<Position> TimedTrack::position(double t) const
{
    if (m_points.empty())
        return std::nullopt;
    const TrackPointValue &first = m_points.front();
    const TrackPointValue &last = m_points.back();
    if (t < *first.time - matchWindowSeconds || t > *last.time + matchWindowSeconds)
        return std::nullopt;
    auto at = [](const TrackPointValue &point) {
        return Position{point.latitude, point.longitude, point.elevation.toOptional()};
    };
    if (t <= *first.time)
        return at(first);
    if (t >= *last.time)
        return at(last);

    // The first point at or after t; the one before it lies strictly before t.
    const auto next =
        std::lower_bound(m_points.begin(), m_points.end(), t,
                         [](const TrackPointValue &point, double value) { return *point.time < value; });
    const TrackPointValue &after = *next;
    const TrackPointValue &before = *(next - 1);
    const double gap = *after.time - *before.time;
    if (gap > maximumGapSeconds) {
        if (t - *before.time <= matchWindowSeconds)
            return at(before);
        if (*after.time - t <= matchWindowSeconds)
            return at(after);
        return std::nullopt;
    }
    const double f = (t - *before.time) / gap;
    Position result{before.latitude + f * (after.latitude - before.latitude),
                    before.longitude + f * (after.longitude - before.longitude), std::nullopt};
    if (before.elevation && after.elevation)
        result.elevation = *before.elevation + f * (*after.elevation - *before.elevation);
    return result;
}

std::optional<Position> position(const QDateTime &utc, const QList<TrackPointValue> &points)
{
    return TimedTrack(points).position(utc);
}

QList<Match> match(const QList<Photo> &photos, const QList<TrackPointValue> &points, double offsetHours)
{
    return match(photos, TimedTrack(points), offsetHours);
}

QList<Match> match(const QList<Photo> &photos, const TimedTrack &track, double offsetHours)
{
    QList<Match> matches;
    if (track.isEmpty())
        return matches;
    const double offsetSeconds = offsetHours * 3600.0;
    for (const Photo &photo : photos) {
        if (const std::optional<Position> found =
                track.position(referenceSeconds(photo.takenAt) - offsetSeconds))
            matches.append({photo, found->latitude, found->longitude, found->elevation});
    }
    return matches;
}

photometadata::GPSFields gpsProperties(double latitude, double longitude, std::optional<double> elevation,
                                       const QDateTime &utc)
{
    return {latitude, longitude, elevation, utc.toUTC()};
}

Writer::Writer(WriteSeam seam) : m_seam(std::move(seam)) {}

Writer::~Writer() = default;

bool Writer::writeMetadata(const QString &path, const photometadata::GPSFields &fields)
{
    if (m_seam.writeMetadata)
        return m_seam.writeMetadata(path, fields);
    if (photometadata::canWrite(path))
        return photometadata::writeGPS(path, fields);
    // What exiv2 only reads (HEIC, HEIF) goes to exiftool.
    if (!m_exifTool)
        m_exifTool = std::make_unique<ExifToolSession>();
    return m_exifTool->writeGPS(path, fields).ok;
}

// Read back through what wrote it: exiv2, or exiftool where exiv2 does not find the Exif of a HEIC.
bool Writer::holdsPosition(const QString &path, const photometadata::GPSFields &wanted)
{
    std::optional<photometadata::GPSFields> found = photometadata::readGPS(path);
    if (!found && m_exifTool && isHeif(path))
        found = m_exifTool->readGPS(path);
    return samePosition(found, wanted);
}

WriteResult Writer::write(const Match &match, const std::optional<QString> &folder, double offsetHours)
{
    const QString source = QFileInfo(match.photo.url.toLocalFile()).absoluteFilePath();
    const QString name = QFileInfo(source).fileName();
    auto failed = [&](WriteError::Kind kind) { return WriteResult{{}, WriteError{kind, name}}; };

    // A photo that is gone (or is no image) is a read failure whatever its type.
    struct stat status;
    if (!photometadata::canOpen(source) || ::stat(nativePath(source).constData(), &status) != 0)
        return failed(WriteError::cannotRead);
    // Refused before any file is made.
    if (formatRefusal(source))
        return failed(WriteError::cannotWrite);

    // An original behind a symbolic link is replaced where it really lies; the link stays.
    const QString canonical = QFileInfo(source).canonicalFilePath();
    const QString destination =
        folder ? QDir(*folder).absoluteFilePath(name) : (canonical.isEmpty() ? source : canonical);
    const QString destinationFolder = QFileInfo(destination).absolutePath();
    const QString temporary =
        QDir(destinationFolder)
            .absoluteFilePath(QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                              QLatin1Char('-') + name);

    const photometadata::GPSFields fields =
        gpsProperties(match.latitude, match.longitude, match.elevation, utcTime(match.photo, offsetHours));
    auto rename = m_seam.rename ? m_seam.rename : renameFile;

    // Only the hidden copy is edited (exiv2 and exiftool rewrite the metadata and leave the image
    // data and every further image as they are); the photo is replaced only once the copy is
    // complete and holds the position.
    bool done = copyFile(source, temporary) && writeMetadata(temporary, fields);
    if (done && !holdsPosition(temporary, fields)) {
        qCWarning(lcApp, "geotag: %s does not hold the position written into it", qPrintable(name));
        done = false;
    }
    done = done && finishFile(temporary, status.st_mode & 07777) && rename(temporary, destination);
    if (!done) {
        ::unlink(nativePath(temporary).constData());
        return failed(WriteError::cannotWrite);
    }
    syncFolder(destinationFolder);
    return {destination, std::nullopt};
}

WriteResult write(const Match &match, const std::optional<QString> &folder, double offsetHours,
                  const WriteSeam &seam)
{
    return Writer(seam).write(match, folder, offsetHours);
}

} // namespace fq::Geotagger
