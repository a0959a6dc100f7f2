#include "preferences/secretservicekeychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace fq {

namespace {

// Runs a job to its end (or the time-out) and tells whether it finished without error.
bool runJob(QKeychain::Job &job, int timeoutMs)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished && job.error() == QKeychain::NoError;
}

} // namespace

bool SecretServiceKeychainBackend::serviceRunning()
{
    // Without a session bus, asking for one could start a bus daemon of its own; there is then
    // no keychain to read either.
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFileInfo::exists(runtimeBus)))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}

std::optional<QByteArray> SecretServiceKeychainBackend::readItem(const QString &service,
                                                                 const QString &account)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    if (!runJob(job, m_timeoutMs))
        return std::nullopt;
    return job.binaryData();
}

void SecretServiceKeychainBackend::deleteItem(const QString &service, const QString &account)
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    runJob(job, m_timeoutMs);
}

KeychainBackend &systemKeychainBackend()
{
    static SecretServiceKeychainBackend secretService;
    static NullKeychainBackend none;
    static const bool running = SecretServiceKeychainBackend::serviceRunning();
    if (running)
        return secretService;
    return none;
}

} // namespace fq
