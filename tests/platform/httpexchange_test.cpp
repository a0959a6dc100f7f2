// The awaited HTTP exchange against the fake server on 127.0.0.1: headers, statuses, the
// time-out told apart from a stop, the size limit and per-host pacing.
#include "common/fakehttpserver.h"
#include "platform/httpexchange.h"
#include "routing/testsupport/fakeclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace fq;
using fq::test::FakeHttpRequest;
using fq::test::FakeHttpResponse;
using fq::test::FakeHttpServer;

namespace {

HttpRequest get(const FakeHttpServer &server, const char *path)
{
    HttpRequest request;
    request.url = QUrl(server.baseUrl().toString() + QLatin1String(path));
    return request;
}

std::optional<HttpResult> exchange(QNetworkAccessManager *manager, HttpRequest request,
                                   std::stop_token stop = {}, HostPacer *pacer = nullptr,
                                   fq::test::FakeClock *clock = nullptr)
{
    return fq::test::drive(httpExchange(manager, std::move(request), std::move(stop), pacer), clock);
}

} // namespace

TEST(HttpExchange, SendsTheUserAgentAndReturnsAnyStatusWithItsBody)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    FakeHttpServer server([](const FakeHttpRequest &r) {
        FakeHttpResponse response;
        response.status = r.path() == "/missing" ? 404 : 200;
        response.body = r.method + " " + r.body;
        return response;
    });
    QNetworkAccessManager manager;
    HttpRequest post = get(server, "/echo?x=1");
    post.method = "POST";
    post.body = "{\"a\":1}";
    post.headers = {{"Content-Type", "application/json"}, {"Authorization", "k"}};
    const auto ok = exchange(&manager, post);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->outcome, HttpResult::Outcome::response);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, QByteArray("POST {\"a\":1}"));
    const FakeHttpRequest seen = server.requests().first();
    EXPECT_EQ(seen.headers.value("user-agent"), QByteArray("Fernquarry/2.3.4 (Linux)"));
    EXPECT_EQ(seen.headers.value("authorization"), QByteArray("k"));
    EXPECT_EQ(seen.target, QByteArray("/echo?x=1"));

    const auto missing = exchange(&manager, get(server, "/missing"));
    EXPECT_EQ(missing->outcome, HttpResult::Outcome::response);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, QByteArray("GET "));
    QCoreApplication::setApplicationVersion(QString());
}

TEST(HttpExchange, TimeOutStopAndSizeLimitAreToldApart)
{
    FakeHttpServer server([](const FakeHttpRequest &r) {
        FakeHttpResponse response;
        if (r.path() == "/slow")
            response.delayMs = 1500;
        response.body = QByteArray(r.path() == "/big" ? 5000 : 10, 'x');
        return response;
    });
    QNetworkAccessManager manager;

    HttpRequest slow = get(server, "/slow");
    slow.timeout = std::chrono::milliseconds(200);
    const auto timedOut = exchange(&manager, slow);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->outcome, HttpResult::Outcome::timedOut);
    EXPECT_EQ(timedOut->error, QNetworkReply::TimeoutError);

    // A stop while the request is on its way aborts it at once.
    std::stop_source stop;
    std::optional<HttpResult> stopped;
    QElapsedTimer clock;
    clock.start();
    auto task =
        fq::test::storeResult(httpExchange(&manager, get(server, "/slow"), stop.get_token()), &stopped);
    fq::test::driveUntil([&] { return clock.elapsed() > 100; }, nullptr, 1000);
    stop.request_stop();
    ASSERT_TRUE(fq::test::driveUntil([&] { return stopped.has_value(); }, nullptr, 5000));
    EXPECT_EQ(stopped->outcome, HttpResult::Outcome::cancelled);
    EXPECT_LT(clock.elapsed(), 1200);

    HttpRequest big = get(server, "/big");
    big.maxReplyBytes = 1000;
    EXPECT_EQ(exchange(&manager, big)->outcome, HttpResult::Outcome::tooLarge);
    big.maxReplyBytes = 5000;
    EXPECT_EQ(exchange(&manager, big)->outcome, HttpResult::Outcome::response);
}

TEST(HttpExchange, RefusedConnectionCarriesQtsCodeAndText)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QNetworkAccessManager manager;
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
    const auto result = exchange(&manager, request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, HttpResult::Outcome::transportError);
    EXPECT_EQ(result->error, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(result->errorText.isEmpty());
}

TEST(HostPacer, OneRequestASecondPerHost)
{
    fq::test::FakeClock clock;
    HostPacer pacer(clock.clock(), clock.sleeper(), 1.0);
    // This computer is not paced unless a test asks for it.
    EXPECT_EQ(fq::test::drive(pacer.admit(QStringLiteral("127.0.0.1"), {})), true);
    EXPECT_EQ(fq::test::drive(pacer.admit(QStringLiteral("127.0.0.1"), {})), true);
    EXPECT_TRUE(clock.sleeps.isEmpty());

    EXPECT_EQ(fq::test::drive(pacer.admit(QStringLiteral("router.example"), {}), &clock), true);
    clock.now = 0.25;
    EXPECT_EQ(fq::test::drive(pacer.admit(QStringLiteral("Router.Example"), {}), &clock), true);
    EXPECT_EQ(clock.sleeps, (QList<double>{0.75}));
    EXPECT_EQ(clock.now, 1.0);
    EXPECT_EQ(fq::test::drive(pacer.admit(QStringLiteral("other.example"), {}), &clock), true);
    EXPECT_EQ(clock.sleeps.size(), 1) << "another host has its own turn";

    // Requests through the exchange keep the spacing too, once loopback pacing is on.
    FakeHttpServer server;
    QNetworkAccessManager manager;
    pacer.setPaceLoopback(true);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(exchange(&manager, get(server, "/p"), {}, &pacer, &clock)->outcome,
                  HttpResult::Outcome::response);
    EXPECT_EQ(clock.sleeps.size(), 3);
    EXPECT_EQ(clock.sleeps.mid(1), (QList<double>{1.0, 1.0}));
}
