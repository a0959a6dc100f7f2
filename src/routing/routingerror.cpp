/*
 * Turns routing failures into sentences for the user and shorter texts for log lines. A raw OSRM
 * failure enters through classifyOSRMError, which looks for a throttle anywhere in the chain of
 * wrapped errors, then at the error's own domain and code, and keeps the raw text when nothing
 * fits. The resulting RoutingError holds only a kind, a code and a text; its sentence is made when
 * asked for.
 */
#include "routing/routingerror.h"

#include <QNetworkReply>
#include <QTextBoundaryFinder>

namespace fq {

QString leadingCharacters(const QString &text, int count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    qsizetype end = 0;
    // Steps from one grapheme boundary to the next, so a flag emoji of four UTF-16 units counts as
    // one. For "ab" and a count of 5 the boundaries are 1 and 2, then -1, and the whole text is
    // returned.
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++taken;
    }
    return text.left(end);
}

QString RoutingError::errorDescription() const
{
    switch (m_kind) {
    case Kind::serverError: {
        QString text = QLatin1String("Routing server error (") + QString::number(m_code) + QLatin1Char(')');
        // Without a body the text ends after the code, as in "Routing server error (502)".
        if (!m_text.isEmpty())
            text += QStringLiteral(" \u2014 ") + leadingCharacters(m_text, 200);
        return text;
    }
    case Kind::decodingError:
        return QLatin1String("Could not read routing response: ") + m_text;
    case Kind::osrm:
        return QLatin1String("OSRM couldn't route this: ") + m_text;
    case Kind::noAPIKey:
        return QStringLiteral(
            "Add an OpenRouteService API key in Settings (Ctrl+,) to enable road snapping.");
    case Kind::badAPIKey:
        return QStringLiteral("API key rejected \u2014 check your OpenRouteService account.");
    case Kind::noInternet:
        return QStringLiteral("No internet connection.");
    case Kind::rateLimited:
        return QStringLiteral(
            "OSRM or OpenRouteService refused more requests for now (too many in a short time). "
            "Wait a minute and choose Recalculate Route.");
    case Kind::tooFewPoints:
        return QStringLiteral("Add at least two via points to route.");
    case Kind::noRoutablePoint:
        return QStringLiteral("No road or trail within 2 km of this point. Drag it closer to a path.");
    case Kind::serviceGone:
        return QStringLiteral(
            "OpenRouteService has moved and this address no longer works (HTTP 410). Update "
            "Fernquarry to keep using OpenRouteService routing; your key still works.");
    }
    // The switch has no default, so a compiler can warn when a new kind lacks its sentence. Only a
    // value outside the enum gets here.
    return {};
}

QString RoutingError::debugText() const
{
    switch (m_kind) {
    case Kind::serverError:
        // The reply body is given by its length alone, while decodingError and osrm write their
        // text in full. The size is in UTF-16 units, not the graphemes leadingCharacters counts.
        return QLatin1String("serverError(") + QString::number(m_code) + QLatin1String(", ") +
               QString::number(m_text.size()) + QLatin1String(" characters)");
    case Kind::decodingError:
        return QLatin1String("decodingError(") + m_text + QLatin1Char(')');
    case Kind::osrm:
        return QLatin1String("osrm(") + m_text + QLatin1Char(')');
    case Kind::noAPIKey:
        return QStringLiteral("noAPIKey");
    case Kind::badAPIKey:
        return QStringLiteral("badAPIKey");
    case Kind::noInternet:
        return QStringLiteral("noInternet");
    case Kind::rateLimited:
        return QStringLiteral("rateLimited");
    case Kind::tooFewPoints:
        return QStringLiteral("tooFewPoints");
    case Kind::noRoutablePoint:
        return QStringLiteral("noRoutablePoint");
    case Kind::serviceGone:
        return QStringLiteral("serviceGone");
    }
    return {};
}

namespace {

constexpr int maximumNesting = 8;

// The outermost error has depth 0 and the last one looked at has depth 8, so at most nine are
// tested. The bound also ends the recursion if the chain is very long or loops.
bool isThrottleAt(const RouterError &error, int depth)
{
    if (error.domain == QLatin1String(RouterError::httpDomain) && error.code == 429)
        return true;
    return error.underlying && depth < maximumNesting && isThrottleAt(*error.underlying, depth + 1);
}

} // namespace

bool isOSRMThrottle(const RouterError &error)
{
    return isThrottleAt(error, 0);
}

RoutingError classifyOSRMError(const RouterError &error)
{
    // Comes first because a 429 may lie under an error whose own domain would match a later case.
    if (isOSRMThrottle(error))
        return RoutingError::rateLimited();
    if (error.domain == QLatin1String(RouterError::osrmDomain) &&
        (error.code == RouterError::noSegmentCode || error.code == RouterError::noRouteCode))
        return RoutingError::noRoutablePoint();
    // The code is read as a Qt network error only in this domain; elsewhere the same number means
    // something else. Errors not listed, such as a time-out, go on to the general text below.
    if (error.domain == QLatin1String(RouterError::networkDomain)) {
        switch (QNetworkReply::NetworkError(error.code)) {
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return RoutingError::noInternet();
        default:
            break;
        }
    }
    // With no reason, description "InvalidUrl", domain "OSRM" and code 400, the text is
    // "InvalidUrl (OSRM 400)".
    const QString text = error.reason.isEmpty() ? error.description : error.reason;
    return RoutingError::osrm(text + QLatin1String(" (") + error.domain + QLatin1Char(' ') +
                              QString::number(error.code) + QLatin1Char(')'));
}

} // namespace fq
