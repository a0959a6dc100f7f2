#pragma once

// The floating panels over a map: numbered slots, each a small stack of widgets with its
// alignment, its margins from the edge of the map and a rule for when it shows. Slots are laid
// out bottom-most first (a higher slot lies above a lower one), each at the size its widgets ask
// for, so the map between them keeps its clicks.
//
// Slots of the main window's map:
//   1 top left      place search, place card, position card, "From My Location"
//   2 bottom right  zoom, style and north controls
//   3 bottom        the map control bar
//   4 top right     overview map, measuring panel
//   5 bottom left   pointer readout (30 above the bottom while the Topo credits show)
//   6 bottom left   the Topo credits
//   7 top           the show-only-selected note
//   8 centre        the empty-map card

#include <QMargins>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

class QBoxLayout;
class QWidget;

namespace fq {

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
    // A slot on top lies above every other slot, whatever its number (a drop-down list that
    // must cover the cards below it).
    void setOnTop(int slot, bool onTop);
    // A slot that passes clicks lets them through to the map, its widgets included.
    void setPassesClicks(int slot, bool passes);

    // Adds a widget at the end of a slot's stack (the stack's alignment follows the slot's).
    void addWidget(int slot, QWidget *widget);
    // Puts a widget at `index` of a slot's stack (at the end when the index is past it).
    void insertWidget(int slot, int index, QWidget *widget);
    // The slot's container (for tests and for neighbours that need its geometry).
    QWidget *container(int slot);
    bool isSlotShown(int slot) const;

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
        QBoxLayout *stack = nullptr;
        int spacing = 8;
        bool onTop = false;
    };
    SlotInfo &slotInfo(int slot);

    QPointer<QWidget> m_host;
    std::map<int, SlotInfo> m_slots;
    bool m_scheduled = false;
    bool m_laying = false;
};

} // namespace fq
