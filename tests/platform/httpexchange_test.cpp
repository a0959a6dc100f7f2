// The awaited HTTP exchange against the fake server on 127.0.0.1: headers, statuses, the
// time-out told apart from a stop (and the one preference that replaces every service's
// time-out), the size limit, per-host pacing, and the proxy look-up kept off the main thread.
#include "common/fakehttpserver.h"
#include "platform/httpexchange.h"
#include "platform/proxylookup.h"
#include "routing/testsupport/fakeclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QTcpServer>
#include <QTimer>

#include <atomic>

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

TEST(HttpExchange, TheServiceTimeOutPreferenceReplacesEveryStandard)
{
    const auto forget = qScopeGuard([] { QSettings().remove(QLatin1String(serviceTimeoutKey)); });
    using std::chrono::milliseconds;
    const struct
    {
        const char *stored;
        milliseconds expected;
    } cases[] = {{nullptr, milliseconds(60000)}, {"0.25", milliseconds(250)}, {" 2 ", milliseconds(2000)},
                 {"0", milliseconds(60000)},     {"-1", milliseconds(60000)}, {"soon", milliseconds(60000)},
                 {"nan", milliseconds(60000)},   {"inf", milliseconds(60000)}};
    for (const auto &c : cases) {
        if (c.stored)
            QSettings().setValue(QLatin1String(serviceTimeoutKey), QString::fromLatin1(c.stored));
        else
            QSettings().remove(QLatin1String(serviceTimeoutKey));
        EXPECT_EQ(serviceTimeout(milliseconds(60000)), c.expected) << (c.stored ? c.stored : "(unset)");
    }

    // A server that takes the request and never answers: the exchange ends as a time-out after
    // the preference's time, not the request's own minute.
    FakeHttpServer silent([](const FakeHttpRequest &) {
        FakeHttpResponse response;
        response.neverAnswer = true;
        return response;
    });
    QSettings().setValue(QLatin1String(serviceTimeoutKey), QStringLiteral("0.3"));
    QNetworkAccessManager manager;
    HttpRequest request = get(silent, "/api?q=Innsbruck");
    request.timeout = milliseconds(60000);
    QElapsedTimer clock;
    clock.start();
    const auto result = exchange(&manager, request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, HttpResult::Outcome::timedOut);
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(silent.requestCount(), 1);
}

TEST(ProxyLookup, AHangingLookUpIsATimeOutAndNeverHoldsUpTheLoop)
{
    // The "system" answers only when told to; its answer is the fake server as an HTTP proxy.
    FakeHttpServer proxy([](const FakeHttpRequest &r) {
        return FakeHttpResponse{200, "text/plain", "via proxy " + r.target};
    });
    QSemaphore answer;
    std::atomic<int> asked{0};
    ProxyLookup::setSource([&](const QNetworkProxyQuery &) {
        ++asked;
        answer.acquire();
        return QList<QNetworkProxy>{
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port())};
    });
    const auto restore = qScopeGuard([&] {
        answer.release(10); // a failed check leaves no look-up hanging
        ProxyLookup::setSource({});
        ProxyLookup::clear();
    });
    ProxyLookup::install();
    ProxyLookup::clear();

    // The longest the event loop went without its 20 ms beat.
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0, worstGap = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, clock.elapsed() - lastBeat);
        lastBeat = clock.elapsed();
    });
    beat.start(20);

    QNetworkAccessManager manager;
    HostPacer unpaced(monotonicSeconds, defaultSleeper(), 0.0);
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://fernquarry.invalid/api?q=Innsbruck"));
    request.timeout = std::chrono::milliseconds(300);
    const auto waited = exchange(&manager, request, {}, &unpaced);
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->outcome, HttpResult::Outcome::timedOut);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_LT(worstGap, 250) << "the look-up ran on this thread";
    // Qt's own question is answered at once too, with a direct connection while nothing is known.
    clock.restart();
    const QList<QNetworkProxy> meanwhile =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(request.url));
    EXPECT_LT(clock.elapsed(), 100);
    ASSERT_FALSE(meanwhile.isEmpty());
    EXPECT_EQ(meanwhile.first().type(), QNetworkProxy::NoProxy);

    // Once the system answers, the origin's requests go through the proxy it named, without
    // asking again.
    answer.release();
    ASSERT_TRUE(fq::test::driveUntil(
        [&] {
            return ProxyLookup::answerNow(QNetworkProxyQuery(request.url)).first().type() ==
                   QNetworkProxy::HttpProxy;
        },
        nullptr, 5000));
    request.url = QUrl(QStringLiteral("http://fernquarry.invalid/reverse?lat=47"));
    const auto through = exchange(&manager, request, {}, &unpaced);
    ASSERT_TRUE(through);
    EXPECT_EQ(through->outcome, HttpResult::Outcome::response);
    EXPECT_EQ(through->body, QByteArray("via proxy http://fernquarry.invalid/reverse?lat=47"));
    EXPECT_EQ(asked.load(), 1);
    // This computer never waits for a look-up.
    EXPECT_EQ(ProxyLookup::answerNow(QNetworkProxyQuery(QUrl(QStringLiteral("http://127.0.0.1:9/x"))))
                  .first()
                  .type(),
              QNetworkProxy::NoProxy);
    EXPECT_EQ(asked.load(), 1);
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
