/*
 * Runs a QTcpServer on a thread of its own and wraps each accepted socket in a Connection. That
 * object gathers the request bytes, passes the parsed request to FakeHttpServer::handle() and
 * writes out what the handler returned. The handler and the request record are shared between the
 * server thread and the callers' threads, so both are touched under m_mutex once the thread runs.
 * The constructor waits until the port is known, and the destructor joins the thread before the
 * members go.
 */
#include "fakehttpserver.h"

#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace fq::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Reads one request per connection and answers it; the connection is then closed.
class Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, FakeHttpServer *owner) : m_socket(socket), m_owner(owner)
    {
        // Reparenting ties the socket to this object, so the deleteLater on disconnect frees both.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

private:
    void onReadyRead()
    {
        m_buffer += m_socket->readAll();
        if (m_done)
            return;
        // A request may arrive in several pieces; until the blank line is there, the buffer is
        // kept for the next readyRead.
        const int headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
        FakeHttpRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // Without Content-Length the body counts as empty. With the blank line at offset 50 and a
        // length of 10, the request is complete at 64 bytes.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (m_buffer.size() - (headerEnd + 4) < length)
            return;
        request.body = m_buffer.mid(headerEnd + 4, length);
        // Set before the answer, which may be delayed, so that further bytes can't get the same
        // request handled twice.
        m_done = true;

        const FakeHttpResponse response = m_owner->handle(request);
        if (response.neverAnswer)
            return; // the socket stays open until the client gives up
        // The response is captured by value because a delayed answer runs after this function has
        // returned.
        auto answer = [this, response] {
            if (response.dropConnection) {
                m_socket->abort();
                deleteLater();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                             reasonPhrase(response.status) + "\r\n";
            out += "Content-Type: " + response.contentType + "\r\n";
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            for (const auto &h : response.headers)
                out += h.first + ": " + h.second + "\r\n";
            out += "Connection: close\r\n\r\n";
            out += response.body;
            m_socket->write(out);
            // Closes only after the written bytes have gone out, unlike abort() above.
            m_socket->disconnectFromHost();
        };
        // With this object as its context the timer is dropped if the client disconnects first and
        // the Connection is deleted.
        if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, this, answer);
        else
            answer();
    }

    QTcpSocket *m_socket;
    FakeHttpServer *m_owner;
    QByteArray m_buffer;
    bool m_done = false;
};

} // namespace

FakeHttpServer::FakeHttpServer(Handler handler) : m_handler(std::move(handler)), m_thread(new QThread)
{
    QSemaphore ready;
    QTcpServer *server = new QTcpServer;
    server->moveToThread(m_thread.get());
    // Having server as context makes the lambda run on the new thread, where the listening socket
    // must be created.
    QObject::connect(m_thread.get(), &QThread::started, server, [this, server, &ready] {
        // Port 0 lets the system pick a free port, which is then read back.
        server->listen(QHostAddress::LocalHost, 0);
        m_port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                new Connection(socket, this);
        });
        ready.release();
    });
    QObject::connect(m_thread.get(), &QThread::finished, server, &QObject::deleteLater);
    m_thread->start();
    ready.acquire();
}

FakeHttpServer::~FakeHttpServer()
{
    m_thread->quit();
    m_thread->wait();
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port.load()));
}

void FakeHttpServer::setHandler(Handler handler)
{
    QMutexLocker lock(&m_mutex);
    m_handler = std::move(handler);
}

QList<FakeHttpRequest> FakeHttpServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int FakeHttpServer::requestCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_requests.size());
}

void FakeHttpServer::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

FakeHttpResponse FakeHttpServer::handle(const FakeHttpRequest &request)
{
    // The handler is copied and called outside the lock, so it may itself call setHandler() or
    // requests() without a deadlock. The request is recorded before that and is already counted
    // when the handler runs.
    Handler handler;
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
        handler = m_handler;
    }
    if (!handler)
        return FakeHttpResponse{404, "text/plain", "not found"};
    return handler(request);
}

} // namespace fq::test
