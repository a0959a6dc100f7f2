#pragma once

// The card of the user's position (opened by a click on the dot) with "Add waypoint here" and
// "Start route here", and the "From My Location" button that starts a new route there. Both post
// their commands with the window's AppState as object.

#include "state/appstate.h"
#include "widgets/glasspanel.h"

#include <QPointer>

class QLabel;
class QToolButton;

namespace fq {

class PillButton;

class MyLocationCard : public GlassPanel
{
    Q_OBJECT
public:
    static constexpr int preferredWidth = 380;
    QSize sizeHint() const override;

    explicit MyLocationCard(AppState &state, QWidget *parent = nullptr);

    // Whether the card shows: wanted, the position granted and a fix known.
    static bool isWanted(const AppState &state);
    // "Accurate to about 13 m"; empty for a fix without a usable accuracy.
    static QString accuracyText(const LocationFix &fix);

    QLabel *coordinateLabel() const { return m_coordinate; }
    QLabel *accuracyLabel() const { return m_accuracy; }
    PillButton *addWaypointButton() const { return m_addWaypoint; }
    PillButton *startRouteButton() const { return m_startRoute; }
    QToolButton *closeButton() const { return m_close; }

private:
    void refresh();
    void post(const QString &name);

    QPointer<AppState> m_state;
    QLabel *m_coordinate;
    QLabel *m_accuracy;
    PillButton *m_addWaypoint;
    PillButton *m_startRoute;
    QToolButton *m_close;
};

class RouteFromMyLocationButton : public GlassPanel
{
    Q_OBJECT
public:
    explicit RouteFromMyLocationButton(AppState &state, QWidget *parent = nullptr);
    // Drawing a new route that has no point yet, with the position granted and known.
    static bool isWanted(const AppState &state);
    PillButton *button() const { return m_button; }

private:
    QPointer<AppState> m_state;
    PillButton *m_button;
};

} // namespace fq
