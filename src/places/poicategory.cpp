/*
 * Keeps what each category shows and searches for in one table, from which the methods read their
 * row. A category is just its enum value, used as the index of that row, so the table and the enum
 * must change together.
 */
#include "places/poicategory.h"

namespace fq {

namespace {

struct CategoryRow
{
    POICategory::Value value;
    const char *raw;
    const char *title;
    const char *symbol;
    const char *queryWord;
    // One key serves all values of a row, so tags under a second key have to be added in
    // osmTags().
    const char *key;
    std::initializer_list<const char *> values;
};

// The rows must stand in the order of the enum. A row put in elsewhere would give every category
// after it the texts and tags of another.
const CategoryRow categoryRows[] = {
    {POICategory::fuel, "fuel", "Fuel", "fuelpump", "gas station", "amenity", {"fuel"}},
    {POICategory::food,
     "food",
     "Food",
     "fork.knife",
     "restaurant",
     "amenity",
     {"restaurant", "fast_food", "cafe"}},
    {POICategory::lodging,
     "lodging",
     "Lodging",
     "bed.double",
     "hotel",
     "tourism",
     {"hotel", "motel", "guest_house", "hostel", "alpine_hut"}},
    {POICategory::camping,
     "camping",
     "Camping",
     "tent",
     "campground",
     "tourism",
     {"camp_site", "caravan_site"}},
    {POICategory::parking, "parking", "Parking", "parkingsign", "parking", "amenity", {"parking"}},
    {POICategory::water,
     "water",
     "Water",
     "drop",
     "drinking water",
     "amenity",
     {"drinking_water", "water_point"}},
    {POICategory::hospital, "hospital", "Hospital", "cross.case", "hospital", "amenity", {"hospital"}},
    {POICategory::viewpoint, "viewpoint", "Viewpoint", "binoculars", "viewpoint", "tourism", {"viewpoint"}},
};

const CategoryRow &rowOf(POICategory::Value value)
{
    return categoryRows[int(value)];
}

} // namespace

QList<POICategory> POICategory::allCases()
{
    QList<POICategory> all;
    for (const CategoryRow &row : categoryRows)
        all.append(row.value);
    return all;
}

QString POICategory::rawValue() const
{
    return QString::fromLatin1(rowOf(m_value).raw);
}

// The match is exact and case-sensitive: "fuel" is found, "Fuel" gives none, as does an empty
// text.
std::optional<POICategory> POICategory::fromRawValue(QStringView raw)
{
    for (const CategoryRow &row : categoryRows) {
        if (raw == QLatin1String(row.raw))
            return POICategory(row.value);
    }
    return std::nullopt;
}

QString POICategory::title() const
{
    return QString::fromLatin1(rowOf(m_value).title);
}

QString POICategory::symbol() const
{
    return QString::fromLatin1(rowOf(m_value).symbol);
}

QString POICategory::queryWord() const
{
    return QString::fromLatin1(rowOf(m_value).queryWord);
}

// A place needs to match just one of the pairs. Food gives five, three amenities and two shops;
// fuel gives one, or two with charging stations.
QList<std::pair<QString, QString>> POICategory::osmTags(bool includeEV) const
{
    const CategoryRow &row = rowOf(m_value);
    QList<std::pair<QString, QString>> tags;
    for (const char *value : row.values)
        tags.append({QString::fromLatin1(row.key), QString::fromLatin1(value)});
    // Bakeries and supermarkets are shops, not amenities.
    if (m_value == food) {
        tags.append({QStringLiteral("shop"), QStringLiteral("bakery")});
        tags.append({QStringLiteral("shop"), QStringLiteral("supermarket")});
    }
    if (m_value == fuel && includeEV)
        tags.append({QStringLiteral("amenity"), QStringLiteral("charging_station")});
    return tags;
}

} // namespace fq
