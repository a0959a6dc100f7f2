#pragma once

// Results of Find and the pinned place, as the main window's state holds them.

#include "app/state/placepin.h"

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
    friend bool operator==(const FindResult &, const FindResult &) = default;
};

} // namespace fq
