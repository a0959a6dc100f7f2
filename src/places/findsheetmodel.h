#pragma once

// The state and actions of one Find sheet: the mode, the chosen category, the radius and the
// typed fields; the runner every search goes through, which publishes its results to the sheet
// and to the window's find pins; the four searches; Locate, Show, Clear Pins; and Add to route,
// which asks the window to insert a found place into the selected route.
//
// A search is never cancelled by the sheet: one that outlives it still pins its results on the
// window's map, and writes nothing into the closed sheet. It stops only when the window goes.

#include "state/findresult.h"
#include "state/libraryitem.h"
#include "places/findgeometry.h"
#include "places/findservice.h"
#include "places/poicategory.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace fq {

class AppState;

class FindMode
{
public:
    enum Value { poi, near, address, intersection, coordinates };

    constexpr FindMode(Value value = poi) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static QList<FindMode> allCases();
    QString rawValue() const;
    static std::optional<FindMode> fromRawValue(QStringView raw);
    // The segment title: "Points of Interest", "Near Selected", …
    QString title() const;

private:
    Value m_value;
};

// A search the runner awaits: it reads its inputs when made and gives the results.
using FindWork = std::function<QCoro::Task<QList<FindResult>>(std::stop_token stop)>;

class FindSheetModel : public QObject
{
    Q_OBJECT
public:
    static constexpr double minRadiusKm = 0.5;
    static constexpr double maxRadiusKm = 25.0;
    static constexpr double radiusStepKm = 0.5;
    static constexpr int alongSamples = 15;
    static constexpr char nothingFoundMessage[] =
        "Nothing found. Try another category, a wider area, or check your internet connection.";
    static constexpr char unreadableCoordinatesMessage[] = "Could not read those coordinates.";

    FindSheetModel(AppState &state, std::shared_ptr<FindService> service, FindMode mode,
                   QObject *parent = nullptr);
    ~FindSheetModel() override;

    AppState *appState() const;

    FindMode mode() const { return m_mode; }
    // A new mode empties the list and the message (the map keeps its pins).
    void setMode(FindMode mode);
    POICategory category() const { return m_category; }
    void setCategory(POICategory category);
    bool includeEV() const { return m_includeEV; }
    void setIncludeEV(bool on);
    double radiusKm() const { return m_radiusKm; }
    void setRadiusKm(double km); // kept within 0.5…25
    void stepRadius(int steps);

    QString street, city, postcode, country; // the address form
    QString streetA, streetB, interCity;     // the crossing form
    QString coordText;
    // Tell the model a field changed so that the buttons follow.
    void fieldsEdited() { Q_EMIT changed(); }

    const QList<FindResult> &results() const { return m_results; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &message() const { return m_message; }

    // What the sheet enables.
    bool canSearchVisibleMap() const { return !m_busy; }
    bool canSearchAlongSelection() const { return !m_busy && selectionLine().has_value(); }
    bool canFindAddress() const;
    bool canFindIntersection() const;
    bool canLocate() const;
    // Whether rows offer "Add to route": near mode with one route selected.
    bool offersAddToRoute() const;

    // "Within 2.0 km of the line".
    QString radiusLabel() const;
    // The second line of a result's row.
    QString resultDetail(const FindResult &result) const;

    // The selection the searches read.
    std::optional<LibraryItem> selectedItem() const;
    std::optional<FindLine> selectionLine() const;
    // The visible map, or 0.5° around the map's centre before the map has reported one.
    CoordinateRegion searchRegion() const;

    // The runner: busy until the work ends, then the list, the pins and the message.
    void runSearch(FindWork work);
    void searchVisibleMap();
    void searchAlongSelection();
    void findAddress();
    void findIntersection();

    // Locate: true when the text was read and the place pinned (the sheet then closes).
    bool locateCoordinates();
    // Show: pins the result and zooms to it (the sheet then closes).
    void showResult(const FindResult &result);
    void clearPins();
    void addToRoute(const FindResult &result);

    // The searches on their own, for callers with their own runner.
    static QCoro::Task<QList<FindResult>> searchAlong(std::shared_ptr<FindService> service, FindLine line,
                                                      POICategory category, bool includeEV,
                                                      double radiusMetres, std::stop_token stop);

Q_SIGNALS:
    void changed();
    void resultsChanged();

private:
    friend QCoro::Task<void> runFindWork(QPointer<FindSheetModel> sheet, QPointer<AppState> state,
                                         FindWork work, std::shared_ptr<std::stop_source> stop);
    void publish(const QList<FindResult> &results);
    void setMessage(const std::optional<QString> &message);

    QPointer<AppState> m_state;
    std::shared_ptr<FindService> m_service;
    FindMode m_mode;
    POICategory m_category = POICategory::fuel;
    bool m_includeEV = false;
    double m_radiusKm = 2.0;
    QList<FindResult> m_results;
    bool m_busy = false;
    std::optional<QString> m_message;
};

} // namespace fq
