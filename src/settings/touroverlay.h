#pragma once

// The running guided tour drawn over a main window's content: the window dimmed, a rounded hole
// over the area the step names (clicks there reach the window below), a pulsing ring around it,
// the step's tooltip beside it (whole even where it lies over the hole), and a done card at the end. Hidden while no tour runs; it never
// takes the keyboard focus, so the shortcuts a step asks for still reach the window.

#include "state/tourcontroller.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;
class QPropertyAnimation;

namespace fq {

class GlassPanel;
class PillButton;

// The breathing ring around the spotlight: a sibling of the overlay above it (the overlay's mask
// would cut off a child inside the hole), letting every click through.
class TourPulseRing : public QWidget
{
    Q_OBJECT
public:
    explicit TourPulseRing(QWidget *parent);
    // 0 at rest (opacity 0.7, scale 1), 1 at the far end (opacity 0.15, scale 1.02).
    double phase() const { return m_phase; }
    bool isPulsing() const;
    void startPulse();
    void stopPulse();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_phase = 0;
    QVariantAnimation *m_animation;
};

class TourOverlay : public QWidget
{
    Q_OBJECT
public:
    // Covers `content` and follows its size.
    explicit TourOverlay(QWidget &content);

    // What is shown now, for tests and screenshots.
    std::optional<QRectF> spotlight() const { return m_spotlight; }
    double dimOpacity() const { return m_dimOpacity; }
    GlassPanel *tooltip() const { return m_tooltip; }
    GlassPanel *doneCard() const { return m_doneCard; }
    TourPulseRing *ring() const { return m_ring; }
    QPushButton *skipButton() const { return m_skip; }
    PillButton *backButton() const { return m_back; }
    PillButton *nextButton() const { return m_next; }
    PillButton *doneButton() const { return m_done; }
    QLabel *waitingLabel() const { return m_waiting; }

    static constexpr int tooltipWidth = 260;
    static constexpr int tooltipEstimate = 150;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh(bool animate);
    void layoutStep(const TourStep &step, bool animate);
    void buildTooltip();
    void buildDoneCard();

    QWidget &m_content;
    std::optional<QRectF> m_spotlight;
    double m_dimOpacity = 0;
    GlassPanel *m_tooltip = nullptr;
    QLabel *m_progress = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_instruction = nullptr;
    QPushButton *m_skip = nullptr;
    PillButton *m_back = nullptr;
    PillButton *m_next = nullptr;
    QLabel *m_waiting = nullptr;
    GlassPanel *m_doneCard = nullptr;
    QLabel *m_doneTitle = nullptr;
    QLabel *m_doneMessage = nullptr;
    PillButton *m_done = nullptr;
    TourPulseRing *m_ring = nullptr;
    QPropertyAnimation *m_glide = nullptr;
};

} // namespace fq
