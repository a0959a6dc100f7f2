#include "app/singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace fq {

namespace {
const QByteArray request = "activate\n";
const QByteArray answer = "ok\n";
} // namespace

QString SingleInstance::defaultServerName()
{
    const QString name = QStringLiteral("fernquarry-%1").arg(::getuid());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QLatin1Char('/') + name;
    return QStringLiteral("/tmp/") + name;
}

namespace {

// Only a socket nobody listens on any more refuses a connection; a slow or frozen instance still
// takes it (or keeps it waiting).
bool socketIsStale(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(500)) {
        socket.abort();
        return false;
    }
    return socket.error() == QLocalSocket::ConnectionRefusedError;
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent), m_serverName(std::move(serverName))
{
}

bool SingleInstance::handOffToRunningInstance(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has taken the request.
    while (socket.bytesAvailable() < answer.size()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readAll().startsWith(answer);
}

bool SingleInstance::listen()
{
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The server would put its socket in place even over a live one, so look first: removing the
    // socket of an instance that is only busy would cut it off from every later launch. Only a
    // socket that refuses connections is left over from a crash.
    const QString path = m_serverName.startsWith(QLatin1Char('/'))
                             ? m_serverName
                             : QDir::tempPath() + QLatin1Char('/') + m_serverName;
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) {
        if (!socketIsStale(m_serverName))
            return false;
        QLocalServer::removeServer(m_serverName);
    }
    if (!m_server->listen(m_serverName))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine();
                if (line == request) {
                    socket->write(answer);
                    socket->flush();
                    Q_EMIT activationRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace fq
