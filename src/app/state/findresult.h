#pragma once

// Results of Find and the pinned place, as the main window's state holds them.

#include <QString>
#include <QUuid>
#include <optional>

namespace fq {

struct FindResult
{
    QString name;
    QString subtitle;
    double latitude = 0;
    double longitude = 0;
    QString symbol;
    std::optional<double> alongMeters;
    std::optional<double> offMeters;
    friend bool operator==(const FindResult &, const FindResult &) = default;
};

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
