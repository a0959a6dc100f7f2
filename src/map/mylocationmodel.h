#pragma once

// The user's position as a main window shows it: whether the dot is drawn, whether the map
// follows it, the last fix and the position card. The location source fills it in.

#include "platform/locationprovider.h"

#include <QObject>
#include <optional>

namespace fq {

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
