/*
 * Holds what a map shows: the base tiles, overlays in two levels, annotations with one view each,
 * and the user's location, which is kept apart from the other annotations. An object's m_owner
 * marks the content it belongs to; adding skips anything already owned, and removal clears the
 * mark. Edits stamp a revision where one applies and then call tellChanged, which signals at once
 * or, inside a ChangeBatch, once at the end. Draw order is rebuilt only when asked for after an
 * edit has marked it dirty, and hit testing walks it backwards.
 */
#include "map/mapcontent.h"

#include "map/mapviewport.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <utility>

namespace fq {

namespace {
// Shared by all contents of the process, so two of them never hold the same annotation revision
// and a number kept from one cannot match another.
std::atomic<quint64> lastAnnotationRevision{0};
} // namespace

// Batches nest by depth. The content is held by reference and must outlive the batch.
MapContent::ChangeBatch::ChangeBatch(MapContent &content) : m_content(content)
{
    ++m_content.m_batchDepth;
}

// Only the outermost batch signals, and only if something changed: three edits inside two nested
// batches take the depth from 2 to 1 to 0 and give one changed(). The flag is cleared before the
// signal, so a handler that opens its own batch starts afresh.
MapContent::ChangeBatch::~ChangeBatch()
{
    if (--m_content.m_batchDepth == 0 && std::exchange(m_content.m_changeHeld, false))
        Q_EMIT m_content.changed();
}

// Only changed() is held back by a batch; overlaysChanged and the annotation signals go out at
// once.
void MapContent::tellChanged()
{
    if (m_batchDepth > 0)
        m_changeHeld = true;
    else
        Q_EMIT changed();
}

// Stamps the revision without signalling. Callers that announce the edit call tellChanged
// afterwards, so listeners already see the new number.
void MapContent::annotationsChanged()
{
    m_annotationRevision = ++lastAnnotationRevision;
}

// The user's location lives as long as the content and is never put in m_annotations or m_views,
// which is why the lookups and removals below treat it separately.
MapContent::MapContent(QObject *parent)
    : QObject(parent), m_userLocation(std::make_shared<UserLocationAnnotation>())
{
    m_userLocation->setTitle(tr("My Location"));
    m_userLocationView = std::make_unique<UserLocationView>(m_userLocation.get());
    m_userLocationView->m_owner = this;
    m_userLocation->m_owner = this;
    annotationsChanged();
}

// Overlays and annotations are shared and may outlive the content. Clearing the owner keeps them
// from pointing at a destroyed object and lets another content take them.
MapContent::~MapContent()
{
    for (auto &o : m_roads)
        o->m_owner = nullptr;
    for (auto &o : m_labels)
        o->m_owner = nullptr;
    for (auto &a : m_annotations)
        a->m_owner = nullptr;
}

void MapContent::setBaseTileSource(std::optional<TileSource> source)
{
    if (source == m_base)
        return;
    m_base = std::move(source);
    tellChanged();
}

// One tile overlay that can replace the map is enough, in either level. tileSources then leaves
// the base out, and its credits go with it.
bool MapContent::isBaseReplaced() const
{
    for (const OverlayList *list : {&m_roads, &m_labels}) {
        for (const auto &o : *list) {
            if (auto *tiles = dynamic_cast<const MapTileOverlay *>(o.get());
                tiles && tiles->canReplaceMapContent())
                return true;
        }
    }
    return false;
}

void MapContent::setBackgroundColor(const QColor &color)
{
    if (color == m_background)
        return;
    m_background = color;
    tellChanged();
}

// Keeps the order of tileSources and the first of equal links: a base with A and B and an overlay
// with B and C give A, B, C.
QList<AttributionLink> MapContent::attribution() const
{
    QList<AttributionLink> links;
    auto add = [&links](const QList<AttributionLink> &more) {
        for (const AttributionLink &l : more) {
            if (!links.contains(l))
                links.append(l);
        }
    };
    for (const TileSource &source : tileSources())
        add(source.attribution);
    return links;
}

QList<TileSource> MapContent::tileSources() const
{
    QList<TileSource> sources;
    if (m_base && !isBaseReplaced())
        sources << *m_base;
    for (const OverlayList *list : {&m_roads, &m_labels}) {
        for (const auto &o : *list) {
            if (auto *tiles = dynamic_cast<const MapTileOverlay *>(o.get()))
                sources << tiles->source();
        }
    }
    return sources;
}

void MapContent::addOverlay(std::shared_ptr<MapOverlay> overlay, OverlayLevel level)
{
    insertOverlay(std::move(overlay), int(listFor(level).size()), level);
}

void MapContent::addOverlays(const OverlayList &overlays, OverlayLevel level)
{
    for (const auto &o : overlays)
        addOverlay(o, level);
}

// An overlay that already has an owner is skipped, even if the owner is this content, so it cannot
// be listed twice. The index is clamped: in a list of 3, 9 becomes 3 and -1 becomes 0.
void MapContent::insertOverlay(std::shared_ptr<MapOverlay> overlay, int index, OverlayLevel level)
{
    if (!overlay || overlay->m_owner)
        return;
    OverlayList &list = listFor(level);
    index = std::clamp(index, 0, int(list.size()));
    // Owner and revision are written before the pointer is moved into the list, which leaves it
    // empty.
    overlay->m_owner = this;
    overlay->m_revision = ++m_overlayRevision;
    list.insert(list.begin() + index, std::move(overlay));
    Q_EMIT overlaysChanged();
    tellChanged();
}

void MapContent::detachOverlay(MapOverlay *overlay)
{
    overlay->m_owner = nullptr;
}

void MapContent::removeOverlay(const MapOverlay *overlay)
{
    if (!overlay || overlay->m_owner != this)
        return;
    for (OverlayList *list : {&m_roads, &m_labels}) {
        auto it =
            std::find_if(list->begin(), list->end(), [overlay](const auto &o) { return o.get() == overlay; });
        if (it != list->end()) {
            // Detached before the erase, since the list may hold the last reference and the erase
            // would then destroy the overlay.
            detachOverlay(it->get());
            list->erase(it);
            // The counter moves on a removal too, although no remaining overlay takes the new
            // number.
            ++m_overlayRevision;
            Q_EMIT overlaysChanged();
            tellChanged();
            return;
        }
    }
}

void MapContent::removeOverlays(const OverlayList &overlays)
{
    // The pointers are gathered before anything is erased, as the argument may be the very list
    // that overlays(level) returns by reference. Null and foreign overlays are left out, and the
    // whole removal signals once.
    std::unordered_set<const MapOverlay *> gone;
    for (const auto &o : overlays) {
        if (o && o->m_owner == this)
            gone.insert(o.get());
    }
    if (gone.empty())
        return;
    for (OverlayList *list : {&m_roads, &m_labels}) {
        std::erase_if(*list, [this, &gone](const auto &o) {
            if (!gone.count(o.get()))
                return false;
            detachOverlay(o.get());
            return true;
        });
    }
    ++m_overlayRevision;
    Q_EMIT overlaysChanged();
    tellChanged();
}

MapContent::OverlayList MapContent::overlays() const
{
    OverlayList all = m_roads;
    all.insert(all.end(), m_labels.begin(), m_labels.end());
    return all;
}

const MapContent::OverlayList &MapContent::overlays(OverlayLevel level) const
{
    return level == OverlayLevel::aboveRoads ? m_roads : m_labels;
}

// Ownership stands in for a search of both lists, so m_owner must be kept in step with them.
bool MapContent::containsOverlay(const MapOverlay *overlay) const
{
    return overlay && overlay->m_owner == this;
}

// Expects an annotation that is not null and has no owner, which both callers check. The view
// comes from the annotation itself, else from the factory, else it is a plain marker, so each
// attached annotation has one. Marking the order dirty and signalling are left to the caller.
void MapContent::attachAnnotation(const std::shared_ptr<MapAnnotation> &annotation)
{
    annotation->m_owner = this;
    std::unique_ptr<MapAnnotationView> view = annotation->makeOwnView();
    if (!view && m_factory)
        view = m_factory(*annotation);
    if (!view)
        view = std::make_unique<MarkerAnnotationView>(annotation.get());
    view->m_owner = this;
    m_views[annotation.get()] = std::move(view);
    m_addedOrder[annotation.get()] = m_nextOrder++;
    m_annotations.push_back(annotation);
}

void MapContent::addAnnotation(std::shared_ptr<MapAnnotation> annotation)
{
    if (!annotation || annotation->m_owner)
        return;
    attachAnnotation(annotation);
    m_drawOrderDirty = true;
    annotationsChanged();
    tellChanged();
}

void MapContent::addAnnotations(const AnnotationList &annotations)
{
    bool any = false;
    for (const auto &a : annotations) {
        // An annotation listed twice is attached once: the first pass gives it an owner and the
        // second skips it.
        if (a && !a->m_owner) {
            attachAnnotation(a);
            any = true;
        }
    }
    if (any) {
        m_drawOrderDirty = true;
        annotationsChanged();
        tellChanged();
    }
}

// The signals go out while the view and the owner are still in place, so handlers can still use
// viewFor. The selection is cleared first, so they no longer find the annotation selected. The
// caller must hold a reference throughout, having already taken it off the list.
void MapContent::detachAnnotation(MapAnnotation *annotation)
{
    if (m_selected == annotation) {
        m_selected = nullptr;
        Q_EMIT annotationDeselected(annotation);
    }
    Q_EMIT annotationRemoved(annotation);
    annotation->m_owner = nullptr;
    m_views.erase(annotation);
    m_addedOrder.erase(annotation);
}

void MapContent::removeAnnotation(const MapAnnotation *annotation)
{
    // The user's location is owned by this content too, but it is hidden with
    // setShowsUserLocation, not removed.
    if (!annotation || annotation->m_owner != this || annotation == m_userLocation.get())
        return;
    auto it = std::find_if(m_annotations.begin(), m_annotations.end(),
                           [annotation](const auto &a) { return a.get() == annotation; });
    if (it == m_annotations.end())
        return;
    std::shared_ptr<MapAnnotation> keep = *it; // alive until its signals are out
    m_annotations.erase(it);
    detachAnnotation(keep.get());
    m_drawOrderDirty = true;
    annotationsChanged();
    tellChanged();
}

void MapContent::removeAnnotations(const AnnotationList &annotations)
{
    std::unordered_set<const MapAnnotation *> gone;
    for (const auto &a : annotations) {
        if (a && a->m_owner == this && a.get() != m_userLocation.get())
            gone.insert(a.get());
    }
    if (gone.empty())
        return;
    // Holds the annotations alive until their signals are out. Detaching starts only after the
    // list is complete again, so handlers never see it half erased.
    AnnotationList removed;
    std::erase_if(m_annotations, [&](const auto &a) {
        if (!gone.count(a.get()))
            return false;
        removed.push_back(a);
        return true;
    });
    for (const auto &a : removed)
        detachAnnotation(a.get());
    m_drawOrderDirty = true;
    annotationsChanged();
    tellChanged();
}

// Gives null for an annotation that is null or not attached here.
MapAnnotationView *MapContent::viewFor(const MapAnnotation *annotation) const
{
    if (annotation == m_userLocation.get())
        return m_userLocationView.get();
    auto it = m_views.find(annotation);
    return it == m_views.end() ? nullptr : it->second.get();
}

// The user's location is not among these views. The reference is to the cached list, which the
// next rebuild overwrites.
const std::vector<MapAnnotationView *> &MapContent::viewsInDrawOrder() const
{
    if (m_drawOrderDirty) {
        m_drawOrder.clear();
        m_drawOrder.reserve(m_annotations.size() + 1);
        for (const auto &a : m_annotations)
            m_drawOrder.push_back(m_views.at(a.get()).get());
        // The stable sort keeps views of equal priority in the order they were added: priorities
        // 5, 0, 5 come out as 0, then the first 5, then the second.
        std::stable_sort(m_drawOrder.begin(), m_drawOrder.end(),
                         [](const MapAnnotationView *a, const MapAnnotationView *b) {
                             return a->zPriority() < b->zPriority();
                         });
        m_drawOrderDirty = false;
    }
    return m_drawOrder;
}

MapAnnotationView *MapContent::viewAt(const MapViewport &viewport, QPointF point) const
{
    return viewAt([&viewport](const MapPoint &p) -> std::optional<QPointF> { return viewport.viewPointForMapPoint(p); },
                  point);
}

// The place function gives a map point's position in the view, or nothing if it has none, in which
// case the annotation cannot be hit.
MapAnnotationView *MapContent::viewAt(const std::function<std::optional<QPointF>(const MapPoint &)> &place,
                                      QPointF point) const
{
    auto hits = [&](MapAnnotationView *view) {
        if (view->isHidden())
            return false;
        const std::optional<QPointF> at = place(view->annotation()->mapPoint());
        if (!at)
            return false;
        // The hit test works in the view's own coordinates: with the frame's corner at (100, 40),
        // a click at (112, 55) is tested as (12, 15).
        const QRectF frame = view->frameAt(*at);
        return view->hitTest(point - frame.topLeft());
    };
    // The user's location is tried before the rest and so wins over any marker it overlaps. The
    // others follow in reverse draw order, so the one drawn last is found first.
    if (isUserLocationVisible() && hits(m_userLocationView.get()))
        return m_userLocationView.get();
    const auto &order = viewsInDrawOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (hits(*it))
            return *it;
    }
    return nullptr;
}

void MapContent::selectAnnotation(MapAnnotation *annotation)
{
    MapAnnotationView *view = viewFor(annotation);
    if (!view || m_selected == annotation)
        return;
    // At most one annotation is selected, so the old one is let go first and its signal precedes
    // the new one's. The new selection is stored before annotationSelected goes out, which lets a
    // handler deselect it straight away.
    if (m_selected)
        deselectAnnotation(m_selected);
    m_selected = annotation;
    view->setSelected(true);
    Q_EMIT annotationSelected(annotation);
    tellChanged();
}

void MapContent::deselectAnnotation(MapAnnotation *annotation)
{
    if (!annotation || annotation != m_selected)
        return;
    // Cleared before the signal, so a handler that asks finds nothing selected and a repeated call
    // returns early.
    m_selected = nullptr;
    if (MapAnnotationView *view = viewFor(annotation))
        view->setSelected(false);
    Q_EMIT annotationDeselected(annotation);
    tellChanged();
}

std::vector<MapAnnotation *> MapContent::selectedAnnotations() const
{
    if (!m_selected)
        return {};
    return {m_selected};
}

void MapContent::setShowsUserLocation(bool shows)
{
    if (shows == m_showsUserLocation)
        return;
    m_showsUserLocation = shows;
    // A hidden location must not stay selected.
    if (!shows && m_selected == m_userLocation.get())
        deselectAnnotation(m_selected);
    tellChanged();
}

void MapContent::setUserLocation(std::optional<GeoCoordinate> coordinate,
                                 std::optional<double> accuracyMetres)
{
    const bool valid = coordinate && coordinate->isValid();
    // An accuracy that is negative, infinite or NaN counts as unknown: -1 is dropped, 0 is kept.
    if (accuracyMetres && !(std::isfinite(*accuracyMetres) && *accuracyMetres >= 0))
        accuracyMetres.reset();
    // Without a valid coordinate only this flag changes; the annotation keeps its last position
    // and accuracy.
    m_hasUserLocation = valid;
    if (valid) {
        m_userLocation->setAccuracy(accuracyMetres);
        m_userLocation->setCoordinate(*coordinate);
    }
    tellChanged();
}

// Only the changed overlay gets a new number: with the counter at 7 it takes 8 while the others
// keep theirs. The list is the same, so overlaysChanged is not sent.
void MapContent::overlayChanged(MapOverlay *overlay)
{
    overlay->m_revision = ++m_overlayRevision;
    tellChanged();
}

// The draw order stays valid, since it depends on priority and order of adding, not on position.
void MapContent::annotationMoved(MapAnnotation *)
{
    annotationsChanged();
    tellChanged();
}

// The view is asked to update itself; if there is none, only changed() goes out and the annotation
// revision stays.
void MapContent::annotationTextChanged(MapAnnotation *annotation)
{
    if (MapAnnotationView *view = viewFor(annotation))
        view->update();
    else
        tellChanged();
}

// The revision is stamped for any change of a view, but the sort is repeated only if the order is
// affected.
void MapContent::viewChanged(MapAnnotationView *, bool orderChanged)
{
    if (orderChanged)
        m_drawOrderDirty = true;
    annotationsChanged();
    tellChanged();
}

} // namespace fq
