/*
 * Keeps a list of published widgets and works out where one lies inside another widget of the same
 * window. Publishing also installs this object as the widget's event filter, so later moves,
 * resizes, shows and hides come back as anchorsChanged, on which a listener asks for the rectangle
 * again.
 */
#include "widgets/touranchors.h"

#include <QEvent>

namespace fq {

TourAnchors &TourAnchors::shared()
{
    // Created on first use and not deleted, so it is still there for widgets destroyed late at
    // exit.
    static TourAnchors *anchors = new TourAnchors;
    return *anchors;
}

void TourAnchors::publish(TourAnchor anchor, QWidget *widget)
{
    if (!widget)
        return;
    // The null test comes first because the later ones dereference the widget. A widget holds one
    // anchor at a time: publishing it again drops its earlier entry, even for another anchor.
    m_entries.removeIf([&](const Entry &entry) {
        return !entry.widget || entry.widget == widget ||
               (entry.anchor == anchor && entry.widget->window() == widget->window());
    });
    m_entries.append({anchor, widget});
    widget->installEventFilter(this);
    Q_EMIT anchorsChanged();
}

std::optional<QRect> TourAnchors::rect(TourAnchor anchor, const QWidget *within) const
{
    if (!within)
        return std::nullopt;
    // The latest publication wins.
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        const QWidget *widget = it->widget;
        if (it->anchor != anchor || !widget || widget->window() != within->window())
            continue;
        // A hidden or empty latest widget ends the search; an older entry is not used in its
        // place.
        if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0)
            return std::nullopt;
        // Both origins are taken in window coordinates, so `within` need not be a parent: origins
        // (300, 40) and (100, 40) give (200, 0).
        return QRect(widget->mapTo(within->window(), QPoint(0, 0)) -
                         within->mapTo(within->window(), QPoint(0, 0)),
                     widget->size());
    }
    return std::nullopt;
}

bool TourAnchors::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        Q_EMIT anchorsChanged();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace fq
