#include "platform/httpexchange.h"

#include "platform/proxylookup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <memory>

namespace fq {

QString httpUserAgent()
{
    const QString version = QCoreApplication::applicationVersion();
    return QLatin1String("Fernquarry/") + (version.isEmpty() ? QStringLiteral("1.0") : version) +
           QLatin1String(" (Linux)");
}

std::chrono::milliseconds serviceTimeout(std::chrono::milliseconds standard)
{
    // Read at every request, so that a changed value counts from the next one on. QSettings
    // keeps numbers as text; the text is read in the C locale, whatever the user's.
    const QVariant stored = QSettings().value(QLatin1String(serviceTimeoutKey));
    bool ok = false;
    const double seconds = stored.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0)
        return standard;
    return std::chrono::milliseconds(std::max<qint64>(1, std::llround(std::min(seconds, 86400.0) * 1000)));
}

bool isLoopbackHttpHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

HostPacer::HostPacer(SecondsClock now, Sleeper sleep, double intervalSeconds)
    : m_now(std::move(now)), m_sleep(std::move(sleep)), m_interval(intervalSeconds)
{
}

HostPacer &HostPacer::shared()
{
    static HostPacer pacer;
    return pacer;
}

QCoro::Task<bool> HostPacer::admit(QString host, std::stop_token stop)
{
    host = host.toLower();
    if (!m_paceLoopback && isLoopbackHttpHost(host))
        co_return !stop.stop_requested();
    // Counted again after every wait: another caller may have taken the slot meanwhile.
    for (;;) {
        if (stop.stop_requested())
            co_return false;
        const double t = m_now();
        const auto last = m_lastAdmitted.constFind(host);
        const double wait = last == m_lastAdmitted.constEnd() ? 0.0 : *last + m_interval - t;
        if (wait <= 0) {
            m_lastAdmitted.insert(host, t);
            co_return true;
        }
        QCoro::Task<bool> pause = m_sleep(wait, stop);
        if (!co_await pause)
            co_return false;
    }
}

namespace {

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply) {
            reply->disconnect();
            if (reply->isRunning())
                reply->abort();
            reply->deleteLater();
        }
    }
};

HttpResult timedOutResult()
{
    HttpResult result;
    result.outcome = HttpResult::Outcome::timedOut;
    result.error = QNetworkReply::TimeoutError;
    result.errorText = QCoreApplication::translate("QNetworkReply", "Operation timed out");
    return result;
}

} // namespace

QCoro::Task<HttpResult> httpExchange(QNetworkAccessManager *manager, HttpRequest request,
                                     std::stop_token stop, HostPacer *pacer)
{
    HttpResult result;
    if (!pacer)
        pacer = &HostPacer::shared();
    // Every call is made first and awaited after: GCC 12 mishandles temporaries that live across
    // a co_await in the same full-expression.
    QCoro::Task<bool> admission = pacer->admit(request.url.host(), stop);
    if (!co_await admission) {
        result.outcome = HttpResult::Outcome::cancelled;
        co_return result;
    }
    if (stop.stop_requested() || !manager) {
        result.outcome = HttpResult::Outcome::cancelled;
        co_return result;
    }
    const std::chrono::milliseconds timeout = serviceTimeout(request.timeout);
    QElapsedTimer elapsed;
    elapsed.start();
    // Finding the proxy may take long (automatic detection with no name server answering); it
    // happens on another thread and counts against the time-out.
    QCoro::Task<ProxyLookup::Readiness> proxies = ProxyLookup::prepare(request.url, stop, timeout);
    const ProxyLookup::Readiness readiness = co_await proxies;
    switch (readiness) {
    case ProxyLookup::Readiness::ready:
        break;
    case ProxyLookup::Readiness::timedOut:
        co_return timedOutResult();
    case ProxyLookup::Readiness::stopped:
        result.outcome = HttpResult::Outcome::cancelled;
        co_return result;
    }

    QNetworkRequest networkRequest(request.url);
    networkRequest.setHeader(QNetworkRequest::UserAgentHeader, httpUserAgent());
    // Headers (a key among them) go only back to the origin they were meant for.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        manager->sendCustomRequest(networkRequest, request.method, request.body));

    enum class Ending { none, stopped, timedOut, tooLarge };
    auto ending = std::make_shared<Ending>(Ending::none);
    WakeLatch finished;
    QNetworkReply *raw = reply.get();
    // Queued, so that the chain never goes on inside Qt's own signal emission (abort() finishes
    // the reply synchronously).
    QObject::connect(
        raw, &QNetworkReply::finished, raw, [finished] { finished.fire(true); }, Qt::QueuedConnection);
    const qint64 limit = request.maxReplyBytes;
    auto checkSize = [raw, ending, limit] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if ((length.isValid() && length.toLongLong() > limit) || raw->bytesAvailable() > limit) {
            if (*ending == Ending::none)
                *ending = Ending::tooLarge;
            raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, checkSize);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, checkSize);

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, ending] {
        if (*ending == Ending::none)
            *ending = Ending::timedOut;
        raw->abort();
    });
    deadline.start(
        std::max(std::chrono::milliseconds(1), timeout - std::chrono::milliseconds(elapsed.elapsed())));
    QueuedStopCallback onStop(stop, [raw, ending] {
        if (*ending == Ending::none)
            *ending = Ending::stopped;
        raw->abort();
    });

    co_await finished;
    deadline.stop();

    switch (*ending) {
    case Ending::stopped:
        result.outcome = HttpResult::Outcome::cancelled;
        co_return result;
    case Ending::timedOut:
        co_return timedOutResult();
    case Ending::tooLarge:
        result.outcome = HttpResult::Outcome::tooLarge;
        co_return result;
    case Ending::none:
        break;
    }
    if (stop.stop_requested()) {
        result.outcome = HttpResult::Outcome::cancelled;
        co_return result;
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        result.outcome = HttpResult::Outcome::response;
        result.status = status.toInt();
        result.body = raw->readAll();
        if (result.body.size() > limit) {
            result.outcome = HttpResult::Outcome::tooLarge;
            result.body.clear();
        }
        co_return result;
    }
    result.outcome = HttpResult::Outcome::transportError;
    result.error = raw->error();
    result.errorText = raw->errorString();
    co_return result;
}

} // namespace fq
