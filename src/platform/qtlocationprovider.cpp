#include "platform/qtlocationprovider.h"

#include <cmath>

namespace fq {

namespace {
constexpr double distanceFilterMetres = 5.0;
}

QtLocationProvider::QtLocationProvider(QGeoPositionInfoSource *source, QObject *parent)
    : QObject(parent), m_source(source ? source : QGeoPositionInfoSource::createDefaultSource(this))
{
    if (!m_source) {
        m_authorization = LocationAuthorization::restricted;
        return;
    }
    if (!m_source->parent())
        m_source->setParent(this);
    // Listen before configuring: GeoClue's source asks its daemon for a client as soon as it is
    // told the positioning methods, and reports a refusal (or no daemon at all) right there.
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this,
            [this](const QGeoPositionInfo &info) { handlePositions({info}); });
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, &QtLocationProvider::handleError);
    m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    m_source->setUpdateInterval(1000);
}

QtLocationProvider::~QtLocationProvider() = default;

void QtLocationProvider::requestAuthorization()
{
    if (m_source)
        m_source->requestUpdate();
}

void QtLocationProvider::startUpdating()
{
    m_lastDelivered = QGeoCoordinate();
    if (m_source)
        m_source->startUpdates();
}

void QtLocationProvider::stopUpdating()
{
    if (m_source)
        m_source->stopUpdates();
}

std::optional<LocationFix> QtLocationProvider::fixFor(const QGeoPositionInfo &info)
{
    if (!info.isValid() || !info.coordinate().isValid())
        return std::nullopt;
    LocationFix fix{info.coordinate().latitude(), info.coordinate().longitude(), std::nullopt};
    if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
        const double accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
        if (accuracy < 0)
            return std::nullopt; // the source marks the fix as invalid
        if (std::isfinite(accuracy))
            fix.accuracy = accuracy;
    }
    return fix;
}

void QtLocationProvider::handlePositions(const QList<QGeoPositionInfo> &positions)
{
    if (positions.isEmpty())
        return;
    const std::optional<LocationFix> fix = fixFor(positions.last());
    if (!fix)
        return;
    // A position means the user let us have it.
    setAuthorization(LocationAuthorization::authorized);
    // Like the platform's distance filter: no new fix until the position moved 5 metres.
    const QGeoCoordinate here(fix->latitude, fix->longitude);
    if (m_lastDelivered.isValid() && m_lastDelivered.distanceTo(here) < distanceFilterMetres)
        return;
    m_lastDelivered = here;
    if (onUpdate)
        onUpdate(*fix);
}

LocationAuthorization QtLocationProvider::authorizationForError(QGeoPositionInfoSource::Error error,
                                                                LocationAuthorization current)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return LocationAuthorization::denied;
    case QGeoPositionInfoSource::ClosedError:
        return LocationAuthorization::restricted;
    default:
        return current; // a time-out or an unknown error says nothing about permission
    }
}

void QtLocationProvider::handleError(QGeoPositionInfoSource::Error error)
{
    setAuthorization(authorizationForError(error, m_authorization));
}

void QtLocationProvider::setAuthorization(LocationAuthorization authorization)
{
    if (authorization == m_authorization)
        return;
    m_authorization = authorization;
    if (onAuthorizationChange)
        onAuthorizationChange(authorization);
}

} // namespace fq
