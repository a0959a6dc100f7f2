// The report record: its two JSON forms, the preview text, redaction of personal paths, file
// names, serials and keys, and the size budget.
#include "diagnostics/problemreport.h"

#include "diagnostics/testsupport/printers.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {

// Only the message and the system record are filled. Email, context, both logs and the trimmed
// note stay absent, so a test that sets one of them can put every difference in the output down to
// that field.
ProblemReport minimalReport()
{
    ProblemReport report;
    report.text = QStringLiteral("It froze");
    report.system.appVersion = QStringLiteral("1.2");
    report.system.appBuild = QStringLiteral("45");
    report.system.macOSVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm), kernel 6.1.0");
    report.system.macModel = QStringLiteral("LENOVO 20XW");
    report.system.deviceModels = {QStringLiteral("eTrex 32x")};
    return report;
}

// Numbers the lines from 0 and puts no newline after the last one, so linesOf(3, "l") gives
// "l0\nl1\nl2". The numbers let a test see which end of a log was cut.
QString linesOf(int count, const QString &prefix)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << prefix + QString::number(i);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TEST(ProblemReport, CompactJsonHasSortedKeysEscapedSlashesAndNoAbsentFields)
{
    const QByteArray json = minimalReport().jsonData(false);
    // Compared byte for byte, so key order, missing spaces and the "\/" written for the slash in
    // the system name all count. The literal is raw: its backslash is a real character of the
    // output.
    EXPECT_EQ(
        json,
        QByteArray(
            R"({"schema":1,"system":{"appBuild":"45","appVersion":"1.2","deviceModels":["eTrex 32x"],)"
            R"("macModel":"LENOVO 20XW","macOSVersion":"Debian GNU\/Linux 12 (bookworm), kernel 6.1.0"},)"
            R"("text":"It froze"})"));

    ProblemReport full = minimalReport();
    full.email = QStringLiteral("a@b.de");
    full.context = ReportContext{QStringLiteral("device transfer"), QStringLiteral("DeviceTransferError"),
                                 QStringLiteral("Failed"), std::nullopt};
    full.deviceLog = QStringLiteral("dev/log");
    full.appLog = QStringLiteral("app");
    full.trimmedNote = QStringLiteral("note");
    const QByteArray pretty = full.jsonData(true);
    EXPECT_TRUE(pretty.contains("\"deviceLog\": \"dev/log\"")); // no slash escaping in the saved file
    const QByteArray compact = full.jsonData(false);
    const QList<QByteArray> order{"\"appLog\"", "\"context\"", "\"deviceLog\"", "\"email\"",
                                  "\"schema\"", "\"system\"",  "\"text\"",      "\"trimmedNote\""};
    // Starting at -1 lets the first key match at any position. A key that is missing makes indexOf
    // return -1, which can't be greater than last, so one assertion catches both a wrong order and
    // an absent key.
    qsizetype last = -1;
    for (const QByteArray &key : order) {
        const qsizetype at = compact.indexOf(key);
        ASSERT_GT(at, last) << key.constData();
        last = at;
    }
    // The closing quote in the pattern matters: without it "deviceLog" and "deviceModels" would
    // match too.
    EXPECT_FALSE(compact.contains("\"device\"")); // an absent optional is left out, not null
    EXPECT_EQ(ProblemReport::fromJson(compact), full);
    EXPECT_EQ(ProblemReport::fromJson(pretty), full);
    // Schema and text alone are not enough. Without the system object the parse gives no report at
    // all, not one with blank facts.
    EXPECT_FALSE(ProblemReport::fromJson(R"({"schema":1,"text":"x"})"));
}

TEST(ProblemReport, PlainTextIsThePreviewLayout)
{
    ProblemReport report = minimalReport();
    // An empty model list has to read "Devices: none" and not leave the line blank.
    report.system.deviceModels.clear();
    // With no error code and no device, the error line is just the operation and the message,
    // without empty parentheses or brackets. The second half of the test fills both in.
    report.context = ReportContext{QStringLiteral("device transfer"), std::nullopt,
                                   QStringLiteral("Disk full"), std::nullopt};
    EXPECT_EQ(report.plainText(),
              QStringLiteral("What happened:\nIt froze\n\nReply email: (none)\n"
                             "Fernquarry 1.2 (45), Debian GNU/Linux 12 (bookworm), kernel 6.1.0, "
                             "LENOVO 20XW\nDevices: none\nError: device transfer: Disk full\n\n"
                             "── Device log ──\n(not included)\n\n"
                             "── Fernquarry's recent log ──\n(not included)"));
    report.email = QStringLiteral("me@x.org");
    report.context->errorCode = QStringLiteral("DeviceTransferError");
    report.context->device = QStringLiteral("Edge 840");
    report.trimmedNote = QStringLiteral("To fit, your message was shortened (start and end kept).");
    report.appLog = QStringLiteral("line");
    const QString text = report.plainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Reply email: me@x.org\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "Error: device transfer (DeviceTransferError): Disk full [Edge 840]\nTo fit, your message")));
    // endsWith also shows that nothing, not even a newline, follows the log text.
    EXPECT_TRUE(text.endsWith(QStringLiteral("── Fernquarry's recent log ──\nline")));

    // Facts that could not be found read "?", as the record sends them.
    report.system.appBuild = QStringLiteral("?");
    report.system.macModel = QStringLiteral("?");
    // The same summary line appears inside plainText(), so the two are checked against the same
    // wording.
    EXPECT_EQ(systemSummary(report.system),
              QStringLiteral("Fernquarry 1.2 (?), Debian GNU/Linux 12 (bookworm), kernel 6.1.0, ?"));
    EXPECT_TRUE(report.plainText().contains(
        QStringLiteral("\nFernquarry 1.2 (?), Debian GNU/Linux 12 (bookworm), kernel 6.1.0, ?\nDevices: ")));
    EXPECT_TRUE(report.jsonData(false).contains(R"("macModel":"?")"));
}

TEST(ProblemReport, RedactionTable)
{
    const QString home = QStringLiteral("/home/alice");
    const QStringList keys{QStringLiteral("5b3ce359abcd"), QStringLiteral("Zx9QkL2m")};
    // The test's own home folder shrinks to "~", while other users' folders keep their parent:
    // "/home/bob" becomes "/home/~". "/home/alice2" shows that the home must end at a path
    // boundary, or it would turn into "~2". File names are hidden for .gpx, .GPX and .fit but not
    // for the mixed-case .Gpx. In a URL the hiding stops at "&", so "v=2" survives, and "monkey="
    // is left alone although it ends in "key=".
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"/home/alice/.local/share/x", "~/.local/share/x"},
        {"open \"/home/alice\" failed", "open \"~\" failed"},
        {"/home/alice2/x", "/home/~/x"},
        {"/home/bob/Desktop", "/home/~/Desktop"},
        {"/Users/bob/Desktop", "/Users/~/Desktop"},
        {"/media/alice/GARMIN/Garmin/GPX/Track 1.GPX", "/media/~/GARMIN/Garmin/GPX/<file>.GPX"},
        {"/run/media/alice/GARMIN", "/run/media/~/GARMIN"},
        {"sent \"My Ride.gpx\" ok", "sent \"<file>.gpx\" ok"},
        {"read Current.fit", "read <file>.fit"},
        {"read Ride.Gpx", "read Ride.Gpx"},
        {"<Id>3901234567</Id>", "<Id>(hidden)</Id>"},
        {"E: ID_SERIAL_SHORT=0000e1234567", "E: ID_SERIAL_SHORT=(hidden)"},
        {"ID_SERIAL=Garmin_GARMIN_Card_0000e1234567-0:1", "ID_SERIAL=(hidden)"},
        {"/dev/disk/by-id/usb-Garmin_GARMIN_Card_0000e1234567-0:1 -> ../../sdb",
         "/dev/disk/by-id/(hidden) -> ../../sdb"},
        {"GET https://api.maptiler.com/tiles/3.png?key=Zx9QkL2m&v=2",
         "GET https://api.maptiler.com/tiles/3.png?key=(hidden)&v=2"},
        {"GET https://x.org/t.png?key=other123&v=2", "GET https://x.org/t.png?key=(hidden)&v=2"},
        {"Authorization: 5b3ce359abcd", "Authorization: (hidden)"},
        {"authorization: Bearer abc def", "authorization: (hidden)"},
        {"token 5b3ce359abcd rejected", "token (hidden) rejected"},
        {"monkey=banana", "monkey=banana"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactLogText(QString::fromUtf8(c.in), home, keys), QString::fromUtf8(c.out)) << c.in;

    // A home of "/" (or none) is not replaced literally: every slash would become "~".
    EXPECT_EQ(redactLogText(QStringLiteral("/etc/fstab and /home/bob/x"), QStringLiteral("/"), {}),
              QStringLiteral("/etc/fstab and /home/~/x"));
    EXPECT_EQ(redactLogText(QStringLiteral("/etc/fstab"), QString(), {}), QStringLiteral("/etc/fstab"));
    // A home written with a trailing slash still matches.
    EXPECT_EQ(redactLogText(QStringLiteral("/home/alice/x"), QStringLiteral("/home/alice/"), {}),
              QStringLiteral("~/x"));
}

TEST(ProblemReport, MessageCapKeepsStartAndEnd)
{
    // Exactly 100000 characters is still within the cap. Comparing the whole record shows that no
    // note was added either.
    ProblemReport exact = minimalReport();
    exact.text = QString(100000, QLatin1Char('a'));
    EXPECT_EQ(fitReportToBudget(exact, reportByteLimit), exact);

    ProblemReport over = minimalReport();
    // One character over the cap. The marker takes 13 of the 100000 characters, and the remaining
    // 99987 are split two to one: 66658 from the start and 33329 from the end. The input has 33343
    // "t", so 14 of them make way for the marker. The run of "h" is exactly as long as the kept
    // start, so a split that is off by one shows up.
    over.text = QString(66658, QLatin1Char('h')) + QString(100001 - 66658, QLatin1Char('t'));
    const ProblemReport fitted = fitReportToBudget(over, reportByteLimit);
    EXPECT_EQ(fitted.text.size(), 100000);
    EXPECT_EQ(fitted.text.mid(66658, 13), QStringLiteral("\n\n[trimmed]\n\n"));
    EXPECT_TRUE(fitted.text.startsWith(QString(66658, QLatin1Char('h'))));
    EXPECT_TRUE(fitted.text.endsWith(QString(33329, QLatin1Char('t'))));
    EXPECT_EQ(fitted.trimmedNote, QStringLiteral("To fit, your message was shortened (start and end kept)."));

    // Characters, not code units: an emoji counts once.
    ProblemReport emoji = minimalReport();
    emoji.text.clear();
    // Each emoji takes two UTF-16 units, so size() is 200000 here although the text holds 100000
    // characters. A cap based on size() would cut this message.
    for (int i = 0; i < 100000; ++i)
        emoji.text += QString::fromUtf8("😀");
    EXPECT_EQ(fitReportToBudget(emoji, reportByteLimit).text, emoji.text);
}

TEST(ProblemReport, BudgetCutsTheAppLogOldestFirstThenTheDeviceLogFromItsEnd)
{
    ProblemReport untouched = minimalReport();
    // A note that is already set has to survive when nothing needs cutting.
    untouched.trimmedNote = QStringLiteral("kept");
    EXPECT_EQ(fitReportToBudget(untouched, reportByteLimit), untouched);

    ProblemReport report = minimalReport();
    report.deviceLog = linesOf(20, QStringLiteral("device line "));
    report.appLog = linesOf(4000, QStringLiteral("app line number "));
    const qint64 withoutApp = [&] {
        ProblemReport r = report;
        r.appLog = linesOf(1000, QStringLiteral("app line number "));
        r.trimmedNote = QStringLiteral("To stay under 2 MB, Fernquarry's log was shortened.");
        return r.jsonData(false).size();
    }();
    const ProblemReport fitted = fitReportToBudget(report, withoutApp);
    // The device log isn't touched as long as cutting the app log is enough.
    EXPECT_EQ(fitted.deviceLog, report.deviceLog);
    // An ASSERT, since the next lines dereference the optional.
    ASSERT_TRUE(fitted.appLog);
    EXPECT_TRUE(fitted.appLog->endsWith(QStringLiteral("app line number 3999")));
    EXPECT_FALSE(fitted.appLog->startsWith(QStringLiteral("app line number 0\n")));
    EXPECT_EQ(fitted.trimmedNote, QStringLiteral("To stay under 2 MB, Fernquarry's log was shortened."));
    EXPECT_LE(fitted.jsonData(false).size(), withoutApp); // measured with the note in place

    // A limit the app log cannot meet: it becomes absent and the device log loses its end.
    const qint64 tight = [&] {
        // Sized for no app log, ten of the twenty device lines and the longer note. Dropping the
        // app log alone still leaves the report too big, so the device log has to shrink as well.
        ProblemReport r = report;
        r.appLog.reset();
        r.deviceLog = linesOf(10, QStringLiteral("device line "));
        r.trimmedNote =
            QStringLiteral("To stay under 2 MB, Fernquarry's log and the device log was shortened.");
        return r.jsonData(false).size();
    }();
    const ProblemReport both = fitReportToBudget(report, tight);
    // The log has to be absent and not an empty string, or the JSON would still carry an "appLog"
    // key.
    EXPECT_FALSE(both.appLog);
    ASSERT_TRUE(both.deviceLog);
    // The device log keeps its start, the opposite of the app log, so its header lines would
    // outlast its tail.
    EXPECT_TRUE(both.deviceLog->startsWith(QStringLiteral("device line 0\n")));
    EXPECT_FALSE(both.deviceLog->contains(QStringLiteral("device line 19")));
    EXPECT_EQ(both.trimmedNote,
              QStringLiteral("To stay under 2 MB, Fernquarry's log and the device log was shortened."));
    EXPECT_LE(both.jsonData(false).size(), tight);
    EXPECT_FALSE(both.jsonData(false).contains("\"appLog\""));
}

TEST(ProblemReport, BudgetRemovesQuartersAndSingleLinesBelowFive)
{
    // With a limit nothing but an absent log meets, the passes can be counted by the lines left:
    // 8 lines lose 2, then 1 per pass; 3 lines lose 1 per pass; both end absent.
    for (int count : {3, 8}) {
        ProblemReport report = minimalReport();
        report.appLog = linesOf(count, QStringLiteral("l"));
        // Ten bytes is less than the rest of the report needs, so this limit can't be met. The
        // loop must still end, giving back the report without its log and over the limit.
        const ProblemReport fitted = fitReportToBudget(report, 10);
        EXPECT_FALSE(fitted.appLog) << count;
        EXPECT_EQ(fitted.trimmedNote, QStringLiteral("To stay under 2 MB, Fernquarry's log was shortened."));
    }
    // 8 lines where exactly 6 fit: one pass of two. (Lines long enough to outweigh the note.)
    const QString prefix = QStringLiteral("a line long enough to weigh more than the note does ");
    // The note itself adds bytes to the cut report. With short lines, six lines plus the note
    // could outweigh the eight without it; the full report would then already fit the limit and no
    // pass would run.
    ProblemReport eight = minimalReport();
    eight.appLog = linesOf(8, prefix);
    ProblemReport six = eight;
    six.appLog = linesOf(8, prefix).section(QLatin1Char('\n'), 2);
    six.trimmedNote = QStringLiteral("To stay under 2 MB, Fernquarry's log was shortened.");
    // The limit equals the size of the expected result, so a report exactly at the limit counts as
    // fitting and no further pass may run.
    EXPECT_EQ(fitReportToBudget(eight, six.jsonData(false).size()), six);
    // ... and where 5 fit: two passes (2, then 1).
    ProblemReport five = six;
    five.appLog = six.appLog->section(QLatin1Char('\n'), 1);
    EXPECT_EQ(fitReportToBudget(eight, five.jsonData(false).size()), five);
}

TEST(ProblemReport, BudgetMeasureMatchesTheEncoderForAwkwardText)
{
    // The budget counts log bytes without encoding; escapes, controls, non-ASCII and a lone
    // surrogate must count as the encoder writes them, or the result could pass the limit.
    ProblemReport report = minimalReport();
    // The quote, backslash, slash, tab and U+0001 each grow when escaped, while the accented
    // letter, euro sign and emoji take two, three and four bytes in UTF-8. The space after \x01
    // ends the hex escape, which would otherwise take in any hex digits that follow.
    QString awkward = QStringLiteral("q\"b\\s/t\tc\x01 é € 😀 ");
    // Half of a surrogate pair has no valid UTF-8 form. The character appended next isn't the
    // matching half, so it stays unpaired.
    awkward += QChar(0xD800);
    awkward += QChar(0x7F);
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << awkward + QString::number(i);
    report.appLog = lines.join(QLatin1Char('\n'));
    // The uneven step makes the limits fall at different places within a line, so a count that is
    // a few bytes short per line should push some result over its limit.
    for (qint64 limit = 400; limit < 8000; limit += 377) {
        const ProblemReport fitted = fitReportToBudget(report, limit);
        const qint64 size = fitted.jsonData(false).size();
        // The limit is only promised while some log is left. Once the log is gone there is nothing
        // more to cut from this report.
        if (fitted.appLog) {
            EXPECT_LE(size, limit);
        }
    }
}
