#pragma once

// Carries out the trip planner's commands for one window: "FernquarryNewTrip" opens the new-trip
// wizard, "FernquarryTripCommand" opens or deletes a trip, adds or deletes a hub, prints the
// itinerary, exports one GPX file per day or starts the trip tour. It also closes the shown trip
// as soon as something in the library is selected.

#include "library/persistentidentifier.h"
#include "trips/newtripsheet.h"
#include "trips/tripopening.h"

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
    // How many naming and printing tasks are under way: for tests that wait for them.
    int runningTasks() const;

private:
    void showNewTrip();
    void confirmDelete();
    void deleteTrip();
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
