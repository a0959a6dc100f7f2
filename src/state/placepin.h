#pragma once

// The one place a main window has pinned on its map: chosen in the place search, found by Find
// or dropped with "What's here?". A new pin always has a new id, so two pins at the same place
// with the same name are still two pins; a pin whose coordinate is not a number equals nothing.

#include <QString>
#include <QUuid>

namespace fq {

struct PlacePin
{
    QUuid id = QUuid::createUuid();
    QString name;
    QString subtitle;
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const PlacePin &, const PlacePin &) = default;
};

} // namespace fq
