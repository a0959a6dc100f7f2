/*
 * Turns a GPX document into the bytes to send with the counts to expect of them, words such counts
 * for display, and finds a free file name; the three functions share no state.
 */
#include "devices/devicesendplan.h"

#include "formats/gpxcoordinatecheck.h"
#include "formats/gpxwriter.h"

namespace fq::DeviceSendPlan {

PlannedDeviceFile plannedFile(const QString &fileName, const GPXDocument &document)
{
    PlannedDeviceFile file;
    file.fileName = fileName;
    file.data = GPXWriter::write(document, QStringLiteral("Fernquarry"));
    // The bytes come from the document as given, but the expected counts come from its cleaned
    // copy, with the messages about impossible positions kept in `leftOut`.
    if (GPXCoordinateCheck::hasImpossiblePositions(document)) {
        file.expected = TransferVerification::counts(GPXCoordinateCheck::cleaned(document).document);
        file.leftOut = GPXCoordinateCheck::problemMessages(document);
    } else {
        file.expected = TransferVerification::counts(document);
    }
    return file;
}

QString countsText(qint64 waypoints, qint64 routes, qint64 tracks)
{
    QStringList parts;
    const auto add = [&](qint64 count, const char *word) {
        // Zero counts are skipped: 1, 0 and 3 give "1 waypoint, 3 tracks".
        if (count != 0)
            parts.append(QString::number(count) + u' ' + QString::fromLatin1(word) +
                         (count == 1 ? u"" : u"s"));
    };
    add(waypoints, "waypoint");
    add(routes, "route");
    add(tracks, "track");
    return parts.isEmpty() ? QStringLiteral("no items") : parts.join(u", ");
}

QString uniqueFileName(const QString &name, const QSet<QString> &taken)
{
    // Names differing only in case count as the same, so "Trip.gpx" against a taken "trip.GPX"
    // becomes "Trip (2).gpx".
    QSet<QString> lower;
    for (const QString &t : taken)
        lower.insert(t.toLower());
    if (!lower.contains(name.toLower()))
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts no extension: ".gpx" becomes ".gpx (2)".
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot + 1) : QString();
    for (qint64 n = 2;; ++n) {
        const QString candidate =
            stem + u" (" + QString::number(n) + u')' + (hasExtension ? u'.' + extension : QString());
        if (!lower.contains(candidate.toLower()))
            return candidate;
    }
}

} // namespace fq::DeviceSendPlan
