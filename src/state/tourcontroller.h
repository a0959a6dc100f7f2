#pragma once

// Guided tours: the events features report, the areas a step can spotlight, the steps and tours,
// the catalogue of getting-started tours, and the one process-wide controller that runs a tour.
// Nothing here is stored: every tour starts from its first step each time.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace fq {

// A user action that can complete a step of a guided tour. The raw text of each case is its
// name; the order is fixed so the catalogue and the reporters agree.
enum class TourEvent {
    baseCampFolderChooserOpened,
    baseCampImported,
    placeSearchFocused,
    placeQueryTyped,
    placeResultPicked,
    waypointAdded,
    routeToolStarted,
    routePointAdded,
    routeSelected,
    splitDialogOpened,
    routeSplit,
    tripSheetStarted,
    tripSheetSaved,
    routeSaved,
    deviceConnected,
    sentToDevice,
    tripCreated,
};

QString tourEventRawValue(TourEvent event);
std::optional<TourEvent> tourEventFromRawValue(const QString &raw);

// The main-window area a step spotlights.
enum class TourAnchor { sidebar, map, inspector, placeSearch, placeCard };

struct TourStep
{
    enum class ToolbarHint { none, trailing };
    QString title;
    QString instruction;
    std::optional<TourAnchor> anchor;
    std::optional<TourEvent> completion; // none: the step waits for Next
    ToolbarHint toolbarHint = ToolbarHint::none;
    friend bool operator==(const TourStep &, const TourStep &) = default;
};

struct Tour
{
    QString id;
    QString title;
    QString symbol;
    QList<TourStep> steps;
    QString doneMessage;
    friend bool operator==(const Tour &, const Tour &) = default;

    // The getting-started tours, in the launcher's order: import, place, route, garmin, print.
    // The key texts follow the menus' shortcuts ("Ctrl+F", "Ctrl+P" as the desktop writes them).
    static QList<Tour> catalogue(const QString &findKeys = QStringLiteral("Ctrl+F"),
                                 const QString &printKeys = QStringLiteral("Ctrl+P"));
    // The trip planner's own tour ("trip"), started from Trip Planner > Show Tutorial.
    static Tour trip();
};

// The one process-wide tour state machine. Every feature reports the actions a tour step may wait
// for; the controller decides whether the running step is done. All on the main thread.
class TourController : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        enum class Kind { idle, running, done };
        Kind kind = Kind::idle;
        Tour tour;     // running and done
        int index = 0; // running
        static State idle() { return {}; }
        static State running(Tour tour, int index) { return {Kind::running, std::move(tour), index}; }
        static State done(Tour tour) { return {Kind::done, std::move(tour), 0}; }
        bool isIdle() const { return kind == Kind::idle; }
        bool isRunning() const { return kind == Kind::running; }
        bool isDone() const { return kind == Kind::done; }
        // The current step while running.
        const TourStep *step() const
        {
            return isRunning() && index >= 0 && index < tour.steps.size() ? &tour.steps[index] : nullptr;
        }
        friend bool operator==(const State &a, const State &b)
        {
            if (a.kind != b.kind)
                return false;
            if (a.kind == Kind::idle)
                return true;
            return a.tour == b.tour && (a.kind != Kind::running || a.index == b.index);
        }
    };
    using Condition = std::function<bool()>;

    static TourController &shared();

    const State &state() const { return m_state; }
    // An equal state changes nothing and tells nobody. Views set idle to end a tour.
    void setState(const State &state);
    void end() { setState(State::idle()); }
    int stepToken() const { return m_stepToken; }

    void start(const Tour &tour);
    void report(TourEvent event);
    void next();
    void back();
    // Replaces an earlier predicate of the event; an empty one removes it.
    void setCondition(TourEvent event, Condition condition);
    void evaluateCurrentStep();
    // "Step 2 of 5" while a tour runs; none otherwise.
    std::optional<QString> progressText() const;

Q_SIGNALS:
    void reported(fq::TourEvent event);
    void stateChanged();
    void stepTokenChanged(int token);

private:
    TourController() = default;
    void advance(); // to the next step (with evaluation) or to done
    void raiseStepToken();

    State m_state;
    int m_stepToken = 0;
    QHash<TourEvent, Condition> m_conditions;
};

} // namespace fq
