#pragma once

// The position source on Linux: Qt Positioning's default source (GeoClue on most desktops).
//
// Qt asks for permission when updates start, so there is no separate question to the user:
// requesting authorisation asks for one position, and the answer (a position, or an access error)
// settles it. A fix without an accuracy still counts: the dot is shown without its circle.

#include "platform/locationprovider.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QList>
#include <QObject>

#include <memory>

namespace fq {

class QtLocationProvider : public QObject, public LocationProvider
{
    Q_OBJECT
public:
    // source: the position source to wrap; the system's default one when none is given.
    explicit QtLocationProvider(QGeoPositionInfoSource *source = nullptr, QObject *parent = nullptr);
    ~QtLocationProvider() override;

    LocationAuthorization authorization() const override { return m_authorization; }
    bool servicesEnabled() const override { return m_source != nullptr; }
    void requestAuthorization() override;
    void startUpdating() override;
    void stopUpdating() override;

    // A batch of positions, oldest first: only the newest counts, and only when its coordinate
    // is valid and its accuracy, when given, is not negative.
    void handlePositions(const QList<QGeoPositionInfo> &positions);
    void handleError(QGeoPositionInfoSource::Error error);

    static std::optional<LocationFix> fixFor(const QGeoPositionInfo &info);
    static LocationAuthorization authorizationForError(QGeoPositionInfoSource::Error error,
                                                       LocationAuthorization current);

private:
    void setAuthorization(LocationAuthorization authorization);

    QGeoPositionInfoSource *m_source = nullptr;
    LocationAuthorization m_authorization = LocationAuthorization::notDetermined;
    QGeoCoordinate m_lastDelivered;
};

} // namespace fq
