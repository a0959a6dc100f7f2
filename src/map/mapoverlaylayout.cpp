#include "map/mapoverlaylayout.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace fq {

MapOverlayLayout::MapOverlayLayout(QWidget *host) : QObject(host), m_host(host)
{
    host->installEventFilter(this);
}

MapOverlayLayout::SlotInfo &MapOverlayLayout::slotInfo(int slot)
{
    SlotInfo &info = m_slots[slot];
    if (!info.container) {
        info.container = new QWidget(m_host);
        info.container->setObjectName(QStringLiteral("overlaySlot%1").arg(slot));
        // The stack itself is see-through: only its widgets take clicks.
        info.container->setAttribute(Qt::WA_NoSystemBackground);
        info.stack = new QVBoxLayout(info.container);
        info.stack->setContentsMargins(0, 0, 0, 0);
        info.stack->setSpacing(info.spacing);
        info.stack->setSizeConstraint(QLayout::SetFixedSize);
        info.container->installEventFilter(this);
        info.container->hide();
    }
    return info;
}

void MapOverlayLayout::setPlacement(int slot, Qt::Alignment alignment, QMargins margins, int spacing)
{
    SlotInfo &info = slotInfo(slot);
    info.alignment = alignment;
    info.margins = margins;
    info.spacing = spacing;
    info.stack->setSpacing(spacing);
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    for (int i = 0; i < info.stack->count(); ++i)
        info.stack->setAlignment(info.stack->itemAt(i)->widget(), horizontal ? horizontal : Qt::AlignHCenter);
    scheduleRelayout();
}

void MapOverlayLayout::setMargins(int slot, QMargins margins)
{
    SlotInfo &info = slotInfo(slot);
    if (info.margins == margins)
        return;
    info.margins = margins;
    relayout();
}

QMargins MapOverlayLayout::margins(int slot) const
{
    const auto it = m_slots.find(slot);
    return it == m_slots.end() ? QMargins() : it->second.margins;
}

void MapOverlayLayout::setShowRule(int slot, std::function<bool()> rule)
{
    slotInfo(slot).rule = std::move(rule);
    scheduleRelayout();
}

void MapOverlayLayout::setPassesClicks(int slot, bool passes)
{
    slotInfo(slot).container->setAttribute(Qt::WA_TransparentForMouseEvents, passes);
}

void MapOverlayLayout::addWidget(int slot, QWidget *widget)
{
    SlotInfo &info = slotInfo(slot);
    const Qt::Alignment horizontal = info.alignment & Qt::AlignHorizontal_Mask;
    info.stack->addWidget(widget, 0, horizontal ? horizontal : Qt::AlignHCenter);
    widget->installEventFilter(this);
    scheduleRelayout();
}

void MapOverlayLayout::setOnTop(int slot, bool onTop)
{
    slotInfo(slot).onTop = onTop;
    scheduleRelayout();
}

void MapOverlayLayout::insertWidget(int slot, int index, QWidget *widget)
{
    SlotInfo &info = slotInfo(slot);
    const Qt::Alignment horizontal = info.alignment & Qt::AlignHorizontal_Mask;
    widget->setParent(info.container);
    info.stack->insertWidget(index, widget, 0, horizontal ? horizontal : Qt::AlignHCenter);
    widget->installEventFilter(this);
    scheduleRelayout();
}

QWidget *MapOverlayLayout::container(int slot)
{
    return slotInfo(slot).container;
}

bool MapOverlayLayout::isSlotShown(int slot) const
{
    const auto it = m_slots.find(slot);
    return it != m_slots.end() && it->second.container && !it->second.container->isHidden();
}

void MapOverlayLayout::scheduleRelayout()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_scheduled)
            relayout();
    });
}

void MapOverlayLayout::relayout()
{
    m_scheduled = false;
    if (!m_host || m_laying)
        return;
    m_laying = true;
    const QRect bounds = m_host->rect();
    for (auto &[slot, info] : m_slots) {
        bool anyVisible = false;
        for (int i = 0; i < info.stack->count(); ++i) {
            if (QWidget *w = info.stack->itemAt(i)->widget(); w && !w->isHidden())
                anyVisible = true;
        }
        const bool shown = anyVisible && (!info.rule || info.rule());
        if (!shown) {
            info.container->hide();
            continue;
        }
        info.stack->activate();
        const QSize size = info.container->sizeHint().boundedTo(bounds.size());
        const QRect area = bounds.marginsRemoved(info.margins);
        int x = (bounds.width() - size.width()) / 2;
        int y = (bounds.height() - size.height()) / 2;
        if (info.alignment & Qt::AlignLeft)
            x = area.left();
        else if (info.alignment & Qt::AlignRight)
            x = area.right() + 1 - size.width();
        if (info.alignment & Qt::AlignTop)
            y = area.top();
        else if (info.alignment & Qt::AlignBottom)
            y = area.bottom() + 1 - size.height();
        info.container->setGeometry(QRect(QPoint(x, y), size));
        info.container->show();
        info.container->raise();
    }
    for (auto &[slot, info] : m_slots) {
        if (info.onTop && !info.container->isHidden())
            info.container->raise();
    }
    m_laying = false;
}

bool MapOverlayLayout::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == m_host)
            relayout();
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        if (watched != m_host)
            scheduleRelayout();
        break;
    case QEvent::ChildAdded:
        // A widget made later (the map's own children) must not cover the overlays.
        if (watched == m_host)
            scheduleRelayout();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace fq
