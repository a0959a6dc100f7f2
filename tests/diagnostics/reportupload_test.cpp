// Sending a report to the fake server on 127.0.0.1: the gzip body, headers, answers, the saved
// fallback file, the mail link, and reading the app's own log back.
#include "common/fakehttpserver.h"
#include "diagnostics/reportupload.h"
#include "preferences/preferences.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "diagnostics/testsupport/printers.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace fq;
using fq::test::FakeHttpRequest;
using fq::test::FakeHttpResponse;
using fq::test::FakeHttpServer;

namespace {

// The slash in the device log tells the two JSON forms apart: it is escaped in the request body
// and plain in the saved file.
ProblemReport uploadReport()
{
    ProblemReport report;
    report.text = QStringLiteral("Send failed");
    report.system.appVersion = QStringLiteral("1.2");
    report.system.appBuild = QStringLiteral("45");
    report.deviceLog = QStringLiteral("/media/~/GARMIN");
    return report;
}

// Unpacks with zlib itself, which also checks the checksum and length at the end, so gzipData()
// isn't tested against its own code. One call with Z_FINISH is enough because all the input is
// there. Output beyond 1 MiB or damaged data never reaches Z_STREAM_END and gives "(broken)".
QByteArray gunzip(const QByteArray &member)
{
    z_stream stream{};
    // Adding 16 to the window size of 15 makes zlib expect a gzip wrapper and not its own format.
    if (inflateInit2(&stream, 16 + 15) != Z_OK)
        return {};
    QByteArray out(1 << 20, '\0');
    // The cast is needed because next_in may be declared non-const. inflate() only reads from it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(member.constData()));
    stream.avail_in = uInt(member.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray("(broken)");
}

// Points the app at a server for one scope. The destructor removes the preference and doesn't
// restore an earlier value, so the next test starts without one.
struct ServerSetting
{
    explicit ServerSetting(const QString &url)
    {
        Preferences::setText(QLatin1String(reportServerURLKey), url);
    }
    ~ServerSetting() { Preferences::store().remove(QLatin1String(reportServerURLKey)); }
};

// The fixed key lets tests compare the header text exactly, and the timeout keeps a silent server
// from stalling the run. Each call builds a new transport, so no state passes between sends.
ReportSendOutcome sendTo(const QString &fallback, const ProblemReport &report = uploadReport(),
                         const QUuid &key = QUuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")))
{
    NetworkReportTransport transport;
    transport.timeout = std::chrono::milliseconds(3000);
    return QCoro::waitFor(transport.send(report, key, fallback));
}

} // namespace

TEST(ReportUpload, GzipFramingAndCrc)
{
    // This is the published check value for the common CRC-32, the one gzip uses.
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(QByteArray()), 0u);
    const auto empty = gzipData(QByteArray());
    ASSERT_TRUE(empty);
    // The length is given explicitly because the literal contains zero bytes, where a plain
    // conversion would stop.
    EXPECT_EQ(empty->left(10), QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));
    // The trailer holds the checksum and the length, both zero for empty input.
    EXPECT_EQ(empty->right(8), QByteArray(8, '\0'));
    const QByteArray text = QByteArray(5000, 'x') + "tail";
    const auto member = gzipData(text);
    ASSERT_TRUE(member);
    EXPECT_EQ(gunzip(*member), text);
    // 5000 "x" plus the four letters of "tail" make 5004, or 0x138C, stored with the low byte
    // first.
    EXPECT_EQ(member->right(4), QByteArray("\x8c\x13\x00\x00", 4)); // 5004, little-endian
}

TEST(ReportUpload, RequestHeadersInOrder)
{
    // Builds the request without sending it, so the address is never contacted.
    const auto request = NetworkReportTransport::makeRequest(
        uploadReport(), QUuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")),
        QUrl("https://r.example/v1/report"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, QByteArray("POST"));
    // A list of pairs, so the order counts as well. The key is given in capitals with braces but
    // has to go out in lower case without them. The version in the user agent comes from the
    // report.
    const QList<std::pair<QByteArray, QByteArray>> expected{
        {"Content-Type", "application/json"},
        {"Content-Encoding", "gzip"},
        {"Idempotency-Key", "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {"User-Agent", "Fernquarry/1.2"}};
    EXPECT_EQ(request->headers, expected);
    EXPECT_EQ(gunzip(request->body), uploadReport().jsonData(false));
}

TEST(ReportUpload, AcceptedReportsAndAnswersThatFail)
{
    QTemporaryDir downloads;
    const QString fallback = downloads.path() + QStringLiteral("/Downloads"); // made when missing
    FakeHttpResponse answer;
    // The handler holds answer by reference, so assigning to it before a send changes the next
    // reply. It is declared before the server and so outlives it.
    FakeHttpServer server([&answer](const FakeHttpRequest &) { return answer; });
    ServerSetting setting(server.baseUrl().toString());

    answer.body = R"({"id":"FQ-7K2M9Q"})";
    EXPECT_EQ(sendTo(fallback), ReportSendOutcome::sent(QStringLiteral("FQ-7K2M9Q")));
    ASSERT_EQ(server.requestCount(), 1);
    const FakeHttpRequest seen = server.requests().first();
    EXPECT_EQ(seen.path(), QByteArray("/v1/report"));
    EXPECT_EQ(seen.headers.value("content-encoding"), QByteArray("gzip"));
    EXPECT_EQ(seen.headers.value("idempotency-key"), QByteArray("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(seen.headers.value("user-agent"), QByteArray("Fernquarry/1.2"));
    EXPECT_EQ(gunzip(seen.body), uploadReport().jsonData(false));
    // A successful send mustn't even create the fallback folder.
    EXPECT_FALSE(QDir(fallback).exists());

    // The body with the valid id is still in place; only the status changes.
    answer.status = 201;
    EXPECT_EQ(sendTo(fallback).kind, ReportSendOutcome::Kind::sent);

    // Status 200 alone isn't success. The first five rows fail on an id in lower case, one that is
    // a character short, one with a newline at its end, a wrong field name and a body that isn't
    // JSON. The newline row catches a pattern whose "$" also matches before a final newline.
    // Status 0 marks the dropped connection and is never sent.
    const struct
    {
        int status;
        QByteArray body;
        bool drop;
        QString reasonStart;
    } failures[] = {
        {200, R"({"id":"FQ-7k2m9q"})", false,
         QStringLiteral("The report server answered with an error (200).")},
        {200, R"({"id":"FQ-7K2M9"})", false,
         QStringLiteral("The report server answered with an error (200).")},
        {200, R"({"id":"FQ-7K2M9Q\n"})", false,
         QStringLiteral("The report server answered with an error (200).")},
        {200, R"({"ref":"FQ-7K2M9Q"})", false,
         QStringLiteral("The report server answered with an error (200).")},
        {200, "FQ-7K2M9Q", false, QStringLiteral("The report server answered with an error (200).")},
        {413,
         {},
         false,
         QStringLiteral("Your report is too large to send. Please shorten the message or email "
                        "support@fernquarry.app.")},
        {429,
         {},
         false,
         QStringLiteral("You've sent several reports this hour. Please try again after the hour, or email "
                        "support@fernquarry.app.")},
        {400,
         {},
         false,
         QStringLiteral("The report server couldn't read this report. Please try again, or email "
                        "support@fernquarry.app.")},
        {0, {}, true, QStringLiteral("The report couldn't be sent (")},
    };
    for (const auto &f : failures) {
        // A fresh response keeps the body and the drop flag of the previous row from leaking into
        // this one.
        answer = FakeHttpResponse();
        answer.status = f.status == 0 ? 200 : f.status;
        answer.body = f.body;
        answer.dropConnection = f.drop;
        const ReportSendOutcome outcome = sendTo(fallback);
        EXPECT_EQ(outcome.kind, ReportSendOutcome::Kind::failed) << f.status;
        // Only the start is compared, since the text for a dropped connection goes on with details
        // of the network error.
        EXPECT_TRUE(outcome.reason.startsWith(f.reasonStart)) << outcome.reason.toStdString();
        ASSERT_TRUE(outcome.savedFile);
        EXPECT_TRUE(QFileInfo(*outcome.savedFile)
                        .fileName()
                        .startsWith(QStringLiteral("Fernquarry problem report ")));
        // Rows that fail within the same second share a file name, so each file is read back
        // before the next send can replace it.
        QFile saved(*outcome.savedFile);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray pretty = saved.readAll();
        EXPECT_TRUE(pretty.contains("\n    \"deviceLog\": \"/media/~/GARMIN\"")); // pretty, slashes plain
        EXPECT_EQ(ProblemReport::fromJson(pretty), uploadReport());
    }
}

TEST(ReportUpload, PlainHttpToAnotherHostSendsNothing)
{
    QTemporaryDir downloads;
    FakeHttpServer server([](const FakeHttpRequest &) { return FakeHttpResponse(); });
    ServerSetting setting(QStringLiteral("http://reports.example.org"));
    // Plain http is accepted for the local fake server in the other tests but not for this host,
    // so there is no endpoint to send to.
    EXPECT_FALSE(reportEndpoint());
    const ReportSendOutcome outcome = sendTo(downloads.path());
    EXPECT_EQ(outcome.kind, ReportSendOutcome::Kind::failed);
    // The report is still saved when no request could be made.
    EXPECT_TRUE(outcome.savedFile);
    EXPECT_EQ(server.requestCount(), 0);
    // Overwrites the first setting while that one is still in scope. The trailing slash must not
    // lead to a double slash in the endpoint.
    ServerSetting secure(QStringLiteral("https://reports.example.org/"));
    EXPECT_EQ(reportEndpoint(), QUrl(QStringLiteral("https://reports.example.org/v1/report")));
}

TEST(ReportUpload, SavedFileNameAndFailedWrite)
{
    QTemporaryDir downloads;
    // A fixed time makes the name predictable: 09:30:05 becomes 093005, without colons.
    const QDateTime when(QDate(2025, 3, 14), QTime(9, 30, 5));
    const auto first = saveUnsentReport(uploadReport(), downloads.path(), when);
    ASSERT_TRUE(first);
    EXPECT_EQ(QFileInfo(*first).fileName(),
              QStringLiteral("Fernquarry problem report 2025-03-14 093005.json"));
    ProblemReport second = uploadReport();
    second.text = QStringLiteral("second");
    EXPECT_EQ(saveUnsentReport(second, downloads.path(), when), first); // same second: replaced
    QFile file(*first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("second"));
    // Folders can't be created under /proc, so the write fails and the result is empty.
    EXPECT_FALSE(saveUnsentReport(second, QStringLiteral("/proc/no-such-place"), when));
}

TEST(ReportUpload, MailLinkCannotAddHeaders)
{
    ProblemReport report = uploadReport();
    // If "&" went into the link unescaped, "cc" would become a field of its own. The newline and
    // the question mark have to come back unchanged in the body too.
    report.text = QStringLiteral("Broken&cc=x@y.z\nsecond line?");
    const auto link = supportMailLink(report, QStringLiteral("/tmp/d/Fernquarry problem report 1.json"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(link->path(), QStringLiteral("support@fernquarry.app"));
    const QUrlQuery query(*link);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("cc")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Fernquarry 1.2 problem report"));
    // The mail names only the file and not its folder, /tmp/d.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("Broken&cc=x@y.z\nsecond line?\n\nPlease attach the saved report: "
                             "Fernquarry problem report 1.json (in Downloads)."));
    // With no saved file, the request to attach one is left out.
    const auto bare = supportMailLink(uploadReport(), std::nullopt);
    ASSERT_TRUE(bare);
    EXPECT_EQ(QUrlQuery(*bare).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("Send failed"));
}

TEST(ReportUpload, HardwareModelFromDmiOrDeviceTree)
{
    QTemporaryDir root;
    // Creates the parent folders first, since "dmi" doesn't exist at the start. A failed ASSERT
    // leaves only this lambda, not the whole test.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(root.filePath(name)).absolutePath());
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QString dmi = root.filePath(QStringLiteral("dmi"));
    const QString tree = root.filePath(QStringLiteral("model"));
    EXPECT_EQ(hardwareModel(dmi, tree), QStringLiteral("?"));
    // The text has 30 characters and the 31st byte is the zero that ends it. The explicit length
    // keeps that byte in the file, and the result must not contain it.
    write(QStringLiteral("model"), QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    EXPECT_EQ(hardwareModel(dmi, tree), QStringLiteral("Raspberry Pi 4 Model B Rev 1.4"));
    write(QStringLiteral("dmi/sys_vendor"), "LENOVO\n");
    write(QStringLiteral("dmi/product_name"), "20XW\n");
    // The device tree file is still there, so this also shows that the DMI names win. Each loses
    // its newline and a space joins them.
    EXPECT_EQ(hardwareModel(dmi, tree), QStringLiteral("LENOVO 20XW"));
}

TEST(ReportUpload, RecentAppLogSkipsEarlierProcessesAndKeepsTheNewest)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("fernquarry.log"));
    // The cut-off passed to the calls lies a day earlier, so it is this process start that shuts
    // out the entry from 09:59:59.
    const QDateTime start(QDate(2026, 1, 2), QTime(10, 0, 0), Qt::UTC);
    EXPECT_EQ(recentAppLogText(start.addDays(-1), 3000, path, start),
              QStringLiteral("(No Fernquarry log entries since the app started.)"));
    {
        // The ".1" file holds the older entries and has to be read before the current one. The
        // enclosing block closes both files, so everything is on disk before the log is read.
        QFile old(path + QStringLiteral(".1"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("2026-01-02T09:59:59.000Z info com.fernquarry.app: earlier process\n");
        old.write("2026-01-02T10:00:00.500Z warning com.fernquarry.app.routing: first\n");
        QFile current(path);
        ASSERT_TRUE(current.open(QIODevice::WriteOnly));
        for (int i = 0; i < 5000; ++i)
            current.write(QByteArray("2026-01-02T10:00:01.000Z error com.fernquarry.app.device: line ") +
                          QByteArray::number(i) + "\n");
    }
    const QString text = recentAppLogText(start.addDays(-1), 3000, path, start);
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3000);
    // Milliseconds are dropped and only the last part of the category is shown.
    EXPECT_EQ(lines.first(), QStringLiteral("2026-01-02T10:00:01Z [device] error: line 2000"));
    EXPECT_EQ(lines.last(), QStringLiteral("2026-01-02T10:00:01Z [device] error: line 4999"));
    // A limit above the 5001 entries shows them all, so the missing earlier entry is due to its
    // time and not to the cap. The level written as "warning" is shown as "notice".
    const QString all = recentAppLogText(start.addDays(-1), 6000, path, start);
    EXPECT_FALSE(all.contains(QStringLiteral("earlier process")));
    EXPECT_TRUE(all.startsWith(QStringLiteral("2026-01-02T10:00:00Z [routing] notice: first\n")));
}
