#pragma once

// The user's position as a main window shows it: whether the dot is drawn, whether the map
// follows it, the last fix and the position card. The location source fills it in.

#include <QObject>
#include <optional>

namespace fq {

struct LocationFix
{
    double latitude = 0;
    double longitude = 0;
    double accuracy = 0;
    friend bool operator==(const LocationFix &, const LocationFix &) = default;
};

class MyLocationModel : public QObject
{
public:
    explicit MyLocationModel(QObject *parent = nullptr) : QObject(parent) {}

    bool isFollowing = false;
    bool showsDot = false;
    std::optional<LocationFix> location;
    bool showCard = false;
    int centerToken = 0;
    bool centerZooms = true;
    bool wantsCenter = false;
};

} // namespace fq
