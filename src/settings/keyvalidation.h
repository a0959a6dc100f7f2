#pragma once

// Whether a pasted service key works: one small test request to the service (a terrain tile for
// MapTiler, a short driving route for OpenRouteService) and the reply or failure in the user's
// words. The key is sent trimmed and never logged: log lines carry the service and a code only.

#include "platform/httpexchange.h"
#include "preferences/apikeyfile.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace QCoro {
template <typename T> class Task;
}

namespace fq {

// "OpenRouteService", "MapTiler".
QString apiKeyDisplayName(APIKeyKind kind);
// What the key adds, in one line.
QString apiKeyBenefit(APIKeyKind kind);
// How to get a key, one step a line.
QStringList apiKeySteps(APIKeyKind kind);
// The page where a free key is made: the settings "orsSignUpURL" and "maptilerSignUpURL" when they
// hold an https address, else the services' own account pages.
QUrl apiKeySignUpURL(APIKeyKind kind);

struct KeyValidation
{
    enum class State { empty, checking, valid, invalid, network };
    State state = State::empty;
    QString message; // for invalid and network

    // What the row shows: "", "Checking…", "Key works" or the message.
    QString text() const;

    static KeyValidation empty() { return {}; }
    static KeyValidation checking() { return {State::checking, {}}; }
    static KeyValidation valid() { return {State::valid, {}}; }
    static KeyValidation invalid(const QString &message) { return {State::invalid, message}; }
    static KeyValidation network(const QString &message) { return {State::network, message}; }

    // The test request for a trimmed key; none when no address can be formed.
    static std::optional<HttpRequest> request(APIKeyKind kind, const QString &trimmedKey);
    // What a reply's HTTP status means.
    static KeyValidation outcome(int status);

    // Why a request got no HTTP answer, as far as the check words it.
    enum class Failure { notConnected, timedOut, other };
    static Failure failureOf(const HttpResult &result);
    static QString networkMessage(Failure failure);

    // Sends a request and gives what came back: a status, or a failure.
    using Fetch = std::function<QCoro::Task<HttpResult>(HttpRequest request)>;
    // The application's own: a shared network manager, each request with its 15 s time-out (or
    // `timeout` when given).
    static Fetch defaultFetch(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Never fails: every failure becomes an outcome. Spaces and line breaks around the key are
    // not sent; a blank key sends nothing.
    static QCoro::Task<KeyValidation> check(APIKeyKind kind, QString key, Fetch fetch = defaultFetch());

    friend bool operator==(const KeyValidation &, const KeyValidation &) = default;
};

} // namespace fq
