#pragma once

// The new-trip wizard: a window-modal sheet of four steps (activity, start and end, days, build)
// over NewTripModel. It shows and sends; the model holds the state and runs the planning.

#include "trips/newtripmodel.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

namespace fq {

class BusySpinner;

class NewTripSheet : public QDialog
{
    Q_OBJECT
public:
    // pin gives the window's place pin at the moment it is asked for.
    NewTripSheet(ModelContext &context, std::function<std::optional<PlacePin>()> pin,
                 NewTripModel::Created created, QWidget *parent = nullptr,
                 TripPlannerServices services = TripPlannerServices::shared());

    NewTripModel &model() { return *m_model; }
    // Re-reads the place pin (the window calls it when the pin changes).
    void refreshPin();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QWidget *activityStep();
    QWidget *placesStep();
    QWidget *daysStep();
    QWidget *readyStep();
    QWidget *placeRow(NewTripModel::Row row);
    void update();
    MeasurementSystem system() const;
    static std::optional<QString> openRouteServiceKey();

    NewTripModel *m_model;
    std::function<std::optional<PlacePin>()> m_pin;
    NewTripModel::Created m_created;
    QList<QLabel *> m_stepLabels;
    QStackedWidget *m_steps = nullptr;
    QComboBox *m_activity = nullptr;
    QLabel *m_notice = nullptr;
    QLineEdit *m_startText = nullptr;
    QLineEdit *m_endText = nullptr;
    QLabel *m_startMark = nullptr;
    QLabel *m_endMark = nullptr;
    BusySpinner *m_startBusy = nullptr;
    BusySpinner *m_endBusy = nullptr;
    QPushButton *m_startPin = nullptr;
    QPushButton *m_endPin = nullptr;
    QDateEdit *m_firstDay = nullptr;
    QTimeEdit *m_leave = nullptr;
    QRadioButton *m_hoursSegment = nullptr;
    QRadioButton *m_distanceSegment = nullptr;
    QDoubleSpinBox *m_hours = nullptr;
    QSpinBox *m_distance = nullptr;
    QLabel *m_limitTitle = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_create = nullptr;
    bool m_updating = false;
};

} // namespace fq
