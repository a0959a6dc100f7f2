#include "places/placemark.h"

#include <QSet>

#include <cmath>

namespace fq {

PlaceCategory placeCategoryOf(const QString &osmKey, const QString &osmValue)
{
    // Outdoor places come first: a park is nature whether it is tagged as leisure or boundary,
    // and a sight is nature although tourism is otherwise a business.
    static const QSet<QString> natureValues{
        QStringLiteral("national_park"), QStringLiteral("protected_area"), QStringLiteral("park"),
        QStringLiteral("nature_reserve"), QStringLiteral("beach"),         QStringLiteral("camp_site"),
        QStringLiteral("winter_sports"), QStringLiteral("monument"),       QStringLiteral("memorial"),
        QStringLiteral("attraction"),
    };
    static const QSet<QString> businessKeys{
        QStringLiteral("amenity"), QStringLiteral("shop"),   QStringLiteral("tourism"),
        QStringLiteral("craft"),   QStringLiteral("office"), QStringLiteral("leisure"),
    };
    if (natureValues.contains(osmValue))
        return PlaceCategory::nature;
    if (osmKey == u"route" && osmValue == u"hiking")
        return PlaceCategory::nature;
    if (businessKeys.contains(osmKey))
        return PlaceCategory::business;
    return PlaceCategory::none;
}

bool isValidPlaceCoordinate(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90 &&
           std::abs(longitude) <= 180;
}

} // namespace fq
