#pragma once

// The route commands of a main window: Route > Reverse Route, Split into Days…, Manage
// Activities…, Areas to Avoid…, Draw Area to Avoid, File > Print Trip Sheet… and Help > Keyboard
// Shortcuts and Tips. Each command posted on the command bus is answered by the front window's
// route actions; the three route commands act only on a single selected route. The actions also
// lay the two hints over the map column: the active tool's hint at the bottom and the avoid-area
// drawing hint at the top.

#include "state/maptool.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QAbstractButton;
class QWidget;

namespace fq {

class AppState;
class ContentView;
class Route;
namespace RouteTransforms {
struct DayTarget;
}

class RouteActions : public QObject
{
    Q_OBJECT
public:
    explicit RouteActions(ContentView &content);
    ~RouteActions() override;

    // The route of the single selected item; none for an empty or wider selection or a non-route.
    Route *selectedSingleRoute() const;
    // The average speed of the route's stored activity, else of the window's current activity.
    double routeSpeedKmh(const Route &route) const;
    // Whether the avoid areas sheet is told that OpenRouteService does the routing.
    bool usesOpenRouteService() const;

    // The seven commands, callable directly as well.
    void reverseRoute();
    void openSplitSheet();
    void printTripSheet();
    void showActivities();
    void drawAvoidArea();
    void showShortcuts();
    void showAvoidAreas();

    // Carries out a split chosen in the split sheet: day routes appended, shown and the first selected.
    void splitRoute(Route &route, const RouteTransforms::DayTarget &target);

    // The split sheet and the trip sheet for a given route (the commands pass the selected one).
    void openSplitSheet(Route &route);
    void printTripSheet(Route &route);
    // What shows a saved trip sheet; none: the desktop's viewer for PDF files. Tests put their own.
    using FileOpener = std::function<void(const QString &path)>;
    void setFileOpener(FileOpener opener) { m_openFile = std::move(opener); }

    // The open sheets (none while closed) and the hint panels, for tests.
    QDialog *splitSheet() const { return m_splitSheet; }
    QDialog *activitiesSheet() const { return m_activitiesSheet; }
    QDialog *avoidAreasSheet() const { return m_avoidAreasSheet; }
    QDialog *shortcutsSheet() const { return m_shortcutsSheet; }
    QWidget *toolHint() const { return m_toolHint; }
    QWidget *avoidHint() const { return m_avoidHint; }

    // The hints' parts, for tests.
    QLabel *toolHintText() const { return m_toolHintText; }
    QAbstractButton *avoidHintCancelButton() const { return m_avoidCancel; }
    static QString shortcutsHintText();
    static QString avoidHintMessage();

Q_SIGNALS:
    // A trip sheet task ended: saved to a file, failed (the alert shows why) or cancelled.
    void tripSheetFinished();

private:
    void buildHints();
    void updateHints();
    // Wraps the hints' texts onto more lines when the map is too narrow for one.
    void fitHints();
    bool eventFilter(QObject *watched, QEvent *event) override;

    ContentView &m_content;
    AppState &m_state;
    QPointer<QDialog> m_splitSheet;
    QPointer<QDialog> m_activitiesSheet;
    QPointer<QDialog> m_avoidAreasSheet;
    QPointer<QDialog> m_shortcutsSheet;
    QPointer<QWidget> m_toolHint;
    QPointer<QWidget> m_avoidHint;
    FileOpener m_openFile;

    // The hints' changing parts.
    QPointer<QLabel> m_toolHintSymbol;
    QPointer<QLabel> m_toolHintText;
    QPointer<QLabel> m_shortcutsText;
    QPointer<QLabel> m_avoidHintText;
    QPointer<QAbstractButton> m_avoidCancel;
    QPointer<QWidget> m_hintHost;
};

} // namespace fq
