#pragma once

// An overnight hub of a trip, as the map draws it.

#include <QString>
#include <QUuid>
#include <optional>

namespace fq {

struct TripHub
{
    QUuid id;
    QString name;
    double latitude = 0;
    double longitude = 0;
    double alongMeters = 0;
    bool isPinned = false;
    std::optional<bool> userNamed;
    friend bool operator==(const TripHub &, const TripHub &) = default;
};

} // namespace fq
