/*
 * Paints the card background and builds two widgets out of labels: the statistic tile, which sits
 * on a card, and the placeholder of an empty column. Both keep their texts in child labels and
 * settle their colours in a restyle() of their own. It runs once the labels are filled and again
 * on a palette change, because a colour set on a label no longer follows the parent's palette. The
 * card needs no such step, since paintEvent() reads the palette at each paint.
 */
#include "widgets/cardframe.h"

#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace fq {

CardFrame::CardFrame(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(6);
}

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(palette());
    // The border lies inside the shape: inset by half its width.
    const qreal inset = borderWidth / 2;
    // The pen is centred on the path: on a card 100 wide the path runs from 0.25 to 99.75, so the
    // 0.5 stroke covers 0 to 0.5 and 99.5 to 100 and nothing is clipped at the widget's edge.
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    painter.fillPath(path, AppColors::paper(dark));
    painter.setPen(QPen(AppColors::rule(dark), borderWidth));
    painter.drawPath(path);
}

StatCard::StatCard(const QString &label, const QString &value, const QString &unit, QWidget *parent)
    : CardFrame(parent), m_label(new QLabel(this)), m_value(new QLabel(this)), m_unit(new QLabel(this))
{
    contentLayout()->setSpacing(2);
    m_label->setObjectName(QStringLiteral("statLabel"));
    m_value->setObjectName(QStringLiteral("statValue"));
    m_unit->setObjectName(QStringLiteral("statUnit"));
    m_label->setFont(AppFonts::caption());
    QFont valueFont = AppFonts::title3();
    valueFont.setBold(true);
    m_value->setFont(valueFont);
    m_unit->setFont(AppFonts::caption());
    contentLayout()->addWidget(m_label);
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    // Value and unit have different fonts; the shared baseline makes them read as one line, and
    // the stretch after them keeps the pair at the left.
    row->addWidget(m_value, 0, Qt::AlignBaseline);
    row->addWidget(m_unit, 0, Qt::AlignBaseline);
    row->addStretch(1);
    contentLayout()->addLayout(row);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setLabel(label);
    // Comes last because setValue() ends in restyle(), which reads and recolours all three labels.
    setValue(value, unit);
}

void StatCard::setLabel(const QString &label)
{
    m_label->setText(label);
}

void StatCard::setValue(const QString &value, const QString &unit)
{
    // The text has to be in place before restyle(), which compares it with missingValue to choose
    // the ink and to show or hide the unit.
    m_value->setText(value);
    m_unitText = unit;
    m_unit->setText(unit);
    restyle();
}

QString StatCard::label() const
{
    return m_label->text();
}

QString StatCard::value() const
{
    return m_value->text();
}

QString StatCard::unit() const
{
    return m_unitText;
}

bool StatCard::showsUnit() const
{
    // Decides from the texts, not from the label's visibility, which is also false while a parent
    // is hidden. "12" with "km" gives true; "12" with an empty unit, or "—" with "km", gives
    // false.
    return !m_unitText.isEmpty() && m_value->text() != missingValue;
}

void StatCard::changeEvent(QEvent *event)
{
    // restyle() sets palettes on the child labels only, so it does not bring this event back to
    // the tile.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    CardFrame::changeEvent(event);
}

void StatCard::restyle()
{
    const bool dark = AppColors::isDark(palette());
    const QColor muted = AppColors::muted(dark);
    const QColor primary = palette().color(QPalette::WindowText);
    QColor secondary = primary;
    secondary.setAlphaF(0.6f);
    auto ink = [](QLabel *label, const QColor &colour) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    };
    ink(m_label, muted);
    ink(m_value, m_value->text() == missingValue ? muted : primary);
    ink(m_unit, secondary);
    m_unit->setVisible(showsUnit());
}

EmptyStateView::EmptyStateView(const QString &symbol, const QString &title, const QString &description,
                               QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_image(new QLabel(this)), m_title(new QLabel(title, this)),
      m_description(new QLabel(description, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    // This stretch and the equal one after the description share the spare height, which keeps the
    // group in the vertical middle.
    column->addStretch(1);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setObjectName(QStringLiteral("emptySymbol"));
    m_title->setObjectName(QStringLiteral("emptyTitle"));
    m_description->setObjectName(QStringLiteral("emptyDescription"));
    QFont titleFont = AppFonts::title2();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    column->addWidget(m_image);
    column->addWidget(m_title);
    column->addWidget(m_description);
    column->addStretch(1);
    restyle();
}

QString EmptyStateView::title() const
{
    return m_title->text();
}

QString EmptyStateView::description() const
{
    return m_description->text();
}

void EmptyStateView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void EmptyStateView::restyle()
{
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    // The symbol is a pixmap with its colour baked in, so a new palette needs a new pixmap, not
    // just a new label colour.
    m_image->setPixmap(symbolPixmap(m_symbol, secondary, 44, devicePixelRatioF()));
    QPalette p = m_description->palette();
    p.setColor(QPalette::WindowText, secondary);
    m_description->setPalette(p);
}

} // namespace fq
