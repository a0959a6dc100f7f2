/*
 * Turns the Find sheet's actions into searches or map pins, and their outcome into the list and
 * message it shows. A search packs copies of its inputs into a FindWork; runSearch marks the sheet
 * busy and starts runFindWork, which filters the results, hands them to the sheet and the window's
 * state, and ends in publish, where the busy flag is cleared. The window's state is held through a
 * QPointer and may be gone, so it is tested before use. Locating, showing a result and adding to a
 * route skip the runner and act at once.
 */
#include "places/findsheetmodel.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "formats/coordinateformat.h"
#include "formats/coordinateparser.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/trackpointcache.h"
#include "places/addressgeocoder.h"
#include "routing/routetransforms.h"
#include "preferences/appsettings.h"

#include <algorithm>
#include <cmath>

namespace fq {

namespace {

struct ModeRow
{
    FindMode::Value value;
    const char *raw;
    const char *title;
};

// rawValue and title use the enum value as the index, so the rows must stand in the order of
// FindMode::Value, one for each; a row out of place would give another mode's texts.
const ModeRow modeRows[] = {
    {FindMode::poi, "poi", "Points of Interest"},
    {FindMode::near, "near", "Near Selected"},
    {FindMode::address, "address", "Address"},
    {FindMode::intersection, "intersection", "Intersection"},
    {FindMode::coordinates, "coordinates", "Coordinates"},
};

QString distanceWithUnit(MeasurementSystem system, double metres)
{
    const UnitText text = formatDistance(system, metres);
    return text.first + QLatin1Char(' ') + text.second;
}

} // namespace

QList<FindMode> FindMode::allCases()
{
    QList<FindMode> all;
    for (const ModeRow &row : modeRows)
        all.append(row.value);
    return all;
}

QString FindMode::rawValue() const
{
    return QString::fromLatin1(modeRows[int(m_value)].raw);
}

std::optional<FindMode> FindMode::fromRawValue(QStringView raw)
{
    for (const ModeRow &row : modeRows) {
        if (raw == QLatin1String(row.raw))
            return FindMode(row.value);
    }
    return std::nullopt;
}

QString FindMode::title() const
{
    return QString::fromLatin1(modeRows[int(m_value)].title);
}

FindSheetModel::FindSheetModel(AppState &state, std::shared_ptr<FindService> service, FindMode mode,
                               QObject *parent)
    : QObject(parent), m_state(&state), m_service(std::move(service)), m_mode(mode)
{
}

FindSheetModel::~FindSheetModel() = default;

AppState *FindSheetModel::appState() const
{
    return m_state;
}

void FindSheetModel::setMode(FindMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    m_results.clear();
    m_message.reset();
    Q_EMIT resultsChanged();
    Q_EMIT changed();
}

void FindSheetModel::setCategory(POICategory category)
{
    if (category == m_category)
        return;
    m_category = category;
    Q_EMIT changed();
}

void FindSheetModel::setIncludeEV(bool on)
{
    if (on == m_includeEV)
        return;
    m_includeEV = on;
    Q_EMIT changed();
}

void FindSheetModel::setRadiusKm(double km)
{
    // Rounded to the step first, then limited: 2.3 / 0.5 is 4.6, rounds to 5 and gives 2.5; 0.1
    // rounds to 0 and is raised to 0.5. Halves are exact in binary, so the comparison below
    // reliably sees an unchanged value.
    km = std::clamp(std::round(km / radiusStepKm) * radiusStepKm, minRadiusKm, maxRadiusKm);
    if (km == m_radiusKm)
        return;
    m_radiusKm = km;
    Q_EMIT changed();
}

void FindSheetModel::stepRadius(int steps)
{
    setRadiusKm(m_radiusKm + steps * radiusStepKm);
}

bool FindSheetModel::canFindAddress() const
{
    // Asks the query builder itself, so fields holding nothing but blanks and tabs count as empty.
    return !m_busy && !addressQueryText(street, city, postcode, country).isEmpty();
}

bool FindSheetModel::canFindIntersection() const
{
    return !m_busy && intersectionQueryText(streetA, streetB, interCity).has_value();
}

bool FindSheetModel::canLocate() const
{
    return parsePositionText(coordText).has_value();
}

bool FindSheetModel::offersAddToRoute() const
{
    const std::optional<LibraryItem> item = selectedItem();
    // The mode matters because addToRoute needs alongMeters, which searchAlong fills in.
    return m_mode == FindMode::near && item && item->kind() == LibraryItem::Kind::route;
}

QString FindSheetModel::radiusLabel() const
{
    return QStringLiteral("Within ") +
           distanceWithUnit(AppSettings::shared().measurementSystem(), m_radiusKm * 1000) +
           QStringLiteral(" of the line");
}

QString FindSheetModel::resultDetail(const FindResult &result) const
{
    const MeasurementSystem system = AppSettings::shared().measurementSystem();
    QStringList parts;
    // Tests whether the distance is present, not whether it is above 0, so a place at the very
    // start of the line still shows its distance.
    if (result.alongMeters)
        parts.append(alongDistanceText(system, *result.alongMeters) + QStringLiteral(" along"));
    if (result.offMeters)
        parts.append(distanceWithUnit(system, *result.offMeters) + QStringLiteral(" off route"));
    if (!result.subtitle.isEmpty())
        parts.append(result.subtitle);
    return parts.join(QStringLiteral(" · "));
}

std::optional<LibraryItem> FindSheetModel::selectedItem() const
{
    if (!m_state || m_state->selectedItems().size() != 1)
        return std::nullopt;
    return findLibraryItem(*m_state->selectedItems().begin(), m_state->libraryItems());
}

std::optional<FindLine> FindSheetModel::selectionLine() const
{
    const std::optional<LibraryItem> item = selectedItem();
    if (!item)
        return std::nullopt;
    // A track without points gives an empty line, not none: the search is still offered, but
    // samplePointsAlongLine yields no samples, so it ends empty without a request.
    FindLine line;
    if (const Track *track = item->track()) {
        for (const TrackPointValue &point : TrackPointCache::lookup(*track).points)
            line.append({point.latitude, point.longitude});
        return line;
    }
    if (const Route *route = item->route()) {
        for (const RptPointValue &point : pathPoints(*route))
            line.append({point.latitude, point.longitude});
        return line;
    }
    return std::nullopt;
}

CoordinateRegion FindSheetModel::searchRegion() const
{
    if (!m_state)
        return {};
    if (const std::optional<AppState::Viewport> &viewport = m_state->viewport())
        return {{viewport->centerLatitude, viewport->centerLongitude},
                {viewport->latitudeDelta, viewport->longitudeDelta}};
    const AppState::MapRegionState &region = m_state->mapRegion();
    return {{region.centerLatitude, region.centerLongitude}, {0.5, 0.5}};
}

QCoro::Task<void> runFindWork(QPointer<FindSheetModel> sheet, QPointer<AppState> state, FindWork work,
                              std::shared_ptr<std::stop_source> stop)
{
    // work is a by-value parameter and so lives in the coroutine's frame: the service and inputs
    // it captured last until the awaited task is done.
    QCoro::Task<QList<FindResult>> task = work(stop->get_token());
    QList<FindResult> results = co_await task;
    // The window went away: nothing of it is left to write into.
    if (stop->stop_requested() || !state)
        co_return;
    // Only places on the earth reach pins, waypoints and routes.
    results = withUsablePositions(results);
    if (sheet) {
        sheet->m_results = results;
        Q_EMIT sheet->resultsChanged();
    }
    // Runs with or without a sheet. Handlers reached from here or from the signal above could
    // close the sheet, so the pointer is tested again afterwards.
    state->setFindResults(results);
    if (sheet)
        sheet->publish(results);
}

void FindSheetModel::publish(const QList<FindResult> &results)
{
    // The count below is taken after unusable positions were dropped, so it matches the list.
    m_busy = false;
    m_message = results.isEmpty()
                    ? QString::fromLatin1(nothingFoundMessage)
                    : QString::number(results.size()) + QStringLiteral(" found, pinned on the map.");
    Q_EMIT changed();
}

void FindSheetModel::runSearch(FindWork work)
{
    if (!m_state)
        return;
    // Set before the work starts: a QCoro task runs at once up to its first suspension, so a
    // search that finishes without waiting calls publish before runSearch returns, and setting the
    // flag later would leave the sheet busy for good.
    m_busy = true;
    m_message.reset();
    Q_EMIT changed();
    auto stop = std::make_shared<std::stop_source>();
    // Closing the window ends its searches; closing the sheet does not.
    connect(m_state.data(), &QObject::destroyed, [stop] { stop->request_stop(); });
    // Dropping the returned task does not stop the coroutine, which goes on by itself. The sheet
    // is passed as a QPointer, which turns null if the sheet goes first.
    runFindWork(this, m_state, std::move(work), std::move(stop));
}

void FindSheetModel::searchVisibleMap()
{
    // The inputs are copied now, so changing the category or moving the map does not affect a
    // search under way; the captured shared_ptr keeps the service alive.
    runSearch([service = m_service, category = m_category, includeEV = m_includeEV,
               region = searchRegion()](std::stop_token stop) {
        return service->searchPointsOfInterest(category, includeEV, region, std::move(stop));
    });
}

QCoro::Task<QList<FindResult>> FindSheetModel::searchAlong(std::shared_ptr<FindService> service,
                                                           FindLine line, POICategory category,
                                                           bool includeEV, double radiusMetres,
                                                           std::stop_token stop)
{
    // The square reaches the radius on each side of its sample and is at least 1 km wide: a radius
    // of 2 km gives 4 km. On a straight 56 km line running north, 15 samples lie 4 km apart, so
    // such squares just meet.
    const double side = std::max(1000.0, 2 * radiusMetres);
    QList<FindResult> collected;
    // One search after another: public servers take one request at a time from us.
    for (const GeoCoordinate &sample : samplePointsAlongLine(line, alongSamples)) {
        if (stop.stop_requested())
            co_return {};
        QCoro::Task<QList<FindResult>> search =
            service->searchPointsOfInterest(category, includeEV, regionAroundPoint(sample, side), stop);
        collected += co_await search;
    }
    // Neighbouring squares can overlap and return a place twice, so duplicates go first. The line
    // filter is still needed: the corner of a 4 km square lies about 2.8 km from its centre,
    // beyond a 2 km radius.
    co_return resultsAlongLine(dedupeFindResults(collected, 50), line, radiusMetres);
}

void FindSheetModel::searchAlongSelection()
{
    const std::optional<FindLine> line = selectionLine();
    // Without a line the runner is still used, so the sheet shows its nothing-found message
    // instead of staying silent.
    runSearch([service = m_service, line = line.value_or(FindLine()), hasLine = line.has_value(),
               category = m_category, includeEV = m_includeEV,
               radius = m_radiusKm * 1000](std::stop_token stop) -> QCoro::Task<QList<FindResult>> {
        // The inner lambda captures nothing, so its coroutine holds no reference to the temporary
        // closure, which is gone before the task is awaited.
        if (!hasLine)
            return []() -> QCoro::Task<QList<FindResult>> { co_return QList<FindResult>(); }();
        return searchAlong(service, line, category, includeEV, radius, std::move(stop));
    });
}

void FindSheetModel::findAddress()
{
    runSearch([service = m_service, street = street, city = city, postcode = postcode,
               country = country](std::stop_token stop) {
        return service->geocodeAddress(street, city, postcode, country, std::move(stop));
    });
}

void FindSheetModel::findIntersection()
{
    const std::optional<QString> query = intersectionQueryText(streetA, streetB, interCity);
    // Returns before the runner, so the busy flag, list and pins stay as they are.
    if (!query)
        return;
    runSearch([service = m_service, query = *query, region = searchRegion()](std::stop_token stop) {
        return service->searchPlaces(query, region, std::move(stop));
    });
}

bool FindSheetModel::locateCoordinates()
{
    const std::optional<GeoCoordinate> position = parsePositionText(coordText);
    // A text may parse and still name a position off the earth; canLocate tests only the parsing,
    // so that case is refused here.
    if (!position || !position->isValid()) {
        setMessage(QString::fromLatin1(unreadableCoordinatesMessage));
        return false;
    }
    if (!m_state)
        return false;
    PlacePin pin;
    pin.name = QStringLiteral("Located position");
    pin.subtitle = CoordinateFormat::current().format(position->latitude, position->longitude);
    pin.latitude = position->latitude;
    pin.longitude = position->longitude;
    m_state->setPlacePin(pin);
    m_state->setZoomToPlace(AppState::PlaceCoordinate{position->latitude, position->longitude, 0.05});
    return true;
}

void FindSheetModel::showResult(const FindResult &result)
{
    if (!m_state || !hasUsablePosition(result))
        return;
    PlacePin pin;
    pin.name = result.name;
    pin.subtitle = result.subtitle;
    pin.latitude = result.latitude;
    pin.longitude = result.longitude;
    m_state->setPlacePin(pin);
    m_state->setZoomToPlace(AppState::PlaceCoordinate{result.latitude, result.longitude, 0.02});
}

void FindSheetModel::clearPins()
{
    // The sheet's list and the window's pins are set separately, so both have to be emptied.
    m_results.clear();
    if (m_state)
        m_state->setFindResults({});
    Q_EMIT resultsChanged();
    Q_EMIT changed();
}

void FindSheetModel::addToRoute(const FindResult &result)
{
    const std::optional<LibraryItem> item = selectedItem();
    Route *route = item ? item->route() : nullptr;
    if (!route || !result.alongMeters || !hasUsablePosition(result) || !m_state)
        return;
    // The window inserts into its current route, which is the one being drawn while there is
    // one: the place goes in only when that is the route the distances were measured on.
    if (const std::optional<ObjectId> &draft = m_state->draftRouteID()) {
        if (*draft != route->objectId())
            return;
    } else if (m_state->isCreatingRoute()) {
        // A route is being drawn but has no id yet to compare, so nothing can show that it is the
        // measured one.
        return;
    }
    // Orders are paired with the distances by position; unequal lengths give none. With orders 10,
    // 20 and 30 at 0, 4000 and 9000 m, a place 5000 m along goes after 20.
    QList<qint64> orders;
    for (const RoutePoint *point : route->sortedPoints())
        orders.append(point->order());
    const std::optional<qint64> after =
        insertAfterOrder(RouteTransforms::pointDistancesAlongRoute(*route), orders, *result.alongMeters);
    if (!after)
        return;
    // The model does not change the route itself: it posts a request scoped to this window's
    // state, and routeOID names the route the distances belong to.
    CommandBus::shared().postScoped(
        QStringLiteral("FernquarryInsertRouteViaPoint"), m_state,
        {{QStringLiteral("afterOrder"), QVariant::fromValue(int(*after))},
         {QStringLiteral("lat"), QVariant::fromValue(result.latitude)},
         {QStringLiteral("lon"), QVariant::fromValue(result.longitude)},
         {QStringLiteral("routeOID"), QVariant::fromValue<quint64>(route->objectId())}});
    setMessage(result.name + QStringLiteral(" added to ") + route->name() + QLatin1Char('.'));
}

void FindSheetModel::setMessage(const std::optional<QString> &message)
{
    m_message = message;
    Q_EMIT changed();
}

} // namespace fq
