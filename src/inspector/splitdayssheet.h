#pragma once

// The small window-modal sheet in which the user says how long a day of travel is before a route
// is split into one route per day: a distance in the display unit or hours at the route's average
// speed, with a preview of how many routes the split makes. Split hands the day length back once
// and closes the sheet; Cancel and Escape close it and hand back nothing. The sheet never changes
// the route.

#include "inspector/splitdaysmodel.h"

#include <QDialog>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QWidget;

namespace fq {

class SplitDaysSheet : public QDialog
{
    Q_OBJECT
public:
    using SplitHandler = std::function<void(const RouteTransforms::DayTarget &target)>;

    // routeName for the title, totalMeters the route's drawn length, speedKmh its activity's
    // average speed. Follows the shared measurement setting while open.
    SplitDaysSheet(const QString &routeName, double totalMeters, double speedKmh, SplitHandler onSplit,
                   QWidget *parent = nullptr);

    const SplitDaysModel &model() const { return m_model; }

    QAbstractButton *distanceSegment() const;
    QAbstractButton *timeSegment() const;
    QDoubleSpinBox *distanceStepper() const { return m_distance; }
    QDoubleSpinBox *hoursStepper() const { return m_hours; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *distanceLabel() const { return m_distanceLabel; }
    QLabel *hoursLabel() const { return m_hoursLabel; }
    QLabel *speedCaption() const { return m_speedCaption; }
    QLabel *previewLabel() const { return m_preview; }
    QPushButton *splitButton() const { return m_split; }
    QPushButton *cancelButton() const { return m_cancel; }

public Q_SLOTS:
    void reject() override;

private:
    void update();
    void split();

    SplitDaysModel m_model;
    SplitHandler m_onSplit;
    QLabel *m_title = nullptr;
    QButtonGroup *m_segments = nullptr;
    QWidget *m_distanceRow = nullptr;
    QWidget *m_hoursRow = nullptr;
    QDoubleSpinBox *m_distance = nullptr;
    QDoubleSpinBox *m_hours = nullptr;
    QLabel *m_distanceLabel = nullptr;
    QLabel *m_hoursLabel = nullptr;
    QLabel *m_speedCaption = nullptr;
    QLabel *m_preview = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_split = nullptr;
    bool m_finished = false; // closed, or the day length handed back
};

} // namespace fq
