#pragma once

// The card of the window's place pin, under the place search field: the place's name, its
// subtitle (or its coordinates), and "Add waypoint", "Start route here" and, while a route is at
// hand, "Add to route". The card only asks: each button posts its command with the window's
// AppState and then removes the pin, as does the close button. It shows while a pin is set.

#include "state/appstate.h"
#include "widgets/glasspanel.h"

#include <QPointer>

class QLabel;
class QToolButton;

namespace fq {

class PillButton;

class PlacePinCard : public GlassPanel
{
    Q_OBJECT
public:
    static constexpr int preferredWidth = 380;
    QSize sizeHint() const override;

    explicit PlacePinCard(AppState &state, QWidget *parent = nullptr);

    // The second line: the subtitle, or the coordinates when there is none.
    static QString secondLine(const PlacePin &pin);
    // What "Add waypoint" names the waypoint: the pin's name, or "Place".
    static QString waypointName(const PlacePin &pin);

    void removePin();
    // Posts `name` scoped to the window with "lat", "lon" (and "name" when given), then removes
    // the pin.
    void postAction(const QString &name, const std::optional<QString> &waypointName);

    QLabel *nameLabel() const { return m_name; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    PillButton *addWaypointButton() const { return m_addWaypoint; }
    PillButton *startRouteButton() const { return m_startRoute; }
    PillButton *addToRouteButton() const { return m_addToRoute; }
    QToolButton *closeButton() const { return m_close; }
    // The second line's opacity: 0.78 over the Topo map, 0.55 otherwise.
    double secondaryOpacity() const;

private:
    void refresh();

    QPointer<AppState> m_state;
    QLabel *m_name;
    QLabel *m_subtitle;
    PillButton *m_addWaypoint;
    PillButton *m_startRoute;
    PillButton *m_addToRoute;
    QToolButton *m_close;
};

} // namespace fq
