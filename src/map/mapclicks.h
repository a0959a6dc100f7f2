#pragma once

// The mouse on a window's map: left clicks by tool, the platform's own annotation selection,
// dragging route points and waypoints, and the right-click menus with "What's here?". Everything
// that edits the library goes out as a command of the bus with the window's AppState as object;
// this class only writes the selection (selectFromMap), the measure points, the place pin and
// whether the position card shows.
//
// It fills the click, drag and menu hooks of a MapCoordinator; the map tools' hooks are left as
// they are.

#include "library/librarymodel.h"
#include "map/maphittest.h"
#include "map/mapviewport.h"
#include "platform/geo.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace fq {

class AppState;
class MapAnnotation;
class MapCanvas;
class MapCoordinator;
class RoutePointAnnotation;
enum class AnnotationDragState;
enum class MapGestureState;

// What a reverse look-up found at a position; all absent when nothing is known.
struct PlaceLookupAnswer
{
    std::optional<QString> name;
    std::optional<QString> locality;
    std::optional<QString> country;
};

class MapMouse : public QObject
{
    Q_OBJECT
public:
    // Answers once, on the main thread, however the look-up ends (a failure answers nothing).
    using ReverseGeocoder =
        std::function<void(double latitude, double longitude, std::function<void(PlaceLookupAnswer)> done)>;
    // Selects the track point under a click; true when it did.
    using TrackPointClick = std::function<bool(MapCanvas &, AppState &, QPointF point)>;

    explicit MapMouse(MapCoordinator &coordinator);
    ~MapMouse() override;

    // The process's reverse geocoder, which the application sets at launch to the place search's.
    static ReverseGeocoder &sharedReverseGeocoder();
    void setReverseGeocoder(ReverseGeocoder geocoder) { m_geocoder = std::move(geocoder); }
    void setTrackPointClick(TrackPointClick click) { m_trackPointClick = std::move(click); }

    // The handlers, as the canvas reaches them.
    void handleLeftClick(QPointF point, Qt::KeyboardModifiers modifiers);
    void handleRightClick(QPointF point, QPoint globalPoint);
    void annotationSelected(MapAnnotation *annotation);
    void annotationDragStateChanged(MapAnnotation *annotation, AnnotationDragState newState);
    bool routePanShouldBegin(QPointF point);
    void handleRoutePan(MapGestureState state, QPointF point);

    // The menu shown last, while it is open.
    QMenu *menu() const { return m_menu; }
    const std::optional<GeoCoordinate> &pendingAddCoordinate() const { return m_pendingAddCoordinate; }
    std::optional<qint64> shapingDragOrder() const { return m_shapingDragOrder; }

    // The menu items' actions (public for the menus' tests).
    void addWaypointFromMenu();
    void whatsHereFromMenu();
    void handleDeleteRoute(ObjectId route);
    void handleDeleteRoutePoint(quint64 annotationID);
    void handleToggleRoutePointType(quint64 annotationID);

    // "%.5f, %.5f", whatever the locale.
    static QString coordinateText(double latitude, double longitude);
    // The pin's name and subtitle from a look-up answer.
    static std::pair<QString, QString> placeTexts(const PlaceLookupAnswer &answer,
                                                  const QString &coordinates);

private:
    std::optional<maphit::Scene> scene() const;
    void post(const QString &name, const QVariantMap &userInfo);
    void showMenu(QMenu *menu, QPoint globalPoint);
    QMenu *buildRoutePointMenu(RoutePointAnnotation &point);
    QAction *addDeleteRouteAction(QMenu *menu, ObjectId route);
    RoutePointAnnotation *annotationWithID(quint64 id) const;
    RoutePointAnnotation *routePointAnnotation(qint64 order) const;
    void holdDragCamera();

    QPointer<MapCoordinator> m_coordinator;
    ReverseGeocoder m_geocoder;
    TrackPointClick m_trackPointClick;
    QPointer<QMenu> m_menu;
    std::optional<GeoCoordinate> m_pendingAddCoordinate;
    std::optional<qint64> m_shapingDragOrder;
    bool m_dragInsertedPoint = false;
    std::optional<GeoCoordinate> m_dragPointFrom; // where the dragged point was when the drag began
    std::optional<MapCamera> m_dragCamera;
};

} // namespace fq
