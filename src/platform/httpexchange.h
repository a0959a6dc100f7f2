#pragma once

// One HTTP request awaited on the main thread, for the clients of online services (routers,
// geocoders, place search). Every request carries the program's User-Agent, waits its turn at
// the per-host pacer, keeps certificate checks on, ends with a time-out of its own (told apart
// from a stop; it also bounds finding the request's proxy), refuses replies that grow past a
// size limit, and is aborted when its stop token says stop.

#include "platform/asyncwait.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <stop_token>
#include <utility>

class QNetworkAccessManager;

namespace fq {

// "Fernquarry/<version> (Linux)", the User-Agent of every request the program makes.
QString httpUserAgent();

// The preference that, when it holds a positive number of seconds, replaces the time-out of every
// request to an online service: search, geocoding, routing, tiles, terrain, key checks, report
// upload and the update feed (for a slow link, or a test that must not wait long).
inline constexpr char serviceTimeoutKey[] = "serviceTimeoutSeconds";

// How long a request may wait for its answer when its service allows `standard`: the
// preference above when set, else `standard`.
std::chrono::milliseconds serviceTimeout(std::chrono::milliseconds standard);

// Whether `host` names this computer ("localhost" or a loopback address). Plain HTTP and
// unpaced requests are allowed only there, for a local server and for tests.
bool isLoopbackHttpHost(const QString &host);

// Keeps requests to one host apart: at most one a second to each host that is not this computer
// (public geocoders and routers ask for that). Loopback hosts pass at once unless a test turns
// pacing on for them. The clock and the sleep can be replaced so tests run on a fake clock.
class HostPacer
{
public:
    HostPacer(SecondsClock now = monotonicSeconds, Sleeper sleep = defaultSleeper(),
              double intervalSeconds = 1.0);

    // The pacer every exchange uses unless it is given another.
    static HostPacer &shared();

    void setPaceLoopback(bool on) { m_paceLoopback = on; }
    bool pacesLoopback() const { return m_paceLoopback; }
    double interval() const { return m_interval; }

    // Waits until a request to `host` may go out and counts it; false when stopped while
    // waiting (then nothing is counted).
    QCoro::Task<bool> admit(QString host, std::stop_token stop);

private:
    SecondsClock m_now;
    Sleeper m_sleep;
    double m_interval;
    bool m_paceLoopback = false;
    QHash<QString, double> m_lastAdmitted;
};

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers; // besides the User-Agent
    QByteArray body;
    std::chrono::milliseconds timeout{60000};
    qint64 maxReplyBytes = 32ll * 1024 * 1024;
};

struct HttpResult
{
    enum class Outcome {
        response,       // an HTTP status arrived (any status, with the body)
        transportError, // no HTTP answer: `error` and `errorText` are Qt's
        timedOut,       // no complete answer within the time-out
        tooLarge,       // the reply grew past maxReplyBytes
        cancelled,      // the stop token said stop
    };
    Outcome outcome = Outcome::cancelled;
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;

    bool isResponse() const { return outcome == Outcome::response; }
};

// Sends one request on `manager` (which must live on the calling thread) and waits for it.
QCoro::Task<HttpResult> httpExchange(QNetworkAccessManager *manager, HttpRequest request,
                                     std::stop_token stop, HostPacer *pacer = nullptr);

} // namespace fq
