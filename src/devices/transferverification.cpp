/*
 * Checks a sent file by parsing it again from the device and comparing it with what was expected.
 * Both entry points share one routine: one passes counts alone, the other a whole document from
 * which the counts are derived. An empty result means the check passed; otherwise the error
 * carries the file name and a reason.
 */
#include "devices/transferverification.h"

#include "formats/gpxparser.h"

#include <QFileInfo>
#include <QIODevice>

namespace fq::TransferVerification {

// Points are summed over all routes and all track segments, so a loss inside one of them shows
// even when the number of routes and tracks is right.
Counts counts(const GPXDocument &document)
{
    Counts result;
    result.waypoints = document.waypoints.size();
    result.routes = document.routes.size();
    for (const GPXRoute &route : document.routes)
        result.routePoints += route.points.size();
    result.tracks = document.tracks.size();
    for (const GPXTrack &track : document.tracks) {
        for (const GPXTrackSegment &segment : track.segments)
            result.trackPoints += segment.points.size();
    }
    return result;
}

// Only shortfalls are reported; surplus elements pass here. Expecting 3 tracks with 500 points and
// reading back 3 with 420 gives "Missing on the device: 80 of 500 track points."
std::optional<QString> missingText(const Counts &expected, const Counts &readBack)
{
    // Pairing each member pointer with its label lets one loop treat the fields alike, and the
    // table's order is the order in the message.
    const struct
    {
        qint64 Counts::*field;
        const char *label;
    } parts[] = {{&Counts::waypoints, "waypoints"},
                 {&Counts::routes, "routes"},
                 {&Counts::routePoints, "route points"},
                 {&Counts::tracks, "tracks"},
                 {&Counts::trackPoints, "track points"}};
    QStringList texts;
    for (const auto &part : parts) {
        const qint64 want = expected.*part.field;
        const qint64 got = readBack.*part.field;
        if (got < want)
            texts.append(QString::number(want - got) + u" of " + QString::number(want) + u' ' +
                         QString::fromLatin1(part.label));
    }
    if (texts.isEmpty())
        return std::nullopt;
    return u"Missing on the device: " + texts.join(u", ") + u'.';
}

namespace {

// Reads the file back from the medium and holds it against what was written: its counts, and
// with `exactly` the whole document. Streamed: a big track never sits in memory twice, and the
// page cache cannot vouch for bytes the device never stored.
std::optional<DeviceTransferError> readBackAndCompare(const Counts &expected, const GPXDocument *exactly,
                                                      const QString &path, const DeviceFileSystem &fs)
{
    const QString fileName = QFileInfo(path).fileName();
    std::unique_ptr<QIODevice> file = fs.openForReading(path, DeviceFileSystem::ReadMode::fromMedium);
    // A file that can't be opened and one that can't be parsed both end up without a document and
    // give the same error.
    const std::optional<GPXDocument> document = file ? GPXParser::parse(*file) : std::nullopt;
    if (!document)
        return DeviceTransferError::verificationFailed(
            fileName, QStringLiteral("The file could not be read back from the device."));
    // Counts go first so that a loss is reported with its numbers; the general message about
    // different contents is left for documents that lack nothing by count.
    if (auto missing = missingText(expected, counts(*document)))
        return DeviceTransferError::verificationFailed(fileName, *missing);
    if (exactly && *document != *exactly)
        return DeviceTransferError::verificationFailed(fileName, QString::fromUtf8(differentContentsDetail));
    return std::nullopt;
}

} // namespace

std::optional<DeviceTransferError> verify(const Counts &expected, const QString &path,
                                          const DeviceFileSystem &fs)
{
    return readBackAndCompare(expected, nullptr, path, fs);
}

std::optional<DeviceTransferError> verifyExactly(const GPXDocument &expected, const QString &path,
                                                 const DeviceFileSystem &fs)
{
    return readBackAndCompare(counts(expected), &expected, path, fs);
}

} // namespace fq::TransferVerification
