#pragma once

#include <QObject>
#include <QString>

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

// The one process-wide tour state machine. Every feature reports the actions a tour step may wait
// for; the controller decides whether the running step is done. Until tours run, a report only
// announces itself through `reported`.
class TourController : public QObject {
    Q_OBJECT
public:
    static TourController &shared();

    void report(TourEvent event);

Q_SIGNALS:
    void reported(fq::TourEvent event);

private:
    TourController() = default;
};

} // namespace fq
