#pragma once

// Towns, campsites and hotels near an overnight hub, for moving the hub there.
//
// The place look-ups themselves belong to place search; the trip views reach them only through
// TripPlaceSearch, so tests put a fake in its place. The search runs on the main thread and waits
// at each look-up; only the newest search of a TripNearbySearch may write its results.

#include "state/findresult.h"
#include "library/trip.h"
#include "platform/geo.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace fq {

enum class TripPOICategory { camping, lodging };

// What the trip views ask of place search.
class TripPlaceSearch
{
public:
    virtual ~TripPlaceSearch() = default;
    // Points of interest of the category in the region, carrying the category's symbol ("tent"
    // for camping, "bed.double" for lodging); none when the look-up fails.
    virtual QCoro::Task<QList<FindResult>> searchPointsOfInterest(TripPOICategory category, bool includeCharging,
                                                                  CoordinateRegion region) = 0;
    // The cities, towns and villages in the region; none when the look-up fails.
    virtual QCoro::Task<QList<FindResult>> searchTowns(CoordinateRegion region) = 0;
};

// Finds nothing: what the trip views use until place search is joined to them.
class NoTripPlaceSearch final : public TripPlaceSearch
{
public:
    QCoro::Task<QList<FindResult>> searchPointsOfInterest(TripPOICategory, bool, CoordinateRegion) override;
    QCoro::Task<QList<FindResult>> searchTowns(CoordinateRegion) override;
};

namespace TripNearby {

inline constexpr double regionMeters = 20000;
inline constexpr double duplicateMeters = 50;
inline constexpr double maximumOffLine = 10000;
inline constexpr int shownCount = 8;

// A region `meters` from north to south and from east to west, centred on the position.
CoordinateRegion regionAround(double latitude, double longitude, double meters = regionMeters);

struct AlongOff
{
    double along = 0; // metres from the line's start to its point nearest the position
    double off = 0;   // metres from that point to the position
};
// None for an empty line; for one point, along 0 and the distance to it; otherwise measured at the
// nearest segment (the first of equally near ones).
std::optional<AlongOff> distanceAlongAndOffLine(const QList<GeoCoordinate> &line, double latitude,
                                                double longitude);
// Drops every result whose name equals (ignoring case) that of an earlier kept one within `meters`.
QList<FindResult> dedupe(const QList<FindResult> &results, double meters);
// The results at most `maximumOff` from the line, with along and off filled in, by along; none for
// an empty line.
QList<FindResult> alongLine(const QList<FindResult> &results, const QList<GeoCoordinate> &line,
                            double maximumOff);
// Nearest to the hub along the line first; equal ones keep their order.
QList<FindResult> nearbyOrder(QList<FindResult> results, double hubAlongMeters);

// Campsites, then hotels, then towns around the hub, without duplicates, near the line, nearest
// to the hub first.
QCoro::Task<QList<FindResult>> search(std::shared_ptr<TripPlaceSearch> places, CoordinateRegion region,
                                      QList<GeoCoordinate> line, double hubAlongMeters);

} // namespace TripNearby

// The nearby list of one trip view: under which hub it is open, whether a search is under way,
// and what the newest search found.
class TripNearbySearch : public QObject
{
    Q_OBJECT
public:
    using Provider = std::function<std::shared_ptr<TripPlaceSearch>()>;
    explicit TripNearbySearch(Provider places, QObject *parent = nullptr);

    const QList<FindResult> &nearby() const { return m_nearby; }
    // The first results, as many as the list shows.
    QList<FindResult> shownResults() const { return m_nearby.mid(0, TripNearby::shownCount); }
    const std::optional<QUuid> &nearbyHub() const { return m_hub; }
    bool isSearching() const { return m_searching; }

    // Opens the list under the hub, empties it and starts a search around the hub; returns at once.
    void findNearby(const TripHub &hub, const QList<GeoCoordinate> &line);
    // Closes the list; the results stay until the next search.
    void close();

Q_SIGNALS:
    void changed();

private:
    void finish(quint64 generation, const QList<FindResult> &results);

    Provider m_places;
    QList<FindResult> m_nearby;
    std::optional<QUuid> m_hub;
    bool m_searching = false;
    quint64 m_generation = 0;
};

} // namespace fq
