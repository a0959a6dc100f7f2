#pragma once

// The inspector's panel of one waypoint: its name, elevation, symbol and position, each written
// straight into the model, and deleting it after a confirmation.

#include "inspector/inspectorenvironment.h"
#include "inspector/itemnamefield.h"
#include "inspector/waypointediting.h"
#include "library/changeset.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace fq {

class StatCard;
class Waypoint;

class WaypointDetail : public QWidget
{
    Q_OBJECT
public:
    WaypointDetail(Waypoint &waypoint, const InspectorEnvironment &environment, QWidget *parent = nullptr);

    ObjectId waypointId() const { return m_id; }
    ItemNameField *nameField() const { return m_name; }
    QComboBox *symbolPicker() const { return m_symbol; }
    QLineEdit *latitudeField() const { return m_lat; }
    QLineEdit *longitudeField() const { return m_lon; }
    StatCard *elevationCard() const { return m_elevation; }
    QPushButton *deleteButton() const { return m_delete; }
    // The confirmation while it is open.
    QMessageBox *deleteConfirmation() const { return m_confirm; }

    // The panel's operations, as the controls start them.
    void changeSymbol(const QString &chosen);
    void commitLatitude();
    void commitLongitude();
    void syncCoordinateTexts();
    void presentDeleteConfirmation();
    void deleteWaypoint();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Waypoint *waypoint() const;
    void modelChanged(const ChangeSet &changes);
    void refresh();
    void refreshSymbol();
    void refreshElevation();

    ObjectId m_id;
    InspectorEnvironment m_env;
    ItemNameField *m_name;
    StatCard *m_elevation;
    QComboBox *m_symbol;
    QLineEdit *m_lat;
    QLineEdit *m_lon;
    QPushButton *m_delete;
    QPointer<QMessageBox> m_confirm;
};

} // namespace fq
