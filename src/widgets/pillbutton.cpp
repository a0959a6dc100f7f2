/*
 * Sizes, paints and hit-tests a capsule button by hand. One label measurement feeds both the size
 * hint and the centring in the paint code, so a change to the symbol's width or spacing must be
 * made in both. Painting and hit testing build the same rounded shape from the widget's rectangle.
 * Hover and prominence affect only the fill, so changing them needs a repaint but no new layout.
 */
#include "widgets/pillbutton.h"

#include "widgets/appcolors.h"
#include "widgets/glasspanel.h"
#include "widgets/symbolicon.h"

#include <QEnterEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace fq {

namespace {
constexpr int pillHorizontalPadding = 10;
constexpr int pillVerticalPadding = 5;
constexpr int pillIconSpacing = 4;
} // namespace

PillButton::PillButton(const QString &title, const QString &symbol, bool prominent,
                       std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_prominent(prominent)
{
    setText(title);
    QFont label = font();
    label.setPixelSize(11);
    label.setWeight(QFont::Medium);
    setFont(label);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Calling an empty std::function throws, so a button without an action gets no connection.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void PillButton::setProminent(bool prominent)
{
    m_prominent = prominent;
    update();
}

QColor PillButton::fillColor() const
{
    if (m_prominent)
        return AppColors::withOpacity(AppColors::lime(), m_hovering ? 0.45 : 0.32);
    return AppColors::withOpacity(palette().color(QPalette::WindowText), m_hovering ? 0.14 : 0.08);
}

QSize PillButton::labelSize() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    // The symbol takes a square as high as the text: a title 40 wide and 14 high measures 40 + 14
    // + 4 = 58, and the size hint is 78 by 24.
    if (!m_symbol.isEmpty())
        width += metrics.height() + pillIconSpacing;
    return {width, metrics.height()};
}

QSize PillButton::sizeHint() const
{
    return labelSize() + QSize(2 * pillHorizontalPadding, 2 * pillVerticalPadding);
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = rect();
    painter.fillPath(roundedShape(capsule, capsule.height() / 2), fillColor());

    const QSize label = labelSize();
    QRect area(QPoint((width() - label.width()) / 2, (height() - label.height()) / 2), label);
    // The symbol is drawn in the title's colour, so both follow the surroundings together.
    const QColor ink = palette().color(QPalette::WindowText);
    if (!m_symbol.isEmpty()) {
        const int side = label.height();
        paintSymbol(painter, QRectF(area.topLeft(), QSizeF(side, side)).adjusted(1, 1, -1, -1), m_symbol, ink);
        // Skips the full square, not the inset one drawn above, to match labelSize().
        area.setLeft(area.left() + side + pillIconSpacing);
    }
    painter.setFont(font());
    painter.setPen(ink);
    // Without Qt::TextShowMnemonic, an "&" in the title is drawn literally.
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text());
}

bool PillButton::hitButton(const QPoint &pos) const
{
    const QRectF capsule = rect();
    // Tests the pixel's centre: (0, 0) becomes (0.5, 0.5), outside the curve, so corner presses do
    // not click.
    return roundedShape(capsule, capsule.height() / 2).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PillButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void PillButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void PillButton::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    update();
}

} // namespace fq
