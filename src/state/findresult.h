#pragma once

// Results of Find and the pinned place, as the main window's state holds them.

#include "state/placepin.h"

#include <QString>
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

    // The name, "|" and the position to five decimals ("Hut|47.12346,11.50000"): two results of
    // one name that round to the same spot share it. Written without the locale.
    QString id() const
    {
        return name + QLatin1Char('|') + QString::number(latitude, 'f', 5) + QLatin1Char(',') +
               QString::number(longitude, 'f', 5);
    }
    friend bool operator==(const FindResult &, const FindResult &) = default;
};

} // namespace fq
