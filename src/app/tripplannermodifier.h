#pragma once

// Carries out the trip planner's commands for one window: "FernquarryNewTrip" opens the new-trip
// wizard, "FernquarryTripCommand" opens or deletes a trip, adds or deletes a hub, prints the
// itinerary, exports one GPX file per day or starts the trip tour. It also closes the shown trip
// as soon as something in the library is selected.

#include "library/persistentidentifier.h"
#include "trips/newtripsheet.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

class QWidget;

namespace fq {

class AppState;
class ModelContext;
class Trip;

// The trip becomes the window's open trip: opened now, the library and hub selections cleared,
// drawn on the map, and the map moved to its route.
void openTrip(Trip &trip, AppState &state);
// Draws the trip's route line and hubs on the window's map.
void showTripOnMap(const Trip &trip, AppState &state);

class TripPlannerModifier : public QObject
{
    Q_OBJECT
public:
    // The file panels, behind hooks that tests answer. Each calls back once, with a path or none.
    struct Panels
    {
        std::function<void(QWidget *window, QString proposedName,
                           std::function<void(std::optional<QString>)>)>
            saveItinerary;
        std::function<void(QWidget *window, std::function<void(std::optional<QString>)>)> chooseExportFolder;
        std::function<void(QString path)> openFile;
        std::function<void(QString folder)> revealFolder;
    };

    TripPlannerModifier(QWidget *window, AppState &state, ModelContext &context, QObject *parent = nullptr);
    ~TripPlannerModifier() override;

    Panels &panels() { return m_panels; }
    NewTripSheet *newTripSheet() const { return m_sheet; }
    QMessageBox *deleteAlert() const { return m_deleteAlert; }

    void handleCommand(const QString &command, const QVariantMap &userInfo);
    // The trip named by AppState.selectedTripID, or null.
    Trip *shownTrip() const;
    // Closes the wizard's run of naming and printing: for tests that wait for them.
    int runningTasks() const { return m_running; }

private:
    void showNewTrip();
    void confirmDelete();
    void deleteTrip();
    void hubsChanged(Trip &trip);
    void printItinerary(Trip &trip);
    void exportDays(Trip &trip);
    void writeItinerary(QByteArray pdf, QString path);
    double speedFor(const Trip &trip) const;

    QPointer<QWidget> m_window;
    AppState &m_state;
    ModelContext &m_context;
    Panels m_panels;
    QPointer<NewTripSheet> m_sheet;
    QPointer<QMessageBox> m_deleteAlert;
    int m_running = 0;
    friend struct TripTaskGuard;
};

} // namespace fq
