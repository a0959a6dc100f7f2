#pragma once

// Shared by the migration tests and the migration sheet's test: a BaseCamp tree as a .gfi, the
// export that goes with it, and the library written out as one line of text to compare.

#include "gfibuilder_test.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/libraryorderable.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>

namespace fq::test {

// My Collection (root) holds the folder Trips and the lists Misc and Unlisted Data; Trips holds
// the list Alps. Summit is in Alps and Misc; Ridge is listed as a waypoint but exported as a
// track; Ghost is not exported; list 99 does not exist.
inline QByteArray sampleGfi()
{
    return GfiBuilder()
        .folder(0xFFFFFFFF, "My Collection", {childFolder(7), childList(10), childList(12)})
        .folder(7, "Trips", {childList(11)})
        .list(10, "Misc")
        .list(11, "Alps")
        .list(12, "Unlisted Data")
        .member('W', 11, "Summit")
        .member('W', 10, "Summit")
        .member('T', 11, "Ascent")
        .member('R', 10, "Loop")
        .member('W', 11, "Camp")
        .member('W', 10, "Ridge")
        .member('W', 99, "Nowhere")
        .member('W', 11, "Ghost")
        .bytes();
}

inline QString collectionGPXPath()
{
    // Tests run in tests/, so data/ is the fixture folder when FQ_TEST_DATA does not say otherwise.
    return QDir(qEnvironmentVariable("FQ_TEST_DATA", "data"))
        .absoluteFilePath("formats/basecamp/collection.gpx");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

template <class Item> QStringList itemNames(QList<Item *> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const Item *a, const Item *b) { return a->sortIndex() < b->sortIndex(); });
    QStringList names;
    for (const Item *item : items)
        names.append(item->name());
    return names;
}

inline QString describeList(const GPXList &list)
{
    QStringList parts;
    if (!list.waypoints().isEmpty())
        parts.append("W:" + itemNames(list.waypoints()).join(','));
    if (!list.tracks().isEmpty())
        parts.append("T:" + itemNames(list.tracks()).join(','));
    if (!list.routes().isEmpty())
        parts.append("R:" + itemNames(list.routes()).join(','));
    return list.name() + '{' + parts.join(' ') + '}';
}

inline QString describeContainers(const QList<Folder *> &folders, const QList<GPXList *> &lists)
{
    QStringList parts;
    for (const Folder *folder : libraryorder::sorted(folders))
        parts.append(folder->name() + '(' + describeContainers(folder->subfolders(), folder->lists()) + ')');
    for (const GPXList *list : libraryorder::sorted(lists))
        parts.append(describeList(*list));
    return parts.join(' ');
}

// "Trips(Alps{W:Summit,Camp T:Ascent}) Misc{W:Summit R:Loop}": folders with their contents in
// parentheses, lists with their items in braces, each in sibling order.
inline QString describeLibrary(const ModelContext &context)
{
    return describeContainers(context.topLevelFolders(), context.topLevelLists());
}

} // namespace fq::test
