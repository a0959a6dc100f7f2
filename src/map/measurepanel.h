#pragma once

// The small floating panel of the measure tool: the total length of the measured line, the
// length and bearing of its last leg, and a button that clears the points. It keeps no state of
// its own; it follows the window's measure points and the measurement system.

#include "widgets/glasspanel.h"
#include "platform/geo.h"
#include "preferences/measurementsystem.h"

#include <QList>
#include <QPointer>

class QLabel;
class QPushButton;
class QWidget;

namespace fq {

class AppState;

class MeasurePanel : public GlassPanel
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 220;

    explicit MeasurePanel(AppState &state, QWidget *parent = nullptr);

    // The texts shown now, for the owner and for tests: the rows' values (empty while hidden),
    // the hint (empty while the rows show) and whether "Clear" is offered.
    QString totalText() const;
    QString lastLegText() const;
    QString bearingText() const;
    QString hintText() const;
    bool offersClear() const;

    // "157.2 km", "97.7 mi": the number and unit of the distance, one space between.
    static QString distanceText(double metres, MeasurementSystem system);
    // "45° NE": the bearing to whole degrees and its compass point.
    static QString bearingText(double bearing);

private:
    void refresh();

    QPointer<AppState> m_state;
    QPushButton *m_clear;
    QWidget *m_rows;
    QLabel *m_total;
    QLabel *m_lastLeg;
    QLabel *m_bearing;
    QLabel *m_hint;
};

} // namespace fq
