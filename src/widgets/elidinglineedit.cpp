#include "widgets/elidinglineedit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace fq {

namespace {

// QLineEdit keeps this much room between its contents rectangle and the text on either side.
constexpr int horizontalMargin = 2;

} // namespace

bool ElidingLineEdit::isEditing() const
{
    return hasFocus() || text().isEmpty() || echoMode() != QLineEdit::Normal;
}

QRect ElidingLineEdit::textRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    contents = contents.marginsRemoved(textMargins());
    return contents.adjusted(horizontalMargin, 0, -horizontalMargin, 0);
}

QString ElidingLineEdit::shownText() const
{
    if (isEditing())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width());
}

void ElidingLineEdit::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // The frame and background as the field draws them, then the shortened text in its place.
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.setFont(font());
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    painter.drawText(textRect(), Qt::AlignLeft | (vertical ? vertical : Qt::AlignVCenter) | Qt::TextSingleLine,
                     shown);
}

} // namespace fq
