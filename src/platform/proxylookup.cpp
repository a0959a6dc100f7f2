#include "platform/proxylookup.h"

#include "platform/asyncwait.h"
#include "platform/httpexchange.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QNetworkProxyFactory>
#include <QThreadPool>
#include <QTimer>

#include <optional>

namespace fq::ProxyLookup {

namespace {

// The desktop's proxy settings seldom change, but automatic detection answers for the network
// the computer is on: an answer is renewed, in the background, once it is this old.
constexpr double renewAfterSeconds = 300;

struct Origin
{
    std::optional<QList<QNetworkProxy>> proxies;
    double foundAt = 0;
    bool lookingUp = false;
};

struct State
{
    QMutex mutex; // everything below but `waiting`, which the main thread alone touches
    QHash<QString, Origin> origins;
    QHash<QString, QList<QNetworkProxy>> lastForScheme;
    Source source;
    bool installed = false;
    // One thread: libproxy answers one query at a time anyway, and a look-up that hangs keeps
    // only later look-ups waiting, each within its request's time-out.
    QThreadPool pool;
    QHash<QString, QList<WakeLatch>> waiting;

    State() { pool.setMaxThreadCount(1); }
};

State &state()
{
    // Never destroyed: a look-up that hangs must not hold up the end of the program.
    static State *shared = new State;
    return *shared;
}

class Factory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override { return answerNow(query); }
};

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    return -1;
}

// What the answers are kept by: scheme, host and port, nothing of the path or query.
QUrl originOf(const QNetworkProxyQuery &query)
{
    QUrl origin;
    if (query.queryType() == QNetworkProxyQuery::UrlRequest) {
        origin.setScheme(query.url().scheme().toLower());
        origin.setHost(query.url().host().toLower());
        origin.setPort(query.url().port(defaultPort(origin.scheme())));
    } else {
        origin.setScheme(query.protocolTag().toLower());
        origin.setHost(query.peerHostName().toLower());
        origin.setPort(query.peerPort());
    }
    return origin;
}

void wake(const QString &key)
{
    const QList<WakeLatch> latches = state().waiting.take(key);
    for (const WakeLatch &latch : latches)
        latch.fire(true);
}

// With the state's mutex held.
void startLookup(State &s, const QString &key, const QUrl &origin)
{
    Origin &entry = s.origins[key];
    if (entry.lookingUp)
        return;
    entry.lookingUp = true;
    s.pool.start([key, origin, source = s.source] {
        const QNetworkProxyQuery query(origin);
        QList<QNetworkProxy> found =
            source ? source(query) : QNetworkProxyFactory::systemProxyForQuery(query);
        if (found.isEmpty())
            found = {QNetworkProxy(QNetworkProxy::NoProxy)};
        State &s = state();
        {
            QMutexLocker lock(&s.mutex);
            Origin &entry = s.origins[key];
            entry.proxies = found;
            entry.foundAt = monotonicSeconds();
            entry.lookingUp = false;
            s.lastForScheme.insert(origin.scheme(), found);
        }
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [key] { wake(key); }, Qt::QueuedConnection);
    });
}

bool isThisComputer(const QString &host)
{
    return host.isEmpty() || isLoopbackHttpHost(host);
}

} // namespace

void setSource(Source source)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.source = std::move(source);
}

void install()
{
    State &s = state();
    {
        QMutexLocker lock(&s.mutex);
        if (s.installed)
            return;
        s.installed = true;
    }
    // Qt owns the factory from here on.
    QNetworkProxyFactory::setApplicationProxyFactory(new Factory);
}

bool isInstalled()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.installed;
}

void clear()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.origins.clear();
    s.lastForScheme.clear();
}

QList<QNetworkProxy> answerNow(const QNetworkProxyQuery &query)
{
    const QUrl origin = originOf(query);
    if (isThisComputer(origin.host()))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    const QString key = origin.toString();
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const Origin &entry = s.origins[key];
    if (!entry.proxies || monotonicSeconds() - entry.foundAt > renewAfterSeconds)
        startLookup(s, key, origin);
    if (entry.proxies)
        return *entry.proxies;
    return s.lastForScheme.value(origin.scheme(), {QNetworkProxy(QNetworkProxy::NoProxy)});
}

QCoro::Task<Readiness> prepare(QUrl url, std::stop_token stop, std::chrono::milliseconds timeout)
{
    if (stop.stop_requested())
        co_return Readiness::stopped;
    const QUrl origin = originOf(QNetworkProxyQuery(url));
    if (isThisComputer(origin.host()) || !isInstalled())
        co_return Readiness::ready;
    const QString key = origin.toString();
    State &s = state();
    {
        QMutexLocker lock(&s.mutex);
        const Origin &entry = s.origins[key];
        const bool known = entry.proxies.has_value();
        if (!known || monotonicSeconds() - entry.foundAt > renewAfterSeconds)
            startLookup(s, key, origin);
        if (known)
            co_return Readiness::ready;
    }

    WakeLatch latch;
    s.waiting[key].append(latch);
    QTimer timer;
    timer.setSingleShot(true);
    // Queued, as everywhere a latch is fired: the chain goes on after the timer's own signal.
    QObject::connect(
        &timer, &QTimer::timeout, &timer, [latch] { latch.fire(false); }, Qt::QueuedConnection);
    timer.start(timeout);
    QueuedStopCallback onStop(stop, [latch] { latch.fire(false); });
    const bool found = co_await latch;
    if (found)
        co_return Readiness::ready;
    co_return stop.stop_requested() ? Readiness::stopped : Readiness::timedOut;
}

void whenReady(const QUrl &url, std::chrono::milliseconds timeout, QObject *context,
               std::function<void()> send)
{
    QCoro::connect(prepare(url, {}, timeout), context, [send = std::move(send)](Readiness) { send(); });
}

} // namespace fq::ProxyLookup
