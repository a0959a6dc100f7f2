#pragma once

// The state and steps of the new-trip wizard, without its widgets: the activity, the two places
// (typed coordinates, grid references, a place search or the map pin), the days, and the
// planning run that Create Trip starts. Every look-up and the planning run are main-thread
// coroutines that write to the model only while it still exists.

#include "state/findresult.h"
#include "preferences/measurementsystem.h"
#include "trips/tripplanning.h"
#include "trips/tripservices.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace fq {

class ModelContext;

class NewTripModel : public QObject
{
    Q_OBJECT
public:
    enum class Row { start, end };
    // Called once a planning run has saved its trip, with the trip and the route builder's notice;
    // also after the wizard has closed.
    using Created = std::function<void(PersistentIdentifier trip, std::optional<QString> notice)>;

    NewTripModel(ModelContext &context, TripPlannerServices services = TripPlannerServices::shared(),
                 QObject *parent = nullptr);
    ~NewTripModel() override;

    static QStringList stepNames();

    // The services the wizard searches, routes and speaks of routing through.
    const TripPlannerServices &services() const { return m_services; }

    int step() const { return m_step; }
    void setStep(int step);
    void next();
    void back();
    bool canAdvance() const;

    RouteProfile activity() const { return m_activity; }
    void setActivity(RouteProfile activity);

    QString text(Row row) const { return row == Row::start ? m_startText : m_endText; }
    void setText(Row row, const QString &text);
    const std::optional<TripPlace> &place(Row row) const { return row == Row::start ? m_start : m_end; }

    QDateTime startDate() const { return m_startDate; }
    void setStartDate(const QDateTime &date);
    QDateTime departure() const { return m_departure; }
    void setDeparture(const QDateTime &time);
    bool byHours() const { return m_byHours; }
    void setByHours(bool byHours);
    double hours() const { return m_hours; }
    void setHours(double hours);
    double distance() const { return m_distance; }
    void setDistance(double distance);

    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }

    // Typed coordinates or grid references fill the row at once; other text is searched for.
    void resolvePlace(Row row, const QString &text);
    // Whether a place search of the row is still waiting for its answer (or its time-out).
    bool isSearching(Row row) const { return m_searching[row == Row::start ? 0 : 1] > 0; }
    void useMapPin(Row row, const std::optional<PlacePin> &pin);
    DayLimit dayLimit(MeasurementSystem system) const;
    qint64 dailyStartMinutes() const;
    // The review line: "<activity>: <start> → <end>", "?" for a missing place.
    QString summary() const;

    // Starts planning with the OpenRouteService key as read now.
    void createTrip(MeasurementSystem system, std::optional<QString> openRouteServiceKey, Created created);

    // The error line of a place search that found nothing: "Could not find" only when the search
    // answered; a failed search says why ("No internet connection.", the server's error).
    static QString searchFailureText(const QString &text, const QString &failure);

    // A typed text read as coordinates: decimal or lettered degrees, else an MGRS or UTM grid
    // reference (trimmed, upper case).
    static std::optional<GeoCoordinate> parseTypedPlace(const QString &text);

Q_SIGNALS:
    void changed();

private:
    void setPlace(Row row, const TripPlace &place);

    ModelContext &m_context;
    TripPlannerServices m_services;
    int m_step = 0;
    RouteProfile m_activity = RouteProfile::motorcycle;
    QString m_startText;
    QString m_endText;
    std::optional<TripPlace> m_start;
    std::optional<TripPlace> m_end;
    QDateTime m_startDate;
    QDateTime m_departure;
    bool m_byHours = true;
    double m_hours = 6.0;
    double m_distance = 250.0;
    bool m_busy = false;
    int m_searching[2] = {0, 0}; // searches under way, start and end row
    std::optional<QString> m_error;
    // The row whose search the error is about; none for a planning error.
    std::optional<Row> m_errorRow;
};

} // namespace fq
