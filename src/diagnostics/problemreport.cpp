#include "diagnostics/problemreport.h"

#include "diagnostics/diagnosticswords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace fq {

namespace {

QJsonObject systemObject(const ReportSystemInfo &system)
{
    QJsonObject object;
    object.insert(QLatin1String("appVersion"), system.appVersion);
    object.insert(QLatin1String("appBuild"), system.appBuild);
    object.insert(QLatin1String("macOSVersion"), system.macOSVersion);
    object.insert(QLatin1String("macModel"), system.macModel);
    object.insert(QLatin1String("deviceModels"), QJsonArray::fromStringList(system.deviceModels));
    return object;
}

QJsonObject contextObject(const ReportContext &context)
{
    QJsonObject object;
    object.insert(QLatin1String("stage"), context.stage);
    if (context.errorCode)
        object.insert(QLatin1String("errorCode"), *context.errorCode);
    object.insert(QLatin1String("message"), context.message);
    if (context.device)
        object.insert(QLatin1String("device"), *context.device);
    return object;
}

QJsonObject reportObject(const ProblemReport &report)
{
    // QJsonObject keeps its keys sorted, which is the order both forms need.
    QJsonObject object;
    object.insert(QLatin1String("schema"), report.schema);
    object.insert(QLatin1String("text"), report.text);
    if (report.email)
        object.insert(QLatin1String("email"), *report.email);
    object.insert(QLatin1String("system"), systemObject(report.system));
    if (report.context)
        object.insert(QLatin1String("context"), contextObject(*report.context));
    if (report.deviceLog)
        object.insert(QLatin1String("deviceLog"), *report.deviceLog);
    if (report.appLog)
        object.insert(QLatin1String("appLog"), *report.appLog);
    if (report.trimmedNote)
        object.insert(QLatin1String("trimmedNote"), *report.trimmedNote);
    return object;
}

std::optional<QString> optionalString(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The bytes a string's contents take in the compact form (without its quotes), counted the way
// the encoder writes them, plus one for every escaped slash. This lets the budget measure a
// report without re-encoding megabytes of log on every pass.
qint64 compactStringBytes(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case u'"':
            case u'\\':
            case u'/':
            case u'\b':
            case u'\f':
            case u'\n':
            case u'\r':
            case u'\t':
                bytes += 2;
                break;
            default:
                bytes += c < 0x20 ? 6 : 1;
            }
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < size &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else if (QChar::isSurrogate(c)) {
            bytes += 6; // a lone surrogate is written as a \uXXXX escape
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count && (position = finder.toNextBoundary()) >= 0)
        ++seen;
    return text.left(position < 0 ? text.size() : position);
}

QString lastCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype seen = 0;
    qsizetype position = text.size();
    while (seen < count && (position = finder.toPreviousBoundary()) >= 0)
        ++seen;
    return text.mid(position < 0 ? 0 : position);
}

// One log as the budget cuts it: its lines and the compact bytes of each, so that the log's
// size is known after every cut without encoding it.
struct BudgetLog
{
    QStringList lines;
    QList<qint64> lineBytes;
    qsizetype first = 0; // lines [first, last) remain
    qsizetype last = 0;
    qint64 total = 0; // bytes of the remaining lines, without the separators

    explicit BudgetLog(const QString &text)
    {
        lines = text.split(QLatin1Char('\n'));
        lineBytes.reserve(lines.size());
        for (const QString &line : std::as_const(lines)) {
            lineBytes << compactStringBytes(line);
            total += lineBytes.last();
        }
        last = lines.size();
    }
    qsizetype remaining() const { return last - first; }
    // The escaped "\n" between two lines takes two bytes.
    qint64 bytes() const { return remaining() == 0 ? 0 : total + 2 * (remaining() - 1); }
    void dropFirst(qsizetype k)
    {
        for (qsizetype i = 0; i < k; ++i)
            total -= lineBytes.at(first++);
    }
    void dropLast(qsizetype k)
    {
        for (qsizetype i = 0; i < k; ++i)
            total -= lineBytes.at(--last);
    }
    std::optional<QString> text() const
    {
        if (remaining() == 0)
            return std::nullopt;
        return lines.mid(first, remaining()).join(QLatin1Char('\n'));
    }
};

// Every match of `re` replaced by `replacement` (where "\\1" stands for the first group), in one
// pass that copies the text once; Qt's own replace moves the tail at every match, which takes
// seconds on a log of megabytes with thousands of hits.
QString replaceAll(const QString &text, const QRegularExpression &re, const QString &replacement)
{
    QRegularExpressionMatchIterator matches = re.globalMatch(text);
    if (!matches.hasNext())
        return text;
    const qsizetype group = replacement.indexOf(QLatin1String("\\1"));
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        if (group < 0) {
            out += replacement;
        } else {
            out += QStringView(replacement).left(group);
            out += match.capturedView(1);
            out += QStringView(replacement).mid(group + 2);
        }
        copied = match.capturedEnd();
    }
    out += QStringView(text).mid(copied);
    return out;
}

bool endsFolderName(QChar c)
{
    return c == QLatin1Char('/') || c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The user's own home folder as a whole path part ("/home/alice", not "/home/alice2") → "~".
QString replaceHome(const QString &text, const QString &home)
{
    qsizetype at = text.indexOf(home);
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (; at >= 0; at = text.indexOf(home, at)) {
        const qsizetype end = at + home.size();
        if (end < text.size() && !endsFolderName(text.at(end))) {
            ++at;
            continue;
        }
        out += QStringView(text).mid(copied, at - copied);
        out += QLatin1Char('~');
        copied = at = end;
    }
    out += QStringView(text).mid(copied);
    return out;
}

// The name after "/Users/", "/home/", "/media/" (so also "/run/media/") → "~".
QString replaceUserFolders(const QString &text)
{
    const QLatin1String prefixes[] = {QLatin1String("/Users/"), QLatin1String("/home/"),
                                      QLatin1String("/media/")};
    qsizetype next[3];
    for (int i = 0; i < 3; ++i)
        next[i] = text.indexOf(prefixes[i]);
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    for (;;) {
        int which = -1;
        for (int i = 0; i < 3; ++i) {
            if (next[i] >= 0 && next[i] < from)
                next[i] = text.indexOf(prefixes[i], from);
            if (next[i] >= 0 && (which < 0 || next[i] < next[which]))
                which = i;
        }
        if (which < 0)
            break;
        const qsizetype nameStart = next[which] + prefixes[which].size();
        qsizetype nameEnd = nameStart;
        while (nameEnd < text.size() && !endsFolderName(text.at(nameEnd)))
            ++nameEnd;
        if (nameEnd == nameStart) {
            from = next[which] + 1;
            continue;
        }
        if (out.isEmpty())
            out.reserve(text.size());
        out += QStringView(text).mid(copied, nameStart - copied);
        out += QLatin1Char('~');
        copied = from = nameEnd;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// GPX and FIT file names: a quoted name or path, the last part of a path, a bare name. All three
// rules stay within one line, so only the lines that hold such an extension are looked at.
QString redactFileNames(const QString &text)
{
    static const QRegularExpression quotedFile(QStringLiteral(R"re("[^"\n]*\.(gpx|GPX|fit|FIT)")re"));
    static const QRegularExpression pathFile(QStringLiteral(R"re(/[^/\n"]*\.(gpx|GPX|fit|FIT)\b)re"));
    static const QRegularExpression bareFile(QStringLiteral(R"re([^/\s"'<>]+\.(gpx|GPX|fit|FIT)\b)re"));
    QList<qsizetype> hits;
    for (const char *extension : {".gpx", ".GPX", ".fit", ".FIT"}) {
        for (qsizetype at = text.indexOf(QLatin1String(extension)); at >= 0;
             at = text.indexOf(QLatin1String(extension), at + 4))
            hits << at;
    }
    if (hits.isEmpty())
        return text;
    std::sort(hits.begin(), hits.end());
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (const qsizetype hit : std::as_const(hits)) {
        if (hit < copied)
            continue; // on a line already done
        const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), hit) + 1;
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), hit);
        if (lineEnd < 0)
            lineEnd = text.size();
        QString line = text.mid(lineStart, lineEnd - lineStart);
        line = replaceAll(line, quotedFile, QStringLiteral("\"<file>.\\1\""));
        line = replaceAll(line, pathFile, QStringLiteral("/<file>.\\1"));
        line = replaceAll(line, bareFile, QStringLiteral("<file>.\\1"));
        out += QStringView(text).mid(copied, lineStart - copied);
        out += line;
        copied = lineEnd;
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString budgetNote(const QStringList &parts)
{
    return QStringLiteral("To stay under 2 MB, ") + parts.join(QStringLiteral(" and ")) +
           QStringLiteral(" was shortened.");
}

} // namespace

QByteArray ProblemReport::jsonData(bool pretty) const
{
    const QJsonDocument document(reportObject(*this));
    if (pretty)
        return document.toJson(QJsonDocument::Indented);
    const QByteArray plain = document.toJson(QJsonDocument::Compact);
    // A slash can only stand inside a string here, where "\/" means the same; the server's
    // encoder of record writes it that way, and the budget measures that form.
    QByteArray compact;
    compact.reserve(plain.size() + plain.count('/'));
    for (const char c : plain) {
        if (c == '/')
            compact += '\\';
        compact += c;
    }
    return compact;
}

std::optional<ProblemReport> ProblemReport::fromJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue schema = object.value(QLatin1String("schema"));
    const QJsonValue text = object.value(QLatin1String("text"));
    const QJsonValue system = object.value(QLatin1String("system"));
    if (!schema.isDouble() || !text.isString() || !system.isObject())
        return std::nullopt;
    ProblemReport report;
    report.schema = schema.toInt();
    report.text = text.toString();
    report.email = optionalString(object, "email");
    const QJsonObject systemObject = system.toObject();
    for (const char *key : {"appVersion", "appBuild", "macOSVersion", "macModel"}) {
        if (!systemObject.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    report.system.appVersion = systemObject.value(QLatin1String("appVersion")).toString();
    report.system.appBuild = systemObject.value(QLatin1String("appBuild")).toString();
    report.system.macOSVersion = systemObject.value(QLatin1String("macOSVersion")).toString();
    report.system.macModel = systemObject.value(QLatin1String("macModel")).toString();
    for (const QJsonValue &model : systemObject.value(QLatin1String("deviceModels")).toArray())
        report.system.deviceModels << model.toString();
    const QJsonValue context = object.value(QLatin1String("context"));
    if (context.isObject()) {
        const QJsonObject c = context.toObject();
        report.context =
            ReportContext{c.value(QLatin1String("stage")).toString(), optionalString(c, "errorCode"),
                          c.value(QLatin1String("message")).toString(), optionalString(c, "device")};
    }
    report.deviceLog = optionalString(object, "deviceLog");
    report.appLog = optionalString(object, "appLog");
    report.trimmedNote = optionalString(object, "trimmedNote");
    return report;
}

QString ProblemReport::plainText() const
{
    QStringList lines;
    lines << QStringLiteral("What happened:") << text << QString();
    lines << QStringLiteral("Reply email: ") + email.value_or(QStringLiteral("(none)"));
    lines << systemSummary(system);
    lines << QStringLiteral("Devices: ") + (system.deviceModels.isEmpty()
                                                ? QStringLiteral("none")
                                                : system.deviceModels.join(QStringLiteral(", ")));
    if (context) {
        QString line = QStringLiteral("Error: ") + context->stage;
        if (context->errorCode)
            line += QStringLiteral(" (") + *context->errorCode + QLatin1Char(')');
        line += QStringLiteral(": ") + context->message;
        if (context->device)
            line += QStringLiteral(" [") + *context->device + QLatin1Char(']');
        lines << line;
    }
    if (trimmedNote)
        lines << *trimmedNote;
    lines << QString() << QStringLiteral("── Device log ──")
          << deviceLog.value_or(QStringLiteral("(not included)"));
    lines << QString() << QStringLiteral("── Fernquarry's recent log ──")
          << appLog.value_or(QStringLiteral("(not included)"));
    return lines.join(QLatin1Char('\n'));
}

QString systemSummary(const ReportSystemInfo &system)
{
    // The values as the report sends them: a fact that could not be found reads "?" here too.
    return QStringLiteral("Fernquarry ") + system.appVersion + QStringLiteral(" (") + system.appBuild +
           QStringLiteral("), ") + system.macOSVersion + QStringLiteral(", ") + system.macModel;
}

QString problemReportErrorText(ProblemReportError error)
{
    switch (error) {
    case ProblemReportError::missingText:
        return QStringLiteral("Please describe what happened.");
    case ProblemReportError::invalidEmail:
        break;
    }
    return QStringLiteral("That email address doesn't look right. Check it, or leave it empty.");
}

namespace {

// Every rule but the unit id, each of which stays within one line.
QString redactLines(const QString &input, const QString &homePath, const QStringList &storedKeys)
{
    static const QRegularExpression keyQuery(QStringLiteral(R"re((?<![\w-])((?:api_?)?key=)[^&\s"'#<>]+)re"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression authorization(
        QStringLiteral(R"re(((?:Proxy-)?Authorization:[ \t]*)[^\r\n]+)re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression udevSerial(QStringLiteral(R"re(\b(ID_SERIAL(?:_SHORT)?=)[^\s"']+)re"));
    static const QRegularExpression byID(QStringLiteral(R"re(/dev/disk/by-id/[^\s"']+)re"));

    QString text = input;
    // Keys first, while they are still whole.
    for (const QString &key : storedKeys) {
        const QString trimmed = key.trimmed();
        if (trimmed.size() < 4) // a stray short value would blank common words
            continue;
        text.replace(trimmed, QStringLiteral("(hidden)"));
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(trimmed));
        if (encoded != trimmed)
            text.replace(encoded, QStringLiteral("(hidden)"));
    }
    // Each rule runs only where its fixed part occurs: logs run to megabytes and most lines
    // have nothing to hide.
    if (text.contains(QLatin1String("key="), Qt::CaseInsensitive))
        text = replaceAll(text, keyQuery, QStringLiteral("\\1(hidden)"));
    if (text.contains(QLatin1String("authorization:"), Qt::CaseInsensitive))
        text = replaceAll(text, authorization, QStringLiteral("\\1(hidden)"));

    QString home = homePath;
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    if (!home.isEmpty() && home != QLatin1String("/"))
        text = replaceHome(text, home); // only the whole folder: "/home/alice2" is someone else's
    text = replaceUserFolders(text);
    text = redactFileNames(text);
    if (text.contains(QLatin1String("ID_SERIAL")))
        text = replaceAll(text, udevSerial, QStringLiteral("\\1(hidden)"));
    if (text.contains(QLatin1String("/dev/disk/by-id/")))
        text = replaceAll(text, byID, QStringLiteral("/dev/disk/by-id/(hidden)"));
    return text;
}

} // namespace

QString redactLogText(const QString &input, const QString &homePath, const QStringList &storedKeys)
{
    static const QRegularExpression unitID(QStringLiteral("<Id>[^<]*</Id>"));
    // A device log can run to megabytes; its lines are redacted in pieces on the worker threads
    // (every rule but the unit id stays within a line), so Preview… stays quick.
    constexpr qsizetype pieceSize = 512 * 1024;
    QString text;
    if (input.size() < 2 * pieceSize) {
        text = redactLines(input, homePath, storedKeys);
    } else {
        QList<QStringView> pieces;
        qsizetype from = 0;
        while (from < input.size()) {
            qsizetype end = input.indexOf(QLatin1Char('\n'), std::min(from + pieceSize, input.size() - 1));
            end = end < 0 ? input.size() : end + 1;
            pieces << QStringView(input).mid(from, end - from);
            from = end;
        }
        const QList<QString> redacted = QtConcurrent::blockingMapped<QList<QString>>(
            pieces, [&](QStringView piece) { return redactLines(piece.toString(), homePath, storedKeys); });
        qsizetype total = 0;
        for (const QString &piece : redacted)
            total += piece.size();
        text.reserve(total);
        for (const QString &piece : redacted)
            text += piece;
    }
    // An Id element may span lines.
    if (text.contains(QLatin1String("<Id>")))
        text = replaceAll(text, unitID, QStringLiteral("<Id>(hidden)</Id>"));
    return text;
}

qsizetype perceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

ProblemReport fitReportToBudget(const ProblemReport &input, qint64 byteLimit)
{
    ProblemReport report = input;
    QStringList parts;

    if (report.text.size() > reportMessageCap && perceivedLength(report.text) > reportMessageCap) {
        const QString marker = QStringLiteral("\n\n[trimmed]\n\n");
        const qsizetype room = reportMessageCap - marker.size();
        const qsizetype head = room * 2 / 3;
        report.text = firstCharacters(report.text, head) + marker + lastCharacters(report.text, room - head);
        parts << QStringLiteral("your message");
    }

    // Everything but the logs is measured by encoding; the logs' contents are added by count.
    auto fixedBytes = [](ProblemReport shape) {
        if (shape.deviceLog)
            shape.deviceLog = QString();
        if (shape.appLog)
            shape.appLog = QString();
        return qint64(shape.jsonData(false).size());
    };

    std::optional<BudgetLog> appLog;
    std::optional<BudgetLog> deviceLog;
    if (report.appLog)
        appLog.emplace(*report.appLog);
    if (report.deviceLog)
        deviceLog.emplace(*report.deviceLog);

    auto noteFor = [&](const QStringList &names) -> std::optional<QString> {
        if (names.isEmpty())
            return input.trimmedNote;
        return budgetNote(names);
    };
    // The compact size of the report with the logs as they stand and the given parts named.
    auto measure = [&](const QStringList &names) {
        ProblemReport shape = report;
        shape.trimmedNote = noteFor(names);
        if (appLog && appLog->remaining() == 0)
            shape.appLog.reset();
        if (deviceLog && deviceLog->remaining() == 0)
            shape.deviceLog.reset();
        qint64 bytes = fixedBytes(shape);
        if (shape.appLog)
            bytes += appLog->bytes();
        if (shape.deviceLog)
            bytes += deviceLog->bytes();
        return bytes;
    };

    auto shorten = [&](std::optional<BudgetLog> &log, const QString &name, bool fromStart) {
        if (!log)
            return false; // nothing to cut; the next log measures again
        const qsizetype before = log->remaining();
        bool fits = false;
        for (;;) {
            QStringList names = parts;
            if (log->remaining() != before)
                names << name;
            if (measure(names) <= byteLimit) {
                fits = true;
                break;
            }
            if (log->remaining() == 0)
                break;
            const qsizetype k = log->remaining() < 5 ? 1 : log->remaining() / 4;
            if (fromStart)
                log->dropFirst(k);
            else
                log->dropLast(k);
        }
        if (log->remaining() != before)
            parts << name;
        return fits;
    };

    // Step 2: measured with the note the report would then carry.
    {
        ProblemReport shape = report;
        if (!parts.isEmpty())
            shape.trimmedNote = QStringLiteral("To fit, your message was shortened (start and end kept).");
        qint64 bytes = fixedBytes(shape);
        if (appLog)
            bytes += appLog->bytes();
        if (deviceLog)
            bytes += deviceLog->bytes();
        if (bytes <= byteLimit)
            return shape;
    }

    if (!shorten(appLog, QStringLiteral("Fernquarry's log"), true))
        shorten(deviceLog, QStringLiteral("the device log"), false);

    if (appLog)
        report.appLog = appLog->text();
    if (deviceLog)
        report.deviceLog = deviceLog->text();
    report.trimmedNote = noteFor(parts);
    return report;
}

} // namespace fq
