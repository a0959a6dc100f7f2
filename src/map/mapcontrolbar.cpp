/*
 * Builds the bar of map controls and turns clicks, slider moves and compass drags into commands or
 * switch changes on the shared AppState. The widgets do not move the map themselves: the state's
 * change signals come back to refresh(), which sets the slider, pills and location icon from what
 * the state now holds. Since input and display form a loop, refresh() must not set off the
 * commands it reflects. For narrow maps the bar has shorter forms; firstFormWithout() decides what
 * each one drops, and both the measuring and the showing of a form rely on it, so the two agree.
 */
#include "map/mapcontrolbar.h"

#include "map/mapstylecontroller.h"
#include "state/mylocationmodel.h"
#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace fq {

namespace {

// In pixels, measured in any direction from the press. A movement of exactly 3 is still a click.
constexpr double compassDragThreshold = 3.0;
// Degrees of heading for each pixel of sideways movement, so a full turn takes a drag of 240
// pixels.
constexpr double degreesPerPoint = 1.5;

// The buttons show only an icon, so the tool tip also serves as the accessible name; button()
// finds a button by the same text. The small size lets two buttons stack, 28 pixels high together,
// inside the 44 pixel bar.
QToolButton *barButton(const QString &symbol, const QString &toolTip, QWidget *parent, bool small = false)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(20, small ? 14 : 22);
    button->setIconSize(QSize(small ? 9 : 11, small ? 9 : 11));
    button->setIcon(symbolIcon(symbol, QColor(255, 255, 255, 204)));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

// A plain widget without a layout has no valid size hint, so its fixed size is what
// overlayFormSizes() falls back on when it measures the bar.
QWidget *barSeparator(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedSize(1, 22);
    line->setAutoFillBackground(false);
    line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 31);"));
    line->setAttribute(Qt::WA_StyledBackground);
    return line;
}

void issue(AppState *state, const MapCommand &command)
{
    if (state)
        state->sendMapCommand(command);
}

} // namespace

// The heading is not stored here. Each viewport change only asks for a repaint, and painting reads
// the heading from the state.
Compass::Compass(AppState &state, QWidget *parent) : QWidget(parent), m_state(&state)
{
    setFixedSize(32, 32);
    setToolTip(tr("Click to put north up, drag to rotate"));
    connect(&state, &AppState::viewportChanged, this, qOverload<>(&QWidget::update));
}

// Falls back to 0, north up, while there is no viewport or its heading is not finite, so painting
// and dragging get a usable number.
double Compass::heading() const
{
    if (!m_state || !m_state->viewport())
        return 0;
    const double heading = m_state->viewport()->heading;
    return std::isfinite(heading) ? heading : 0;
}

// Dragging right lowers the heading, and the result is wrapped into 0 up to but not including 360.
// From 10 degrees, a drag of 20 pixels to the right gives 10 - 30 = -20; fmod keeps the sign, so
// 360 is added and the result is 340.
double Compass::draggedHeading(double start, double dx)
{
    double heading = std::fmod(start - degreesPerPoint * dx, 360.0);
    if (heading < 0)
        heading += 360;
    return heading;
}

void Compass::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Turning about the centre needs the shift there and back, since the painter rotates about its
    // origin. The dial turns against the heading: at heading 90, with east up, the red needle
    // points left, where north is.
    p.translate(r.center());
    p.rotate(-heading());
    p.translate(-r.center());
    p.setPen(QPen(QColor(255, 255, 255, 38), 1));
    p.setBrush(QColor(255, 255, 255, 15));
    p.drawEllipse(r);
    const QPointF c = r.center();
    QPainterPath up;
    up.moveTo(c.x(), c.y() - 9);
    up.lineTo(c.x() + 3.5, c.y());
    up.lineTo(c.x() - 3.5, c.y());
    up.closeSubpath();
    QPainterPath down;
    down.moveTo(c.x(), c.y() + 9);
    down.lineTo(c.x() + 3.5, c.y());
    down.lineTo(c.x() - 3.5, c.y());
    down.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 40, 40));
    p.drawPath(up);
    p.setBrush(QColor(255, 255, 255, 178));
    p.drawPath(down);
    QFont font = p.font();
    font.setPixelSize(7);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(c.x() - 6, c.y() - 12 - 5, 12, 10), Qt::AlignCenter, QStringLiteral("N"));
}

// Only the left button starts a click or drag. Other buttons go to the base class and leave
// m_pressed false, so the move and release handlers ignore them.
void Compass::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragging = false;
    m_pressPoint = event->position();
    event->accept();
}

void Compass::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF translation = event->position() - m_pressPoint;
    // The threshold matters only until the drag begins. After that, moving back close to the press
    // point keeps rotating and no longer counts as a click.
    if (!m_dragging && std::hypot(translation.x(), translation.y()) <= compassDragThreshold)
        return;
    m_dragging = true;
    // The heading is taken once, when the drag starts. Each command changes the map's heading
    // while the translation is still counted from the press point, so starting from the current
    // heading every time would add the same movement again and again.
    if (!m_dragStart)
        m_dragStart = heading();
    issue(m_state, MapCommand::setHeading(draggedHeading(*m_dragStart, translation.x())));
}

void Compass::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    // A press that never became a drag is a click and puts north up. This must be tested before
    // the flags are cleared below.
    if (!m_dragging)
        issue(m_state, MapCommand::of(MapCommand::Kind::northUp));
    m_pressed = false;
    m_dragging = false;
    m_dragStart.reset();
    event->accept();
}

PillToggle::PillToggle(const QString &title, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(title);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    QFont f = font();
    f.setPointSizeF(9);
    f.setWeight(QFont::Medium);
    setFont(f);
}

// Left padding 8, symbol 12, gap 4, the text, right padding 8. paintEvent() uses the same numbers,
// so a change here has to be made there too.
QSize PillToggle::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {8 + 12 + 4 + metrics.horizontalAdvance(text()) + 8, std::max(metrics.height(), 12) + 8};
}

void PillToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, isChecked() ? 26 : 10));
    p.drawPath(roundedShape(r, r.height() / 2));
    // A disabled pill is drawn dim even when checked, which is how the labels pill looks under a
    // style with fixed labels.
    QColor ink = isChecked() ? AppColors::lime() : QColor(255, 255, 255, 153);
    if (!isEnabled())
        ink = QColor(255, 255, 255, 90);
    paintSymbol(p, QRectF(8, (height() - 12) / 2.0, 12, 12), m_symbol, ink);
    p.setPen(ink);
    p.drawText(QRectF(8 + 12 + 4, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

MapControlBar::MapControlBar(AppState &state, QWidget *parent) : GlassPanel(14, parent), m_state(&state)
{
    setObjectName(QStringLiteral("mapControlBar"));
    setFixedHeight(44);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(14);
    AppState *s = &state;

    // The pan and zoom groups, each with the separator after it, are what a narrow map leaves
    // out (the controls column zooms too, and a drag pans).
    m_panGroup = new QWidget(this);
    auto *pan = new QHBoxLayout(m_panGroup);
    pan->setContentsMargins(0, 0, 0, 0);
    pan->setSpacing(2);
    QToolButton *left = barButton(QStringLiteral("chevron.left"), tr("Pan left"), m_panGroup);
    auto *upDown = new QVBoxLayout;
    upDown->setSpacing(0);
    QToolButton *up = barButton(QStringLiteral("chevron.up"), tr("Pan up"), m_panGroup, true);
    QToolButton *down = barButton(QStringLiteral("chevron.down"), tr("Pan down"), m_panGroup, true);
    upDown->addWidget(up);
    upDown->addWidget(down);
    QToolButton *right = barButton(QStringLiteral("chevron.right"), tr("Pan right"), m_panGroup);
    pan->addWidget(left);
    pan->addLayout(upDown);
    pan->addWidget(right);
    // Positive steps go right and up, so left and down are the negative ones.
    connect(left, &QToolButton::clicked, this, [s] { issue(s, MapCommand::pan(-0.25, 0)); });
    connect(up, &QToolButton::clicked, this, [s] { issue(s, MapCommand::pan(0, 0.25)); });
    connect(down, &QToolButton::clicked, this, [s] { issue(s, MapCommand::pan(0, -0.25)); });
    connect(right, &QToolButton::clicked, this, [s] { issue(s, MapCommand::pan(0.25, 0)); });
    row->addWidget(m_panGroup);
    m_panSeparator = barSeparator(this);
    row->addWidget(m_panSeparator);

    m_zoomGroup = new QWidget(this);
    auto *zoom = new QHBoxLayout(m_zoomGroup);
    zoom->setContentsMargins(0, 0, 0, 0);
    zoom->setSpacing(6);
    QToolButton *zoomOut = barButton(QStringLiteral("minus"), tr("Zoom out"), m_zoomGroup);
    QToolButton *zoomIn = barButton(QStringLiteral("plus"), tr("Zoom in"), m_zoomGroup);
    // Hundredths of a level; moved by the map with its signals blocked, so only the user's own
    // moves issue a zoom.
    m_slider = new QSlider(Qt::Horizontal, m_zoomGroup);
    // Setting the range lifts the value from 0 to 200. valueChanged is connected further down, so
    // this does not issue a zoom while the bar is being built.
    m_slider->setRange(200, 1900);
    m_slider->setFixedWidth(110);
    m_slider->setToolTip(tr("Zoom"));
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }")
            .arg(AppColors::lime().name()));
    zoom->addWidget(zoomOut);
    zoom->addWidget(m_slider);
    zoom->addWidget(zoomIn);
    connect(zoomOut, &QToolButton::clicked, this,
            [s] { issue(s, MapCommand::of(MapCommand::Kind::zoomOut)); });
    connect(zoomIn, &QToolButton::clicked, this, [s] { issue(s, MapCommand::of(MapCommand::Kind::zoomIn)); });
    connect(m_slider, &QSlider::valueChanged, this,
            [s](int value) { issue(s, MapCommand::setZoomLevel(value / 100.0)); });
    row->addWidget(m_zoomGroup);
    m_zoomSeparator = barSeparator(this);
    row->addWidget(m_zoomSeparator);

    m_location =
        barButton(QStringLiteral("location"),
                  tr("Show My Location (%1)")
                      .arg(QKeySequence(QStringLiteral("Ctrl+L")).toString(QKeySequence::NativeText)),
                  this);
    connect(m_location, &QToolButton::clicked, this, [s] {
        if (s && s->myLocation())
            s->myLocation()->showMyLocation();
    });
    row->addWidget(m_location);
    m_locationSeparator = barSeparator(this);
    row->addWidget(m_locationSeparator);
    m_compass = new Compass(state, this);
    row->addWidget(m_compass);
    m_compassSeparator = barSeparator(this);
    row->addWidget(m_compassSeparator);

    m_labels = new PillToggle(tr("Labels"), QStringLiteral("textformat"), this);
    m_grid = new PillToggle(tr("Grid"), QStringLiteral("grid"), this);
    m_selected = new PillToggle(tr("Selected"), QStringLiteral("line.3.horizontal.decrease.circle"), this);
    m_selected->setToolTip(
        tr("Show only the selected folders, lists and items (%1)")
            .arg(QKeySequence(QStringLiteral("Ctrl+Shift+F")).toString(QKeySequence::NativeText)));
    // The handlers listen to clicked, which setChecked() does not emit, so refresh() can set the
    // pills without flipping the switches again.
    connect(m_labels, &QAbstractButton::clicked, this, [s] {
        if (s)
            s->setHideLabels(!s->hideLabels());
    });
    connect(m_grid, &QAbstractButton::clicked, this, [s] {
        if (s)
            s->setShowGrid(!s->showGrid());
    });
    connect(m_selected, &QAbstractButton::clicked, this, [s] {
        if (s)
            s->setShowOnlySelected(!s->showOnlySelected());
    });
    row->addWidget(m_labels);
    row->addWidget(m_grid);
    row->addWidget(m_selected);

    for (auto signal : {&AppState::viewportChanged, &AppState::hideLabelsChanged, &AppState::showGridChanged,
                        &AppState::showOnlySelectedChanged, &AppState::mapStyleChanged})
        connect(&state, signal, this, &MapControlBar::refresh);
    // The location model is connected only if the state already has one when the bar is built.
    if (MyLocationModel *location = state.myLocation())
        connect(location, &MyLocationModel::changed, this, &MapControlBar::refresh);
    refresh();
}

// Works out the level from the width of the view in degrees, one level for each halving of 360.
// Without a viewport a width of 10 is assumed: log2(36) is about 5.17, which puts the slider at
// 517. A width of 360 gives 0 and is raised to 2, the slider's lower end.
double MapControlBar::zoomLevel(const std::optional<AppState::Viewport> &viewport)
{
    const double span = viewport ? viewport->longitudeDelta : 10.0;
    // Written as a negation so that a width that is not a number is caught along with zero and
    // negative ones. All of them count as fully zoomed in.
    if (!(span > 0))
        return 19;
    return std::clamp(std::log2(360.0 / span), 2.0, 19.0);
}

// The number of the first form that leaves the part out; the part is shown in the forms below it.
// The zoom group gives 2, so it is there in forms 0 and 1. Separators go with the part before
// them. Everything else gives formCount and stays in every form, so a new part that should be
// dropped must be named here.
int MapControlBar::firstFormWithout(const QWidget *part) const
{
    if (part == m_panGroup || part == m_panSeparator)
        return 1;
    if (part == m_zoomGroup || part == m_zoomSeparator)
        return 2;
    if (part == m_location || part == m_locationSeparator || part == m_compass || part == m_compassSeparator)
        return 3;
    return formCount;
}

QList<QSize> MapControlBar::overlayFormSizes() const
{
    // The full bar, then without the pan group, without the zoom group as well, and at last
    // only the switches (the controls column zooms and puts north up, View shows my location).
    const auto *row = static_cast<const QHBoxLayout *>(layout());
    const QMargins margins = row->contentsMargins();
    QList<QSize> sizes;
    // Each width is the margins, the parts kept and the spacing between them. The full form has 11
    // parts and so 10 gaps of 14, or 140 pixels, plus 28 for the margins. The sum does not depend
    // on which form is showing at the moment.
    for (int form = 0; form < formCount; ++form) {
        int width = margins.left() + margins.right();
        int parts = 0;
        for (int i = 0; i < row->count(); ++i) {
            const QWidget *part = row->itemAt(i)->widget();
            if (!part || form >= firstFormWithout(part))
                continue;
            // A hidden part's layout item counts for nothing: ask the part itself.
            QSize hint = part->sizeHint();
            if (!hint.isValid())
                hint = part->minimumSize();
            // A layout keeps a part within its minimum and maximum size, so the hint is limited in
            // the same way; a tool button fixed at 20 pixels counts as 20 whatever its hint says.
            width += std::clamp(hint.width(), part->minimumWidth(), part->maximumWidth());
            ++parts;
        }
        width += std::max(0, parts - 1) * row->spacing();
        sizes << QSize(width, height());
    }
    return sizes;
}

void MapControlBar::setOverlayForm(int form)
{
    m_form = form;
    const auto *row = static_cast<const QHBoxLayout *>(layout());
    for (int i = 0; i < row->count(); ++i) {
        // Parts that belong to every form are skipped, so this does not change their visibility.
        if (QWidget *part = row->itemAt(i)->widget(); part && firstFormWithout(part) < formCount)
            part->setVisible(form < firstFormWithout(part));
    }
    // The bar's minimum width follows at once, so that it can be given its new width now.
    layout()->activate();
}

// Compares the translated tool tip in full, including the shortcut in the location button's text.
// Buttons inside the groups are found too, but the pills are not, as they are no QToolButton. Null
// if nothing matches.
QToolButton *MapControlBar::button(const QString &toolTip) const
{
    for (QToolButton *b : findChildren<QToolButton *>()) {
        if (b->toolTip() == toolTip)
            return b;
    }
    return nullptr;
}

void MapControlBar::refresh()
{
    if (!m_state)
        return;
    {
        // Without the blocker, a move of the map would come back as a zoom command, rounded to the
        // slider's hundredths of a level. The block ends with this scope.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(int(std::lround(zoomLevel(m_state->viewport()) * 100)));
    }
    // The pills show the switches as they are (each click flips the state, not the pill).
    // A style that always shows its labels offers no switch, and says why.
    const std::optional<QString> labelsFixed = MapStyleController::labelsFixedReason(m_state->mapStyle());
    m_labels->setEnabled(!labelsFixed);
    m_labels->setToolTip(labelsFixed.value_or(QString()));
    // Labels that cannot be switched off show as on, whatever the hide switch says. The switch
    // itself is left alone, so it applies again under a style that allows it.
    m_labels->setChecked(labelsFixed || !m_state->hideLabels());
    m_grid->setChecked(m_state->showGrid());
    m_selected->setChecked(m_state->showOnlySelected());
    const bool following = m_state->myLocation() && m_state->myLocation()->isFollowing();
    m_location->setIcon(symbolIcon(following ? QStringLiteral("location.fill") : QStringLiteral("location"),
                                   following ? AppColors::lime() : QColor(255, 255, 255, 204)));
    m_compass->update();
}

} // namespace fq
