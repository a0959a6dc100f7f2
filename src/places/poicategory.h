#pragma once

// The eight kinds of point of interest the Find sheet offers, with their titles, symbols and the
// OpenStreetMap tags that an Overpass search asks for. The tag table is the one place that says
// what "food" or "water" means on the map.

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace fq {

class POICategory
{
public:
    enum Value { fuel, food, lodging, camping, parking, water, hospital, viewpoint };

    constexpr POICategory(Value value = fuel) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // In declaration order.
    static QList<POICategory> allCases();
    // "fuel", "food", … (the case names).
    QString rawValue() const;
    static std::optional<POICategory> fromRawValue(QStringView raw);

    QString title() const;     // "Fuel"
    QString symbol() const;    // "fuelpump"
    QString queryWord() const; // "gas station"

    // The OpenStreetMap key and value pairs that make a place one of this kind; fuel adds
    // amenity=charging_station when EV charging is included.
    QList<std::pair<QString, QString>> osmTags(bool includeEV) const;

private:
    Value m_value;
};

inline size_t qHash(POICategory category, size_t seed = 0)
{
    return seed ^ (size_t(POICategory::Value(category)) + 0x9e3779b9u);
}

} // namespace fq
