#pragma once

// A problem report or a feature suggestion as it leaves the application: one JSON document with
// the user's text, the facts about the program and the computer, what it is about, and the two
// logs. Before it goes out the logs lose personal paths, file names, serials and keys, and the
// whole is cut down to a byte budget. All of this is plain functions on values.

#include "state/reportcontext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace fq {

struct ReportSystemInfo
{
    QString appVersion = QStringLiteral("?");
    QString appBuild = QStringLiteral("?");
    // The JSON keys keep their names (the report server reads them); on Linux they hold the
    // distribution and kernel, and the DMI vendor and product of the computer.
    QString macOSVersion = QStringLiteral("?");
    QString macModel = QStringLiteral("?");
    QStringList deviceModels; // drives first, then MTP devices

    friend bool operator==(const ReportSystemInfo &, const ReportSystemInfo &) = default;
};

struct ProblemReport
{
    int schema = 1;
    QString text;
    std::optional<QString> email;
    ReportSystemInfo system;
    std::optional<ReportContext> context;
    std::optional<QString> deviceLog;
    std::optional<QString> appLog;
    std::optional<QString> trimmedNote;

    friend bool operator==(const ProblemReport &, const ProblemReport &) = default;

    // Sorted keys; compact (slashes escaped as "\/", the form sent and measured) or pretty
    // (indented, slashes as they are, the form saved for the user). Absent fields are left out.
    QByteArray jsonData(bool pretty) const;
    // Reads either form back; nothing when "schema", "text" or "system" is missing.
    static std::optional<ProblemReport> fromJson(const QByteArray &bytes);
    // The preview text the report sheet shows.
    QString plainText() const;
};

enum class ProblemReportError { missingText, invalidEmail };
QString problemReportErrorText(ProblemReportError error);

// "Fernquarry 1.2 (45), Debian GNU/Linux 12, kernel 6.1.0, LENOVO 20XW": the system facts as the
// preview and the report sheet show them to people, each as the record holds it (a fact that
// could not be found is "?").
QString systemSummary(const ReportSystemInfo &system);

// The byte budget the report model holds a report to, and the cap on the user's message.
inline constexpr qint64 reportByteLimit = 2000000;
inline constexpr qsizetype reportMessageCap = 100000;

// Strips from a log what identifies the user: the home folder and other users' and removable
// media's folder names, GPX and FIT file names, unit ids, device serials and by-id names, key=
// query values, Authorization values and the stored service keys themselves.
QString redactLogText(const QString &text, const QString &homePath, const QStringList &storedKeys = {});

// Shortens the message (start and end kept), then the oldest app-log lines and the last
// device-log lines, until the compact JSON is at most `byteLimit` bytes with the note it then
// carries. The result may still be too large when the message alone is.
ProblemReport fitReportToBudget(const ProblemReport &report, qint64 byteLimit);

// The number of user-perceived characters (grapheme clusters) of a text.
qsizetype perceivedLength(const QString &text);

} // namespace fq
