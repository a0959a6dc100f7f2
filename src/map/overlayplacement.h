#pragma once

// Where the floating panels over a map go, worked out without any widget.
//
// Each panel asks for a place at an edge, a corner or the middle of the map, with margins from
// the edges it is aligned to. Panels of one slot stack one under the other (for a slot at the
// bottom edge, one above the other, the first at the edge). Panels are placed in the order given;
// one that would touch a panel already placed moves the least distance it can in the directions
// it may slide, or takes a smaller form when that keeps it much nearer its place. When a panel finds no place
// at all, the less important panels that stand in its way step aside one by one until it does; when none of
// them can free enough room, the panel itself steps aside. No two panels that are shown ever overlap, and
// every one keeps `gap` points from the others.

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

namespace fq {

struct OverlayPanel
{
    enum Slide { up = 1, down = 2, left = 4, right = 8 };

    int slot = 0;
    Qt::Alignment alignment = Qt::AlignTop | Qt::AlignLeft;
    // From the map's edges the panel is aligned to; the other edges keep `edge` points.
    QMargins margins;
    // To the panel before it in its slot.
    int spacing = 8;
    // The sizes the panel can take, the one it prefers first.
    QList<QSize> forms;
    // The higher, the longer the panel keeps its place when room runs out.
    int importance = 0;
    // An or of Slide: the ways the panel may move from its own place.
    int slide = 0;
    // Also keeps clear of the marks (points of the map that must stay in sight).
    bool avoidsMarks = false;

    friend bool operator==(const OverlayPanel &, const OverlayPanel &) = default;
};

struct OverlayPlace
{
    QRect rect;    // where the panel goes (empty while it stepped aside)
    int form = -1; // the index of the size it took; -1: stepped aside
    bool isShown() const { return form >= 0; }
};

struct OverlayPlacement
{
    int gap = 6;  // between any two panels, and between a panel and a mark
    int edge = 8; // from the map's edges a panel is not aligned to
    // How far a panel would rather slide than take its next smaller form.
    int formPenalty = 64;

    QList<OverlayPlace> place(const QRect &bounds, const QList<OverlayPanel> &panels,
                              const QList<QRect> &marks = {}) const;

private:
    QList<OverlayPlace> placeAll(const QRect &bounds, const QList<OverlayPanel> &panels,
                                 const QList<QRect> &marks, const QList<bool> &hidden) const;
};

} // namespace fq
