/*
 * Supplies the texts of the guided tours and runs one tour at a time as a small state machine.
 * start() shows the first step, a matching report() or a call of next() moves forward, back()
 * returns one step, and moving past the last step ends in done. Going forward keeps one order:
 * store the state, raise the step token, then evaluate the new step, which may be passed at once
 * when its condition already holds.
 */
#include "tourcontroller.h"

#include <array>

namespace fq {

namespace {
// Indexed by the value of TourEvent in both directions, so an event added to or moved in the enum
// needs the same change here.
constexpr std::array<const char *, 17> kTourEventNames = {
    "baseCampFolderChooserOpened",
    "baseCampImported",
    "placeSearchFocused",
    "placeQueryTyped",
    "placeResultPicked",
    "waypointAdded",
    "routeToolStarted",
    "routePointAdded",
    "routeSelected",
    "splitDialogOpened",
    "routeSplit",
    "tripSheetStarted",
    "tripSheetSaved",
    "routeSaved",
    "deviceConnected",
    "sentToDevice",
    "tripCreated",
};

// For instructions built at run time, such as those with a shortcut filled in; the overload below
// takes plain literals and forwards to this one.
TourStep tourStep(const char *title, const QString &instruction, std::optional<TourAnchor> anchor,
                  std::optional<TourEvent> completion,
                  TourStep::ToolbarHint hint = TourStep::ToolbarHint::none)
{
    return TourStep{QString::fromUtf8(title), instruction, anchor, completion, hint};
}

TourStep tourStep(const char *title, const char *instruction, std::optional<TourAnchor> anchor,
                  std::optional<TourEvent> completion,
                  TourStep::ToolbarHint hint = TourStep::ToolbarHint::none)
{
    // The literals hold characters such as "…", which take several bytes in UTF-8 and would come
    // out garbled if read as Latin-1.
    return tourStep(title, QString::fromUtf8(instruction), anchor, completion, hint);
}

} // namespace

QString tourEventRawValue(TourEvent event)
{
    // The index is not checked, so the event must be one of the declared cases.
    return QString::fromLatin1(kTourEventNames[static_cast<std::size_t>(event)]);
}

std::optional<TourEvent> tourEventFromRawValue(const QString &raw)
{
    // The match is exact, capitals included, and text that names no event gives none.
    for (std::size_t i = 0; i < kTourEventNames.size(); ++i) {
        if (raw == QLatin1String(kTourEventNames[i]))
            return static_cast<TourEvent>(i);
    }
    return std::nullopt;
}

// findKeys fills the first step of "place" and printKeys the second step of "print". In "route"
// two steps in a row wait for routePointAdded; one report completes only one of them, so the first
// map click leads to "Add more points" and the second click leads on from there, as long as no
// condition set for that event already holds.
QList<Tour> Tour::catalogue(const QString &findKeys, const QString &printKeys)
{
    using A = TourAnchor;
    using E = TourEvent;
    const auto none = std::nullopt;
    return {
        Tour{QStringLiteral("import"),
             QStringLiteral("Import from BaseCamp"),
             QStringLiteral("tray.and.arrow.down"),
             {tourStep("Open the import menu",
                       "Click + at the top of the sidebar, then Import BaseCamp folder…", A::sidebar,
                       E::baseCampFolderChooserOpened),
              tourStep("Choose your export folder",
                       "Pick the folder you exported from BaseCamp (one GPX file per list).", none,
                       E::baseCampImported),
              tourStep("Your lists are here",
                       "Each folder and list from BaseCamp now appears in the sidebar.", A::sidebar, none)},
             QStringLiteral("Your BaseCamp library is in Fernquarry.")},
        Tour{QStringLiteral("place"),
             QStringLiteral("Find a place"),
             QStringLiteral("magnifyingglass"),
             {tourStep("Open place search",
                       QStringLiteral("Press %1 or click the search bar on the map.").arg(findKeys),
                       A::placeSearch, E::placeSearchFocused),
              tourStep("Type a place", "A town, an address, a peak, or coordinates like 47.26, 11.39.",
                       A::placeSearch, E::placeQueryTyped),
              tourStep("Pick a result", "Click a suggestion, or use the arrow keys and Return.",
                       A::placeSearch, E::placeResultPicked),
              tourStep("Save it as a waypoint", "Click Add waypoint on the card.", A::placeCard,
                       E::waypointAdded)},
             QStringLiteral("The place is saved as a waypoint in your library.")},
        Tour{QStringLiteral("route"),
             QStringLiteral("Plan a route"),
             QStringLiteral("point.topleft.down.to.point.bottomright.curvepath"),
             {tourStep("Start a new route", "Click New route (the road icon) in the toolbar.", none,
                       E::routeToolStarted),
              tourStep("Click your start", "Click the map where the route begins.", A::map,
                       E::routePointAdded),
              tourStep("Add more points", "Click the next place you want to go. The route follows the roads.",
                       A::map, E::routePointAdded),
              tourStep("Check distance and climb",
                       "The inspector shows distance, time and elevation as you plan.", A::inspector, none),
              tourStep("Save your route", "Click Done in the toolbar to save the route to your library.",
                       none, E::routeSaved, TourStep::ToolbarHint::trailing)},
             QStringLiteral("Your route is saved in the library.")},
        Tour{QStringLiteral("garmin"),
             QStringLiteral("Send to my Garmin"),
             QStringLiteral("arrow.down.to.line"),
             {tourStep(
                  "Plug in your Garmin",
                  "Connect it with USB and wait for it to appear under Devices. Quit Garmin Express if it "
                  "does not.",
                  A::sidebar, E::deviceConnected),
              tourStep("Select a route", "Click the route you want on the device.", A::sidebar,
                       E::routeSelected),
              tourStep("Drag it onto the device", "Drag the route onto your device's name under Devices.",
                       A::sidebar, E::sentToDevice)},
             QStringLiteral("The route is on your Garmin and was checked after copying.")},
        Tour{QStringLiteral("print"),
             QStringLiteral("Print a trip sheet"),
             QStringLiteral("printer"),
             {tourStep("Select a route", "Click the route to print in the sidebar.", A::sidebar,
                       E::routeSelected),
              tourStep("Make the trip sheet",
                       QStringLiteral("Choose File > Print Trip Sheet… or press %1.").arg(printKeys), none,
                       E::tripSheetStarted),
              tourStep("Save the PDF", "Choose where to save it and click Save.", none, E::tripSheetSaved)},
             QStringLiteral("Your trip sheet PDF opens so you can print it.")},
    };
}

// Only the first step waits for an event. The other three have no completion, so neither a report
// nor a condition passes them, only next().
Tour Tour::trip()
{
    using A = TourAnchor;
    const auto none = std::nullopt;
    return Tour{
        QStringLiteral("trip"),
        QStringLiteral("Plan a trip"),
        QStringLiteral("calendar.badge.plus"),
        {tourStep("Start a new trip", "Choose Trip Planner > New Trip… in the menu bar.", none,
                  TourEvent::tripCreated),
         tourStep("Your days",
                  "Each day shows its distance, time, climb and arrival. Hubs are where you sleep.",
                  A::inspector, none),
         tourStep("Move a hub",
                  "Use Change on a hub to pick a nearby town or campsite. Later days are recalculated.",
                  A::inspector, none),
         tourStep("Take it with you",
                  "Trip Planner > Print Itinerary… makes a page per day; Export Trip as GPX gives one file "
                  "per day.",
                  none, none)},
        QStringLiteral("Your trip is saved under Trips in the sidebar.")};
}

TourController &TourController::shared()
{
    // Created on the first call and never deleted, so no destructor runs at exit, when other
    // objects it touches may already be gone.
    static TourController *controller = new TourController;
    return *controller;
}

void TourController::setState(const State &state)
{
    // Two idle states count as equal whatever tour they hold, so ending twice emits once.
    if (m_state == state)
        return;
    m_state = state;
    // Emitted after the assignment, so a directly connected slot that calls state() sees the new
    // value.
    Q_EMIT stateChanged();
}

// Marks each arrival at a step, even where the state is equal. Starting the same tour again while
// it is on its first step emits no stateChanged, but the token still goes up.
void TourController::raiseStepToken()
{
    ++m_stepToken;
    Q_EMIT stepTokenChanged(m_stepToken);
}

void TourController::start(const Tour &tour)
{
    // A tour without steps is done at once: no token is raised and nothing is evaluated.
    if (tour.steps.isEmpty()) {
        setState(State::done(tour));
        return;
    }
    setState(State::running(tour, 0));
    raiseStepToken();
    // Comes last because it may move the tour on. If a slot ended the tour during the signals
    // above, it finds no current step and does nothing.
    evaluateCurrentStep();
}

void TourController::report(TourEvent event)
{
    // Sent for every event, with or without a running tour. The step is looked up afterwards, so a
    // change of state made by a slot is taken into account.
    Q_EMIT reported(event);
    const TourStep *step = m_state.step();
    // Events are not remembered: one reported before its step is current never counts.
    if (step && step->completion == event)
        next();
}

void TourController::next()
{
    // Makes a call while idle or done harmless; advance() itself does not test for a running tour.
    if (!m_state.isRunning())
        return;
    advance();
}

void TourController::advance()
{
    // With five steps, index 3 leads to 4, the last step; from 4 the result is 5, which is not
    // below the size, so the tour is done.
    const int following = m_state.index + 1;
    if (following >= m_state.tour.steps.size()) {
        setState(State::done(m_state.tour));
        return;
    }
    setState(State::running(m_state.tour, following));
    raiseStepToken();
    // This may call advance() again, so a run of steps whose conditions already hold is passed in
    // one go, each with its own state change and token. The index grows each time, so the chain
    // stops at done at the latest.
    evaluateCurrentStep();
}

void TourController::back()
{
    // Back on the first step does nothing; it does not end the tour.
    if (!m_state.isRunning() || m_state.index <= 0)
        return;
    // The step reached is not evaluated: Back onto a step whose condition holds stays there.
    setState(State::running(m_state.tour, m_state.index - 1));
    raiseStepToken();
}

// Only stores the predicate. One that already holds for the current step moves nothing until
// evaluateCurrentStep() runs, either on the next forward step or by a direct call.
void TourController::setCondition(TourEvent event, Condition condition)
{
    if (condition)
        m_conditions.insert(event, std::move(condition));
    else
        m_conditions.remove(event);
}

void TourController::evaluateCurrentStep()
{
    const TourStep *step = m_state.step();
    // A step without a completion event has no condition to look up and stays until next().
    if (!step || !step->completion)
        return;
    const auto found = m_conditions.constFind(*step->completion);
    if (found == m_conditions.constEnd())
        return;
    // A copy: the predicate may replace itself while it runs.
    const Condition condition = *found;
    if (condition && condition())
        advance();
}

std::optional<QString> TourController::progressText() const
{
    if (!m_state.isRunning())
        return std::nullopt;
    // The index counts from 0 and the text from 1: index 1 in a tour of five steps gives "Step 2
    // of 5".
    return QStringLiteral("Step %1 of %2").arg(m_state.index + 1).arg(m_state.tour.steps.size());
}

} // namespace fq
