#include "sidebar/testsupport/libraryfixture.h"

#include "sidebar/libraryitemsync.h"

namespace fq::test {

namespace {
const QDateTime created = QDateTime::fromString("2024-05-01T09:30:12Z", Qt::ISODate);
}

LibraryFixture::LibraryFixture()
{
    LibraryStoreError error;
    m_container = ModelContainer::open(QStringLiteral(":memory:"), &error);
}

Folder *LibraryFixture::folder(const QString &name, Folder *parent, qint64 sortIndex)
{
    auto *f = context().create<Folder>(name, created);
    f->setSortIndex(sortIndex);
    if (parent)
        parent->addSubfolder(f);
    return f;
}

GPXList *LibraryFixture::list(const QString &name, Folder *folder, qint64 sortIndex)
{
    auto *l = context().create<GPXList>(name, created);
    l->setSortIndex(sortIndex);
    if (folder)
        folder->addList(l);
    return l;
}

Waypoint *LibraryFixture::waypoint(const QString &name, GPXList *list, qint64 sortIndex, double latitude,
                                   double longitude)
{
    auto *w = context().create<Waypoint>(name, latitude, longitude);
    w->setSortIndex(sortIndex);
    if (list)
        list->addWaypoint(w);
    return w;
}

Track *LibraryFixture::track(const QString &name, GPXList *list, qint64 sortIndex)
{
    auto *t = context().create<Track>(name);
    t->setSortIndex(sortIndex);
    if (list)
        list->addTrack(t);
    return t;
}

Route *LibraryFixture::route(const QString &name, GPXList *list, qint64 sortIndex)
{
    auto *r = context().create<Route>(name);
    r->setSortIndex(sortIndex);
    if (list)
        list->addRoute(r);
    return r;
}

QList<LibraryItem> LibraryFixture::items()
{
    return buildLibraryItems(context().fetch<Folder>(), context().fetch<GPXList>());
}

QStringList namesOf(const QList<LibraryItem> &items)
{
    QStringList names;
    for (const LibraryItem &item : items)
        names.append(item.name());
    return names;
}

} // namespace fq::test
