/*
 * Keeps the picked places as one JSON array under a single settings key. Reading runs from the
 * stored value through decode to a list cut to maxCount; writing runs through encode and replaces
 * the whole value. Adding and removing both read the list, change that copy and save it back.
 */
#include "places/recentplacesearches.h"

#include "preferences/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cmath>

namespace fq {

// Being near is not transitive: of latitudes 47.2600, 47.2604 and 47.2608 under one name, the
// middle one matches both others, yet those two do not match each other. Adding the middle one
// therefore removes both. A NaN coordinate matches nothing, as its comparisons are false.
bool isNearDuplicate(const RecentPlace &a, const RecentPlace &b)
{
    return a.name == b.name && std::abs(a.latitude - b.latitude) < 0.0005 &&
           std::abs(a.longitude - b.longitude) < 0.0005;
}

RecentPlaceSearches::RecentPlaceSearches(QSettings *store) : m_store(store) {}

QSettings &RecentPlaceSearches::store() const
{
    return m_store ? *m_store : Preferences::store();
}

bool RecentPlaceSearches::remember() const
{
    // The typed reader: the settings file keeps a stored false as the text "false".
    return Preferences::toBoolean(store().value(QLatin1String(rememberKey))).value_or(true);
}

QList<RecentPlace> RecentPlaceSearches::places() const
{
    const std::optional<QByteArray> data = Preferences::toData(store().value(QLatin1String(placesKey)));
    if (!data)
        return {};
    // Unreadable data counts as an empty list, so the next add overwrites it.
    QList<RecentPlace> places = decode(*data).value_or(QList<RecentPlace>{});
    // save does not limit the length, so a longer stored list is cut here, losing its oldest
    // entries.
    if (places.size() > maxCount)
        places.resize(maxCount);
    return places;
}

void RecentPlaceSearches::add(const RecentPlace &place)
{
    if (!remember())
        return;
    QList<RecentPlace> places = this->places();
    // Removing before prepending keeps the others: with five stored, picking one of them again
    // gives 5 - 1 + 1 = 5, and nothing falls off the end.
    places.removeIf([&](const RecentPlace &stored) { return isNearDuplicate(stored, place); });
    places.prepend(place);
    if (places.size() > maxCount)
        places.resize(maxCount);
    save(places);
}

void RecentPlaceSearches::remove(const RecentPlace &place)
{
    QList<RecentPlace> places = this->places();
    places.removeIf([&](const RecentPlace &stored) { return isNearDuplicate(stored, place); });
    save(places);
}

void RecentPlaceSearches::save(const QList<RecentPlace> &places)
{
    bool ok = false;
    const QByteArray data = encode(places, &ok);
    // A list that cannot be encoded clears the key, so the earlier list is forgotten as well.
    if (ok)
        store().setValue(QLatin1String(placesKey), data);
    else
        store().remove(QLatin1String(placesKey));
}

QByteArray RecentPlaceSearches::encode(const QList<RecentPlace> &places, bool *ok)
{
    QJsonArray array;
    for (const RecentPlace &place : places) {
        // JSON has no place for a coordinate that is not a number.
        if (!std::isfinite(place.latitude) || !std::isfinite(place.longitude)) {
            if (ok)
                *ok = false;
            // One such coordinate rejects the whole list, not just its own entry.
            return {};
        }
        array.append(QJsonObject{{QStringLiteral("name"), place.name},
                                 {QStringLiteral("subtitle"), place.subtitle},
                                 {QStringLiteral("latitude"), place.latitude},
                                 {QStringLiteral("longitude"), place.longitude}});
    }
    if (ok)
        *ok = true;
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<RecentPlace>> RecentPlaceSearches::decode(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<RecentPlace> places;
    for (const QJsonValue &value : document.array()) {
        // toObject gives an empty object for any other kind of value, so the lookups below are
        // harmless before the isObject check.
        const QJsonObject object = value.toObject();
        const QJsonValue name = object.value(QLatin1String("name"));
        const QJsonValue subtitle = object.value(QLatin1String("subtitle"));
        const QJsonValue latitude = object.value(QLatin1String("latitude"));
        const QJsonValue longitude = object.value(QLatin1String("longitude"));
        // One malformed entry makes the whole array unreadable. Whole numbers such as 47 pass too,
        // since isDouble is true for any JSON number.
        if (!value.isObject() || !name.isString() || !subtitle.isString() || !latitude.isDouble() ||
            !longitude.isDouble())
            return std::nullopt;
        places.append({name.toString(), subtitle.toString(), latitude.toDouble(), longitude.toDouble()});
    }
    return places;
}

} // namespace fq
