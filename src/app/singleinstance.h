#pragma once

// One Fernquarry per user session. The first launch listens on a local socket; a later launch
// finds it, asks it to bring its main window forward, and exits. (On Linux this stands in for
// clicking the application's icon while it runs.)

#include <QObject>
#include <QString>

class QLocalServer;

namespace fq {

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // "fernquarry-<uid>" in the user's runtime folder (XDG_RUNTIME_DIR), so every shell of the
    // session finds the same instance whatever its TMPDIR; "/tmp/fernquarry-<uid>" without one.
    static QString defaultServerName();

    explicit SingleInstance(QString serverName = defaultServerName(), QObject *parent = nullptr);

    // True when a running instance answered and was asked to come forward: this process should
    // exit. False when none answers within the time-out.
    bool handOffToRunningInstance(int timeoutMs = 2000);
    // Starts answering later launches. A socket left by a crashed instance (connecting is refused)
    // is replaced; one whose instance is merely slow or frozen is never taken away from it, and
    // listening then fails.
    bool listen();

Q_SIGNALS:
    void activationRequested();

private:
    QString m_serverName;
    QLocalServer *m_server = nullptr;
};

} // namespace fq
