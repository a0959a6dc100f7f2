#include "state/appstate.h"

#include "state/undotoken.h"
#include "library/route.h"
#include "preferences/preferences.h"

#include <QUndoStack>
#include <algorithm>
#include <limits>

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
    store(m_selectedItems, items, &AppState::selectedItemsChanged);
    syncSelectionOrder();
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
        // New identities in library order, those the library does not hold last (by identity).
        QList<std::pair<qsizetype, ObjectId>> added;
        for (ObjectId id : std::as_const(m_selectedItems)) {
            if (!kept.contains(id)) {
                const qsizetype position = libraryItemPosition(id);
                added.append({position < 0 ? std::numeric_limits<qsizetype>::max() : position, id});
            }
        }
        std::sort(added.begin(), added.end());
        for (const auto &entry : std::as_const(added))
            order << entry.second;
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
