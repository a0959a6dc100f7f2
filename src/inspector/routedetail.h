#pragma once

// The inspector's panel of one route: its name with undo, how to add points, distance,
// duration, climb and descent, the profile, the list of its points, and the routing choices
// (average speed, Garmin colour, activity, roads to avoid) above the routing message.

#include "inspector/inspectorenvironment.h"
#include "inspector/itemnamefield.h"
#include "library/changeset.h"
#include "routing/routepointrows.h"

#include <QAbstractListModel>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

namespace fq {

class AppState;
class ElevationChart;
class Route;
class RoutePoint;
class StatCard;

// The rows of a route's points; the checkbox of a row is the point the row shows.
class RoutePointsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { kindRole = Qt::UserRole + 1, orderRole };

    RoutePointsModel(ObjectId route, const InspectorEnvironment &environment, QObject *parent = nullptr);
    void reload();
    const QList<RoutePointRows::Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Announced on the device (a via point): on and fixed for the ends.
    bool isAnnounced(int row) const;
    // Makes the row's point a via or a shaping point and saves at once.
    void setAnnounced(int row, bool announced);

private:
    Route *route() const;

    ObjectId m_route;
    InspectorEnvironment m_env;
    QList<RoutePointRows::Row> m_rows;
    QList<ObjectId> m_points; // the point of each row, in the same stable order
};

// "Route points (n)" over the hint and the rows; open by default for 1 to 5 points between the
// ends, and as the user last left it after that.
class RoutePointsList : public QWidget
{
    Q_OBJECT
public:
    RoutePointsList(ObjectId route, const InspectorEnvironment &environment, QWidget *parent = nullptr);
    bool isExpanded() const;
    void toggle();
    QToolButton *header() const { return m_header; }
    QListView *view() const { return m_view; }
    RoutePointsModel *model() const { return m_model; }
    // Asks the map to show the row's point.
    void focusPoint(int row);
    void refresh();

private:
    // The header, the visibility and the height for the rows the model holds.
    void showRows();

    InspectorEnvironment m_env;
    std::optional<bool> m_expanded;
    RoutePointsModel *m_model;
    QToolButton *m_header;
    QWidget *m_body;
    QListView *m_view;
};

class RouteDetail : public QWidget
{
    Q_OBJECT
public:
    RouteDetail(Route &route, const InspectorEnvironment &environment, QWidget *parent = nullptr);

    ItemNameField *nameField() const { return m_name; }
    StatCard *distanceCard() const { return m_distance; }
    StatCard *durationCard() const { return m_duration; }
    StatCard *ascentCard() const { return m_ascent; }
    StatCard *descentCard() const { return m_descent; }
    ElevationChart *chart() const { return m_chart; }
    RoutePointsList *pointsList() const { return m_points; }
    QDoubleSpinBox *speedBox() const { return m_speed; }
    QLabel *speedLabel() const { return m_speedLabel; }
    QComboBox *colorPicker() const { return m_color; }
    QComboBox *profilePicker() const { return m_profile; }
    QCheckBox *avoidMotorwaysBox() const { return m_avoidMotorways; }
    QCheckBox *avoidTollsBox() const { return m_avoidTolls; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *routingKeyButton() const { return m_routingKey; }
    QPushButton *elevationKeyButton() const { return m_elevationKey; }
    QLabel *elevationNote() const { return m_elevationNote; }
    QPushButton *addPointsButton() const { return m_addPoints; }
    QLabel *extendHint() const { return m_extendHint; }

    double averageSpeedKmh() const { return m_speedKmh; }
    void setAverageSpeedKmh(double kmh);

private:
    Route *route() const;
    void refresh();
    void refreshEditing();
    void refreshSettings();
    void refreshMessage();
    // The routing message in red for an error, else as secondary text.
    void inkMessage();
    void syncSpeed();

    ObjectId m_id;
    InspectorEnvironment m_env;
    double m_speedKmh;
    bool m_syncing = false;
    ItemNameField *m_name;
    QWidget *m_idleEditing;
    QWidget *m_extendEditing;
    QButtonGroup *m_extendSide;
    QLabel *m_extendHint;
    QPushButton *m_addPoints;
    StatCard *m_distance;
    StatCard *m_duration;
    StatCard *m_ascent;
    StatCard *m_descent;
    QLabel *m_elevationNote;
    QPushButton *m_elevationKey;
    ElevationChart *m_chart;
    RoutePointsList *m_points;
    QWidget *m_pointsCard; // shown only while the list has rows to show
    QDoubleSpinBox *m_speed;
    QLabel *m_speedLabel;
    QComboBox *m_color;
    QComboBox *m_profile;
    QCheckBox *m_avoidMotorways;
    QCheckBox *m_avoidTolls;
    QLabel *m_message;
    bool m_messageIsError = false;
    QPushButton *m_routingKey;
};

} // namespace fq
