/*
 * Makes the texts, symbol names and yes-or-no answers for MTP rows purely from the values passed
 * in, keeping no state. Whether sending is on comes in as a flag, so one caller can use the same
 * answer for a whole build of rows. Optional parts are gathered in a list and joined at the end,
 * so a missing part leaves no stray separator. File names are compared without regard to case.
 */
#include "sidebar/mtprowrules.h"

#include "devices/bytecount.h"
#include "devices/usbdisplayname.h"

#include <QFileInfo>
#include <QObject>

#include <limits>

namespace fq::MTPRowRules {

std::optional<QString> freeSpaceText(const MTPDevice &device)
{
    // No storages means the amount is unknown and the line is left out; a full storage still gives
    // a line with zero.
    if (device.storages.isEmpty())
        return std::nullopt;
    // Summed without wrapping: a sum past the 64-bit limit shows the limit.
    quint64 total = 0;
    for (const MTPStorageInfo &storage : device.storages) {
        const quint64 free = storage.freeSpace;
        // The room left is compared before adding, because the sum itself could wrap. With total
        // 10 below the limit and 20 free, 20 > 10, so the limit is taken.
        total = free > std::numeric_limits<quint64>::max() - total ? std::numeric_limits<quint64>::max()
                                                                   : total + free;
    }
    // A second cap for the signed type: a larger value would turn negative in the conversion.
    const qint64 capped = total > quint64(std::numeric_limits<qint64>::max())
                              ? std::numeric_limits<qint64>::max()
                              : qint64(total);
    return formatByteCount(capped) + QObject::tr(" free");
}

// Gives three lines with sending on and two with it off, plus the free-space line in front when
// there is one. rows() numbers its keys by this order.
QStringList headingLines(const MTPDevice &device, bool sendingOn)
{
    QStringList lines;
    if (const std::optional<QString> free = freeSpaceText(device))
        lines << *free;
    if (sendingOn) {
        lines << QObject::tr("Files in ") + device.gpxFolder +
                     QObject::tr(" folder; items you send go there");
        lines << QObject::tr("Sending to this device is in beta");
    } else {
        lines << QObject::tr("Files in ") + device.gpxFolder +
                     QObject::tr(" folder. Sending to this device is coming in an update.");
    }
    lines << QObject::tr(
        "Routes on this device are stored inside it and can't be listed. Files shown are recorded "
        "tracks.");
    return lines;
}

QString headingHelp(const MTPDevice &device, bool sendingOn)
{
    if (sendingOn)
        return QObject::tr("Drag items from the library here to send them to the ") + device.gpxFolder +
               QObject::tr(" folder (Beta).");
    // The same wording stands in sendingOffMessage as a separate literal, so change both together.
    return QObject::tr("Sending to this device is coming in an update. You can import from it now.");
}

QString fileTitle(const MTPFileEntry &entry, const std::optional<QString> &readName)
{
    // The name may hold a path, so only the part after the last slash is compared.
    const QString last = entry.filename.section(u'/', -1).toLower();
    if (entry.folderPath.compare(QStringLiteral("Garmin/GPX/Current"), Qt::CaseInsensitive) == 0 &&
        last == u"current.gpx")
        return QObject::tr("On device");
    // Drops the folder and the last extension only: "Ride.v2.gpx" gives "Ride.v2".
    QString base = QFileInfo(entry.filename).completeBaseName();
    if (base.compare(QStringLiteral("Current"), Qt::CaseInsensitive) == 0)
        base = QObject::tr("Current track");
    // "Current.gpx" in "Garmin/GPX" becomes "Current track" here, and a title read from the file
    // doesn't replace it. Other files take that title when there is one.
    if (base == QObject::tr("Current track") || !readName)
        return base;
    return *readName;
}

QString fileSymbol(const MTPFileEntry &entry)
{
    return entry.filename.toLower().endsWith(QStringLiteral(".fit")) ? QStringLiteral("figure.walk")
                                                                     : QStringLiteral("doc");
}

// Goes by the name alone, in whatever folder: "CURRENT.GPX" is refused, "Current.fit" is not.
bool offersDelete(const MTPFileEntry &entry, bool sendingOn)
{
    return sendingOn && entry.filename.section(u'/', -1).toLower() != u"current.gpx";
}

// An empty result tells startSend to show no alert. Sent a.gpx and skipped b.gpx give "Sent:
// a.gpx. Skipped: b.gpx."; equal point counts add no sentence, as nothing was thinned.
QString sendNoticeText(const QStringList &sent, const QStringList &skipped, bool cancelled,
                       const std::optional<TrackSimplificationReport> &simplification)
{
    QStringList sentences;
    if (!sent.isEmpty())
        sentences << QObject::tr("Sent: ") + sent.join(QStringLiteral(", ")) + u'.';
    if (!skipped.isEmpty())
        sentences << QObject::tr("Skipped: ") + skipped.join(QStringLiteral(", ")) + u'.';
    if (cancelled)
        sentences << QObject::tr("Sending was cancelled.");
    if (simplification && simplification->originalPoints != simplification->simplifiedPoints)
        sentences << QObject::tr("Tracks simplified from ") +
                         QString::number(simplification->originalPoints) + QObject::tr(" to ") +
                         QString::number(simplification->simplifiedPoints) + QObject::tr(" points.");
    return sentences.join(u' ');
}

QString deleteTitle(const QList<MTPFileEntry> &entries)
{
    if (entries.size() == 1)
        return QObject::tr("Delete ") + entries.first().filename + u'?';
    return QObject::tr("Delete ") + QString::number(entries.size()) + QObject::tr(" files?");
}

// One name per line, then a blank line and the warning.
QString deleteMessage(const QList<MTPFileEntry> &entries)
{
    QStringList names;
    for (const MTPFileEntry &entry : entries)
        names << entry.filename;
    return names.join(u'\n') + QStringLiteral("\n\n") + QObject::tr("This cannot be undone. (Beta)");
}

QString backupNoteKey(const USBGarminCandidate &candidate)
{
    const auto hex = [](qint64 value) {
        // At least four hex digits, padded with zeros: 2334 gives "091E". The result is a stored
        // preference key, so another format would miss the saved flags and ask the backup question
        // again.
        return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
    };
    return QStringLiteral("mtpBackupNoteShown.") + hex(candidate.vendorID) + u'.' + hex(candidate.productID);
}

QString problemName(const MTPProbeResult &result)
{
    // Both optional names are passed as none, so the name rests on the candidate alone.
    return usbGarminCandidateDisplayName(std::nullopt, std::nullopt, result.candidate);
}

QString problemText(const MTPProbeResult &result)
{
    return result.error ? result.error->userMessage() : QObject::tr("Fernquarry could not open this device.");
}

// Empty without an error, which leaves the problem row and its error line without a tooltip.
QString problemHelp(const MTPProbeResult &result)
{
    return result.error ? result.error->remedy() : QString();
}

QString tryAgainTitle(bool scanning)
{
    return scanning ? QObject::tr("Checking…") : QObject::tr("Try again");
}

} // namespace fq::MTPRowRules
