#include "state/appstate.h"

#include "state/undotoken.h"
#include "library/route.h"
#include "preferences/preferences.h"

#include <QUndoStack>
#include <algorithm>
#include <limits>
#include <utility>

namespace fq {

AppState::AppState(QObject *parent) : QObject(parent), m_myLocation(new MyLocationModel(this))
{
    m_showOnlySelected = Preferences::boolean(QStringLiteral("showOnlySelected"), false);
    const QString profile = Preferences::text(QStringLiteral("LastRouteProfile"), QString());
    m_routeProfile = routeProfileFromRawValue(profile).value_or(RouteProfile::drivingCar);
}

void AppState::setWatchers(DeviceWatcher *devices, MTPDeviceWatcher *mtp)
{
    // A watcher given replaces the one held (tests put their own in place of the window's), which
    // goes if this state owns it; a null one leaves the held one as it is.
    if (devices && devices != m_deviceWatcher) {
        if (m_deviceWatcher && m_deviceWatcher->parent() == this)
            delete m_deviceWatcher;
        m_deviceWatcher = devices;
        devices->setParent(this);
    }
    if (mtp && mtp != m_mtpWatcher) {
        if (m_mtpWatcher && m_mtpWatcher->parent() == this)
            delete m_mtpWatcher;
        m_mtpWatcher = mtp;
        mtp->setParent(this);
    }
}

void AppState::setSelectedItems(const QSet<ObjectId> &items)
{
    // What joined and what left, in one walk of the new selection or of the old one: after one
    // walk the size of the other part is known, and it is rarely anything but nothing.
    QSet<ObjectId> added, removed;
    const auto missing = [](const QSet<ObjectId> &from, const QSet<ObjectId> &in) {
        QSet<ObjectId> out;
        for (ObjectId id : from) {
            if (!in.contains(id))
                out.insert(id);
        }
        return out;
    };
    if (m_selectedItems.isEmpty() || items.isEmpty()) {
        added = items; // all or nothing: shared, not copied
        removed = m_selectedItems;
    } else if (items.size() >= m_selectedItems.size()) {
        added = missing(items, m_selectedItems);
        if (m_selectedItems.size() - (items.size() - added.size()) > 0)
            removed = missing(m_selectedItems, items);
    } else {
        removed = missing(m_selectedItems, items);
        if (items.size() - (m_selectedItems.size() - removed.size()) > 0)
            added = missing(items, m_selectedItems);
    }
    if (added.isEmpty() && removed.isEmpty()) {
        syncSelectionOrder();
        return;
    }
    m_selectedItems = items;
    m_selectionAdded = std::move(added);
    m_selectionRemoved = std::move(removed);
    ++m_selectionRevision;
    Q_EMIT selectedItemsChanged();
    if (!orderFollowsLastChange())
        syncSelectionOrder();
}

bool AppState::orderFollowsLastChange()
{
    // The order held the selection before the change (each identity once): what left goes, what
    // joined is appended in library order. A change made while selectedItemsChanged was told
    // (a receiver changing the selection again) leaves the order to the full walk.
    if (m_selectionOrder.size() !=
        m_selectedItems.size() - m_selectionAdded.size() + m_selectionRemoved.size())
        return false;
    QList<ObjectId> order =
        m_selectionRemoved.size() == m_selectionOrder.size() ? QList<ObjectId>() : m_selectionOrder;
    if (!m_selectionRemoved.isEmpty() && !order.isEmpty())
        order.removeIf([this](ObjectId id) { return m_selectionRemoved.contains(id); });
    if (order.size() + m_selectionAdded.size() != m_selectedItems.size())
        return false;
    appendInLibraryOrder(order, m_selectionAdded);
    store(m_selectionOrder, order, &AppState::selectionOrderChanged);
    return true;
}

void AppState::appendInLibraryOrder(QList<ObjectId> &order, const QSet<ObjectId> &ids) const
{
    // New identities in library order, those the library does not hold last (by identity).
    QList<std::pair<qsizetype, ObjectId>> added;
    added.reserve(ids.size());
    for (ObjectId id : ids) {
        const qsizetype position = libraryItemPosition(id);
        added.append({position < 0 ? std::numeric_limits<qsizetype>::max() : position, id});
    }
    std::sort(added.begin(), added.end());
    for (const auto &entry : std::as_const(added))
        order << entry.second;
}

void SelectionChanges::note(const AppState &state)
{
    if (!m_lost && state.selectionRevision() == m_revision + 1) {
        for (const QSet<ObjectId> *part : {&state.selectionAdded(), &state.selectionRemoved()}) {
            if (m_changed.isEmpty())
                m_changed = *part; // shared, not copied
            else
                m_changed.unite(*part);
        }
    } else {
        m_lost = true;
    }
    m_revision = state.selectionRevision();
}

std::optional<QSet<ObjectId>> SelectionChanges::take(const AppState &state)
{
    const bool lost = m_lost || state.selectionRevision() != m_revision;
    m_lost = false;
    m_revision = state.selectionRevision();
    QSet<ObjectId> changed = std::exchange(m_changed, {});
    if (lost)
        return std::nullopt;
    return changed;
}

void AppState::syncSelectionOrder()
{
    // The order holds each identity once (only this function writes it), so what stays selected
    // is found by one look-up each, and only a selection that grew needs to know what is new.
    QList<ObjectId> order;
    order.reserve(m_selectedItems.size());
    for (ObjectId id : std::as_const(m_selectionOrder)) {
        if (m_selectedItems.contains(id))
            order << id;
    }
    if (order.size() < m_selectedItems.size()) {
        const QSet<ObjectId> kept(order.cbegin(), order.cend());
        QSet<ObjectId> added;
        for (ObjectId id : std::as_const(m_selectedItems)) {
            if (!kept.contains(id))
                added.insert(id);
        }
        appendInLibraryOrder(order, added);
    }
    store(m_selectionOrder, order, &AppState::selectionOrderChanged);
}

const AppState::LibraryIndex &AppState::libraryIndex() const
{
    if (!m_libraryIndex) {
        LibraryIndex index;
        index.positions.reserve(m_libraryItems.size());
        // QHash::insert overwrites: walk backwards so the first occurrence wins.
        for (qsizetype i = m_libraryItems.size() - 1; i >= 0; --i)
            index.positions.insert(m_libraryItems.at(i).id(), i);
        for (const LibraryItem &item : m_libraryItems) {
            if (item.kind() == LibraryItem::Kind::route)
                index.routes.append(item.id());
        }
        m_libraryIndex = std::move(index);
    }
    return *m_libraryIndex;
}

qsizetype AppState::libraryItemPosition(ObjectId id) const
{
    return libraryIndex().positions.value(id, -1);
}

bool AppState::listsRouteAmong(const QSet<ObjectId> &ids) const
{
    const QList<ObjectId> &routes = libraryIndex().routes;
    if (routes.size() < ids.size())
        return std::any_of(routes.cbegin(), routes.cend(), [&ids](ObjectId id) { return ids.contains(id); });
    return std::any_of(ids.cbegin(), ids.cend(), [this](ObjectId id) {
        const LibraryItem *item = libraryItem(id);
        return item && item->kind() == LibraryItem::Kind::route;
    });
}

const LibraryItem *AppState::libraryItem(ObjectId id) const
{
    const qsizetype position = libraryItemPosition(id);
    return position < 0 ? nullptr : &m_libraryItems.at(position);
}

void AppState::setShowOnlySelected(bool value)
{
    store(m_showOnlySelected, value, &AppState::showOnlySelectedChanged);
    Preferences::setBoolean(QStringLiteral("showOnlySelected"), m_showOnlySelected);
}

QSet<ObjectId> AppState::effectiveVisibleItems() const
{
    if (!m_showOnlySelected)
        return m_visibleItems;
    // The selected items are looked up instead of the whole list walked: the sidebar and the map
    // ask on every change of the selection.
    QList<LibraryItem> selected;
    selected.reserve(m_selectedItems.size());
    for (ObjectId id : m_selectedItems) {
        if (const LibraryItem *item = libraryItem(id))
            selected.append(*item);
    }
    return showOnlySelectedMembers(m_selectedItems, selected);
}

void AppState::selectFromMap(const QSet<ObjectId> &items)
{
    if (items == m_selectedItems)
        return;
    setSelectionFromMap(true);
    setSelectedItems(items);
}

void registerVisibilityUndo(AppState &state, const QString &actionName, QUndoStack *undoStack)
{
    if (!undoStack)
        return;
    const QSet<ObjectId> visible = state.visibleItems();
    const bool onlySelected = state.showOnlySelected();
    QPointer<AppState> target(&state);
    registerUndoToken(undoStack, actionName, [target, visible, onlySelected] {
        if (!target)
            return;
        target->setVisibleItems(visible);
        target->setShowOnlySelected(onlySelected);
    });
}

void AppState::toggleVisibility(ObjectId item, QUndoStack *undoStack)
{
    const bool shown = effectiveVisibleItems().contains(item);
    registerVisibilityUndo(*this, shown ? tr("Hide on Map") : tr("Show on Map"), undoStack);
    if (m_showOnlySelected) {
        // Keep drawing exactly what is drawn now, as explicit visibility.
        setVisibleItems(effectiveVisibleItems());
        setShowOnlySelected(false);
    }
    QSet<ObjectId> visible = m_visibleItems;
    if (shown)
        visible.remove(item);
    else
        visible.insert(item);
    setVisibleItems(visible);
}

void AppState::setItemsVisible(const QSet<ObjectId> &ids, bool visible)
{
    if (m_showOnlySelected) {
        // The selected identities alone would blank the items of a selected folder or list.
        setVisibleItems(effectiveVisibleItems());
        setShowOnlySelected(false);
    }
    QSet<ObjectId> items = m_visibleItems;
    if (visible)
        items.unite(ids);
    else
        items.subtract(ids);
    setVisibleItems(items);
}

void AppState::showAllOnMap()
{
    const QList<ObjectId> ids = libraryItemIds(m_libraryItems);
    setVisibleItems(QSet<ObjectId>(ids.begin(), ids.end()));
}

bool AppState::hasActiveRoute() const
{
    if (m_isCreatingRoute)
        return true;
    const auto isRoute = [this](ObjectId id) {
        const LibraryItem *item = libraryItem(id);
        return item && item->kind() == LibraryItem::Kind::route;
    };
    if (m_draftRouteID)
        return isRoute(*m_draftRouteID);
    if (m_selectedItems.size() == 1)
        return isRoute(*m_selectedItems.begin());
    return false;
}

void AppState::sendMapCommand(const MapCommand &command)
{
    setMapCommand(command);
    setMapCommandToken(m_mapCommandToken + 1);
}

} // namespace fq
