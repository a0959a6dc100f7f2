#pragma once

// The areas a guided tour can spotlight publish themselves here: the content registers its three
// columns, the place-search field and the pin card register themselves. An area counts only
// while it is on screen; the overlay asks for the ones inside its own window and hears when one
// moves, resizes, shows or hides.

#include "state/tourcontroller.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace fq {

class TourAnchors : public QObject
{
    Q_OBJECT
public:
    static TourAnchors &shared();

    // Publishes `widget` as the area; a widget published later for the same anchor in the same
    // window replaces the earlier one. Nothing to undo: a destroyed widget drops out by itself.
    void publish(TourAnchor anchor, QWidget *widget);
    // The area's rectangle in `within`'s coordinates, when a published widget of that window is
    // on screen.
    std::optional<QRect> rect(TourAnchor anchor, const QWidget *within) const;

Q_SIGNALS:
    // A published area moved, resized, showed or hid (or a new one was published).
    void anchorsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TourAnchors() = default;
    struct Entry
    {
        TourAnchor anchor;
        QPointer<QWidget> widget;
    };
    QList<Entry> m_entries;
};

} // namespace fq
