#pragma once

// A position source that delivers nothing by itself: a test hands positions to the provider that
// wraps it. Like GeoClue's source on a desktop without the GeoClue daemon, it can report an error
// the moment it is told its positioning methods, before anything asked it for a position.

#include <QGeoPositionInfoSource>

#include <optional>

namespace fq::test {

class FakePositionSource : public QGeoPositionInfoSource
{
public:
    explicit FakePositionSource(std::optional<Error> errorWhenConfigured = std::nullopt)
        : QGeoPositionInfoSource(nullptr), m_errorWhenConfigured(errorWhenConfigured)
    {
    }

    void setPreferredPositioningMethods(PositioningMethods methods) override
    {
        QGeoPositionInfoSource::setPreferredPositioningMethods(methods);
        if (m_errorWhenConfigured) {
            m_error = *m_errorWhenConfigured;
            Q_EMIT errorOccurred(m_error);
        }
    }
    QGeoPositionInfo lastKnownPosition(bool = false) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return m_error; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int = 0) override {}

private:
    std::optional<Error> m_errorWhenConfigured;
    Error m_error = NoError;
};

} // namespace fq::test
