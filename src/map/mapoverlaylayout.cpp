/*
 * Arranges the panels that float over the map. Widgets are grouped into slots; a slot has a
 * container on the host, and each widget sits in a holder inside that container. Setters and
 * widget events mostly schedule one deferred relayout, which gathers the widgets that want to
 * show, has OverlayPlacement find their places, and then moves, shows or hides holders and
 * containers to match. Visibility has two owners: the widget's own flag says what its owner wants,
 * the holder's whether there is room. While a pass runs, m_laying keeps the events it causes from
 * starting another.
 */
#include "map/mapoverlaylayout.h"

#include "widgets/glasspanel.h"

#include <QEvent>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace fq {

namespace {

// The slots of the map in the order they claim their room, with how firmly they keep it.
struct KnownSlot
{
    int slot;
    int importance;
};
// Position and number are independent: topTrailing claims its room before controlBar, yet with 40
// against 60 it is the less important. Moving a row changes rank().
constexpr KnownSlot knownSlots[] = {
    {MapOverlayLayout::topLeading, 100},   {MapOverlayLayout::controlsColumn, 95},
    {MapOverlayLayout::attribution, 90},   {MapOverlayLayout::topTrailing, 40},
    {MapOverlayLayout::controlBar, 60},    {MapOverlayLayout::showOnlySelected, 65},
    {MapOverlayLayout::cursorReadout, 50}, {MapOverlayLayout::scaleBar, 45},
};
constexpr int otherSlotImportance = 55;
constexpr int emptyCardImportance = 30;

// A widget hidden by its owner does not want to show; one never shown or hidden does.
bool wantsToShow(const QWidget *widget)
{
    // A child widget that was never shown also reports isHidden(), so the attribute Qt sets on an
    // explicit show or hide tells the two cases apart. isVisible() would not do: it is false
    // whenever the holder is hidden.
    return !widget->isHidden() || !widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// The room a slot's widgets have across the map.
int availableWidth(int hostWidth, Qt::Alignment alignment, QMargins margins, int edge)
{
    // A side the slot is not aligned to keeps just the edge distance. On a host 800 wide with an
    // edge of 10, a left-aligned slot with a left margin of 20 gets 770, a centred one 780.
    const int left = alignment & Qt::AlignLeft ? margins.left() : edge;
    const int right = alignment & Qt::AlignRight ? margins.right() : edge;
    return hostWidth - left - right;
}

} // namespace

MapOverlayLayout::MapOverlayLayout(QWidget *host)
    : QObject(host), m_host(host), m_shadows(new GlassShadowLayer(host))
{
    // The host is watched for its resizes and for children added later.
    host->installEventFilter(this);
}

MapOverlayLayout::SlotInfo &MapOverlayLayout::slotInfo(int slot)
{
    // Naming a slot creates it, so the const queries use find() instead of coming through here.
    SlotInfo &info = m_slots[slot];
    if (!info.container) {
        info.container = new QWidget(m_host);
        info.container->setObjectName(QStringLiteral("overlaySlot%1").arg(slot));
        // The box itself is see-through: only its widgets are drawn and take clicks.
        info.container->setAttribute(Qt::WA_NoSystemBackground);
        // Stays hidden until a relayout finds a place for one of its widgets.
        info.container->hide();
    }
    return info;
}

// Lower ranks are handed to the placement first. Slots in the table get their index, 0 to 7, and
// others 1000 plus their number, so slot 20 ranks 1020, after all of the table.
int MapOverlayLayout::rank(int slot) const
{
    for (int i = 0; i < int(std::size(knownSlots)); ++i) {
        if (knownSlots[i].slot == slot)
            return i;
    }
    // The empty-map card takes what room is left.
    return slot == emptyCard ? 100000 : 1000 + slot;
}

// The most specific setting wins: the widget's own, then the slot's, then the table, then a
// default. A negative slot importance means that none was set.
int MapOverlayLayout::importanceOf(int slot, const SlotInfo &info, QWidget *widget) const
{
    if (const auto it = m_importance.constFind(widget); it != m_importance.constEnd())
        return it.value();
    if (info.importance >= 0)
        return info.importance;
    for (const KnownSlot &known : knownSlots) {
        if (known.slot == slot)
            return known.importance;
    }
    return slot == emptyCard ? emptyCardImportance : otherSlotImportance;
}

// Panels slide away from the edge they are aligned to; those at neither top nor bottom may go both
// ways.
int MapOverlayLayout::defaultSlide(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignTop)
        return OverlayPanel::down;
    if (alignment & Qt::AlignBottom)
        return OverlayPanel::up;
    return OverlayPanel::up | OverlayPanel::down;
}

void MapOverlayLayout::setPlacement(int slot, Qt::Alignment alignment, QMargins margins, int spacing)
{
    SlotInfo &info = slotInfo(slot);
    info.alignment = alignment;
    info.margins = margins;
    info.spacing = spacing;
    scheduleRelayout();
}

void MapOverlayLayout::setMargins(int slot, QMargins margins)
{
    SlotInfo &info = slotInfo(slot);
    if (info.margins == margins)
        return;
    info.margins = margins;
    // Laid out at once, where setPlacement waits for the event loop.
    relayout();
}

QMargins MapOverlayLayout::margins(int slot) const
{
    const auto it = m_slots.find(slot);
    return it == m_slots.end() ? QMargins() : it->second.margins;
}

void MapOverlayLayout::setShowRule(int slot, std::function<bool()> rule)
{
    // The rule is asked anew in each relayout but not watched, so a changed answer shows only
    // after something triggers the next pass.
    slotInfo(slot).rule = std::move(rule);
    scheduleRelayout();
}

void MapOverlayLayout::setPassesClicks(int slot, bool passes)
{
    SlotInfo &info = slotInfo(slot);
    info.passesClicks = passes;
    // The attribute covers the container's children too. No geometry changes, so no relayout is
    // needed.
    info.container->setAttribute(Qt::WA_TransparentForMouseEvents, passes);
}

void MapOverlayLayout::setSlide(int slot, int directions)
{
    slotInfo(slot).slide = directions;
    scheduleRelayout();
}

void MapOverlayLayout::setImportance(QWidget *widget, int importance)
{
    m_importance.insert(widget, importance);
    scheduleRelayout();
}

void MapOverlayLayout::setSlotImportance(int slot, int importance)
{
    slotInfo(slot).importance = importance;
    scheduleRelayout();
}

void MapOverlayLayout::setMarks(std::function<QList<QRect>()> marks)
{
    m_marks = std::move(marks);
    scheduleRelayout();
}

void MapOverlayLayout::setAvoidsMarks(int slot, bool avoids)
{
    slotInfo(slot).avoidsMarks = avoids;
    scheduleRelayout();
}

void MapOverlayLayout::setOnTop(int slot, bool onTop)
{
    slotInfo(slot).onTop = onTop;
    scheduleRelayout();
}

void MapOverlayLayout::addWidget(int slot, QWidget *widget)
{
    SlotInfo &info = slotInfo(slot);
    adopt(info, int(info.widgets.size()), widget);
}

void MapOverlayLayout::insertWidget(int slot, int index, QWidget *widget)
{
    SlotInfo &info = slotInfo(slot);
    // With two widgets in the slot, an index of 9 becomes 2 and -1 becomes 0.
    adopt(info, std::clamp(index, 0, int(info.widgets.size())), widget);
}

void MapOverlayLayout::adopt(SlotInfo &info, int index, QWidget *widget)
{
    // Each widget lies in a holder of its own, which the layout hides while the widget steps
    // aside: the widget's own visibility stays its owner's.
    const bool hiddenByOwner = !wantsToShow(widget);
    auto *holder = new QWidget(info.container);
    holder->setObjectName(widget->objectName() + QStringLiteral("Holder"));
    holder->setAttribute(Qt::WA_NoSystemBackground);
    holder->hide();
    // Changing the parent hides a widget, which is why the owner's wish was read beforehand and a
    // wanted widget is shown again below.
    widget->setParent(holder);
    widget->move(0, 0);
    if (!hiddenByOwner)
        widget->show();
    info.widgets.insert(index, widget);
    m_holders.insert(widget, holder);
    // The holder clips whatever a panel draws beyond itself: the layer under the slots draws
    // the panels' shadows.
    QList<GlassPanel *> panels = widget->findChildren<GlassPanel *>();
    // findChildren() leaves out the widget itself, so a widget that is a panel is added
    // separately.
    if (auto *panel = qobject_cast<GlassPanel *>(widget))
        panels.prepend(panel);
    for (GlassPanel *panel : std::as_const(panels))
        m_shadows->addPanel(panel);
    widget->installEventFilter(this);
    holder->installEventFilter(this);
    connect(widget, &QObject::destroyed, this, [this, widget] {
        // The widget is being destroyed, so its pointer serves only as a key here. It has to leave
        // the slot's list before the next relayout walks it.
        for (auto &[slot, slotInfo] : m_slots)
            slotInfo.widgets.removeAll(widget);
        m_importance.remove(widget);
        // Deferred, because deleting the holder now would destroy a parent while its child is
        // still in its destructor.
        if (QWidget *holder = m_holders.take(widget))
            holder->deleteLater();
        scheduleRelayout();
    });
    scheduleRelayout();
}

QWidget *MapOverlayLayout::container(int slot)
{
    return slotInfo(slot).container;
}

bool MapOverlayLayout::isSlotShown(int slot) const
{
    const auto it = m_slots.find(slot);
    // isHidden() looks at the container's own flag, so the answer does not depend on whether the
    // host is on screen yet.
    return it != m_slots.end() && it->second.container && !it->second.container->isHidden();
}

bool MapOverlayLayout::isPlaced(const QWidget *widget) const
{
    // A widget that was never added has no holder and counts as not placed. For the rest, the
    // holder, the widget's owner and the container must all agree.
    const QWidget *holder = m_holders.value(widget);
    return holder && !holder->isHidden() && wantsToShow(widget) && holder->parentWidget() &&
           !holder->parentWidget()->isHidden();
}

QList<QWidget *> MapOverlayLayout::placedWidgets() const
{
    QList<QWidget *> placed;
    for (const auto &[slot, info] : m_slots) {
        for (QWidget *widget : info.widgets) {
            if (isPlaced(widget))
                placed << widget;
        }
    }
    return placed;
}

void MapOverlayLayout::scheduleRelayout()
{
    // Several setters called in a row share one timer and so one pass.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        // A direct relayout() clears the flag, and a timer still pending from before then does
        // nothing.
        if (m_scheduled)
            relayout();
    });
}

QList<QSize> MapOverlayLayout::formsOf(QWidget *widget, int available) const
{
    // A widget with forms knows their sizes exactly.
    if (const auto *forms = dynamic_cast<const OverlayForms *>(widget))
        return forms->overlayFormSizes();
    QList<QSize> hints{widget->sizeHint()};
    // A widget wider than the room it has narrows as far as it can; its height follows.
    const int minimumWidth = std::max(widget->minimumWidth(), widget->minimumSizeHint().width());
    QList<QSize> sizes;
    for (const QSize &hint : std::as_const(hints)) {
        // The hint is cut to the room, raised to the minimum, then capped by the maximum, which
        // wins. A hint of 300 with 200 available and a minimum of 240 gives 240, wider than the
        // room; with a maximum of 220 it gives 220.
        int width = std::min(hint.width(), available);
        width = std::min(std::max(width, minimumWidth), widget->maximumWidth());
        int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : hint.height();
        height = std::min(std::max({height, widget->minimumHeight(), widget->minimumSizeHint().height()}),
                          widget->maximumHeight());
        sizes << QSize(width, height);
    }
    return sizes;
}

void MapOverlayLayout::relayout()
{
    m_scheduled = false;
    // Setting forms and geometry below can send events that lead back here; a nested pass would
    // rearrange the slots halfway through this one.
    if (!m_host || m_laying)
        return;
    m_laying = true;
    const QRect bounds = m_host->rect();
    const OverlayPlacement placement;

    std::vector<int> order;
    for (const auto &[slot, info] : m_slots)
        order.push_back(slot);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) { return rank(a) < rank(b); });

    QList<OverlayPanel> panels;
    QList<QWidget *> owners;
    for (int slot : order) {
        SlotInfo &info = m_slots[slot];
        // Widgets skipped here get no entry in placeOf and are hidden further down, as are those
        // their owner has hidden.
        if (info.rule && !info.rule())
            continue;
        // A stack at the bottom edge is built from the edge upwards.
        QList<QWidget *> stack = info.widgets;
        // stack is a copy, so the slot keeps the order in which its widgets were inserted.
        if (info.alignment & Qt::AlignBottom)
            std::reverse(stack.begin(), stack.end());
        const int available = availableWidth(bounds.width(), info.alignment, info.margins, placement.edge);
        for (QWidget *widget : std::as_const(stack)) {
            if (!wantsToShow(widget))
                continue;
            OverlayPanel panel;
            panel.slot = slot;
            panel.alignment = info.alignment;
            panel.margins = info.margins;
            panel.spacing = info.spacing;
            panel.forms = formsOf(widget, available);
            panel.importance = importanceOf(slot, info, widget);
            panel.slide = info.slide < 0 ? defaultSlide(info.alignment) : info.slide;
            panel.avoidsMarks = info.avoidsMarks;
            panels << panel;
            // panels and owners grow together: entry i of the places returned belongs to
            // owners.at(i).
            owners << widget;
        }
    }
    // The marks matter only to a panel that keeps clear of them.
    const bool marksMatter = std::any_of(panels.cbegin(), panels.cend(),
                                         [](const OverlayPanel &panel) { return panel.avoidsMarks; });
    const QList<QRect> marks = m_marks && marksMatter ? m_marks() : QList<QRect>();
    // The search for places is repeated only when bounds, panels or marks differ from the last
    // pass. The geometry is applied either way, since a container may have been hidden or covered
    // meanwhile.
    if (!m_last || m_last->bounds != bounds || m_last->panels != panels || m_last->marks != marks)
        m_last = LastPlacement{bounds, panels, marks, placement.place(bounds, panels, marks)};
    const QList<OverlayPlace> &places = m_last->places;
    QHash<const QWidget *, OverlayPlace> placeOf;
    for (qsizetype i = 0; i < owners.size(); ++i)
        placeOf.insert(owners.at(i), places.at(i));

    // The shadows lie under every slot.
    m_shadows->raise();
    for (int slot : order) {
        SlotInfo &info = m_slots[slot];
        QRect box;
        for (QWidget *widget : std::as_const(info.widgets)) {
            // A widget left out above has no entry, and value() then returns a default
            // OverlayPlace.
            if (const OverlayPlace place = placeOf.value(widget); place.isShown())
                box |= place.rect;
        }
        // Only the container is hidden here and the holders keep their state, which is why
        // isPlaced() asks the container as well.
        if (box.isEmpty()) {
            info.container->hide();
            continue;
        }
        info.container->setGeometry(box);
        QRegion shown;
        for (QWidget *widget : std::as_const(info.widgets)) {
            QWidget *holder = m_holders.value(widget);
            const OverlayPlace place = placeOf.value(widget);
            if (!place.isShown()) {
                holder->hide();
                continue;
            }
            // The form is set before the geometry, so the widget already has the form that the
            // size was chosen for.
            if (auto *forms = dynamic_cast<OverlayForms *>(widget))
                forms->setOverlayForm(place.form);
            // Places are in host coordinates, the holder's geometry in those of the container.
            // Places at (10,10) sized 100×30 and at (10,50) sized 60×30 make a box at (10,10)
            // sized 100×70, and the second holder lands at (0,40).
            const QRect local = place.rect.translated(-box.topLeft());
            holder->setGeometry(local);
            widget->setGeometry(QRect(QPoint(0, 0), local.size()));
            holder->show();
            shown += local;
        }
        // Clicks between the widgets of a stack reach the map.
        if (shown == QRegion(info.container->rect()))
            info.container->clearMask();
        else
            info.container->setMask(shown);
        info.container->show();
        // Raising in rank order puts later slots above earlier ones where they overlap.
        info.container->raise();
    }
    // A loop of its own, because the one above has just raised each shown container over those
    // before it.
    for (int slot : order) {
        const SlotInfo &info = m_slots[slot];
        if (info.onTop && !info.container->isHidden())
            info.container->raise();
    }
    // Called once all holders have their final geometry, so the shadows are brought up to date a
    // single time per pass.
    m_shadows->panelsChanged();
    m_laying = false;
}

bool MapOverlayLayout::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        // A new host size is answered at once, so the panels keep up with the map; a widget's own
        // resize can wait for the shared timer.
        if (watched == m_host)
            relayout();
        else if (!m_laying)
            scheduleRelayout(); // a widget that sized itself
        break;
    // A widget shown inside a hidden holder gets ShowToParent but no Show, so the ToParent pair is
    // what reveals that its owner changed its mind while it had no place.
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::LayoutRequest:
        // During a pass these come from the layout's own showing and hiding and would schedule
        // passes without end.
        if (watched != m_host && !m_laying)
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
    // Events are only observed here; the base class lets them go on to their target.
    return QObject::eventFilter(watched, event);
}

} // namespace fq
