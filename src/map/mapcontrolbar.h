#pragma once

// The floating bar at the bottom of the map: panning, zooming (with a slider over the zoom level),
// the user's location, a compass, and the Labels, Grid and Selected switches. It never moves the
// map itself: it issues map commands through the window's AppState, which the map carries out,
// and flips AppState's switches.

#include "state/appstate.h"
#include "widgets/glasspanel.h"
#include "map/mapoverlaylayout.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QSlider;
class QToolButton;

namespace fq {

// Shows the map's heading; a click puts north up, a horizontal drag turns the map 1.5° a point.
class Compass : public QWidget
{
    Q_OBJECT
public:
    explicit Compass(AppState &state, QWidget *parent = nullptr);
    double heading() const;
    // The heading a drag from `start` by `dx` points sets: right lowers it, left raises it.
    static double draggedHeading(double start, double dx);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<AppState> m_state;
    QPointF m_pressPoint;
    bool m_pressed = false;
    bool m_dragging = false;
    std::optional<double> m_dragStart;
};

// A switch drawn as a capsule: "Lime" while on.
class PillToggle : public QAbstractButton
{
    Q_OBJECT
public:
    PillToggle(const QString &title, const QString &symbol, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

class MapControlBar : public GlassPanel, public OverlayForms
{
    Q_OBJECT
public:
    explicit MapControlBar(AppState &state, QWidget *parent = nullptr);

    // The full bar, without the pan group, without the zoom group as well, and only the switches.
    static constexpr int formCount = 4;
    QList<QSize> overlayFormSizes() const override;
    void setOverlayForm(int form) override;
    int overlayForm() const { return m_form; }

    // The slider's level for a viewport: log2(360 / longitude span) within 2 … 19; 19 for a span
    // of 0 or none that is a number; the span 10 without a viewport.
    static double zoomLevel(const std::optional<AppState::Viewport> &viewport);

    QSlider *zoomSlider() const { return m_slider; }
    QToolButton *button(const QString &toolTip) const;
    QToolButton *locationButton() const { return m_location; }
    Compass *compass() const { return m_compass; }
    PillToggle *labelsToggle() const { return m_labels; }
    PillToggle *gridToggle() const { return m_grid; }
    PillToggle *selectedToggle() const { return m_selected; }

private:
    void refresh();
    // The first form that leaves the part out (formCount: none does).
    int firstFormWithout(const QWidget *part) const;

    QPointer<AppState> m_state;
    QWidget *m_panGroup;
    QWidget *m_panSeparator;
    QWidget *m_zoomGroup;
    QWidget *m_zoomSeparator;
    QWidget *m_locationSeparator;
    QWidget *m_compassSeparator;
    int m_form = 0;
    QSlider *m_slider;
    QToolButton *m_location;
    Compass *m_compass;
    PillToggle *m_labels;
    PillToggle *m_grid;
    PillToggle *m_selected;
};

} // namespace fq
