/*
 * Turns broken positions in a device's current-track files into sentences for the user. Files are
 * found under the GPX folder, read whole within the size limit, then parsed and checked in memory.
 * A file that is too big, unreadable or unparsable adds no notice and does not stop the other one
 * from being checked.
 */
#include "devices/currentgpxnotices.h"

#include "formats/gpxcoordinatecheck.h"
#include "formats/gpxparser.h"

#include <QFile>
#include <QFileInfo>

namespace fq {

QStringList currentGPXFiles(const QString &gpxFolder)
{
    QStringList files;
    for (const QString &path :
         {QString(gpxFolder + u"/Current/Current.gpx"), QString(gpxFolder + u"/Current.gpx")}) {
        if (QFileInfo(path).isFile())
            files.append(path);
    }
    return files;
}

QStringList currentGPXNotices(const QString &gpxFolder)
{
    QStringList notices;
    for (const QString &path : currentGPXFiles(gpxFolder)) {
        QFile file(path);
        const qint64 size = QFileInfo(path).size();
        if (size > maxCurrentGPXBytes || !file.open(QIODevice::ReadOnly))
            continue;
        // Read no more than the limit even if the file grew since its size was taken.
        const QByteArray bytes = file.read(maxCurrentGPXBytes + 1);
        // The one extra byte requested above reveals an oversized file: 33,554,433 bytes read
        // means it is over the limit, and it is skipped rather than parsed cut short.
        if (file.error() != QFileDevice::NoError || bytes.size() > maxCurrentGPXBytes)
            continue;
        notices += brokenPointNotices(bytes);
    }
    return notices;
}

QStringList brokenPointNotices(const QByteArray &bytes)
{
    // An empty result therefore means either no broken item or bytes that could not be parsed.
    const std::optional<GPXDocument> document = GPXParser::parse(bytes);
    if (!document)
        return {};
    QStringList notices;
    for (const GPXCoordinateCheck::BrokenItem &item : GPXCoordinateCheck::brokenItems(*document)) {
        const QString kind = GPXCoordinateCheck::rawValue(item.kind);
        // With kind "track" and name "Loop" the subject is "Track 'Loop'"; without a name it is "A
        // track".
        const QString subject =
            item.name ? QString(kind.left(1).toUpper() + kind.mid(1) + u" '" + *item.name + u"'")
                      : QString(u"A " + kind);
        notices.append(
            subject +
            u" on this Garmin has a broken point (the device lost its position). BaseCamp can't read the "
            u"device until you delete that " +
            kind + u" on the Garmin.");
    }
    return notices;
}

} // namespace fq
