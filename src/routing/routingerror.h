#pragma once

// The routing failures a user can act on, each with the sentence the window shows, and the
// raw error of the keyless router (OSRM) that classifyOSRMError turns into one of them.

#include <QString>

#include <memory>
#include <optional>

namespace fq {

class RoutingError
{
public:
    enum class Kind {
        serverError,   // code: the HTTP status; text: the reply body
        decodingError, // text: what could not be read
        osrm,          // text: the router's own failure
        noAPIKey,
        badAPIKey,
        noInternet,
        rateLimited,
        tooFewPoints,
        noRoutablePoint,
        serviceGone,
    };

    static RoutingError serverError(int code, QString body)
    {
        return RoutingError(Kind::serverError, code, std::move(body));
    }
    static RoutingError decodingError(QString message)
    {
        return RoutingError(Kind::decodingError, 0, std::move(message));
    }
    static RoutingError osrm(QString message) { return RoutingError(Kind::osrm, 0, std::move(message)); }
    static RoutingError noAPIKey() { return RoutingError(Kind::noAPIKey); }
    static RoutingError badAPIKey() { return RoutingError(Kind::badAPIKey); }
    static RoutingError noInternet() { return RoutingError(Kind::noInternet); }
    static RoutingError rateLimited() { return RoutingError(Kind::rateLimited); }
    static RoutingError tooFewPoints() { return RoutingError(Kind::tooFewPoints); }
    static RoutingError noRoutablePoint() { return RoutingError(Kind::noRoutablePoint); }
    static RoutingError serviceGone() { return RoutingError(Kind::serviceGone); }

    Kind kind() const { return m_kind; }
    int code() const { return m_code; }
    // The body of serverError, the message of decodingError and osrm; empty otherwise.
    const QString &text() const { return m_text; }

    // The sentence for the user, never empty. A server error shows at most 200 characters of
    // its body.
    QString errorDescription() const;
    // The case and its payload, for log lines ("osrm(Not found (OSRM 404))").
    QString debugText() const;

    friend bool operator==(const RoutingError &, const RoutingError &) = default;

private:
    explicit RoutingError(Kind kind, int code = 0, QString text = {})
        : m_kind(kind), m_code(code), m_text(std::move(text))
    {
    }
    Kind m_kind;
    int m_code = 0;
    QString m_text;
};

// The first `count` user-perceived characters of `text` (never a half surrogate pair or a
// broken-up emoji); the whole text when it is shorter.
QString leadingCharacters(const QString &text, int count);

// A failure as the keyless router's request reports it, possibly wrapping the error underneath.
//  - domain "HTTP": `code` is the HTTP status;
//  - domain "OSRM": the router answered with a failure code; "NoSegment" and "NoRoute" carry
//    codes 4 and 5 (no road near a point, no route between them), others the HTTP status, with
//    the router's code text in `description` and its "message" in `reason`;
//  - domain "QNetworkReply": `code` is Qt's QNetworkReply::NetworkError, `reason` Qt's text.
struct RouterError
{
    QString domain;
    int code = 0;
    QString reason;      // the failure reason, when there is one
    QString description; // the general description
    std::shared_ptr<const RouterError> underlying;

    static constexpr char httpDomain[] = "HTTP";
    static constexpr char osrmDomain[] = "OSRM";
    static constexpr char networkDomain[] = "QNetworkReply";
    static constexpr int noSegmentCode = 4;
    static constexpr int noRouteCode = 5;
};

// Whether the error, or one nested under it (at most 8 levels down), is HTTP 429.
bool isOSRMThrottle(const RouterError &error);
// rateLimited for a throttle; noRoutablePoint for NoSegment/NoRoute; noInternet for the network
// errors that mean no connection (a time-out is not one); else osrm with
// "<reason, or description when there is none> (<domain> <code>)".
RoutingError classifyOSRMError(const RouterError &error);

} // namespace fq
