#include "devices/transferverification.h"

#include "formats/gpxparser.h"

#include <QFileInfo>
#include <QIODevice>

namespace fq::TransferVerification {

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

std::optional<QString> missingText(const Counts &expected, const Counts &readBack)
{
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

// The file read back from the medium; nothing when it can't be read or parsed. Streamed: a big
// track never sits in memory twice, and the page cache cannot vouch for bytes the device never
// stored.
std::optional<GPXDocument> readBack(const QString &path, const DeviceFileSystem &fs)
{
    std::unique_ptr<QIODevice> file = fs.openForReading(path, DeviceFileSystem::ReadMode::fromMedium);
    if (!file)
        return std::nullopt;
    return GPXParser::parse(*file);
}

DeviceTransferError unreadable(const QString &fileName)
{
    return DeviceTransferError::verificationFailed(
        fileName, QStringLiteral("The file could not be read back from the device."));
}

} // namespace

std::optional<DeviceTransferError> verify(const Counts &expected, const QString &path,
                                          const DeviceFileSystem &fs)
{
    const QString fileName = QFileInfo(path).fileName();
    const std::optional<GPXDocument> document = readBack(path, fs);
    if (!document)
        return unreadable(fileName);
    if (auto missing = missingText(expected, counts(*document)))
        return DeviceTransferError::verificationFailed(fileName, *missing);
    return std::nullopt;
}

std::optional<DeviceTransferError> verifyExactly(const GPXDocument &expected, const QString &path,
                                                 const DeviceFileSystem &fs)
{
    const QString fileName = QFileInfo(path).fileName();
    const std::optional<GPXDocument> document = readBack(path, fs);
    if (!document)
        return unreadable(fileName);
    if (auto missing = missingText(counts(expected), counts(*document)))
        return DeviceTransferError::verificationFailed(fileName, *missing);
    if (*document != expected)
        return DeviceTransferError::verificationFailed(fileName, QString::fromUtf8(differentContentsDetail));
    return std::nullopt;
}

} // namespace fq::TransferVerification
