/*
 * Holds what the new-trip wizard knows and runs its place searches and the planning. Setters store
 * a value, bring it into range where needed and emit changed(), from which a view can redraw.
 * Searches and planning are coroutines started and left to run; they hold the model through a
 * QPointer and report back through callbacks. Both places must be set before the wizard leaves
 * step 1 and before createTrip() does anything.
 */
#include "trips/newtripmodel.h"

#include "formats/coordinateparser.h"
#include "trips/tripbuilder.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace fq {

namespace {

// The parameters are taken by value because the coroutine lives on after its caller has returned;
// references to the caller's variables would dangle after the first wait.
QCoro::Task<void> searchPlace(QPointer<NewTripModel> model, QString text, TripPlannerServices services,
                              std::function<void(NewTripModel *, TripPlace)> found,
                              std::function<void(NewTripModel *, QString)> failed)
{
    const TripPlaceAnswer answer = co_await services.searchPlace(text);
    if (!model)
        co_return; // the wizard closed meanwhile
    if (answer.place) {
        TripPlace named = *answer.place;
        // A place without a name of its own is shown under the text that was searched for.
        if (named.name.isEmpty())
            named.name = text;
        found(model, named);
    } else {
        failed(model, NewTripModel::searchFailureText(text, answer.failure));
    }
}

// The context is held by reference through the whole run, so it must outlive the planning, not
// just the wizard.
QCoro::Task<void> runPlanning(QPointer<NewTripModel> model, TripPlanRequest request, ModelContext &context,
                              TripPlannerServices services, NewTripModel::Created created,
                              std::function<void(NewTripModel *, QString)> failed)
{
    const TripPlanOutcome outcome = co_await planTrip(request, context, services);
    if (!outcome.tripID) {
        if (model)
            failed(model, outcome.errorText.isEmpty() ? QStringLiteral("Could not plan the route.")
                                                      : outcome.errorText);
        co_return;
    }
    // Success is reported even when the model is gone, since the trip exists by then. The model is
    // not told, so its busy flag stays set and a second trip cannot be started from it.
    if (created)
        created(*outcome.tripID, TripBuilder::lastNotice());
}

} // namespace

NewTripModel::NewTripModel(ModelContext &context, TripPlannerServices services, QObject *parent)
    : QObject(parent), m_context(context), m_services(std::move(services))
{
    const QDateTime now = QDateTime::currentDateTime();
    m_startDate = now;
    const QDateTime eightThirty(now.date(), QTime(8, 30));
    // Falls back to the present moment when today at 8:30 is not a valid local time.
    m_departure = eightThirty.isValid() ? eightThirty : now;
}

NewTripModel::~NewTripModel() = default;

QStringList NewTripModel::stepNames()
{
    return {QStringLiteral("Activity"), QStringLiteral("Start and end"), QStringLiteral("Days"),
            QStringLiteral("Build")};
}

// Does not ask canAdvance(); only next() does. An out-of-range step goes to the nearest end, and
// setting the current step again emits nothing.
void NewTripModel::setStep(int step)
{
    step = std::clamp(step, 0, 3);
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT changed();
}

void NewTripModel::next()
{
    if (m_step < 3 && canAdvance())
        setStep(m_step + 1);
}

void NewTripModel::back()
{
    if (m_step > 0)
        setStep(m_step - 1);
}

bool NewTripModel::canAdvance() const
{
    // Step 1 is the page with the two places; the other steps have defaults to go on with.
    return m_step != 1 || (m_start && m_end);
}

void NewTripModel::setActivity(RouteProfile activity)
{
    m_activity = activity;
    Q_EMIT changed();
}

void NewTripModel::setText(Row row, const QString &text)
{
    (row == Row::start ? m_startText : m_endText) = text;
    Q_EMIT changed();
}

void NewTripModel::setStartDate(const QDateTime &date)
{
    m_startDate = date;
    Q_EMIT changed();
}

void NewTripModel::setDeparture(const QDateTime &time)
{
    m_departure = time;
    Q_EMIT changed();
}

void NewTripModel::setByHours(bool byHours)
{
    m_byHours = byHours;
    Q_EMIT changed();
}

void NewTripModel::setHours(double hours)
{
    // Rounds to half hours, then limits: 6.3 becomes 6.5, and 0.2 rounds to 0 and is raised to 1.
    m_hours = std::clamp(std::round(hours * 2) / 2, 1.0, 14.0);
    Q_EMIT changed();
}

void NewTripModel::setDistance(double distance)
{
    // Rounds to tens, then limits: 254 becomes 250, and 3 rounds to 0 and is raised to 10. The
    // unit is chosen later, in dayLimit().
    m_distance = std::clamp(std::round(distance / 10) * 10, 10.0, 1000.0);
    Q_EMIT changed();
}

void NewTripModel::setPlace(Row row, const TripPlace &place)
{
    (row == Row::start ? m_start : m_end) = place;
    // The row now has its place: what went wrong before no longer stands, unless it is the other
    // row's failed search, which that row still shows.
    if (m_error && (!m_errorRow || *m_errorRow == row)) {
        m_error.reset();
        m_errorRow.reset();
    }
    Q_EMIT changed();
}

QString NewTripModel::searchFailureText(const QString &text, const QString &failure)
{
    const QString quoted = QStringLiteral("\"") + text + QStringLiteral("\"");
    // Nobody knows the text only when the search really answered; otherwise the reason it could not.
    if (failure.isEmpty())
        return QStringLiteral("Could not find ") + quoted + QStringLiteral(".");
    return QStringLiteral("Could not search for ") + quoted + QStringLiteral(": ") + failure;
}

// Tries the text as typed for coordinates first, then its trimmed upper-case form as MGRS and last
// as UTM. No result means that resolvePlace() has to search.
std::optional<GeoCoordinate> NewTripModel::parseTypedPlace(const QString &text)
{
    if (const auto coordinate = CoordinateParser::parse(text))
        return coordinate;
    const QString grid = text.trimmed().toUpper();
    if (const auto mgrs = GridReferenceParser::parseMGRS(grid))
        return mgrs;
    return GridReferenceParser::parseUTM(grid);
}

void NewTripModel::resolvePlace(Row row, const QString &text)
{
    if (const std::optional<GeoCoordinate> coordinate = parseTypedPlace(text)) {
        setPlace(row, {text, coordinate->latitude, coordinate->longitude});
        return;
    }
    // The last search to finish wins; the place keeps its value until then, and the row shows
    // it is busy while any of its searches runs.
    const int slot = row == Row::start ? 0 : 1;
    // A count and not a flag, because searches of one row can overlap: with two running, the first
    // answer leaves 1 and the row still shows as busy. It is raised before the search starts, as
    // the coroutine runs at once up to its first wait.
    ++m_searching[slot];
    Q_EMIT changed();
    searchPlace(
        QPointer<NewTripModel>(this), text, m_services,
        [row, slot](NewTripModel *model, TripPlace place) {
            // Lowered before setPlace(), whose changed() makes the view read isSearching() again.
            --model->m_searching[slot];
            model->setPlace(row, place);
        },
        [row, slot](NewTripModel *model, QString message) {
            --model->m_searching[slot];
            // A failed search leaves the row's earlier place as it was and only adds the message.
            model->m_error = message;
            model->m_errorRow = row;
            Q_EMIT model->changed();
        });
}

void NewTripModel::useMapPin(Row row, const std::optional<PlacePin> &pin)
{
    // Without a pin the row keeps its text and place. With one, setPlace() emits the single signal
    // for both changes.
    if (!pin)
        return;
    (row == Row::start ? m_startText : m_endText) = pin->name;
    setPlace(row, {pin->name, pin->latitude, pin->longitude});
}

DayLimit NewTripModel::dayLimit(MeasurementSystem system) const
{
    if (m_byHours)
        return DayLimit::hours(m_hours);
    // The stored number is read in the user's unit: 250 is 250000 m in metric and 402336 m in
    // miles.
    return DayLimit::meters(system == MeasurementSystem::imperial ? m_distance * 1.609344 * 1000
                                                                  : m_distance * 1000);
}

qint64 NewTripModel::dailyStartMinutes() const
{
    // Minutes since midnight, seconds dropped: 8:30 gives 510.
    const QTime time = m_departure.time();
    return qint64(time.hour()) * 60 + time.minute();
}

QString NewTripModel::summary() const
{
    return routeProfileLabel(m_activity) + QStringLiteral(": ") +
           (m_start ? m_start->name : QStringLiteral("?")) + QStringLiteral(" → ") +
           (m_end ? m_end->name : QStringLiteral("?"));
}

void NewTripModel::createTrip(MeasurementSystem system, std::optional<QString> openRouteServiceKey,
                              Created created)
{
    // The busy flag also stops a second run while the first is still planning.
    if (!m_start || !m_end || m_busy)
        return;
    m_busy = true;
    m_error.reset();
    m_errorRow.reset();
    Q_EMIT changed();
    // The start minutes and the day limit are worked out now, so later edits in the wizard do not
    // reach the running plan.
    TripPlanRequest request{
        *m_start,           *m_end, m_activity, m_startDate, dailyStartMinutes(), dayLimit(system),
        openRouteServiceKey};
    runPlanning(QPointer<NewTripModel>(this), request, m_context, m_services, std::move(created),
                [](NewTripModel *model, QString message) {
                    model->m_error = message;
                    // A planning error belongs to no row, so setting either place clears it.
                    model->m_errorRow.reset();
                    model->m_busy = false;
                    Q_EMIT model->changed();
                });
}

} // namespace fq
