#pragma once

// The floating panels over a map: numbered slots, each a small stack of widgets with its
// alignment, its margins from the edge of the map and a rule for when it shows. Every widget is
// placed on its own (OverlayPlacement) so that no two ever overlap: a widget in another's way
// slides aside or takes a smaller form, and when the map is too small for all of them the less
// important ones step aside until there is room again. The map between the panels keeps its
// clicks.
//
// Slots of the main window's map, in the order they claim their room:
//   1 top left      place search, place card, position card, "From My Location"
//   2 bottom right  zoom, style and north controls
//   6 bottom left   the tile credits
//   4 top right     overview map, measuring panel
//   3 bottom        the map control bar
//   7 top           notices: the show-only-selected note, the map's own notice
//   5 bottom left   pointer readout (30 above the bottom while the Topo credits show)
//   9 bottom left   the scale
//   8 centre        the empty-map card
// Slots numbered otherwise claim theirs after these, in the order of their numbers.
//
// A widget's own visibility says whether it wants to show; the layout never changes it. A widget
// that steps aside is hidden through the holder it lies in, so that it shows again by itself
// once there is room.

#include "map/overlayplacement.h"

#include <QHash>
#include <QMargins>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

class QWidget;

namespace fq {

class GlassShadowLayer;
// A widget that can make itself smaller by leaving parts out: its forms, the full one first.
class OverlayForms
{
public:
    virtual ~OverlayForms() = default;
    virtual QList<QSize> overlayFormSizes() const = 0;
    virtual void setOverlayForm(int form) = 0;
};

class MapOverlayLayout : public QObject
{
    Q_OBJECT
public:
    enum Slot {
        topLeading = 1,
        controlsColumn = 2,
        controlBar = 3,
        topTrailing = 4,
        cursorReadout = 5,
        attribution = 6,
        showOnlySelected = 7,
        emptyCard = 8,
        scaleBar = 9,
    };

    // host: the widget the overlays lie over (the map); the slots become its children.
    explicit MapOverlayLayout(QWidget *host);

    // Where a slot sits: its alignment in the host, its margins (only the edges it is aligned to
    // count, besides centring) and the spacing of its stack.
    void setPlacement(int slot, Qt::Alignment alignment, QMargins margins, int spacing = 8);
    void setMargins(int slot, QMargins margins);
    QMargins margins(int slot) const;
    // When the slot shows at all (always when none is given). A slot without a visible widget
    // never shows.
    void setShowRule(int slot, std::function<bool()> rule);
    // A slot on top lies above every other slot, whatever its number (a drop-down list).
    void setOnTop(int slot, bool onTop);
    // A slot that passes clicks lets them through to the map, its widgets included.
    void setPassesClicks(int slot, bool passes);
    // The ways a slot's widgets may move to keep clear of the others (OverlayPanel::Slide); by
    // default away from the edge they are aligned to.
    void setSlide(int slot, int directions);
    // How firmly a widget keeps its place when room runs out (the slot's when none is given; a
    // slot's default falls with its place in the order above).
    void setImportance(QWidget *widget, int importance);
    void setSlotImportance(int slot, int importance);
    // Spots of the map (host points) that a slot's widgets must not cover.
    void setMarks(std::function<QList<QRect>()> marks);
    void setAvoidsMarks(int slot, bool avoids);

    // Adds a widget at the end of a slot's stack.
    void addWidget(int slot, QWidget *widget);
    // Puts a widget at `index` of a slot's stack (at the end when the index is past it).
    void insertWidget(int slot, int index, QWidget *widget);
    // The slot's container: the box around its widgets that show.
    QWidget *container(int slot);
    bool isSlotShown(int slot) const;
    // Whether a widget of a slot has its place now (false while it stepped aside or is hidden).
    bool isPlaced(const QWidget *widget) const;
    // The widgets of every slot that have their place now.
    QList<QWidget *> placedWidgets() const;

    // Lays the slots out again (call after a show rule's inputs changed).
    void relayout();
    // The same at the end of this event-loop turn, once however often it is asked for.
    void scheduleRelayout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct SlotInfo
    {
        Qt::Alignment alignment = Qt::AlignTop | Qt::AlignLeft;
        QMargins margins{12, 12, 12, 12};
        std::function<bool()> rule;
        QWidget *container = nullptr;
        QList<QWidget *> widgets; // in stack order, top first
        int spacing = 8;
        int slide = -1; // -1: away from the edge
        int importance = -1;
        bool onTop = false;
        bool passesClicks = false;
        bool avoidsMarks = false;
    };
    SlotInfo &slotInfo(int slot);
    void adopt(SlotInfo &info, int index, QWidget *widget);
    int rank(int slot) const;
    int importanceOf(int slot, const SlotInfo &info, QWidget *widget) const;
    static int defaultSlide(Qt::Alignment alignment);
    QList<QSize> formsOf(QWidget *widget, int available) const;

    QPointer<QWidget> m_host;
    GlassShadowLayer *m_shadows;
    std::map<int, SlotInfo> m_slots;
    QHash<const QWidget *, QWidget *> m_holders; // widget → the holder it lies in
    QHash<const QWidget *, int> m_importance;
    std::function<QList<QRect>()> m_marks;
    // What the last placement was worked out from, and its answer: the map's panels are laid out
    // on every move of the map, and mostly nothing about them changed.
    struct LastPlacement
    {
        QRect bounds;
        QList<OverlayPanel> panels;
        QList<QRect> marks;
        QList<OverlayPlace> places;
    };
    std::optional<LastPlacement> m_last;
    bool m_scheduled = false;
    bool m_laying = false;
};

} // namespace fq
