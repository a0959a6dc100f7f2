/*
 * Draws sidebar rows straight from model roles and answers where their clickable parts lie. The
 * paint, sizeHint and rectangle functions share the same small geometry helpers, so what is
 * measured, drawn and hit stays in step. A row is sorted first by its node kind; joined rows,
 * which carry the device section, are then split into device headers, wrapping notes and plain
 * rows that the base delegate draws. Renaming runs through createEditor, setEditorData and
 * setModelData, which passes the text to the commit callback and leaves the model alone. The drop
 * target is the one piece of drawing state kept between calls.
 */
#include "sidebar/sidebarrowdelegate.h"

#include "sidebar/devicessectionmodel.h"

#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"
#include "sidebar/sidebartreemodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>
#include <QTreeView>

namespace fq {

namespace {

using K = SidebarTreeModel::NodeKind;
using Eye = SidebarTreeModel::EyeState;

// These sizes feed both the painting and the public rectangle functions, so a change here moves
// the drawn symbols and their hit areas together.
constexpr int symbolSize = 16;
constexpr int eyeLeft = 2;
// Lies between the eye and the kind symbol, and between symbol and name on rows that are not
// items; item rows use 4 there instead.
constexpr int gap = 6;

K kindOf(const QModelIndex &index)
{
    return K(index.data(SidebarTreeModel::KindRole).toInt());
}

// Item rows are the two-line ones: this answer decides the row height, the first line's band, the
// tighter gap before the name and whether a subtitle is drawn.
bool isLeafRow(K kind)
{
    return kind == K::waypoint || kind == K::track || kind == K::route;
}

// Must cover the kinds for which the model returns a valid EyeRole. For other kinds eyeRect gives
// a null rectangle, whose top left is (0, 0), so paint would put the eye in the viewport's corner.
bool hasEye(K kind)
{
    return isLeafRow(kind) || kind == K::folder || kind == K::list;
}

struct KindSymbol
{
    // Points at a string literal in symbolFor, so it needs no owner and stays valid for the whole
    // run.
    const char *name;
    QColor colour;
};

// Called by paint only after section, message and joined rows have returned, so those kinds need
// no case of their own here.
KindSymbol symbolFor(K kind, bool dark)
{
    switch (kind) {
    case K::folder:
        return {"folder", AppColors::muted(dark)};
    case K::list:
        return {"list.bullet", AppColors::muted(dark)};
    case K::waypoint:
        return {"mappin.circle.fill", AppColors::waypointSymbol(dark)};
    case K::track:
        return {"point.3.connected.trianglepath.dotted", AppColors::lineSymbol(dark)};
    case K::route:
        return {"road.lanes", AppColors::lineSymbol(dark)};
    default:
        return {"", QColor()};
    }
}

using DeviceRowKind = DevicesSectionModel::RowKind;

DeviceRowKind deviceRowKind(const QModelIndex &index)
{
    return DeviceRowKind(index.data(DevicesSectionModel::RowKindRole).toInt());
}

// A drive's or card's own row under "Devices" (not an MTP row, not a row inside a device).
bool isDeviceHeader(const QModelIndex &index)
{
    // The validity test matters: a missing role turns into 0 through toInt, and the row would then
    // pass for whichever row kind has that value.
    return kindOf(index) == K::joined && index.data(DevicesSectionModel::RowKindRole).isValid() &&
           deviceRowKind(index) == DeviceRowKind::device;
}

// A row without the role counts as not wrapping, because an invalid QVariant converts to false.
bool wraps(const QModelIndex &index)
{
    return kindOf(index) == K::joined && index.data(DevicesSectionModel::WrapsRole).toBool();
}

QFont captionOf(const QFont &font)
{
    QFont caption = font;
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    return caption;
}

// A device row's first line: its symbol, its model name and the eject button.
QRect deviceFirstLine(const QRect &row)
{
    // Measured in bold so that a bold name fits. The application font is used because ejectRect
    // has no style option to take one from; sizeHint and paintDeviceHeader come through here too,
    // so all three agree on the height. A bold height of 18 gives a line of 26.
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QRect(row.left(), row.top(), row.width(), std::max(symbolSize, QFontMetrics(bold).height()) + 8);
}

// A wrapping row: its symbol at the top of the first line, the text beside it.
constexpr int noteLeft = 4;
// With the constants above this is 4 + 16 + 6 = 26. sizeHint and paintWrapped both take it, plus 4
// on the right, off the row's width; if they differed, the text would break at other places than
// measured and could be cut off.
constexpr int noteTextLeft = noteLeft + symbolSize + 6;
constexpr int noteMargin = 3;

// Both the measuring and the painting of a wrapping row must take their font from here, since a
// font set by the model changes where lines break and how tall they are.
QFont rowFont(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QVariant font = index.data(Qt::FontRole);
    return font.isValid() ? font.value<QFont>() : option.font;
}

// The text's height when it wraps into `width`.
int wrappedHeight(const QString &text, const QFont &font, int width)
{
    // The huge height leaves the text free to grow downwards, so the returned height is what the
    // wrapping needs. The width is held at 1 or more because a very narrow column can make the
    // caller's subtraction go negative.
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 1'000'000), Qt::TextWordWrap, text).height();
}

// The first line's band: the whole row for one-line rows, the upper part for item rows.
QRect firstLine(const QRect &row, K kind, const QFontMetrics &metrics)
{
    if (!isLeafRow(kind))
        return row;
    // With a font height of 16 the band is 18 high and starts 3 below the row's top, which leaves
    // the rest of a 40 high item row for the subtitle.
    const int lineHeight = metrics.height() + 2;
    return QRect(row.left(), row.top() + 3, row.width(), lineHeight);
}

} // namespace

SidebarRowDelegate::SidebarRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QRect SidebarRowDelegate::eyeRect(const QRect &rowRect, const QModelIndex &index)
{
    const K kind = kindOf(index);
    if (!hasEye(kind))
        return {};
    // There is no style option here, so the application font stands in for the row's. Item rows
    // depend on the two having the same height: otherwise eye, symbol and name drift from the text
    // that paint draws with option.font.
    const QRect line = firstLine(rowRect, kind, QFontMetrics(QApplication::font()));
    return QRect(line.left() + eyeLeft, line.center().y() - symbolSize / 2 + 1, symbolSize, symbolSize);
}

QRect SidebarRowDelegate::nameRect(const QRect &rowRect, const QModelIndex &index)
{
    const K kind = kindOf(index);
    const QRect line = firstLine(rowRect, kind, QFontMetrics(QApplication::font()));
    // Walks over the eye, the gap and the symbol: 2 + 16 + 6 + 16 makes 40, then 4 more for items
    // or 6 for groups. In a row starting at 0 and 200 wide, an item's name starts at 44 and is 151
    // wide; a list's starts at 46 and is 115 wide once the badge room is taken off.
    const int left = line.left() + eyeLeft + symbolSize + gap + symbolSize + (isLeafRow(kind) ? 4 : gap);
    int right = line.right() - 4;
    if (kind == K::list)
        right -= 34; // the count badge
    // A column too narrow for the fixed parts gives a width of 0 rather than a negative one.
    return QRect(left, line.top(), std::max(0, right - left), line.height());
}

QRect SidebarRowDelegate::symbolRect(const QRect &rowRect, const QModelIndex &index)
{
    const QRect name = nameRect(rowRect, index);
    // Works back from the name, taking off the same gap that nameRect added, so the symbol stands
    // at 24 from the row's left for items and groups alike. Change the 4 or the gap in both
    // functions together.
    return QRect(name.left() - symbolSize - (isLeafRow(kindOf(index)) ? 4 : gap),
                 name.center().y() - symbolSize / 2 + 1, symbolSize, symbolSize);
}

QRect SidebarRowDelegate::ejectRect(const QRect &rowRect, const QModelIndex &index)
{
    if (!isDeviceHeader(index))
        return {};
    const QRect line = deviceFirstLine(rowRect);
    // QRect::right() is the last pixel inside, so in a row from 0 with width 200 the button covers
    // 179 to 194. It is centred on the first line and does not move when a second line makes the
    // row taller.
    return QRect(line.right() - 4 - symbolSize, line.center().y() - symbolSize / 2, symbolSize, symbolSize);
}

bool SidebarRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    const QRect eject = ejectRect(option.rect, index);
    // For rows that are not device headers the rectangle is empty and contains nothing, so they
    // fall through to the base class without a test of their own.
    if (event && event->type() == QEvent::ToolTip && eject.contains(event->pos())) {
        // Passing the button's rectangle makes Qt hide the tip once the pointer leaves the button,
        // even if it is still over the same row.
        QToolTip::showText(event->globalPos(), ejectHelp(index), view ? view->viewport() : nullptr, eject);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QString SidebarRowDelegate::ejectHelp(const QModelIndex &index)
{
    return tr("Eject ") + index.data(Qt::DisplayRole).toString();
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics metrics(option.font);
    // Device headers and wrapping notes are joined rows as well, so both must be tested before the
    // switch, where the joined case would give them the base delegate's height. paint tests in the
    // same order.
    if (isDeviceHeader(index)) {
        int height = deviceFirstLine(option.rect).height();
        if (index.data(DevicesSectionModel::SecondLineRole).isValid())
            height += QFontMetrics(captionOf(option.font)).height() + 2;
        return {option.rect.width(), height};
    }
    if (wraps(index)) {
        // The tree asks without a width: the row's is the column's less the indent of its depth.
        int width = option.rect.width();
        if (const auto *tree = qobject_cast<const QTreeView *>(option.widget)) {
            int depth = tree->rootIsDecorated() ? 1 : 0;
            for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
                ++depth;
            // Adds one level for a decorated root and one for each ancestor. With a 240 wide
            // viewport, an indentation of 20 and a row one level down in a decorated tree, the
            // depth is 2 and the row 200 wide, which leaves 200 - 26 - 4 = 170 for the text.
            width = tree->viewport()->width() - tree->indentation() * depth;
        }
        const int text = wrappedHeight(index.data(Qt::DisplayRole).toString(), rowFont(option, index),
                                       width - noteTextLeft - 4);
        // A short note still gets the symbol's height. paintWrapped takes the same margin off the
        // top and bottom again.
        return {width, std::max(text, symbolSize) + 2 * noteMargin};
    }
    switch (kindOf(index)) {
    case K::librarySection:
    case K::tripsSection:
    case K::devicesSection:
        return {option.rect.width(), metrics.height() + 14};
    case K::waypoint:
    case K::track:
    case K::route:
        // Two lines of text plus 8 for the space above, between and below them; paint lays out the
        // subtitle on this assumption.
        return {option.rect.width(), metrics.height() * 2 + 8};
    case K::joined: {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Room for a transfer's bar under its label.
        if (index.data(DevicesSectionModel::ExtraPayloadRole).toMap().contains(QStringLiteral("progress")))
            size.rheight() += 8;
        return size;
    }
    default:
        return {option.rect.width(), metrics.height() + 10};
    }
}

void SidebarRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const K kind = kindOf(index);
    if (isDeviceHeader(index)) {
        paintDeviceHeader(painter, option, index);
        return;
    }
    if (wraps(index)) {
        paintWrapped(painter, option, index);
        return;
    }
    if (kind == K::joined) {
        // Has to come before the base delegate, which draws the text on top of it. initStyleOption
        // drops the brush from the style option, so the base class does not cover the rounded
        // shape with a square fill.
        paintJoinedBackground(painter, option, index);
        QStyleOptionViewItem plain = option;
        // Keeps the style from drawing its focus frame around the row.
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
        // A transfer under way: a thin bar along the bottom of its row.
        const QVariant progress = index.data(DevicesSectionModel::ExtraPayloadRole).toMap().value(QStringLiteral("progress"));
        if (progress.isValid()) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            // The bar lies in the extra 8 pixels that sizeHint adds when the payload holds
            // progress. The fill below is clamped to the range 0 to 1, so 0.25 on a 200 wide track
            // draws 50, and a value above 1 cannot run out of the row.
            const QRectF track(option.rect.left() + 4, option.rect.bottom() - 4, option.rect.width() - 12, 4);
            QColor groove = option.palette.color(QPalette::Text);
            groove.setAlphaF(0.12);
            painter->setPen(Qt::NoPen);
            painter->setBrush(groove);
            painter->drawRoundedRect(track, 2, 2);
            painter->setBrush(AppColors::lime());
            painter->drawRoundedRect(QRectF(track.left(), track.top(), track.width() * std::clamp(progress.toDouble(), 0.0, 1.0),
                                            track.height()),
                                     2, 2);
            painter->restore();
        }
        // A device row that library items hover over is ringed in lime.
        if (m_dropTarget.isValid() && m_dropTarget == index) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(AppColors::lime(), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 5, 5);
            painter->restore();
        }
        return;
    }
    const QWidget *widget = option.widget;
    const QPalette &palette = option.palette;
    // Everything from here on changes pen, font or opacity on the view's shared painter, so each
    // early return below has to restore it before leaving.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;

    if (kind == K::librarySection || kind == K::tripsSection || kind == K::devicesSection) {
        QFont font = option.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.92);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        // Moving only the top edge down by 6 lowers the centred text by 3, which sets the header
        // apart from the rows above it.
        painter->drawText(row.adjusted(4, 6, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    if (kind == K::message) {
        // The empty library's placeholder widget stands there instead of the text.
        if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget); view && view->indexWidget(index)) {
            painter->restore();
            return;
        }
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(row.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }

    // The tree leaves the selection out of the row's state (so the branch area stays plain).
    const auto *view = qobject_cast<const QAbstractItemView *>(widget);
    const bool selected = (option.state & QStyle::State_Selected) ||
                          (view && view->selectionModel() && view->selectionModel()->isSelected(index));
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (selected) {
        QColor fill = palette.color(QPalette::Highlight);
        // In a window that is not active the selection stays visible but paler.
        if (!(option.state & QStyle::State_Active))
            fill.setAlphaF(0.55);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 5, 5);
    } else if (hovered) {
        QColor fill = palette.color(QPalette::Text);
        fill.setAlphaF(0.05);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 5, 5);
    }
    // Drawn after the selection or hover fill, so the outline stays visible on a selected row. The
    // target is a persistent index: it follows its row when others are inserted and turns invalid
    // when the row is removed, which ends the outline.
    if (m_dropTarget.isValid() && m_dropTarget == index) {
        painter->setPen(QPen(AppColors::lime(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 5, 5);
    }
    const bool dark = AppColors::isDark(palette);
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // Derived from the text colour after the selection is settled, so the subtitle, the badge
    // number and a crossed-out eye stay readable on the highlight too.
    QColor secondary = text;
    secondary.setAlphaF(0.6);
    const qreal ratio = widget ? widget->devicePixelRatioF() : 2.0;

    // The eye: an item's shows only on hover while it is on the map; a group's always shows.
    const QVariant eyeValue = index.data(SidebarTreeModel::EyeRole);
    if (eyeValue.isValid()) {
        const Eye eye = Eye(eyeValue.toInt());
        const QRect eyeBox = eyeRect(row, index);
        const bool leaf = isLeafRow(kind);
        // An item on the map shows no eye until hovered, while a hidden item keeps its crossed-out
        // eye at full strength. A disabled eye is drawn at 0.3, hovered or not, and crossed out,
        // since only the visible state counts as on.
        qreal opacity = 1.0;
        if (leaf && eye == Eye::visible && !hovered)
            opacity = 0.0;
        if (eye == Eye::disabled)
            opacity = 0.3;
        if (opacity > 0) {
            painter->setOpacity(opacity);
            const bool on = eye == Eye::visible;
            // The bright accent fades on light paper: its deeper shade there.
            const QColor ink = on ? AppColors::limeText(dark) : secondary;
            // On a selected row an open eye takes the plain text colour instead of the accent; a
            // crossed-out one needs no such switch, because its ink already comes from the
            // selected text colour.
            painter->drawPixmap(eyeBox.topLeft(),
                                symbolPixmap(on ? QStringLiteral("eye.fill") : QStringLiteral("eye.slash"),
                                             on && selected ? text : ink, symbolSize, ratio));
            painter->setOpacity(1.0);
        }
    }

    const QRect name = nameRect(row, index);
    const KindSymbol symbol = symbolFor(kind, dark);
    // On the selection every symbol takes the selection's text colour: no kind colour reads on
    // the bright accent.
    painter->drawPixmap(
        symbolRect(row, index).topLeft(),
        symbolPixmap(QString::fromLatin1(symbol.name), selected ? text : symbol.colour, symbolSize, ratio));

    painter->setFont(option.font);
    painter->setPen(text);
    const QFontMetrics metrics(option.font);
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, name.width()));

    if (kind == K::list) {
        const QString badge = QString::number(index.data(SidebarTreeModel::BadgeRole).toInt());
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        const QFontMetrics badgeMetrics(small);
        // The padding of 10 makes room for the round ends, and the minimum keeps one-digit counts
        // from becoming a sliver: an advance of 8 gives 20, one of 21 gives 31. nameRect reserves
        // 34 pixels for this pill, so wider badges need a larger reserve there.
        const int width = std::max(badgeMetrics.horizontalAdvance(badge) + 10, 20);
        const QRect pill(row.right() - 4 - width, row.center().y() - badgeMetrics.height() / 2 - 1, width,
                         badgeMetrics.height() + 2);
        QColor fill = text;
        fill.setAlphaF(0.1);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        // A radius of half the height makes the ends full half circles.
        painter->drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
        painter->setPen(secondary);
        painter->drawText(pill, Qt::AlignCenter, badge);
    }

    if (isLeafRow(kind)) {
        const QString subtitle = index.data(SidebarTreeModel::SubtitleRole).toString();
        if (!subtitle.isEmpty()) {
            QFont caption = option.font;
            caption.setPointSizeF(caption.pointSizeF() * 0.85);
            caption.setStyleHint(QFont::Monospace, QFont::PreferDefault);
            painter->setFont(caption);
            painter->setPen(secondary);
            // Starts right under the name's band. With a font height of 16 and a caption height of
            // 14 the name covers 3 to 20 and the subtitle 21 to 36, inside the 40 that sizeHint
            // gives the row.
            const QRect line(name.left(), name.bottom() + 1, name.width(), QFontMetrics(caption).height() + 2);
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, subtitle);
        }
    }
    painter->restore();
}

void SidebarRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The base call must come first: it copies the model's background into the option, so a brush
    // cleared earlier would be set again.
    QStyledItemDelegate::initStyleOption(option, index);
    // A joined row's background is drawn rounded, beforehand (paintJoinedBackground).
    if (kindOf(index) == K::joined)
        option->backgroundBrush = QBrush();
}

void SidebarRowDelegate::paintJoinedBackground(QPainter *painter, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    const QVariant background = index.data(Qt::BackgroundRole);
    // Rows without a background end here, as an invalid QVariant converts to nothing.
    if (!background.canConvert<QBrush>())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(background.value<QBrush>());
    // Half a pixel off the top and bottom leaves a gap of one pixel between the backgrounds of
    // neighbouring rows.
    painter->drawRoundedRect(QRectF(option.rect).adjusted(0, 0.5, -2, -0.5), 4, 4);
    painter->restore();
}

void SidebarRowDelegate::paintDeviceHeader(QPainter *painter, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    const QRect line = deviceFirstLine(option.rect);
    const QRect eject = ejectRect(option.rect, index);
    QStyleOptionViewItem first = option;
    first.rect = line;
    // The base delegate sees a row that ends before the button, so a long name is shortened there
    // instead of running under it. In a 200 wide row the button starts at 179 and this part ends
    // at 175.
    first.rect.setRight(eject.left() - 4);
    first.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, first, index);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    // A borderless button: the symbol alone, faint while an eject runs.
    QColor ink = palette.color(QPalette::Text);
    ink.setAlphaF(index.data(DevicesSectionModel::EjectingRole).toBool() ? 0.25 : 0.7);
    const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 2.0;
    painter->drawPixmap(eject.topLeft(), symbolPixmap(QStringLiteral("eject"), ink, symbolSize, ratio));

    const QString second = index.data(DevicesSectionModel::SecondLineRole).toString();
    if (!second.isEmpty()) {
        const QFont caption = captionOf(option.font);
        painter->setFont(caption);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        // Placed directly below the first line, in the room sizeHint adds when the row has a
        // second line. Text that is too long is elided to this width.
        const QRect text(option.rect.left() + 28, line.bottom() + 1, option.rect.width() - 28 - 4,
                         QFontMetrics(caption).height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(caption).elidedText(second, Qt::ElideRight, text.width()));
    }
    // Library items hovering over the row: its first line is ringed in lime.
    if (m_dropTarget.isValid() && m_dropTarget == index) {
        painter->setPen(QPen(AppColors::lime(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(line).adjusted(1, 1, -1, -1), 5, 5);
    }
    painter->restore();
}

void SidebarRowDelegate::paintWrapped(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    // Nothing here goes through the style, so a wrapping note shows no selection, hover or drop
    // outline, and a background set by the model is not drawn.
    painter->save();
    const QRect row = option.rect;
    const QFont font = rowFont(option, index);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const QColor ink = foreground.isValid() ? foreground.value<QColor>() : option.palette.color(QPalette::Text);
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QIcon>()) {
        const QIcon icon = decoration.value<QIcon>();
        const int lineHeight = QFontMetrics(font).height();
        // Centres the 14 pixel icon on the first line of text, not on the whole row: a line height
        // of 18 puts it 2 below the margin, however many lines follow.
        const QRect symbol(row.left() + noteLeft, row.top() + noteMargin + (lineHeight - 14) / 2, 14, 14);
        icon.paint(painter, symbol);
    }
    painter->setFont(font);
    painter->setPen(ink);
    painter->drawText(QRect(row.left() + noteTextLeft, row.top() + noteMargin, row.width() - noteTextLeft - 4,
                            row.height() - 2 * noteMargin),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QWidget *SidebarRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // setEditorData and setModelData cast the editor to QLineEdit without a check, so a different
    // widget here means changing both.
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("sidebarRenameField"));
    field->setPlaceholderText(tr("Name"));
    field->setFrame(true);
    return field;
}

void SidebarRowDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *field = static_cast<QLineEdit *>(editor);
    // Only once: a redraw of the row while typing must not undo what was typed.
    if (field->property("filled").toBool())
        return;
    // The mark is a dynamic property on the editor itself, so it goes away with the editor and the
    // next rename starts unfilled.
    field->setProperty("filled", true);
    field->setText(index.data(Qt::EditRole).toString());
    field->selectAll();
}

void SidebarRowDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    // The model argument is left unused: the callback alone decides what becomes of the text,
    // including an empty one. With no callback set, the rename is dropped.
    if (m_commit)
        m_commit(index, static_cast<QLineEdit *>(editor)->text());
}

void SidebarRowDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    const QRect name = nameRect(option.rect, index);
    // The field may be taller than the name's line, so that its frame and text are not squeezed.
    // It stays centred on the name: a line of 20 and a hint of 24 give a field of 24 that starts
    // 12 above the centre. The 3 extra pixels on each side make room for the frame.
    const int height = std::max(name.height(), editor->sizeHint().height());
    editor->setGeometry(QRect(name.left() - 3, name.center().y() - height / 2, name.width() + 6, height));
}

} // namespace fq
