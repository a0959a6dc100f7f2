#pragma once

// The proxies of the program's requests, looked up away from the main thread.
//
// Qt asks the system's proxy configuration inside QNetworkAccessManager::get() and its kind, on
// the thread that sends the request. On Linux that is libproxy: the environment, the desktop's
// settings and, when the desktop says "automatic", a search for a WPAD host and its PAC script.
// With a name server that never answers, that search waits out the resolver's time-outs, ten
// seconds and more for each request, while the window stands still and no request time-out can
// fire. Once installed, the application's proxy factory answers at once from what a look-up on a
// worker thread found for the same origin; httpExchange awaits that look-up, within the request's
// own time-out, before it sends.

#include <QList>
#include <QNetworkProxy>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <stop_token>

namespace fq {

namespace ProxyLookup {

// Where the answers come from: the system's proxy configuration unless another is set (the
// journeys refuse every host but this machine there). Runs on the look-up thread.
using Source = std::function<QList<QNetworkProxy>(const QNetworkProxyQuery &query)>;
void setSource(Source source);

// Makes the look-ups the application's proxy factory; later calls do nothing.
void install();
bool isInstalled();

enum class Readiness { ready, timedOut, stopped };

// Waits until the proxies for `url`'s origin are known, at most `timeout`. Ready at once when
// they are (an answer older than a few minutes is renewed in the background meanwhile), when
// the host is this computer, and when the look-ups are not installed (Qt then asks by itself).
QCoro::Task<Readiness> prepare(QUrl url, std::stop_token stop, std::chrono::milliseconds timeout);

// For senders that are no coroutine (map and terrain tiles): calls `send` on `context`'s thread
// once `prepare` is over, whatever it found (after a time-out Qt's question is answered with what
// is known then), at once when nothing need be waited for; never once `context` is gone.
void whenReady(const QUrl &url, std::chrono::milliseconds timeout, QObject *context,
               std::function<void()> send);

// What the factory answers for `query` now, without waiting: the origin's proxies when known,
// else those last found for the same scheme, else a direct connection; a missing or old answer
// starts a look-up.
QList<QNetworkProxy> answerNow(const QNetworkProxyQuery &query);

// Forgets every answer (the tests start each case afresh).
void clear();

} // namespace ProxyLookup

} // namespace fq
