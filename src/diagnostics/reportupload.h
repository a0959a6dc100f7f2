#pragma once

// Delivering a finished problem report: one HTTPS POST of its compact JSON in a gzip member we
// frame ourselves, to the report server's "/v1/report". When that fails for any reason the report
// is saved as pretty JSON in the Downloads folder so that the user can mail it instead, with a
// mail link made here. Also the two gatherers that complete a report: the system facts and the
// program's own recent log lines.

#include "diagnostics/problemreport.h"
#include "platform/httpexchange.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace fq {

struct ReportSendOutcome
{
    enum class Kind { sent, failed };
    Kind kind = Kind::failed;
    QString reference;                // sent: "FQ-XXXXXX"
    QString reason;                   // failed: the text to show
    std::optional<QString> savedFile; // failed: the saved JSON file, when it could be written

    static ReportSendOutcome sent(const QString &reference) { return {Kind::sent, reference, {}, {}}; }
    static ReportSendOutcome failed(const QString &reason, std::optional<QString> savedFile)
    {
        return {Kind::failed, {}, reason, std::move(savedFile)};
    }
    friend bool operator==(const ReportSendOutcome &, const ReportSendOutcome &) = default;
};

// The sending interface the report model holds; tests put a fake in its place.
class ReportTransport
{
public:
    virtual ~ReportTransport() = default;
    // Never throws: every failure is a `failed` outcome (with the report saved when possible).
    virtual QCoro::Task<ReportSendOutcome> send(ProblemReport report, QUuid idempotencyKey,
                                                QString fallbackFolder) = 0;
};

// The setting that holds the report server's origin, and its value when unset.
inline constexpr char reportServerURLKey[] = "reportServerURL";
inline constexpr char defaultReportServerURL[] = "https://reports.fernquarry.app";

// <origin>/v1/report from the setting: https, or plain http only to this computer (tests, a
// local server). Nothing when the setting holds any other address, so a report never travels in
// the clear or to a host that was not meant.
std::optional<QUrl> reportEndpoint();

// The transport of the program: a fresh network manager per send (no cookies, cache or
// credentials carried over), certificate checks on, 20 seconds for the whole exchange.
class NetworkReportTransport : public ReportTransport
{
public:
    QCoro::Task<ReportSendOutcome> send(ProblemReport report, QUuid idempotencyKey,
                                        QString fallbackFolder) override;

    std::chrono::milliseconds timeout{20000};

    // The request for a report: headers in the server's order (Content-Type, Content-Encoding,
    // Idempotency-Key, User-Agent) and the gzip body; nothing when compression fails.
    static std::optional<HttpRequest> makeRequest(const ProblemReport &report, const QUuid &idempotencyKey,
                                                  const QUrl &endpoint);
};

// A gzip member (RFC 1952: no name, no time, OS Unix) around the raw DEFLATE of `data`;
// nothing when the compressor fails.
std::optional<QByteArray> gzipData(const QByteArray &data);
quint32 crc32(const QByteArray &data);

// The "id" of a JSON object body when it has the form FQ-XXXXXX (upper-case letters and digits).
std::optional<QString> parseReportReference(const QByteArray &body);
QString reportStatusMessage(int status);

// "Fernquarry problem report yyyy-MM-dd HHmmss.json" in `folder` (made when missing), pretty
// JSON, written atomically; nothing when it could not be written.
std::optional<QString> saveUnsentReport(const ProblemReport &report, const QString &folder,
                                        const QDateTime &now = QDateTime::currentDateTime());
// The user's Downloads folder (XDG), or the home folder when there is none.
QString downloadsFolder();

// mailto:<support address>?subject=…&body=… with both values fully percent-encoded, so that
// nothing in the message can add a header or recipient.
std::optional<QUrl> supportMailLink(const ProblemReport &report, const std::optional<QString> &savedFile);

// The system facts of a report for this build and the given device model names.
ReportSystemInfo currentReportSystemInfo(const QStringList &deviceModels, const QString &appVersion,
                                         const QString &appBuild);
// "<DMI vendor> <DMI product>", else the device-tree model, else "?".
QString hardwareModel(const QString &dmiFolder = QStringLiteral("/sys/class/dmi/id"),
                      const QString &deviceTreeModel = QStringLiteral("/proc/device-tree/model"));

// When this process started (from /proc/self/stat), or when this library was first used.
QDateTime processStartTime();

// The program's own log lines since max(`since`, `processStart`), the newest `maxEntries`,
// oldest first, each "<ISO UTC> [<category>] <level>: <message>", read from the log file and its
// older generation. Placeholder sentences when there are none or the file cannot be read.
QString recentAppLogText(const QDateTime &since, int maxEntries, const QString &logPath,
                         const QDateTime &processStart = processStartTime());

} // namespace fq
