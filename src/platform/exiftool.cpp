/*
 * Feeds commands to a long-lived exiftool process through its standard input and recognises each
 * answer by numbered marker lines in the output. The GPS and Exif methods build argument lists and
 * parse the text that comes back; run() carries them, starting the process when there is none and
 * handing commands unfit for the pipe to runAlone(). Everything is synchronous, so a caller blocks
 * until the answer, the end of the process or the time limit, and one command is under way at a
 * time. A process that dies or stalls is discarded, which lets the next command begin with a fresh
 * one.
 */
#include "platform/exiftool.h"

#include "platform/logcategories.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <optional>

namespace fq {

namespace {

// exiftool reads its argument pipe a line at a time: it drops blank lines and lines starting with
// "#", strips white space in front and tidies the space around "=" of an option. An argument that
// any of that would change cannot go down the pipe as it is.
bool fitsOnALine(const QString &argument)
{
    // Matches an option with white space before its "=" or a space right after it, so "-Title= x"
    // is caught. "-EXIF:GPSVersionID=2 2 0 0" is not, as its spaces lie within the value.
    static const QRegularExpression spacedAssignment(QStringLiteral("^-[-:\\w]+#?(\\s+[-+<]?=|[-+<]?= )"));
    return !argument.isEmpty() && !argument.contains(u'\n') && !argument.contains(u'\r') &&
           !argument.front().isSpace() && !argument.startsWith(u'#') &&
           !spacedAssignment.match(argument).hasMatch();
}

QString outputText(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes).trimmed();
}

// The arguments that write `fields` (the file not included).
QStringList gpsArguments(const photometadata::GPSFields &fields)
{
    // Date and time stamps must come from the same UTC instant: 00:30 on 5 May at +02:00 is stored
    // as 22:30 on 4 May.
    const QDateTime utc = fields.utc.toUTC();
    // -n: every value below is the plain number or text to store, not a formatted one.
    QStringList arguments{QStringLiteral("-n"), QStringLiteral("-GPS:all="),
                          QStringLiteral("-XMP-exif:GPS*="), QStringLiteral("-EXIF:GPSVersionID=2 2 0 0")};
    // Exif holds coordinates without a sign, so the hemisphere goes into the Ref tag: -33.5 is
    // written as "S" and 33.500000000. Zero counts as north and east.
    arguments << (QStringLiteral("-EXIF:GPSLatitudeRef=") + (fields.latitude >= 0 ? u'N' : u'S'))
              << QStringLiteral("-EXIF:GPSLatitude=") + QString::number(std::abs(fields.latitude), 'f', 9)
              << (QStringLiteral("-EXIF:GPSLongitudeRef=") + (fields.longitude >= 0 ? u'E' : u'W'))
              << QStringLiteral("-EXIF:GPSLongitude=") + QString::number(std::abs(fields.longitude), 'f', 9);
    // A missing or non-finite altitude writes no altitude tags, and the old ones are still removed
    // by the deletion above. Below sea level the reference is 1: -12.5 becomes "1" and 12.500.
    if (fields.altitude && std::isfinite(*fields.altitude)) {
        arguments << (QStringLiteral("-EXIF:GPSAltitudeRef=") + (*fields.altitude >= 0 ? u'0' : u'1'))
                  << QStringLiteral("-EXIF:GPSAltitude=") +
                         QString::number(std::abs(*fields.altitude), 'f', 3);
    }
    arguments << QStringLiteral("-EXIF:GPSDateStamp=") + utc.toString(QStringLiteral("yyyy:MM:dd"))
              << QStringLiteral("-EXIF:GPSTimeStamp=") + utc.toString(QStringLiteral("HH:mm:ss"));
    return arguments;
}

} // namespace

QString ExifToolSession::program()
{
    // Searched anew on each call, so an exiftool installed while the program runs is found.
    return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

ExifToolSession::ExifToolSession() = default;

ExifToolSession::~ExifToolSession()
{
    stop();
}

bool ExifToolSession::start(QString *why)
{
    const QString executable = program();
    if (executable.isEmpty()) {
        *why = QStringLiteral("exiftool is not installed.");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    // Errors and results arrive in one stream, so run() has a single place to read from and finds
    // the messages of a command ahead of its ready marker.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(executable, {QStringLiteral("-stay_open"), QStringLiteral("True"), QStringLiteral("-@"),
                                  QStringLiteral("-")});
    if (!m_process->waitForStarted(m_timeoutMs)) {
        *why = QStringLiteral("exiftool could not be started: %1").arg(m_process->errorString());
        // Dropped only after its error text has been read. An empty m_process then tells the next
        // run() to try again.
        m_process.reset();
        return false;
    }
    return true;
}

void ExifToolSession::stop()
{
    if (!m_process)
        return;
    // Asks exiftool to leave by its own command and closes the pipe, then kills it if it is still
    // there after five seconds. With the wait after the kill, this can block for about six
    // seconds, also in the destructor.
    if (m_process->state() == QProcess::Running) {
        m_process->write("-stay_open\nFalse\n");
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
    m_process.reset();
}

ExifToolSession::Result ExifToolSession::run(const QStringList &arguments)
{
    // All arguments are checked before anything is sent, because a command cannot be withdrawn
    // once half of it is in the pipe. One unfit argument, such as a path with a line break, moves
    // the whole command to its own process.
    for (const QString &argument : arguments) {
        if (!fitsOnALine(argument))
            return runAlone(arguments);
    }
    if (!m_process || m_process->state() != QProcess::Running) {
        // Clears away a process that has ended by itself; without one it does nothing.
        stop();
        QString why;
        if (!start(&why))
            return {false, why};
    }

    // Each command ends with its number, so that its answer is known by "{readyN}"; its exit
    // status comes just before, through an echo after the command has been carried out.
    const QByteArray number = QByteArray::number(++m_commands);
    // For command 7 the input ends with an echo of "{status7=${status}}" and "-execute7", and
    // exiftool answers "{status7=0}" and then "{ready7}". The counter is not reset when the
    // process is restarted.
    const QByteArray statusPrefix = "{status" + number + "=";
    const QByteArray ready = "{ready" + number + "}";
    QByteArray input;
    // File names go out in the encoding the file system uses. Options take the same path, one
    // argument to a line.
    for (const QString &argument : arguments)
        input += QFile::encodeName(argument) + '\n';
    input += "-echo3\n" + statusPrefix + "${status}}\n-execute" + number + '\n';
    m_process->write(input);

    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    QByteArray messages;
    std::optional<QByteArray> status;
    for (;;) {
        // Reading comes before the check of the process state, so an answer already received still
        // counts when exiftool has just ended. An incomplete last line stays in output until the
        // rest of it arrives.
        output += m_process->readAll();
        qsizetype end;
        while ((end = output.indexOf('\n')) >= 0) {
            const QByteArray line = output.left(end).trimmed();
            output.remove(0, end + 1);
            if (line == ready) {
                // A status line that never came leaves the optional empty, which does not equal
                // "0" and so counts as failure.
                const bool ok = status == "0";
                if (!ok)
                    qCWarning(lcApp, "exiftool: %s", qPrintable(outputText(messages)));
                return {ok, outputText(messages), true};
            }
            if (line.startsWith(statusPrefix) && line.endsWith('}'))
                status = line.mid(statusPrefix.size(), line.size() - statusPrefix.size() - 1);
            else
                messages += line + '\n';
        }
        const qint64 left = m_timeoutMs - clock.elapsed();
        if (m_process->state() != QProcess::Running || left <= 0) {
            const QString why = m_process->state() != QProcess::Running
                                    ? QStringLiteral("exiftool stopped unexpectedly.")
                                    : QStringLiteral("exiftool did not answer in time.");
            qCWarning(lcApp, "%s %s", qPrintable(why), qPrintable(outputText(messages + output)));
            // The process cannot be kept after a timeout, as its late answer would run into the
            // next command's. The command is not repeated; whether it took effect is unknown, and
            // the result has answered left at false.
            m_process->kill();
            m_process->waitForFinished(1000);
            m_process.reset();
            return {false, QString(why + u'\n' + outputText(messages + output)).trimmed()};
        }
        // Waits at most a second at a time and never past the deadline, then goes round to look at
        // the output, the process state and the clock again.
        m_process->waitForReadyRead(int(std::min<qint64>(left, 1000)));
    }
}

ExifToolSession::Result ExifToolSession::runAlone(const QStringList &arguments)
{
    const QString executable = program();
    if (executable.isEmpty())
        return {false, QStringLiteral("exiftool is not installed.")};
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(executable, arguments);
    if (!process.waitForStarted(m_timeoutMs))
        return {false, QStringLiteral("exiftool could not be started: %1").arg(process.errorString())};
    // Starting and finishing each get the full time limit, so one command can take up to twice as
    // long as the setting.
    if (!process.waitForFinished(m_timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {false, QStringLiteral("exiftool did not answer in time.")};
    }
    const QString messages = outputText(process.readAll());
    // A crash counts as no answer even if some text was printed, while a normal exit with an error
    // code is an answer with ok false.
    const bool answered = process.exitStatus() == QProcess::NormalExit;
    const bool ok = answered && process.exitCode() == 0;
    if (!ok)
        qCWarning(lcApp, "exiftool: %s", qPrintable(messages));
    return {ok, messages, answered};
}

ExifToolSession::Result ExifToolSession::writeGPS(const QString &absolutePath,
                                                  const photometadata::GPSFields &fields)
{
    // Checked before any argument is built, because the command deletes the old GPS tags first.
    // Fields that readGPS returned without a valid time are refused here too.
    if (!std::isfinite(fields.latitude) || !std::isfinite(fields.longitude) || !fields.utc.isValid())
        return {false, QStringLiteral("No position to write.")};
    // The photo is named by its absolute path, which never starts with "-" like an option.
    if (!absolutePath.startsWith(u'/'))
        return {false, QStringLiteral("Not an absolute path: %1").arg(absolutePath)};
    QStringList arguments = gpsArguments(fields);
    // Written into a new file beside it, then renamed over it (the caller's copy, in our case).
    arguments << QStringLiteral("-overwrite_original") << absolutePath;
    return run(arguments);
}

ExifToolSession::TagValues ExifToolSession::readExif(const QString &absolutePath, const QStringList &tags)
{
    TagValues read;
    if (!absolutePath.startsWith(u'/')) {
        read.messages = QStringLiteral("Not an absolute path: %1").arg(absolutePath);
        return read;
    }
    // -n: values as stored; -s -s: each found tag as "Name: value" on a line of its own.
    QStringList arguments{QStringLiteral("-n"), QStringLiteral("-s"), QStringLiteral("-s")};
    for (const QString &tag : tags)
        arguments << QStringLiteral("-EXIF:") + tag;
    arguments << absolutePath;
    // Assigns only the Result part of read; values is filled in below, and stays empty when the
    // command failed.
    static_cast<Result &>(read) = run(arguments);
    if (!read.ok)
        return read;
    // Anything else exiftool says (a warning about the file) is not one of the names asked for.
    for (const QString &line : read.messages.split(u'\n')) {
        // Splits at the first ": ", so a value containing another one stays whole. The name must
        // match the requested tag exactly, including upper and lower case.
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        if (colon > 0 && tags.contains(line.left(colon)))
            read.values.insert(line.left(colon), line.mid(colon + 2).trimmed());
    }
    return read;
}

std::optional<photometadata::GPSFields> ExifToolSession::readGPS(const QString &absolutePath)
{
    const TagValues read =
        readExif(absolutePath, {QStringLiteral("GPSLatitudeRef"), QStringLiteral("GPSLatitude"),
                                QStringLiteral("GPSLongitudeRef"), QStringLiteral("GPSLongitude"),
                                QStringLiteral("GPSAltitudeRef"), QStringLiteral("GPSAltitude"),
                                QStringLiteral("GPSDateStamp"), QStringLiteral("GPSTimeStamp")});
    // An absent tag reads as an empty string, which does not convert and so gives no number
    // instead of 0.
    auto number = [&](const char *tag) -> std::optional<double> {
        bool ok = false;
        const double value = read.values.value(QLatin1String(tag)).toDouble(&ok);
        return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    };
    auto coordinate = [&](const char *tag, const char *refTag, QChar negative) -> std::optional<double> {
        const std::optional<double> degrees = number(tag);
        const QString side = read.values.value(QLatin1String(refTag));
        if (!degrees || side.isEmpty())
            return std::nullopt;
        // The Ref tag alone decides the sign, whatever sign the stored number has: "S" with 33.5
        // gives -33.5. Without a Ref there is no coordinate, and without both coordinates no
        // position.
        return side.front() == negative ? -std::abs(*degrees) : std::abs(*degrees);
    };
    const std::optional<double> latitude = coordinate("GPSLatitude", "GPSLatitudeRef", u'S');
    const std::optional<double> longitude = coordinate("GPSLongitude", "GPSLongitudeRef", u'W');
    if (!latitude || !longitude)
        return std::nullopt;
    photometadata::GPSFields fields{*latitude, *longitude, std::nullopt, {}};
    if (const std::optional<double> altitude = number("GPSAltitude"))
        fields.altitude =
            read.values.value(QStringLiteral("GPSAltitudeRef")) == u"1" ? -*altitude : *altitude;
    // The time stamp may carry fractions of a second, which are dropped.
    const QDate date =
        QDate::fromString(read.values.value(QStringLiteral("GPSDateStamp")), QStringLiteral("yyyy:MM:dd"));
    // "12:34:56.78" is cut to its first eight characters, "12:34:56". If date or time is missing
    // or malformed, the position is still returned, with utc left invalid.
    const QTime time = QTime::fromString(read.values.value(QStringLiteral("GPSTimeStamp")).left(8),
                                         QStringLiteral("HH:mm:ss"));
    if (date.isValid() && time.isValid())
        fields.utc = QDateTime(date, time, Qt::UTC);
    return fields;
}

} // namespace fq
