#pragma once

// The user's own position reaches the program through this small interface, so that the model
// that shows and follows it can be given another source (a fake in tests).

#include <functional>
#include <optional>

namespace fq {

struct LocationFix
{
    double latitude = 0;
    double longitude = 0;
    // Horizontal accuracy radius in metres (never negative); none when the source gives none.
    std::optional<double> accuracy;
    friend bool operator==(const LocationFix &, const LocationFix &) = default;
};

enum class LocationAuthorization { notDetermined, denied, restricted, authorized };

class LocationProvider
{
public:
    virtual ~LocationProvider() = default;

    virtual LocationAuthorization authorization() const = 0;
    virtual bool servicesEnabled() const = 0;

    // Called on the main thread; either may be left empty.
    std::function<void(LocationAuthorization)> onAuthorizationChange;
    std::function<void(const LocationFix &)> onUpdate;

    virtual void requestAuthorization() = 0;
    virtual void startUpdating() = 0;
    virtual void stopUpdating() = 0;
};

} // namespace fq
