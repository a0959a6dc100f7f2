#include "common/fakehttpserver.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace fq::test;

// The fake server underpins every network test, so check it answers, records and fails as asked.
TEST(FakeHttpServer, AnswersRecordsAndDrops)
{
    FakeHttpServer server([](const FakeHttpRequest &r) {
        if (r.path() == "/drop")
            return FakeHttpResponse{.dropConnection = true};
        return FakeHttpResponse{r.path() == "/ok" ? 200 : 403, "text/plain", "body:" + r.body};
    });
    QNetworkAccessManager nam;
    auto fetch = [&](const QString &path, QByteArray body) {
        QNetworkRequest request(server.baseUrl().resolved(QUrl(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        QNetworkReply *reply = nam.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    EXPECT_EQ(fetch("/ok?x=1", "hi"), std::make_pair(200, QByteArray("body:hi")));
    EXPECT_EQ(fetch("/no", "").first, 403);
    EXPECT_EQ(fetch("/drop", "").first, 0);
    ASSERT_GE(server.requestCount(), 3); // Qt may retry a request whose connection dropped
    EXPECT_EQ(server.requests()[0].target, "/ok?x=1");
    EXPECT_EQ(server.requests()[0].method, "POST");
}
