/*
 * Turns a library selection or a drop into a flat list of routes, tracks and waypoints, and such a
 * list into the GPX files to send. Flattening walks lists and folders with one shared set of ids,
 * so a model met twice is kept where it was first seen. Planning expects that flat list: a lone
 * item gets a file under its own name, while two or more are merged into one document, with routes
 * shaped and tracks thinned on the way. Drops take another path: identifiers go through the
 * caller's matcher, and the result keeps both what was dropped and the items it amounts to.
 */
#include "devices/sendselection.h"

#include "devices/devicetransfer.h"
#include "devices/shapingpoints.h"
#include "import/librarytogpx.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/libraryorderable.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"
#include "preferences/preferences.h"

#include <QSet>

#include <algorithm>

namespace fq {

namespace {

// Sorts its own copy, since the list comes in by value, so the library's stored order is
// untouched. The stable sort leaves models whose names compare equal in that stored order. The
// comparison reads names through the pointers, so the list must not hold null.
template <typename T> QList<T *> byName(QList<T *> models)
{
    std::stable_sort(models.begin(), models.end(), [](const T *a, const T *b) {
        return libraryorder::compareNames(a->name(), b->name()) < 0;
    });
    return models;
}

// Collects the flattened items over several calls. The result and the taken ids grow together, so
// one instance has to serve a whole selection for repeats between its lists and folders to be
// noticed.
struct Flattener
{
    QList<LibraryItem> result;
    QSet<ObjectId> taken;
    // A folder tree is a tree; this only guards against a damaged store whose folders contain
    // each other, where the walk would otherwise never end.
    QSet<const Folder *> walked;

    // The first place wins. With track B selected before a list that holds tracks A and B, the
    // result is B, A: the later B from the list is passed over.
    template <typename T> void take(T *model)
    {
        if (!model || taken.contains(model->objectId()))
            return;
        taken.insert(model->objectId());
        result.append(LibraryItem(model));
    }
    // This order, routes first and each group by name, differs from that of
    // DeviceContents::listItems, so the two are not interchangeable where the order of items
    // matters.
    void list(const GPXList &list)
    {
        for (Route *route : byName(list.routes()))
            take(route);
        for (Track *track : byName(list.tracks()))
            take(track);
        for (Waypoint *waypoint : byName(list.waypoints()))
            take(waypoint);
    }
    void folder(const Folder &folder)
    {
        if (walked.contains(&folder))
            return;
        // Marked before going down, so that a subfolder leading back here stops at the check above
        // instead of recursing again.
        walked.insert(&folder);
        for (const GPXList *l : folder.lists())
            list(*l);
        for (const Folder *sub : folder.subfolders())
            this->folder(*sub);
    }
};

bool sendRouteAlsoAsTrack()
{
    return Preferences::boolean(QStringLiteral("sendRouteAlsoAsTrack"), false);
}

// The name is made safe before the extension is added, and nameAvoidingCurrentGPX then judges the
// complete file name.
QString gpxName(const QString &name, const QString &word)
{
    return nameAvoidingCurrentGPX(safeFileName(name) + u".gpx", word);
}

// Gives a document with this one route in it, so a caller that merges takes just its routes. The
// shaping preference is read again for each route.
GPXDocument shapedRoute(Route *route)
{
    return addShapingPoints(shapingPointsEnabled(), makeGPXDocument({}, {}, {route}));
}

// Built from the library route itself, not from the result of shapedRoute, so the track copy
// carries no added shaping points.
GPXDocument routeTrack(const Route &route)
{
    GPXDocument document;
    document.tracks.append(routeAsGPXTrack(route));
    return document;
}

// Empty text counts as blank, because all_of holds for an empty range. Only spaces and tabs are
// looked for; a line break makes the text count as a real name.
bool blank(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

struct KindCounts
{
    qint64 waypoints = 0;
    qint64 routes = 0;
    qint64 tracks = 0;
};

// Lists and folders are passed over, so the three counts add up to the number of items only when
// the list has been flattened.
KindCounts countKinds(const QList<LibraryItem> &items)
{
    KindCounts counts;
    for (const LibraryItem &item : items) {
        switch (item.kind()) {
        case LibraryItem::Kind::waypoint:
            ++counts.waypoints;
            break;
        case LibraryItem::Kind::route:
            ++counts.routes;
            break;
        case LibraryItem::Kind::track:
            ++counts.tracks;
            break;
        default:
            break;
        }
    }
    return counts;
}

} // namespace

namespace DeviceTransfer {

// A null model is skipped by take, but lists and folders are dereferenced here, so an item of
// those kinds must carry its object.
QList<LibraryItem> flattenSelection(const QList<LibraryItem> &selection)
{
    Flattener flat;
    for (const LibraryItem &item : selection) {
        switch (item.kind()) {
        case LibraryItem::Kind::waypoint:
            flat.take(item.waypoint());
            break;
        case LibraryItem::Kind::track:
            flat.take(item.track());
            break;
        case LibraryItem::Kind::route:
            flat.take(item.route());
            break;
        case LibraryItem::Kind::list:
            flat.list(*item.list());
            break;
        case LibraryItem::Kind::folder:
            flat.folder(*item.folder());
            break;
        }
    }
    return flat.result;
}

} // namespace DeviceTransfer

namespace DeviceSendPlan {

// With no items the result has no files. The simplification report is set only when at least one
// track is sent; otherwise it keeps its initial value.
Result plan(const QList<LibraryItem> &items, const std::optional<QString> &containerName)
{
    Result result;
    const bool alsoAsTrack = sendRouteAlsoAsTrack();
    // A lone item is named after itself even when containerName is given: a list "Alps" holding
    // just the track "Day 1" gives a file named from "Day 1".
    if (items.size() < 2) {
        if (items.isEmpty())
            return result;
        const LibraryItem &item = items.first();
        switch (item.kind()) {
        case LibraryItem::Kind::waypoint:
            result.files.append(plannedFile(gpxName(item.name(), QStringLiteral("waypoint")),
                                            makeGPXDocument({item.waypoint()}, {}, {})));
            break;
        case LibraryItem::Kind::track: {
            auto [document, report] = DeviceTransfer::simplifyTracks({item.track()}, deviceSendMaxPoints());
            result.simplification = report;
            result.files.append(plannedFile(gpxName(item.name(), QStringLiteral("track")), document));
            break;
        }
        case LibraryItem::Kind::route:
            result.files.append(
                plannedFile(gpxName(item.name(), QStringLiteral("route")), shapedRoute(item.route())));
            // The suffix keeps the copy's name apart from the route's own file: a route "Pass"
            // gives "Pass.gpx" and "Pass (track).gpx" if the naming helpers leave the name as it
            // is.
            if (alsoAsTrack)
                result.files.append(
                    plannedFile(safeFileName(item.name()) + u" (track).gpx", routeTrack(*item.route())));
            break;
        default:
            break;
        }
        return result;
    }

    // A container name that is missing or blank falls back to the first item. Four items starting
    // with "Col" give "Col and 3 more"; at least two items are left at this point, so the number
    // is never below 1.
    const QString name = containerName && !blank(*containerName)
                             ? *containerName
                             : items.first().name() + u" and " + QString::number(items.size() - 1) + u" more";
    QList<Waypoint *> waypoints;
    QList<Track *> tracks;
    QList<Route *> routes;
    // The chain relies on each accessor giving null for items of another kind. A list or folder
    // matches none of them and adds nothing to the file, though it would still count in the "more"
    // of the name.
    for (const LibraryItem &item : items) {
        if (Waypoint *w = item.waypoint())
            waypoints.append(w);
        else if (Track *t = item.track())
            tracks.append(t);
        else if (Route *r = item.route())
            routes.append(r);
    }

    // All waypoints, then each route (shaped) with its track copy, then the thinned tracks; merged
    // in that order.
    GPXDocument merged;
    if (!waypoints.isEmpty())
        merged.waypoints = makeGPXDocument(waypoints, {}, {}).waypoints;
    for (Route *route : std::as_const(routes)) {
        merged.routes += shapedRoute(route).routes;
        if (alsoAsTrack)
            merged.tracks.append(routeAsGPXTrack(*route));
    }
    // Only library tracks are thinned and counted in the report. The track copies of routes are
    // already in the merged document and are not part of it.
    if (!tracks.isEmpty()) {
        auto [document, report] = DeviceTransfer::simplifyTracks(tracks, deviceSendMaxPoints());
        result.simplification = report;
        merged.tracks += document.tracks;
    }
    result.files.append(plannedFile(gpxName(name, QStringLiteral("items")), merged));
    return result;
}

// Needs the selection as it was before flattening, since flattening leaves no containers to find.
// Loose items do not matter: one list with three waypoints beside it still gives the list's name.
std::optional<QString> singleContainerName(const QList<LibraryItem> &selection)
{
    std::optional<QString> name;
    int containers = 0;
    for (const LibraryItem &item : selection) {
        if (item.kind() == LibraryItem::Kind::folder || item.kind() == LibraryItem::Kind::list) {
            ++containers;
            name = item.name();
        }
    }
    return containers == 1 ? name : std::nullopt;
}

ItemsLogText itemsLogText(const QList<LibraryItem> &items)
{
    const KindCounts counts = countKinds(items);
    return {QString::number(items.size()) + u" items: " +
                countsText(counts.waypoints, counts.routes, counts.tracks),
            items.size() > 1};
}

} // namespace DeviceSendPlan

namespace DeviceContents {

// Repeats are judged by the id of the resolved item, so two identifiers that lead to the same
// model give it once. Identifiers without a match are dropped silently.
QList<LibraryItem> resolveTransfers(const QList<LibraryItemTransfer> &transfers,
                                    const LibraryItemMatcher &match)
{
    QList<LibraryItem> result;
    QSet<ObjectId> taken;
    for (const LibraryItemTransfer &transfer : transfers) {
        // A payload with a list or folder id is passed over whole, even if it also carries item
        // identifiers.
        if (transfer.listID || transfer.folderID)
            continue;
        for (const PersistentIdentifier &id : transfer.persistentIdentifiers) {
            const std::optional<LibraryItem> item = match(id);
            if (!item || item->kind() == LibraryItem::Kind::folder || item->kind() == LibraryItem::Kind::list)
                continue;
            if (!taken.contains(item->id())) {
                taken.insert(item->id());
                result.append(*item);
            }
        }
    }
    return result;
}

QList<LibraryItem> listItems(const GPXList &list)
{
    QList<LibraryItem> items;
    for (Waypoint *waypoint : list.waypoints())
        items.append(LibraryItem(waypoint));
    for (Track *track : list.tracks())
        items.append(LibraryItem(track));
    for (Route *route : list.routes())
        items.append(LibraryItem(route));
    return items;
}

// Unlike Flattener::folder, this does not go into subfolders, and an item that sits in two of the
// lists appears twice; addItems in resolveSelection removes such repeats.
QList<LibraryItem> folderItems(const Folder &folder)
{
    QList<LibraryItem> items;
    for (const GPXList *list : folder.lists())
        items += listItems(*list);
    return items;
}

// Take a drop of the list "Alps" with track T in it, then T alone, then waypoint W. The items
// become T, W; the selection is first Alps, T, W, then loses T to its container. One label piece
// against two selected entries gives the label: list "Alps" and other items.
ResolvedDrop resolveSelection(const QList<LibraryItemTransfer> &transfers, const LibraryItemMatcher &match)
{
    ResolvedDrop drop;
    QStringList pieces;
    QSet<ObjectId> inSelection;
    QSet<ObjectId> inItems;
    QSet<ObjectId> insideContainers;
    const auto select = [&](const LibraryItem &item) {
        if (!inSelection.contains(item.id())) {
            inSelection.insert(item.id());
            drop.selection.append(item);
        }
    };
    const auto addItems = [&](const QList<LibraryItem> &items) {
        for (const LibraryItem &item : items) {
            // Recorded even when the item is already known: a track dropped before its list must
            // still be found here when the selection is trimmed after the loop.
            insideContainers.insert(item.id());
            if (!inItems.contains(item.id())) {
                inItems.insert(item.id());
                drop.items.append(item);
            }
        }
    };
    const auto quoted = [](const QString &name) -> QString { return u'"' + name + u'"'; };

    for (const LibraryItemTransfer &transfer : transfers) {
        const std::optional<LibraryItem> list = transfer.listID ? match(*transfer.listID) : std::nullopt;
        const std::optional<LibraryItem> folder =
            transfer.folderID ? match(*transfer.folderID) : std::nullopt;
        // The kind is checked as well as the match. An id that resolves to nothing or to another
        // kind falls through to the folder, and then to the payload's single identifiers.
        if (list && list->kind() == LibraryItem::Kind::list) {
            select(*list);
            addItems(listItems(*list->list()));
            pieces.append(u"list " + quoted(list->name()));
        } else if (folder && folder->kind() == LibraryItem::Kind::folder) {
            select(*folder);
            addItems(folderItems(*folder->folder()));
            pieces.append(u"folder " + quoted(folder->name()));
        } else {
            for (const PersistentIdentifier &id : transfer.persistentIdentifiers) {
                const std::optional<LibraryItem> item = match(id);
                if (!item)
                    continue;
                select(*item);
                if (!inItems.contains(item->id())) {
                    inItems.insert(item->id());
                    drop.items.append(*item);
                }
            }
        }
    }
    // A single item inside a dropped list or folder goes with its container, not again on its own.
    drop.selection.removeIf([&](const LibraryItem &item) {
        const bool single =
            item.kind() != LibraryItem::Kind::folder && item.kind() != LibraryItem::Kind::list;
        return single && insideContainers.contains(item.id());
    });
    // Has to follow the trimming above, since it compares sizes. A list dropped with one of its
    // own tracks leaves one piece and one entry, so nothing is said of other items.
    if (pieces.isEmpty())
        drop.label = QStringLiteral("selection");
    else
        drop.label = pieces.join(u", ") + (pieces.size() < drop.selection.size() ? u" and other items" : u"");
    return drop;
}

// The payload count comes from the caller because it can't be derived from the items: one payload
// may name many of them, or none that resolve.
QString dropSummary(const QList<LibraryItem> &items, const QString &label, qsizetype payloadCount)
{
    const KindCounts counts = countKinds(items);
    return u"Drop: " + label + u", " + QString::number(payloadCount) + u" payload" +
           (payloadCount == 1 ? u"" : u"s") + u", resolved " + QString::number(items.size()) + u" items (" +
           DeviceSendPlan::countsText(counts.waypoints, counts.routes, counts.tracks) + u")";
}

} // namespace DeviceContents

} // namespace fq
