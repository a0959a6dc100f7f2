#pragma once

// The sheet in which the user edits each activity's routing defaults: average speed, roads to
// avoid and, for trucks and motor homes, the vehicle's size. Every change is stored at once, so
// "Done" only closes it; there is no cancel.

#include "inspector/manageactivitiesmodel.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace fq {

class AppSettings;

class ManageActivitiesSheet : public QDialog
{
    Q_OBJECT
public:
    // Opens on driving with its stored record, in the units of `appSettings`.
    ManageActivitiesSheet(ActivitySettings &settings, AppSettings &appSettings, QWidget *parent = nullptr);

    ManageActivitiesModel &model() const { return *m_model; }

    // The parts, for tests.
    QListWidget *activityList() const { return m_list; }
    QGroupBox *activitySection() const { return m_activitySection; }
    QLineEdit *speedField() const { return m_speed; }
    QLabel *speedUnitLabel() const { return m_speedUnit; }
    QCheckBox *avoidMotorwaysSwitch() const { return m_avoidMotorways; }
    QCheckBox *avoidTollsSwitch() const { return m_avoidTolls; }
    QLabel *routingCaption() const { return m_routingCaption; }
    QGroupBox *vehicleSection() const { return m_vehicleSection; }
    QLineEdit *vehicleField(VehicleField field) const { return m_vehicle[int(field)]; }
    QLabel *vehicleUnitLabel(VehicleField field) const { return m_vehicleUnit[int(field)]; }
    QPushButton *restoreDefaultsButton() const { return m_restore; }
    QPushButton *doneButton() const { return m_done; }

    static QString offRoadCaption();
    static QString directCaption();
    static QString vehicleCaption();

private:
    void refresh();
    void commitSpeed();
    void commitVehicle(VehicleField field);

    AppSettings &m_appSettings;
    ManageActivitiesModel *m_model;
    QListWidget *m_list;
    QGroupBox *m_activitySection;
    QLineEdit *m_speed;
    QLabel *m_speedUnit;
    QCheckBox *m_avoidMotorways;
    QCheckBox *m_avoidTolls;
    QLabel *m_routingCaption;
    QGroupBox *m_vehicleSection;
    std::array<QLineEdit *, 4> m_vehicle{};
    std::array<QLabel *, 4> m_vehicleUnit{};
    QPushButton *m_restore;
    QPushButton *m_done;
};

} // namespace fq
