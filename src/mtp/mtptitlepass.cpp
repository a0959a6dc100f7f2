/*
 * Gives GPX files on a device a readable title and looks for broken points in Current.gpx. The
 * pass takes one device at a time: it reads the chosen files and derives their titles first, then
 * checks Current.gpx unless that device is already marked as checked. Titles, outcomes and log
 * lines leave through the sink's callbacks. One atomic flag, set from outside, cancels the work,
 * and a failed read becomes a log line instead of an exception.
 */
#include "mtp/mtptitlepass.h"

#include "devices/currentgpxnotices.h"
#include "mtp/mtpreceive.h"

namespace fq {

namespace {

// The log lines name the error plainly (its case and values), as every device log line does.
QString titlePassErrorText(std::exception_ptr error)
{
    return describeMTPFailure(error);
}

// Handle 0x1A2B with 90 bytes gives "object 0x00001A2B, 90 bytes"; the file name is not part of
// the label.
QString titleObjectLabel(const MTPFileEntry &entry)
{
    return QStringLiteral("object 0x%1, %2 bytes")
        .arg(QString::number(entry.handle, 16).toUpper().rightJustified(8, QLatin1Char('0')),
             QString::number(entry.size));
}

} // namespace

std::optional<QString> gpxTrackTitle(const QByteArray &gpx, const MTPTitleFormat &format)
{
    const std::optional<QDateTime> start = trackStartTime(gpx);
    if (!start)
        return std::nullopt;
    // Date and time are formatted separately but with the same locale and zone, so they belong to
    // the same local moment.
    return QStringLiteral("Track \u00B7 ") +
           formatDateFromTemplate(QStringLiteral("dMMMyyyy"), *start, format.localeName, format.zone) +
           QStringLiteral(", ") +
           formatDateFromTemplate(QStringLiteral("jjmm"), *start, format.localeName, format.zone);
}

// One bad file does not end the run: its error goes into the returned list and the next file
// follows. A cancel returns the failures gathered so far.
QList<QPair<MTPFileEntry, QString>> readGPXTitles(const QList<MTPFileEntry> &files,
                                                  PersistentMTPSession *kept,
                                                  const std::atomic<bool> &cancelled,
                                                  const USBGarminCandidate &candidate, double seconds,
                                                  const MTPPipeOpener &opener, const MTPTitlePassSink &sink,
                                                  quint64 registryID, const MTPTitleFormat &format)
{
    QList<QPair<MTPFileEntry, QString>> failures;
    const QList<MTPFileEntry> chosen = filesForTitleRead(files);
    sink.appendNameReadTrace(QStringLiteral("GPX names: reading %1 of %2 files (GPX up to 512 KB)")
                                 .arg(QString::number(chosen.size()), QString::number(files.size())));
    for (const MTPFileEntry &entry : chosen) {
        // The flag is looked at only between files, because the read below gets a callback that
        // always answers false. A cancel therefore waits until the current read ends or fails.
        if (cancelled.load()) {
            sink.appendNameReadTrace(
                QStringLiteral("GPX names: stopped (the device was needed for something else)"));
            return failures;
        }
        const QString label = titleObjectLabel(entry);
        QByteArray bytes;
        try {
            // A title read is short: it runs to its end or its time limit, never stopped midway.
            bytes = readMTPObject(
                entry, kept, [] { return false; }, candidate, seconds, opener);
        } catch (...) {
            const QString text = titlePassErrorText(std::current_exception());
            failures.append({entry, text});
            sink.appendNameReadTrace(QStringLiteral("  ") + label + QStringLiteral(": not read (") + text +
                                     QStringLiteral("); file name kept"));
            continue;
        }
        const std::optional<QString> title = gpxTrackTitle(bytes, format);
        // A file that was read but holds no start time is logged only; it does not count among the
        // failures.
        if (!title) {
            sink.appendNameReadTrace(QStringLiteral("  ") + label + QStringLiteral(": read ") +
                                     QString::number(bytes.size()) +
                                     QStringLiteral(" bytes, no track start time inside; file name kept"));
            continue;
        }
        sink.applyTitle(*title, entry, registryID);
        sink.appendNameReadTrace(QStringLiteral("  ") + label + QStringLiteral(": track start time found"));
    }
    return failures;
}

// Without a matching file the outcome is Notices with an empty list, not Unreadable. Cancelled and
// Unreadable both end the check at once and drop notices already found in earlier files.
CurrentGPXCheckOutcome checkCurrentGPX(const QList<MTPFileEntry> &files, PersistentMTPSession *kept,
                                       const std::atomic<bool> &cancelled,
                                       const USBGarminCandidate &candidate, double seconds,
                                       const MTPPipeOpener &opener, const MTPTitlePassSink &sink)
{
    QList<MTPFileEntry> chosen;
    for (const MTPFileEntry &entry : files) {
        // Only the last path part counts, in any letter case: "GPX/Current.gpx" becomes
        // "current.gpx". A file of exactly mtpLargestCurrentGPX bytes still passes.
        const QString last = entry.filename.section(QLatin1Char('/'), -1).toLower();
        if (last == QLatin1String("current.gpx") && qint64(entry.size) <= mtpLargestCurrentGPX)
            chosen << entry;
    }
    sink.appendHealthTrace(
        QStringLiteral("Current.gpx check: started (%1 file%2)")
            .arg(QString::number(chosen.size()), chosen.size() == 1 ? QString() : QStringLiteral("s")));
    const QString cancelledLine = QStringLiteral("Current.gpx check: cancelled (the device was needed)");
    QStringList notices;
    for (const MTPFileEntry &entry : std::as_const(chosen)) {
        if (cancelled.load()) {
            sink.appendHealthTrace(cancelledLine);
            return {CurrentGPXCheckOutcome::Cancelled{}};
        }
        QByteArray bytes;
        try {
            // Unlike a title read, this one is handed the cancel flag, since it may be given far
            // more time (60 seconds against 5 in the pass below).
            bytes = readMTPObject(
                entry, kept, [&cancelled] { return cancelled.load(); }, candidate, seconds, opener);
        } catch (...) {
            // The flag is asked before the error is reported, so a read that fails after a cancel
            // counts as Cancelled, whatever the exception was.
            if (cancelled.load()) {
                sink.appendHealthTrace(cancelledLine);
                return {CurrentGPXCheckOutcome::Cancelled{}};
            }
            sink.appendHealthTrace(QStringLiteral("Current.gpx check: not read (") +
                                   titlePassErrorText(std::current_exception()) +
                                   QStringLiteral("); nothing shown, not retried"));
            return {CurrentGPXCheckOutcome::Unreadable{}};
        }
        const QStringList found = brokenPointNotices(bytes);
        sink.appendHealthTrace(
            QStringLiteral("Current.gpx check: read %1 bytes, %2 item(s) with a broken point")
                .arg(QString::number(bytes.size()), QString::number(found.size())));
        notices << found;
    }
    sink.appendHealthTrace(QStringLiteral("Current.gpx check: finished"));
    return {CurrentGPXCheckOutcome::Notices{notices}};
}

void runNameAndHealthPass(const QList<MTPTitleJob> &jobs, const MTPPipeOpener &opener,
                          const MTPSessionMap &sessions, const MTPTitlePassSink &sink,
                          const QSet<quint64> &healthChecked, const std::atomic<bool> &cancelled,
                          const MTPTitleFormat &format)
{
    for (const MTPTitleJob &job : jobs) {
        // An unknown registryID yields an empty pointer, so kept is null. The raw pointer stays
        // valid because the map holds the session, so the map must outlive the pass.
        PersistentMTPSession *kept = sessions.value(job.registryID).get();
        readGPXTitles(job.files, kept, cancelled, job.candidate, mtpTitleReadSeconds, opener, sink,
                      job.registryID, format);
        // A cancel skips this device's health check and all remaining jobs. One that arrives
        // during a health check is caught here on the next job.
        if (cancelled.load())
            return;
        if (healthChecked.contains(job.registryID))
            continue;
        // Called before the check's first read, and only for devices that are really going to be
        // checked.
        sink.noteHealthCheckDuringSend();
        const CurrentGPXCheckOutcome outcome = checkCurrentGPX(job.files, kept, cancelled, job.candidate,
                                                               mtpCurrentGPXReadSeconds, opener, sink);
        // The sink gets every outcome, Cancelled and Unreadable included, and has to tell them
        // apart itself.
        sink.applyHealthOutcome(outcome, job.registryID);
    }
}

} // namespace fq
