/*
 * Shows the running tour's step over a window's content, with the surroundings dimmed and the area
 * in question left open. Everything passes through refresh(), which reads the shared tour state
 * anew and hides the overlay, shows the done card or lays out the step. Tour signals, moved
 * anchors and resizes lead there, and a new step token makes the tooltip glide. The buttons change
 * nothing here themselves but call the controller. Ring and tooltip are siblings of the overlay,
 * so they have to be shown, hidden and raised separately from it.
 */
#include "settings/touroverlay.h"

#include "state/tourlayout.h"
#include "widgets/appcolors.h"
#include "widgets/glasspanel.h"
#include "widgets/pillbutton.h"
#include "widgets/symbolicon.h"
#include "widgets/touranchors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace fq {

namespace {

constexpr double spotlightRadius = 14;
// Added on each side of the anchored area: one of 100 by 40 gets a hole of 116 by 56.
constexpr double spotlightGrowth = 8;

// Both the painted dimming and the click mask use this shape, so what looks open is also what lets
// clicks through.
QPainterPath holePath(const QRectF &hole)
{
    QPainterPath path;
    path.addRoundedRect(hole, spotlightRadius, spotlightRadius);
    return path;
}

QLabel *overlayLabel(QWidget *parent, int pointSize, QFont::Weight weight, double opacity,
                     QColor colour = Qt::white)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    // A nominal 12 becomes 11 points, and 10 becomes 9.5.
    font.setPointSizeF(pointSize * 0.75 + 2); // desktop points run larger than the panel's
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppColors::withOpacity(colour, opacity));
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

} // namespace

TourPulseRing::TourPulseRing(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("tourPulseRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Out and back in 1.1 s each, for as long as the ring is shown.
    m_animation->setDuration(2200);
    // The phase runs 0, 1, 0, so the endless loop restarts without a jump. The easing is symmetric
    // over the whole run, which keeps the peak at the halfway point.
    m_animation->setStartValue(0.0);
    m_animation->setKeyValueAt(0.5, 1.0);
    m_animation->setEndValue(0.0);
    m_animation->setEasingCurve(QEasingCurve::InOutSine);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_phase = value.toDouble();
        update();
    });
}

bool TourPulseRing::isPulsing() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

// layoutStep() calls this on each refresh with a spotlight. Without the check, a resize during the
// pulse would throw the phase back to 0 and make the ring flicker.
void TourPulseRing::startPulse()
{
    if (!isPulsing()) {
        m_phase = 0;
        m_animation->start();
    }
}

void TourPulseRing::stopPulse()
{
    m_animation->stop();
    // The next step's ring then starts from rest rather than from where this one stopped.
    m_phase = 0;
}

void TourPulseRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scale and opacity follow the one phase in opposite directions: at 0.5 the ring is at scale
    // 1.01 and opacity 0.425.
    const double scale = 1.0 + 0.02 * m_phase;
    const double opacity = 0.7 + (0.15 - 0.7) * m_phase;
    // The widget has room for the largest scale; the ring is drawn around its centre.
    const QRectF base = QRectF(rect()).adjusted(4, 4, -4, -4);
    // The 4 px inset above undoes the margin layoutStep() puts around the spotlight, so at phase 0
    // the ring follows the edge of the hole.
    QRectF ring(0, 0, base.width() * scale, base.height() * scale);
    ring.moveCenter(base.center());
    QPen pen(AppColors::withOpacity(AppColors::lime(), opacity), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Pulled in by half of the 2 px pen, so that the stroke stays inside the ring's rectangle.
    painter.drawRoundedRect(ring.adjusted(1, 1, -1, -1), spotlightRadius, spotlightRadius);
}

// The ring, tooltip, card and glide must all exist before the refresh at the end, which uses them
// without null checks. The glide in turn needs the tooltip it moves.
TourOverlay::TourOverlay(QWidget &content) : QWidget(&content), m_content(content)
{
    setObjectName(QStringLiteral("tourOverlay"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    m_ring = new TourPulseRing(&content);
    m_ring->hide();
    buildTooltip();
    buildDoneCard();
    m_glide = new QPropertyAnimation(m_tooltip, "pos", this);
    m_glide->setDuration(300);
    m_glide->setEasingCurve(QEasingCurve::OutCubic);
    content.installEventFilter(this);
    TourController &tour = TourController::shared();
    // A plain state change repositions at once; a new step token lets the tooltip travel from its
    // old place to the new one.
    connect(&tour, &TourController::stateChanged, this, [this] { refresh(false); });
    connect(&tour, &TourController::stepTokenChanged, this, [this] { refresh(true); });
    // Anchors can move at any time in normal use, so nothing is done about it while no tour runs.
    connect(&TourAnchors::shared(), &TourAnchors::anchorsChanged, this, [this] {
        if (!TourController::shared().state().isIdle())
            refresh(false);
    });
    // Picks up a tour that is already running when this window is made, and otherwise hides
    // everything.
    refresh(false);
}

void TourOverlay::buildTooltip()
{
    // A sibling above the overlay, as the ring is: the overlay's mask cuts the spotlight out of
    // its children too, and a tooltip pushed over the spotlight (a narrow window) would lose that
    // part and let clicks there through to the window.
    m_tooltip = new GlassPanel(14, &m_content);
    m_tooltip->hide();
    m_tooltip->setObjectName(QStringLiteral("tourTooltip"));
    m_tooltip->setFocused(true);
    m_tooltip->setFixedWidth(tooltipWidth);
    auto *layout = new QVBoxLayout(m_tooltip);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);
    m_progress = overlayLabel(m_tooltip, 10, QFont::DemiBold, 1.0, AppColors::lime());
    m_title = overlayLabel(m_tooltip, 14, QFont::DemiBold, 1.0);
    m_instruction = overlayLabel(m_tooltip, 12, QFont::Normal, 0.75);
    layout->addWidget(m_progress);
    layout->addWidget(m_title);
    layout->addWidget(m_instruction);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_skip = new QPushButton(tr("Skip tour"), m_tooltip);
    m_skip->setObjectName(QStringLiteral("skipTour"));
    m_skip->setFlat(true);
    // Without this, a click on the button would take the focus from the widget the step has the
    // user working in.
    m_skip->setFocusPolicy(Qt::NoFocus);
    m_skip->setCursor(Qt::PointingHandCursor);
    m_skip->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: rgba(255,255,255,128); }"));
    connect(m_skip, &QPushButton::clicked, this, [] { TourController::shared().end(); });
    row->addWidget(m_skip);
    row->addStretch();
    m_back = new PillButton(
        tr("Back"), QStringLiteral("chevron.left"), false, [] { TourController::shared().back(); },
        m_tooltip);
    m_back->setFocusPolicy(Qt::NoFocus);
    m_next = new PillButton(
        tr("Next"), QStringLiteral("chevron.right"), true, [] { TourController::shared().next(); },
        m_tooltip);
    m_next->setFocusPolicy(Qt::NoFocus);
    m_waiting = overlayLabel(m_tooltip, 10, QFont::Normal, 0.45);
    m_waiting->setText(tr("Waiting for you…"));
    m_waiting->setWordWrap(false);
    // Back, Next and the waiting text share one row; layoutStep() decides which of them show for
    // each step.
    row->addWidget(m_back);
    row->addWidget(m_next);
    row->addWidget(m_waiting);
    layout->addLayout(row);
}

// Unlike the tooltip, the card can be a child of the overlay: the mask is cleared whenever it
// shows, so nothing is cut from it, and it disappears together with the overlay.
void TourOverlay::buildDoneCard()
{
    m_doneCard = new GlassPanel(14, this);
    m_doneCard->setObjectName(QStringLiteral("tourDoneCard"));
    m_doneCard->setFixedWidth(300);
    auto *layout = new QVBoxLayout(m_doneCard);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    auto *symbol = new QLabel(m_doneCard);
    symbol->setPixmap(
        symbolPixmap(QStringLiteral("checkmark.circle.fill"), AppColors::lime(), 40, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    m_doneTitle = overlayLabel(m_doneCard, 15, QFont::DemiBold, 1.0);
    m_doneTitle->setAlignment(Qt::AlignCenter);
    m_doneMessage = overlayLabel(m_doneCard, 12, QFont::Normal, 0.75);
    m_doneMessage->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_doneTitle);
    layout->addWidget(m_doneMessage);
    m_done = new PillButton(
        tr("Done"), QStringLiteral("checkmark"), true, [] { TourController::shared().end(); }, m_doneCard);
    m_done->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_done, 0, Qt::AlignCenter);
}

// Follows the content's size while the overlay is visible; a hidden one needs nothing, as
// refresh() sets the geometry before showing it. The event is passed on, so the content still
// handles its own resize.
bool TourOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_content && event->type() == QEvent::Resize && isVisible())
        refresh(false);
    return QWidget::eventFilter(watched, event);
}

void TourOverlay::refresh(bool animate)
{
    const TourController::State &state = TourController::shared().state();
    if (state.isIdle()) {
        m_spotlight.reset();
        // Hiding the overlay does not hide its siblings, so the ring and tooltip are put away one
        // by one, and the glide is stopped so that it does not go on moving a hidden tooltip.
        m_ring->stopPulse();
        m_ring->hide();
        m_glide->stop();
        m_tooltip->hide();
        hide();
        return;
    }
    // Must come before the layout below, which takes the mask, the dimming and the tooltip's
    // bounds from the overlay's size.
    setGeometry(m_content.rect());
    show();
    // This also puts the overlay above the ring and tooltip, which is why layoutStep() raises
    // those two again afterwards.
    raise();
    if (state.isDone()) {
        m_spotlight.reset();
        m_dimOpacity = 0.45;
        clearMask(); // every click outside the card is taken
        m_tooltip->hide();
        m_ring->stopPulse();
        m_ring->hide();
        m_doneTitle->setText(state.tour.title + tr(": done"));
        m_doneMessage->setText(state.tour.doneMessage);
        m_doneCard->show();
        // Makes the layout take in the new texts before the height is asked for. heightForWidth()
        // gives -1 when a widget has no such height, and the size hint is used then.
        m_doneCard->layout()->activate();
        const int needed = m_doneCard->heightForWidth(m_doneCard->width());
        m_doneCard->resize(m_doneCard->width(), needed > 0 ? needed : m_doneCard->sizeHint().height());
        m_doneCard->move((width() - m_doneCard->width()) / 2, (height() - m_doneCard->height()) / 2);
        update();
        return;
    }
    m_doneCard->hide();
    if (const TourStep *step = state.step())
        layoutStep(*step, animate);
}

// Places hole, ring and tooltip for one step, in that order, because ring and tooltip are
// positioned from the hole. A step without an anchor, or whose anchor has no rectangle at present,
// gets no hole and a lighter dimming.
void TourOverlay::layoutStep(const TourStep &step, bool animate)
{
    const TourController &tour = TourController::shared();
    m_spotlight.reset();
    if (step.anchor) {
        if (const std::optional<QRect> area = TourAnchors::shared().rect(*step.anchor, this))
            m_spotlight =
                QRectF(*area).adjusted(-spotlightGrowth, -spotlightGrowth, spotlightGrowth, spotlightGrowth);
    }
    m_dimOpacity = m_spotlight ? 0.55 : 0.35;

    // Clicks in the hole fall through to the area the step talks about.
    QRegion taken(rect());
    // What is left out of the mask no longer belongs to the overlay for clicks or painting.
    // Without a spotlight the mask is the full rectangle, and the overlay takes every click that
    // lands on it.
    if (m_spotlight)
        taken -= QRegion(holePath(*m_spotlight).toFillPolygon().toPolygon());
    setMask(taken);

    if (m_spotlight) {
        // The spotlight is in the overlay's coordinates, yet fits the ring as a child of the
        // content because the overlay starts at the content's top left corner.
        m_ring->setGeometry(m_spotlight->toAlignedRect().adjusted(-4, -4, 4, 4));
        m_ring->show();
        m_ring->raise();
        m_ring->startPulse();
    } else {
        m_ring->stopPulse();
        m_ring->hide();
    }

    m_progress->setText(tour.progressText().value_or(QString()));
    m_title->setText(step.title);
    m_instruction->setText(step.instruction);
    m_back->setVisible(tour.state().index > 0);
    // A step with a completion condition shows the waiting text in place of Next, since it moves
    // on by the user's action; other steps show Next.
    m_next->setVisible(!step.completion);
    m_waiting->setVisible(step.completion.has_value());
    m_tooltip->show();
    m_tooltip->raise();
    // As tall as the wrapped instruction needs at the fixed width.
    m_tooltip->layout()->activate();
    const int needed = m_tooltip->heightForWidth(tooltipWidth);
    m_tooltip->resize(tooltipWidth, needed > 0 ? needed : m_tooltip->sizeHint().height());
    // Placement works with a fixed estimate of 260 by 150, not the real height. The tooltip is
    // then centred on the result: around a centre of (400, 300), one 120 high goes to (270, 240).
    const QRectF frame = TourLayout::tooltipFrame(m_spotlight, step.toolbarHint, tooltipWidth,
                                                  tooltipEstimate, QSizeF(size()));
    // The real tooltip is centred on the placed rectangle's centre.
    const QPoint target(qRound(frame.center().x() - m_tooltip->width() / 2.0),
                        qRound(frame.center().y() - m_tooltip->height() / 2.0));
    // A glide still running would keep setting the position and override the direct move below.
    m_glide->stop();
    if (animate && m_tooltip->pos() != target) {
        // Starts from where the tooltip is now, so a step change in the middle of a glide bends
        // its path instead of making it jump.
        m_glide->setStartValue(m_tooltip->pos());
        m_glide->setEndValue(target);
        m_glide->start();
    } else {
        m_tooltip->move(target);
    }
    update();
}

void TourOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath dim;
    // With this rule, points inside both the rectangle and the hole count as outside, which leaves
    // the hole unpainted.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(rect());
    if (m_spotlight)
        dim.addPath(holePath(*m_spotlight));
    painter.fillPath(dim, QColor::fromRgbF(0, 0, 0, m_dimOpacity));
}

} // namespace fq
