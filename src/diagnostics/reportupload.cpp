/*
 * Sends a report to the report server and, when that fails, saves it as a file; a mail link can be
 * built as a further way out. send() finds the endpoint, has a worker build the compressed
 * request, awaits the exchange and accepts it only if the answer carries a well-formed reference;
 * every other path ends in saveUnsentReport(). The remaining functions supply what a report
 * contains: the facts about the program and the computer, and recent app-log lines read back from
 * the log file and rewritten. The CRC table and the process start time are worked out once and
 * then kept.
 */
#include "diagnostics/reportupload.h"

#include "diagnostics/devicelog.h"
#include "diagnostics/diagnosticswords.h"
#include "platform/kernelfiles.h"
#include "platform/logcategories.h"
#include "platform/networkreachability.h"
#include "preferences/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <array>
#include <unistd.h>
#include <zlib.h>

namespace fq {

namespace {

// Filled on first use; C++ makes the initialisation of a local static thread-safe, which matters
// because compression runs on workers. Each entry is one byte value put through eight shift steps:
// 128 becomes 1 after seven plain shifts, and the eighth turns it into 0xEDB88320.
const std::array<quint32, 256> &crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Lowest byte first, as the gzip trailer requires, whatever the byte order of the machine:
// 0x01020304 is appended as 04 03 02 01.
void appendLittleEndian(QByteArray &bytes, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

// Vendors' placeholders in DMI that say nothing about the machine.
bool isPlaceholder(const QString &text)
{
    // The whole text has to match, ignoring case, so a real name that merely contains one of these
    // phrases is kept. Empty text counts as a placeholder too.
    static const QStringList placeholders{
        QStringLiteral("To be filled by O.E.M."), QStringLiteral("Default string"),
        QStringLiteral("System Product Name"),    QStringLiteral("System manufacturer"),
        QStringLiteral("Not Applicable"),         QStringLiteral("None")};
    return text.isEmpty() || placeholders.contains(text, Qt::CaseInsensitive);
}

QString levelName(const QString &written)
{
    // The log file writes Qt's warning level as "warning"; the report calls it a notice.
    if (written == QLatin1String("warning"))
        return QStringLiteral("notice");
    // A level outside this list, such as "critical", comes out as "log", so the report shows no
    // level names but these and "log".
    static const QStringList known{QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("notice"),
                                   QStringLiteral("error"), QStringLiteral("fault")};
    return known.contains(written) ? written : QStringLiteral("log");
}

} // namespace

std::optional<QUrl> reportEndpoint()
{
    // A setting that is missing or holds only blanks selects the default server.
    const QString stored = Preferences::text(QLatin1String(reportServerURLKey)).value_or(QString()).trimmed();
    const QUrl origin(stored.isEmpty() ? QString::fromLatin1(defaultReportServerURL) : stored,
                      QUrl::StrictMode);
    if (!origin.isValid() || origin.host().isEmpty())
        return std::nullopt;
    const QString scheme = origin.scheme().toLower();
    // Plain http is accepted for a loopback host only, which allows a server on the same computer;
    // anything else has to be https.
    if (scheme != QLatin1String("https") &&
        !(scheme == QLatin1String("http") && isLoopbackHttpHost(origin.host())))
        return std::nullopt;
    // Query and fragment go first, then all trailing slashes, so a path of "/api//" ends up as
    // "/api/v1/report" without a doubled slash.
    QString base = origin.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/v1/report"));
}

// The standard CRC-32 that gzip uses, one table step per byte. The ASCII digits "123456789" give
// 0xCBF43926, and empty data gives 0.
quint32 crc32(const QByteArray &data)
{
    const auto &table = crcTable();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::optional<QByteArray> gzipData(const QByteArray &data)
{
    z_stream stream{};
    // Negative window bits: raw DEFLATE, the header and trailer are ours.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    QByteArray out;
    // The length is passed explicitly because the header contains zero bytes, at which a plain C
    // string would end.
    out.append("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    const qsizetype headerSize = out.size();
    // deflateBound() gives the worst-case size, so a single deflate() call can finish. The array
    // must not be resized again until that call is done, because next_out points into it.
    out.resize(headerSize + qsizetype(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data() + headerSize);
    stream.avail_out = uInt(out.size() - headerSize);
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    // With Z_FINISH only Z_STREAM_END means that the whole input was written; any other result
    // would leave a truncated stream.
    if (result != Z_STREAM_END)
        return std::nullopt;
    out.resize(headerSize + written);
    // Both trailer values describe the uncompressed data, not the output: first its CRC, then its
    // length modulo 2^32.
    appendLittleEndian(out, crc32(data));
    appendLittleEndian(out, quint32(quint64(data.size()) & 0xFFFFFFFFu));
    return out;
}

std::optional<QString> parseReportReference(const QByteArray &body)
{
    // Anchored at the very end: "$" alone also matches before a final line feed.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("FQ-[A-Z0-9]{6}")));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // The id has to be a JSON string that matches in full: "FQ-12AB9Z" passes, while lower-case
    // letters or a seventh character make the answer count as having no reference.
    const QJsonValue id = document.object().value(QLatin1String("id"));
    if (!id.isString() || !form.match(id.toString()).hasMatch())
        return std::nullopt;
    return id.toString();
}

QString reportStatusMessage(int status)
{
    const QString address = reportSupportAddress();
    switch (status) {
    case 400:
        return QStringLiteral("The report server couldn't read this report. Please try again, or email ") +
               address + QLatin1Char('.');
    case 413:
        return QStringLiteral("Your report is too large to send. Please shorten the message or email ") +
               address + QLatin1Char('.');
    case 429:
        return QStringLiteral(
                   "You've sent several reports this hour. Please try again after the hour, or email ") +
               address + QLatin1Char('.');
    default:
        break;
    }
    return QStringLiteral("The report server answered with an error (") + QString::number(status) +
           QStringLiteral(").");
}

std::optional<HttpRequest> NetworkReportTransport::makeRequest(const ProblemReport &report, const QUuid &key,
                                                               const QUrl &endpoint)
{
    // The compact form is the one the byte budget was measured on, so that limit applies to the
    // size before compression.
    const auto body = gzipData(report.jsonData(false));
    if (!body)
        return std::nullopt;
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    // The key comes from the caller and is not made anew here, so requests built with the same key
    // can be recognised as one report.
    request.headers = {
        {"Content-Type", "application/json"},
        {"Content-Encoding", "gzip"},
        {"Idempotency-Key", key.toString(QUuid::WithoutBraces).toLower().toLatin1()},
        {"User-Agent", QByteArrayLiteral("Fernquarry/") + report.system.appVersion.toUtf8()},
    };
    request.body = *body;
    // Only a starting value: send() replaces it with the transport's own timeout.
    request.timeout = std::chrono::milliseconds(20000);
    request.maxReplyBytes = 64 * 1024;
    return request;
}

// Report, key and folder are taken by value because a coroutine keeps its parameters in its frame;
// references could dangle after the first co_await.
QCoro::Task<ReportSendOutcome> NetworkReportTransport::send(ProblemReport report, QUuid idempotencyKey,
                                                            QString fallbackFolder)
{
    QString reason;
    const std::optional<QUrl> endpoint = reportEndpoint();
    if (!endpoint) {
        reason =
            QStringLiteral("The report couldn't be sent (the report server address in the settings is not a "
                           "secure https address).");
    } else {
        // Compressing a report of up to 2 MB is left to a worker, off the window's thread.
        QFuture<std::optional<HttpRequest>> building = QtConcurrent::run(
            [report, idempotencyKey, url = *endpoint] { return makeRequest(report, idempotencyKey, url); });
        std::optional<HttpRequest> request = co_await building;
        if (!request) {
            reason = QStringLiteral("The report couldn't be sent (it could not be compressed).");
        } else {
            // Reads a member after a suspension, so the transport has to outlive the coroutine.
            // The model sees to that by holding a shared pointer in its own frame.
            request->timeout = timeout;
            QNetworkAccessManager manager; // fresh: nothing carried over from other requests
            manager.setCookieJar(nullptr);
            HostPacer unpaced([] { return 0.0; }, defaultSleeper(), 0.0);
            // The exchange is given pointers to the manager and the pacer, so both have to stay in
            // this scope until it has been awaited.
            QCoro::Task<HttpResult> exchange = httpExchange(&manager, *request, std::stop_token(), &unpaced);
            const HttpResult result = co_await exchange;
            if (result.isResponse()) {
                if (result.status >= 200 && result.status <= 299) {
                    // A 2xx status alone is not enough. Without a valid reference the report is
                    // treated as unsent and goes on to be saved.
                    if (const auto reference = parseReportReference(result.body))
                        co_return ReportSendOutcome::sent(*reference);
                }
                reason = reportStatusMessage(result.status);
            } else if (NetworkReachability::current().isOffline()) {
                reason = diagnosticswords::offline();
            } else {
                QString description = result.errorText;
                // An answer over the length limit gets its own wording whatever errorText holds,
                // and an empty text is replaced so that the brackets in the message are not left
                // blank.
                if (result.outcome == HttpResult::Outcome::tooLarge)
                    description = QStringLiteral("the server's answer was too long");
                else if (description.isEmpty())
                    description = QStringLiteral("no answer");
                reason = QStringLiteral("The report couldn't be sent (") + description + QStringLiteral(").");
            }
        }
    }
    // Reached by every path that got no reference. Writing the file is left to a worker too, and
    // an empty result means that saving failed as well, so the outcome then carries only the
    // reason.
    QFuture<std::optional<QString>> saving =
        QtConcurrent::run([report, fallbackFolder] { return saveUnsentReport(report, fallbackFolder); });
    const std::optional<QString> saved = co_await saving;
    co_return ReportSendOutcome::failed(reason, saved);
}

std::optional<QString> saveUnsentReport(const ProblemReport &report, const QString &folder,
                                        const QDateTime &now)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return std::nullopt;
    // The C locale keeps the digits plain in every user language, and the time is written without
    // colons, which some file systems refuse in names.
    const QString name = QStringLiteral("Fernquarry problem report ") +
                         QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd HHmmss")) +
                         QStringLiteral(".json");
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    // The result of write() need not be checked: QSaveFile remembers an error and commit() then
    // fails. The final name appears only on commit, so no half-written file is left under it.
    file.write(report.jsonData(true));
    if (!file.commit())
        return std::nullopt;
    return path;
}

QString downloadsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return folder;
}

// A mailto link cannot carry a file, so the body holds the user's message and, if the report was
// saved, a request to attach it. Only the file's name is quoted, which keeps the folder path out
// of the mail.
std::optional<QUrl> supportMailLink(const ProblemReport &report, const std::optional<QString> &savedFile)
{
    const QString subject =
        QStringLiteral("Fernquarry ") + report.system.appVersion + QStringLiteral(" problem report");
    QString body = report.text;
    if (savedFile)
        body += QStringLiteral("\n\nPlease attach the saved report: ") + QFileInfo(*savedFile).fileName() +
                QStringLiteral(" (in Downloads).");
    // Each part is encoded on its own so that its characters cannot act as separators: "a & b"
    // becomes "a%20%26%20b", where a bare "&" would end the body early. The "@" of the address is
    // left readable.
    const QByteArray encoded = QByteArrayLiteral("mailto:") +
                               QUrl::toPercentEncoding(reportSupportAddress(), "@") +
                               QByteArrayLiteral("?subject=") + QUrl::toPercentEncoding(subject) +
                               QByteArrayLiteral("&body=") + QUrl::toPercentEncoding(body);
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Tries the sources in order: the DMI product with its vendor, the device-tree model, the vendor
// alone and finally "?". A placeholder vendor is dropped but does not rule out a real product
// name.
QString hardwareModel(const QString &dmiFolder, const QString &deviceTreeModel)
{
    QString vendor = readKernelText(dmiFolder + QStringLiteral("/sys_vendor"));
    const QString product = readKernelText(dmiFolder + QStringLiteral("/product_name"));
    if (isPlaceholder(vendor))
        vendor.clear();
    if (!isPlaceholder(product))
        return joinManufacturerAndModel(vendor, product);
    const QString model = readKernelText(deviceTreeModel);
    if (!model.isEmpty())
        return model;
    return vendor.isEmpty() ? QStringLiteral("?") : vendor;
}

ReportSystemInfo currentReportSystemInfo(const QStringList &deviceModels, const QString &appVersion,
                                         const QString &appBuild)
{
    ReportSystemInfo info;
    // The version can still be empty here if the application never set one, so the "?" is put in
    // again.
    info.appVersion = appVersion.isEmpty() ? QStringLiteral("?") : appVersion;
    info.appBuild = appBuild.isEmpty() ? QStringLiteral("?") : appBuild;
    info.macOSVersion = systemVersionText();
    info.macModel = hardwareModel();
    info.deviceModels = deviceModels;
    return info;
}

QDateTime processStartTime()
{
    // Worked out on the first call and then fixed. Whenever /proc cannot be read or parsed, the
    // time of that first call stands in, which is later than the real start.
    static const QDateTime start = [] {
        const QDateTime firstUse = QDateTime::currentDateTimeUtc();
        // Field 22 of /proc/self/stat: clock ticks after boot; "btime" of /proc/stat: the boot.
        QFile stat(QStringLiteral("/proc/self/stat"));
        QFile system(QStringLiteral("/proc/stat"));
        if (!stat.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly))
            return firstUse;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')'); // the name may hold blanks and parentheses
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // After the name, field 3 (state) is index 0, so field 22 is index 19.
        if (close < 0 || fields.size() < 20)
            return firstUse;
        bool ok = false;
        const qint64 ticks = fields.at(19).toLongLong(&ok);
        const long perSecond = sysconf(_SC_CLK_TCK);
        if (!ok || perSecond <= 0)
            return firstUse;
        for (const QByteArray &entry : system.readAll().split('\n')) {
            if (entry.startsWith("btime ")) {
                const qint64 boot = entry.mid(6).trimmed().toLongLong(&ok);
                if (!ok)
                    return firstUse;
                // Boot time in milliseconds plus the ticks turned into milliseconds: a boot at
                // 1000 s and 250 ticks at 100 per second give 1000000 + 2500 = 1002500.
                // Multiplying before dividing keeps the fraction of a second.
                return QDateTime::fromMSecsSinceEpoch(boot * 1000 + ticks * 1000 / perSecond, Qt::UTC);
            }
        }
        return firstUse;
    }();
    return start;
}

QString recentAppLogText(const QDateTime &since, int maxEntries, const QString &logPath,
                         const QDateTime &processStart)
{
    const QString unreadable = QStringLiteral("(Fernquarry's log could not be read.)");
    // The later of the two limits wins: with a span of 24 hours and a process started two hours
    // ago, only the last two hours are read.
    const QDateTime from = std::max(since.toUTC(), processStart.toUTC());
    QStringList lines;
    // The ".1" file is read first, so that its lines come before those of the current file. The
    // cut at the end relies on this order, since nothing is sorted here. A file that does not
    // exist is skipped.
    for (const QString &path : QStringList{logPath + QStringLiteral(".1"), logPath}) {
        QFile file(path);
        if (!file.exists())
            continue;
        // A file that exists but cannot be opened discards lines already collected from the other
        // one, so the report does not pass off part of the log as the whole.
        if (!file.open(QIODevice::ReadOnly))
            return unreadable;
        const QList<QByteArray> rawLines = file.readAll().split('\n');
        for (const QByteArray &raw : rawLines) {
            // "<ISO time> <level> <category>: <message>"
            const qsizetype firstBlank = raw.indexOf(' ');
            const qsizetype secondBlank = firstBlank < 0 ? -1 : raw.indexOf(' ', firstBlank + 1);
            const qsizetype colon = secondBlank < 0 ? -1 : raw.indexOf(": ", secondBlank + 1);
            // Skips what does not have this shape, such as the further lines of a message with
            // line breaks and the empty piece after the last line feed.
            if (colon < 0)
                continue;
            const QDateTime time =
                QDateTime::fromString(QString::fromLatin1(raw.left(firstBlank)), Qt::ISODateWithMs);
            if (!time.isValid() || time.toUTC() < from)
                continue;
            const QString level = QString::fromLatin1(raw.mid(firstBlank + 1, secondBlank - firstBlank - 1));
            const QString category = QString::fromUtf8(raw.mid(secondBlank + 1, colon - secondBlank - 1));
            QString suffix = QStringLiteral("app");
            const QString prefix = QString::fromLatin1(logSubsystem) + QLatin1Char('.');
            // Only the part after the subsystem prefix is shown: the prefix followed by "usb"
            // gives "usb". A category without the prefix, or with nothing after it, is shown as
            // "app".
            if (category.startsWith(prefix) && category.size() > prefix.size())
                suffix = category.mid(prefix.size());
            lines << time.toUTC().toString(Qt::ISODate) + QStringLiteral(" [") + suffix +
                         QStringLiteral("] ") + levelName(level) + QStringLiteral(": ") +
                         QString::fromUtf8(raw.mid(colon + 2));
        }
    }
    if (lines.isEmpty())
        return QStringLiteral("(No Fernquarry log entries since the app started.)");
    // Drops the oldest lines: of 3200 with a limit of 3000 the first 200 go. A negative limit
    // keeps them all.
    if (maxEntries >= 0 && lines.size() > maxEntries)
        lines = lines.mid(lines.size() - maxEntries);
    return lines.join(QLatin1Char('\n'));
}

} // namespace fq
