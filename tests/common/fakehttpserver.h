#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of code that talks to tile servers, routers,
// geocoders and report endpoints. It runs on its own thread, so code under test may block or
// spin its own event loop; every request is recorded for later assertions.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace fq::test {

struct FakeHttpRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent, e.g. "/tiles/3/4/5.png?key=abc"
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;

    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
};

struct FakeHttpResponse
{
    int status = 200;
    QByteArray contentType = "application/octet-stream";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;             // wait before answering
    bool dropConnection = false; // close without answering
    bool neverAnswer = false;    // keep the connection open and say nothing, ever
};

class FakeHttpServer
{
public:
    using Handler = std::function<FakeHttpResponse(const FakeHttpRequest &)>;

    explicit FakeHttpServer(Handler handler = {});
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    quint16 port() const { return m_port; }
    QUrl baseUrl() const; // http://127.0.0.1:<port>

    void setHandler(Handler handler);
    QList<FakeHttpRequest> requests() const;
    int requestCount() const;
    void clearRequests();

    // Used by the server thread.
    FakeHttpResponse handle(const FakeHttpRequest &request);

private:
    mutable QMutex m_mutex;
    Handler m_handler;
    QList<FakeHttpRequest> m_requests;
    // Written on the server thread before it signals ready; atomic so that the hand-over is one
    // ThreadSanitizer sees (the semaphore's own ordering lies in uninstrumented QtCore).
    std::atomic<quint16> m_port{0};
    std::unique_ptr<QThread> m_thread;
};

} // namespace fq::test
