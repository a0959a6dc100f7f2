/*
 * Shows the window's selection as a scrolling column of panels, a trip or device file page, or an
 * empty page. State signals queue one rebuild, which asks InspectorSelection what to show and then
 * either resets the column or, when only the selection changed, edits it in place. The column
 * keeps a slot for each entry but makes its panel only near the visible part, calling back into
 * the view for it. Edits to the slots have to be followed by place(), which makes panels, sets
 * their geometry and updates the total height.
 */
#include "inspector/inspectorview.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "widgets/appcolors.h"
#include "widgets/cardframe.h"
#include "inspector/devicefilepreviewpanel.h"
#include "inspector/itemcards.h"
#include "inspector/routedetail.h"
#include "inspector/trackdetail.h"
#include "inspector/waypointdetail.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/track.h"
#include "library/trip.h"
#include "library/waypoint.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace fq {

namespace {

// Room kept for a panel not made yet, by what it will show; the real height replaces it once the
// panel exists.
int estimatedHeight(const InspectorSelection::Entry &entry)
{
    // The card's entry has no item, so it must be answered before `entry.item` is read below.
    if (entry.kind == InspectorSelection::Entry::Kind::multiTrack)
        return 90;
    switch (entry.item->kind()) {
    case LibraryItem::Kind::folder:
    case LibraryItem::Kind::list:
        return 56;
    case LibraryItem::Kind::waypoint:
        return 250;
    case LibraryItem::Kind::track:
    case LibraryItem::Kind::route:
        return 200;
    }
    return 100;
}

// How far beyond the visible part panels are made ahead of scrolling.
constexpr int lookAhead = 400;

} // namespace

// The item column.

InspectorItemColumn::InspectorItemColumn(QScrollArea *scroll, Maker maker)
    : m_scroll(scroll), m_maker(std::move(maker))
{
    setObjectName(QStringLiteral("inspectorItems"));
    // Scrolling brings slots without a panel into reach, so the column has to be placed again to
    // make them.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &InspectorItemColumn::schedulePlace);
}

InspectorItemColumn::Slot InspectorItemColumn::slotFor(const InspectorSelection::Entry &entry)
{
    Slot slot;
    slot.entry = entry;
    // Kept as a plain address for comparison in setEntries, to notice that a key now stands for
    // another object.
    slot.model = entry.item ? static_cast<const void *>(entry.item->model()) : nullptr;
    return slot;
}

// Deletion waits for the event loop, so a panel that is still handling an event is not destroyed
// under it. Hiding it takes it off the screen at once, and the cleared pointer lets place() make a
// new one.
void InspectorItemColumn::dropSlotPanel(Slot &slot)
{
    if (slot.panel) {
        slot.panel->hide();
        slot.panel->deleteLater();
        slot.panel = nullptr;
    }
}

void InspectorItemColumn::setEntries(const QList<InspectorSelection::Entry> &entries)
{
    // Only what was made or measured is worth keeping: the other slots are estimates.
    QHash<ObjectId, Slot> old;
    for (Slot &slot : m_entries) {
        if (slot.panel || slot.height != estimatedHeight(slot.entry))
            old.insert(slot.entry.key, std::move(slot));
    }
    m_entries.clear();
    m_entries.reserve(entries.size());
    for (const InspectorSelection::Entry &entry : entries) {
        Slot slot = slotFor(entry);
        if (!old.isEmpty()) {
            const auto it = old.find(entry.key);
            // A panel is taken over only if key, model and kind all match; with the key alone it
            // could go on showing an object that has been replaced.
            if (it != old.end() && it->model == slot.model && it->entry.kind == entry.kind) {
                slot.panel = it->panel;
                slot.height = it->height;
                // What is taken over leaves the hash, so the loop below drops just the panels that
                // nobody claimed.
                old.erase(it);
            }
        }
        m_entries.push_back(std::move(slot));
    }
    for (Slot &gone : old)
        dropSlotPanel(gone);
    place();
}

// Edits the slots by library position, so the positions must come from the same library order as
// the slots; rebuild() takes the full path when the library has changed. Nothing is laid out here:
// the caller calls place() once after its last edit.
void InspectorItemColumn::changeEntries(const QList<qsizetype> &gone, QList<InspectorSelection::Entry> added)
{
    // The slots are in position order, the card (position -1) first.
    const auto at = [this](qsizetype position) {
        // Binary search, which works only while the slots stay sorted by position; the edits below
        // keep that order.
        return std::lower_bound(m_entries.begin(), m_entries.end(), position,
                                [](const Slot &slot, qsizetype p) { return slot.entry.position < p; });
    };
    const auto holds = [&](std::vector<Slot>::iterator it, qsizetype position) {
        return it != m_entries.end() && it->entry.position == position;
    };
    // Each single erase moves the slots behind it, which is cheap for a few. Positions are stored
    // in the slots and do not shift, so the remaining ones in `gone` stay valid.
    if (gone.size() < 64) {
        for (qsizetype position : gone) {
            if (const auto it = at(position); holds(it, position)) {
                dropSlotPanel(*it);
                m_entries.erase(it);
            }
        }
    } else {
        // Many at once: one pass that closes the gaps.
        QList<qsizetype> sorted = gone;
        std::sort(sorted.begin(), sorted.end());
        auto next = sorted.cbegin();
        // `kept` is where the next surviving slot goes. With slots at 2, 5 and 9 and 5 gone, 2
        // stays, `kept` waits at the second place, and 9 moves into it.
        auto kept = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            // Skips positions that no slot holds, so that one unknown position does not block the
            // ones after it.
            while (next != sorted.cend() && *next < it->entry.position)
                ++next;
            if (next != sorted.cend() && *next == it->entry.position) {
                dropSlotPanel(*it);
                continue;
            }
            // As long as nothing has been removed both iterators are equal, and a slot must not be
            // moved onto itself.
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
        m_entries.erase(kept, m_entries.end());
    }
    std::sort(added.begin(), added.end(),
              [](const auto &a, const auto &b) { return a.position < b.position; });
    // Entries whose position is already held are left out; a second slot with the same key would
    // mean two panels for one item.
    added.erase(std::remove_if(added.begin(), added.end(),
                               [&](const InspectorSelection::Entry &entry) {
                                   return holds(at(entry.position), entry.position);
                               }),
                added.end());
    if (added.size() < 64) {
        // The place is searched anew for each entry, since an insertion makes earlier iterators
        // invalid.
        for (const InspectorSelection::Entry &entry : std::as_const(added))
            m_entries.insert(at(entry.position), slotFor(entry));
    } else {
        // Many at once: one merge instead of a move of the slots behind each.
        std::vector<Slot> merged;
        merged.reserve(m_entries.size() + size_t(added.size()));
        auto next = added.cbegin();
        for (Slot &slot : m_entries) {
            // Both lists are sorted and share no position by now, so taking the added entries that
            // come before each slot keeps the order strict.
            for (; next != added.cend() && next->position < slot.entry.position; ++next)
                merged.push_back(slotFor(*next));
            merged.push_back(std::move(slot));
        }
        for (; next != added.cend(); ++next)
            merged.push_back(slotFor(*next));
        m_entries = std::move(merged);
    }
}

// Adds or removes only the slot. A new card gets its panel at the next place().
void InspectorItemColumn::showMultiTrackCard(bool multiTrackCard)
{
    const bool hasCard =
        !m_entries.empty() && m_entries.front().entry.kind == InspectorSelection::Entry::Kind::multiTrack;
    if (multiTrackCard && !hasCard) {
        // The front is the right place for its position of -1; elsewhere the binary search in
        // changeEntries would fail.
        m_entries.insert(m_entries.begin(), slotFor({InspectorSelection::Entry::Kind::multiTrack,
                                                     InspectorSelection::multiTrackKey, std::nullopt}));
    } else if (!multiTrackCard && hasCard) {
        dropSlotPanel(m_entries.front());
        m_entries.erase(m_entries.begin());
    }
}

QList<ObjectId> InspectorItemColumn::trackKeys() const
{
    QList<ObjectId> keys;
    for (const Slot &slot : m_entries) {
        if (slot.entry.item && slot.entry.item->kind() == LibraryItem::Kind::track)
            keys.append(slot.entry.key);
    }
    return keys;
}

// The slot stays and keeps its last height, so the column does not jump before place() makes the
// new panel.
void InspectorItemColumn::dropPanel(ObjectId key)
{
    for (Slot &slot : m_entries) {
        if (slot.entry.key == key)
            dropSlotPanel(slot);
    }
}

qsizetype InspectorItemColumn::builtPanelCount() const
{
    return std::count_if(m_entries.begin(), m_entries.end(),
                         [](const Slot &slot) { return !slot.panel.isNull(); });
}

// Null has two meanings: the key is not in the column, or its panel has not been made yet.
QWidget *InspectorItemColumn::panel(ObjectId key) const
{
    for (const Slot &slot : m_entries) {
        if (slot.entry.key == key)
            return slot.panel;
    }
    return nullptr;
}

QList<ObjectId> InspectorItemColumn::keys() const
{
    QList<ObjectId> keys;
    keys.reserve(qsizetype(m_entries.size()));
    for (const Slot &slot : m_entries)
        keys.append(slot.entry.key);
    return keys;
}

// Without a panel, the height carried over from an earlier one is better than the estimate and is
// used first. With a panel, its height for this width counts, or the size hint if it has none, but
// never less than its minimum.
int InspectorItemColumn::measure(const Slot &slot, int width) const
{
    if (!slot.panel)
        return slot.height > 0 ? slot.height : estimatedHeight(slot.entry);
    QWidget *panel = slot.panel;
    int height = panel->hasHeightForWidth() ? panel->heightForWidth(width) : -1;
    if (height < 0)
        height = panel->sizeHint().height();
    return std::max(height, panel->minimumSizeHint().height());
}

void InspectorItemColumn::place()
{
    // Cleared first, so a placement already queued finds nothing left to do.
    m_placePending = false;
    const int width = std::max(1, (m_scroll->viewport()->width()) - 2 * padding);
    // Scrolled to 1000 in a viewport 600 high, the range runs from 600 to 2000, and a slot that
    // touches it gets its panel.
    const int viewTop = m_scroll->verticalScrollBar()->value() - lookAhead;
    const int viewBottom =
        m_scroll->verticalScrollBar()->value() + m_scroll->viewport()->height() + lookAhead;
    // Made panels change the heights below them: a few passes settle it.
    for (int pass = 0; pass < 4; ++pass) {
        int y = padding;
        bool made = false;
        for (Slot &slot : m_entries) {
            slot.top = y;
            slot.height = measure(slot, width);
            if (!slot.panel && y + slot.height >= viewTop && y <= viewBottom) {
                // The maker may answer null. The slot then keeps its estimated room and the maker
                // is asked again on the next pass.
                slot.panel = m_maker(slot.entry, this);
                if (slot.panel) {
                    // The filter reports later layout requests of the panel, so the column can
                    // follow a change of its height.
                    slot.panel->installEventFilter(this);
                    // The real height replaces the estimate before `y` moves on, so the slots
                    // below start from the right place.
                    slot.height = measure(slot, width);
                    made = true;
                }
            }
            y += slot.height + spacing;
        }
        // The last slot added a spacing that nothing follows; the bottom padding takes its place.
        m_total = m_entries.empty() ? 2 * padding : y - spacing + padding;
        // A pass that made no panel has worked with final heights, so another would give the same
        // result.
        if (!made)
            break;
    }
    for (Slot &slot : m_entries) {
        if (!slot.panel)
            continue;
        slot.panel->setGeometry(padding, slot.top, width, slot.height);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        if (slot.panel->isHidden())
            slot.panel->show();
    }
    // The scroll area resizes its widget to the viewport but not below this minimum, which is what
    // makes the column scroll.
    setMinimumHeight(m_total);
    updateGeometry();
}

QSize InspectorItemColumn::sizeHint() const
{
    return {200, m_total};
}

bool InspectorItemColumn::eventFilter(QObject *watched, QEvent *event)
{
    // A panel whose content grew or shrank (a table opened, a chart appeared) moves what follows.
    if (event->type() == QEvent::LayoutRequest && watched->parent() == this)
        schedulePlace();
    return QWidget::eventFilter(watched, event);
}

void InspectorItemColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Another width can change the panels' heights. The work is put off because place() sets the
    // minimum height and may itself cause a resize.
    schedulePlace();
}

// Requests made in the same turn of the event loop end in one placement. The timer is bound to the
// column, so it does not fire after the column is gone.
void InspectorItemColumn::schedulePlace()
{
    if (m_placePending)
        return;
    m_placePending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call of place() in the meantime has cleared the flag and done the work.
        if (m_placePending)
            place();
    });
}

// The view.

InspectorView::InspectorView(const InspectorEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_env(environment)
{
    setObjectName(QStringLiteral("inspectorView"));
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    m_empty =
        new EmptyStateView(QStringLiteral("sidebar.right"), QStringLiteral("Nothing selected"),
                           QStringLiteral("Select a waypoint, track or route to see details."), m_pages);
    m_empty->setObjectName(QStringLiteral("inspectorEmpty"));
    m_pages->addWidget(m_empty);

    m_scroll = new QScrollArea(m_pages);
    m_scroll->setObjectName(QStringLiteral("inspectorScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the column follow the viewport's width, which place() uses for the panels; sideways
    // scrolling is therefore switched off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column =
        new InspectorItemColumn(m_scroll, [this](const InspectorSelection::Entry &entry, QWidget *parent) {
            return makePanel(entry, parent);
        });
    m_column->setAutoFillBackground(false);
    m_scroll->setWidget(m_column);
    m_pages->addWidget(m_scroll);

    m_detailPage = new QWidget(m_pages);
    auto *detailLayout = new QVBoxLayout(m_detailPage);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_detailPage);

    applyBackground();

    // The default panels.
    setPanelFactory(LibraryItem::Kind::folder, [](const LibraryItem &item, const InspectorEnvironment &env,
                                                  QWidget *parent) {
        // The card gets a function that reads the name, not a copy of the text, so the folder has
        // to exist whenever the card calls it.
        Folder *folder = item.folder();
        return new NameCard(
            QStringLiteral("Folder"), item.id(), [folder] { return folder->name(); }, env.context, parent);
    });
    setPanelFactory(LibraryItem::Kind::list, [](const LibraryItem &item, const InspectorEnvironment &env,
                                                QWidget *parent) {
        GPXList *list = item.list();
        return new NameCard(
            QStringLiteral("List"), item.id(), [list] { return list->name(); }, env.context, parent);
    });
    setPanelFactory(LibraryItem::Kind::waypoint,
                    [](const LibraryItem &item, const InspectorEnvironment &env, QWidget *parent) {
                        return new WaypointDetail(*item.waypoint(), env, parent);
                    });
    setPanelFactory(LibraryItem::Kind::track,
                    [](const LibraryItem &item, const InspectorEnvironment &env, QWidget *parent) {
                        return new TrackDetail(*item.track(), env, parent);
                    });
    setPanelFactory(LibraryItem::Kind::route,
                    [](const LibraryItem &item, const InspectorEnvironment &env, QWidget *parent) {
                        return new RouteDetail(*item.route(), env, parent);
                    });
    m_multiTrackFactory = [](const QList<Track *> &tracks, const InspectorEnvironment &env, QWidget *parent) {
        auto *card = new CardFrame(parent);
        card->setObjectName(QStringLiteral("multiTrackCard"));
        card->contentLayout()->addWidget(new MultiTrackActions(tracks, env, card));
        return card;
    };
    m_tripFactory = [](Trip &trip, const InspectorEnvironment &env, QWidget *parent) {
        auto *holder = new QWidget(parent);
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(12, 12, 12, 12);
        // A pointer, because capturing the reference by value would copy the trip.
        Trip *shown = &trip;
        column->addWidget(new NameCard(
            QStringLiteral("Trip"), trip.objectId(), [shown] { return shown->name(); }, env.context, holder));
        column->addStretch(1);
        return holder;
    };

    if (AppState *state = m_env.state) {
        for (auto signal : {&AppState::libraryItemsChanged, &AppState::selectedTripIDChanged,
                            &AppState::selectedDeviceFileURLChanged, &AppState::devicePreviewDocumentChanged,
                            &AppState::devicePreviewFailureChanged}) {
            connect(state, signal, this, [this] {
                // A change of the library can shift positions, and the in-place edit depends on
                // them, so the next rebuild must set up the whole stack.
                m_stackStale = true;
                scheduleRebuild();
            });
        }
        connect(state, &AppState::selectedItemsChanged, this, [this] {
            // The stale flag is left alone here: if nothing else changed, rebuild() can edit the
            // stack from the noted ids.
            m_selectionChanges.note(*m_env.state);
            scheduleRebuild();
        });
    }
    if (m_env.context) {
        // A trip that goes away (or comes back) changes what shows with nothing selected.
        connect(m_env.context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
            if (m_content == InspectorSelection::Content::trip || m_env.state->selectedTripID())
                if (!changes.deleted.isEmpty() || !changes.inserted.isEmpty())
                    scheduleRebuild();
        });
    }
    // Comes after the default factories are set, because the first rebuild may already make panels
    // with them.
    rebuild();
}

InspectorView::~InspectorView() = default;

// Replaces the factory for that kind from the next panel on; panels that already exist are not
// made again.
void InspectorView::setPanelFactory(LibraryItem::Kind kind, PanelFactory factory)
{
    m_factories.insert(int(kind), std::move(factory));
}

void InspectorView::setTripFactory(TripFactory factory)
{
    m_tripFactory = std::move(factory);
}

QWidget *InspectorView::panel(ObjectId key) const
{
    return m_column->panel(key);
}

// Called from within the column's place(), so m_multiTrackIds must be up to date before the column
// is placed.
QWidget *InspectorView::makePanel(const InspectorSelection::Entry &entry, QWidget *parent)
{
    if (entry.kind == InspectorSelection::Entry::Kind::multiTrack) {
        QList<Track *> tracks;
        for (ObjectId id : std::as_const(m_multiTrackIds)) {
            // The ids are resolved at this moment, so a track that the library no longer lists is
            // left out of the card.
            if (const LibraryItem *item = m_env.state->libraryItem(id); item && item->track())
                tracks.append(item->track());
        }
        return m_multiTrackFactory ? m_multiTrackFactory(tracks, m_env, parent) : nullptr;
    }
    const auto it = m_factories.constFind(int(entry.item->kind()));
    if (it == m_factories.cend() || !*it)
        return nullptr;
    return (*it)(*entry.item, m_env, parent);
}

// Queued, so several signals from one change of the state lead to one rebuild, which runs after
// they have all been delivered.
void InspectorView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A rebuild run directly in between has cleared the flag, and the queued one then does
            // nothing.
            if (m_rebuildPending)
                rebuild();
        },
        Qt::QueuedConnection);
}

void InspectorView::rebuildNow()
{
    rebuild();
}

void InspectorView::rebuild()
{
    m_rebuildPending = false;
    if (!m_env.state || !m_env.context) {
        m_pages->setCurrentWidget(m_empty);
        return;
    }
    const AppState &state = *m_env.state;
    // Taken whatever is shown, so that changes noted while a trip or file is on view do not linger
    // until a later rebuild. Without a value the in-place path is closed.
    const std::optional<QSet<ObjectId>> changed = m_selectionChanges.take(state);
    // Read and cleared together, so each full setup is paid for once.
    const bool stackStale = std::exchange(m_stackStale, false);
    // The previous content matters because the other cases empty the column, and an edit needs a
    // stack that is already there.
    const InspectorSelection::Content shown = m_content;
    m_content = InspectorSelection::content(state, *m_env.context);
    switch (m_content) {
    case InspectorSelection::Content::items: {
        // A change of the selection alone changes the stack where it changed.
        if (changed && !stackStale && shown == InspectorSelection::Content::items) {
            changeStack(*changed);
            return;
        }
        const QList<InspectorSelection::Entry> entries = InspectorSelection::stackEntries(state);
        QList<ObjectId> trackIds;
        for (const InspectorSelection::Entry &entry : entries) {
            if (entry.item && entry.item->kind() == LibraryItem::Kind::track)
                trackIds.append(entry.key);
        }
        // Must come before setEntries(), which takes over existing panels and places at once: the
        // old card has to be dropped and the new ids stored by then.
        followTracks(trackIds);
        m_shownTrip = 0;
        showDetail(nullptr);
        m_pages->setCurrentWidget(m_scroll);
        m_column->setEntries(entries);
        return;
    }
    case InspectorSelection::Content::trip: {
        // Drops the item panels while something else is on show.
        m_column->setEntries({});
        // Not null here: content() answered `trip` after the same lookup in the same state.
        Trip *trip = InspectorSelection::selectedTrip(state, *m_env.context);
        // The same trip keeps its panel, so a rebuild for another reason does not reset what the
        // user has open there.
        if (!m_detail || m_shownTrip != trip->objectId()) {
            m_shownTrip = trip->objectId();
            showDetail(m_tripFactory ? m_tripFactory(*trip, m_env, m_detailPage) : nullptr);
        }
        m_pages->setCurrentWidget(m_detailPage);
        return;
    }
    case InspectorSelection::Content::deviceFile:
        m_column->setEntries({});
        m_shownTrip = 0;
        // Made anew on each rebuild, since the document and the failure are handed over at
        // construction and may have changed for the same file.
        showDetail(new DeviceFilePreviewPanel(*state.selectedDeviceFileURL(), state.devicePreviewDocument(),
                                              state.devicePreviewFailure(), m_detailPage));
        m_pages->setCurrentWidget(m_detailPage);
        return;
    case InspectorSelection::Content::empty:
        m_column->setEntries({});
        m_shownTrip = 0;
        showDetail(nullptr);
        m_pages->setCurrentWidget(m_empty);
        return;
    }
}

// The ids tell only where to look; whether each one is added or removed follows from the present
// selection. With nothing but the changed ids looked up, a click in a large selection need not
// build the whole stack again.
void InspectorView::changeStack(const QSet<ObjectId> &changed)
{
    const AppState &state = *m_env.state;
    QList<qsizetype> gone;
    QList<InspectorSelection::Entry> added;
    bool tracksChanged = false;
    for (ObjectId id : changed) {
        const std::optional<InspectorSelection::Entry> entry = InspectorSelection::itemEntry(state, id);
        if (!entry)
            continue; // not listed: never in the stack
        tracksChanged = tracksChanged || entry->item->kind() == LibraryItem::Kind::track;
        if (state.selectedItems().contains(id))
            added.append(*entry);
        else
            gone.append(entry->position);
    }
    m_column->changeEntries(gone, std::move(added));
    if (tracksChanged) {
        // Read after the edit, so the keys include the new tracks. Going from one track to two
        // adds the card, from two to three only renews its panel, and from two to one removes it.
        followTracks(m_column->trackKeys());
        m_column->showMultiTrackCard(m_multiTrackIds.size() >= 2);
    }
    // One placement after all edits, when the slots, the card and the track ids agree.
    m_column->place();
}

void InspectorView::followTracks(const QList<ObjectId> &trackIds)
{
    // The card over several tracks is made anew when the tracks change.
    if (trackIds != m_multiTrackIds)
        m_column->dropPanel(InspectorSelection::multiTrackKey);
    m_multiTrackIds = trackIds;
}

// Takes over `detail` by adding it to the page's layout and disposes of the previous one; null
// just clears the page. The old widget is hidden first because it lives on until the event loop
// deletes it.
void InspectorView::showDetail(QWidget *detail)
{
    if (m_detail == detail)
        return;
    if (m_detail) {
        m_detail->hide();
        m_detail->deleteLater();
    }
    m_detail = detail;
    if (detail)
        m_detailPage->layout()->addWidget(detail);
}

bool InspectorView::acceptLibraryItemDrop(const QList<LibraryItemTransfer> &payloads)
{
    if (!m_env.state)
        return false;
    return InspectorSelection::acceptLibraryItemDrop(*m_env.state, payloads, CommandBus::shared());
}

void InspectorView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the kind of data is checked while dragging. Whether a single route is selected is
    // decided at the drop.
    if (LibraryItemTransfer::fromMimeData(event->mimeData()))
        event->acceptProposedAction();
}

void InspectorView::dragMoveEvent(QDragMoveEvent *event)
{
    if (LibraryItemTransfer::fromMimeData(event->mimeData()))
        event->acceptProposedAction();
}

void InspectorView::dropEvent(QDropEvent *event)
{
    const std::optional<LibraryItemTransfer> payload = LibraryItemTransfer::fromMimeData(event->mimeData());
    // A refused drop is ignored, so the drag source does not take it as done.
    if (payload && acceptLibraryItemDrop({*payload}))
        event->acceptProposedAction();
    else
        event->ignore();
}

void InspectorView::changeEvent(QEvent *event)
{
    // The background colour is set explicitly and depends on light or dark, so it has to be chosen
    // again when the palette changes.
    if (event->type() == QEvent::PaletteChange)
        applyBackground();
    QWidget::changeEvent(event);
}

void InspectorView::applyBackground()
{
    QPalette p = palette();
    const QColor paper2 = AppColors::paper2(AppColors::isDark(p));
    // setPalette() below sends another palette change, which leads back here; stopping when the
    // colour is already right ends that circle.
    if (p.color(QPalette::Window) == paper2 && autoFillBackground())
        return;
    // Only the window role: the text colours stay the palette's.
    QPalette background = p;
    background.setColor(QPalette::Window, paper2);
    setAutoFillBackground(true);
    setPalette(background);
}

} // namespace fq
