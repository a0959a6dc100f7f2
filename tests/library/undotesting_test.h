#pragma once

// Shared by the editing tests: a window state that records what the edits ask of it, and a text
// form of the whole library that two libraries share exactly when they hold the same content,
// field for field and byte for byte, with the same sharing of items between lists (object
// identities left out, since undo re-creates objects).

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/testsupport/librarytesting.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/trip.h"
#include "library/undoregistrar.h"
#include "library/undostackregistrar.h"
#include "library/waypoint.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <QUndoStack>

namespace fq::testing {

class FakeWindowState final : public UndoWindowState
{
public:
    bool isVisible(ObjectId id) const override { return visible.contains(id); }
    using UndoWindowState::setVisible;
    void setVisible(const QSet<ObjectId> &ids, bool shown) override
    {
        if (shown)
            visible.unite(ids);
        else
            visible.subtract(ids);
    }
    using UndoWindowState::deselect;
    void deselect(const QSet<ObjectId> &ids) override { selected.subtract(ids); }
    void selectOnly(ObjectId id) override { selected = {id}; }
    void addPendingHidden(const QSet<PersistentIdentifier> &ids) override { pendingHidden += ids; }
    void setPendingSelection(const QSet<PersistentIdentifier> &ids) override { pendingSelection = ids; }
    void forceSync() override { ++syncCount; }
    void requestRename(ObjectId id) override { renamed.append(id); }
    void removeFromLibraryItems(ObjectId id) override { removedItems.append(id); }
    ObjectId draftRouteId() const override { return draftRoute; }
    void stopDrawingRoute() override { draftRoute = 0; }

    QSet<ObjectId> visible;
    QSet<ObjectId> selected;
    QSet<PersistentIdentifier> pendingHidden;
    QSet<PersistentIdentifier> pendingSelection;
    int syncCount = 0;
    QList<ObjectId> renamed;
    QList<ObjectId> removedItems;
    ObjectId draftRoute = 0;
};

inline QString opt(const std::optional<QString> &v)
{
    return v ? QLatin1Char('"') + *v + QLatin1Char('"') : QStringLiteral("-");
}
inline QString opt(const std::optional<double> &v)
{
    return v ? QString::number(*v, 'g', 17) : QStringLiteral("-");
}
inline QString opt(const std::optional<QByteArray> &v)
{
    return v ? QLatin1Char('x') + QString::fromLatin1(v->toHex()) : QStringLiteral("-");
}
inline QString opt(const std::optional<QDateTime> &v)
{
    return v ? v->toString(Qt::ISODateWithMs) : QStringLiteral("-");
}

// Visibility counts as the window state sees it: shown now, or hidden (not shown).
class LibraryDump
{
public:
    LibraryDump(ModelContext &context, const UndoWindowState *state) : m_context(context), m_state(state) {}

    QString text()
    {
        QStringList lines;
        for (Folder *folder : m_context.topLevelFolders())
            folderLines(folder, 0, lines);
        for (GPXList *list : m_context.topLevelLists())
            listLines(list, 0, lines);
        QStringList loose;
        auto unlisted = [&](auto *item) {
            if (item->lists().isEmpty())
                loose.append(itemText(item));
        };
        for (auto *w : m_context.fetch<Waypoint>())
            unlisted(w);
        for (auto *t : m_context.fetch<Track>())
            unlisted(t);
        for (auto *r : m_context.fetch<Route>())
            unlisted(r);
        loose.sort();
        lines += loose;
        QStringList trips;
        for (Trip *trip : m_context.fetch<Trip>())
            trips.append(QStringLiteral("trip ") + trip->name() + QStringLiteral(" -> ") +
                         (trip->route() ? QStringLiteral("#") + QString::number(label(trip->route()))
                                        : QStringLiteral("none")));
        trips.sort();
        lines += trips;
        lines.append(QStringLiteral("counts %1 %2 %3 %4 %5 %6 %7")
                         .arg(m_context.count(ModelKind::folder))
                         .arg(m_context.count(ModelKind::gpxList))
                         .arg(m_context.count(ModelKind::waypoint))
                         .arg(m_context.count(ModelKind::track))
                         .arg(m_context.count(ModelKind::trackSegment))
                         .arg(m_context.count(ModelKind::route))
                         .arg(m_context.count(ModelKind::routePoint)));
        return lines.join(QLatin1Char('\n'));
    }

    // An item's content without identity, sort index and lists.
    template <class Item> QString contentOf(const Item *item)
    {
        return itemText(item).remove(QRegularExpression(QStringLiteral("#\\d+ | si=\\S+| lists=\\S+")));
    }

private:
    int label(const LibraryModel *model)
    {
        auto it = m_labels.constFind(model);
        if (it != m_labels.cend())
            return *it;
        const int next = int(m_labels.size()) + 1;
        m_labels.insert(model, next);
        return next;
    }

    QString visibility(const LibraryModel *m) const
    {
        return m_state && m_state->isVisible(m->objectId()) ? QStringLiteral("shown")
                                                            : QStringLiteral("hidden");
    }

    QString itemText(const Waypoint *w)
    {
        return QStringLiteral("wpt #%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 si=%12 %13 lists=%14")
            .arg(label(w))
            .arg(w->name(), QString::number(w->latitude(), 'g', 17), QString::number(w->longitude(), 'g', 17),
                 opt(w->elevation()), opt(w->symbol()), opt(w->comment()), opt(w->description_()),
                 opt(w->timestamp()), opt(w->photoLink()))
            .arg(opt(w->extensions()))
            .arg(w->sortIndex())
            .arg(visibility(w))
            .arg(w->lists().size());
    }
    QString itemText(const Track *t)
    {
        QStringList segments;
        for (const TrackSegment *s : t->sortedSegments())
            segments.append(QString::number(s->order()) + QLatin1Char(':') +
                            QString::fromLatin1(s->pointsData().toHex()));
        return QStringLiteral("trk #%1 %2 %3 %4 %5 %6 si=%7 %8 lists=%9 segs=[%10]")
            .arg(label(t))
            .arg(t->name(), opt(t->comment()), opt(t->description_()), opt(t->displayColor()),
                 opt(t->extensions()))
            .arg(t->sortIndex())
            .arg(visibility(t))
            .arg(t->lists().size())
            .arg(segments.join(QLatin1Char(',')));
    }
    QString itemText(const Route *r)
    {
        QStringList points;
        for (const RoutePoint *p : r->sortedPoints())
            points.append(QStringLiteral("(%1 %2 %3 %4 o=%5 t=%6 %7 %8)")
                              .arg(QString::number(p->latitude(), 'g', 17),
                                   QString::number(p->longitude(), 'g', 17), opt(p->elevation()),
                                   opt(p->name()))
                              .arg(p->order())
                              .arg(int(p->pointType()))
                              .arg(opt(p->roadSnappedPoints()), opt(p->extensions())));
        return QStringLiteral("rte #%1 %2 %3 %4 %5 %6 %7 %8 %9 si=%10 %11 lists=%12 pts=[%13]")
            .arg(label(r))
            .arg(r->name(), opt(r->comment()), opt(r->description_()), opt(r->transportationMode()),
                 opt(r->extensions()), opt(r->orsAscentMeters()), opt(r->orsDescentMeters()),
                 opt(r->routingProfile()))
            .arg(r->sortIndex())
            .arg(visibility(r))
            .arg(r->lists().size())
            .arg(points.join(QLatin1Char(' ')));
    }

    void folderLines(const Folder *folder, int depth, QStringList &lines)
    {
        lines.append(QString(depth * 2, QLatin1Char(' ')) +
                     QStringLiteral("folder %1 %2 si=%3")
                         .arg(folder->name(), folder->createdAt().toString(Qt::ISODateWithMs))
                         .arg(folder->sortIndex()));
        for (const Folder *sub : folder->subfolders())
            folderLines(sub, depth + 1, lines);
        for (const GPXList *list : folder->lists())
            listLines(list, depth + 1, lines);
    }
    void listLines(const GPXList *list, int depth, QStringList &lines)
    {
        const QString indent(depth * 2 + 2, QLatin1Char(' '));
        lines.append(QString(depth * 2, QLatin1Char(' ')) +
                     QStringLiteral("list %1 %2 si=%3")
                         .arg(list->name(), list->createdAt().toString(Qt::ISODateWithMs))
                         .arg(list->sortIndex()));
        for (const Waypoint *w : list->waypoints())
            lines.append(indent + itemText(w));
        for (const Track *t : list->tracks())
            lines.append(indent + itemText(t));
        for (const Route *r : list->routes())
            lines.append(indent + itemText(r));
    }

    ModelContext &m_context;
    const UndoWindowState *m_state;
    QHash<const LibraryModel *, int> m_labels;
};

// Points of a straight walk north, one a second, with sub-second times and some elevations absent.
inline QList<TrackPointValue> walkPoints(int count, double startLatitude = 47.0)
{
    QList<TrackPointValue> points;
    for (int i = 0; i < count; ++i) {
        TrackPointValue p;
        p.latitude = startLatitude + i * 0.001;
        p.longitude = 8.0 + (i % 3) * 0.0005;
        if (i % 4 != 1)
            p.elevation = 400.25 + i;
        p.time = 800000000.125 + i;
        points.append(p);
    }
    return points;
}

struct SampleLibrary
{
    Folder *trips = nullptr; // holds the subfolder "Alps" (list "Day 1") and the list "Overview"
    Folder *alps = nullptr;
    GPXList *day1 = nullptr;
    GPXList *overview = nullptr;
    GPXList *listA = nullptr; // w0, w1, w2, shared
    GPXList *listB = nullptr; // shared, hiddenWaypoint
    Waypoint *shared = nullptr;
    Waypoint *hiddenWaypoint = nullptr;
    Track *track = nullptr; // in A and Day 1: three segments of orders 2, 0 and 5
    Route *route = nullptr; // in Day 1 and Overview, with routed geometry
    Trip *trip = nullptr;
};

// Every field that can be set is set somewhere, with empty texts and absent values among them.
inline SampleLibrary buildSampleLibrary(ModelContext &context, FakeWindowState &state,
                                        const QString &suffix = {})
{
    SampleLibrary s;
    const QDateTime created =
        QDateTime::fromString(QStringLiteral("2025-03-04T05:06:07.891Z"), Qt::ISODateWithMs);
    s.trips = context.create<Folder>(QStringLiteral("Trips") + suffix, created);
    s.trips->setSortIndex(2);
    s.alps = context.create<Folder>(QStringLiteral("Alps") + suffix, created.addSecs(1));
    s.trips->addSubfolder(s.alps);
    s.day1 = context.create<GPXList>(QStringLiteral("Day 1") + suffix, created.addSecs(2));
    s.alps->addList(s.day1);
    s.overview = context.create<GPXList>(QStringLiteral("Overview") + suffix, created.addSecs(3));
    s.overview->setSortIndex(4);
    s.trips->addList(s.overview);
    s.listA = context.create<GPXList>(QStringLiteral("A") + suffix, created.addSecs(4));
    s.listB = context.create<GPXList>(QStringLiteral("B") + suffix, created.addSecs(5));
    s.listB->setSortIndex(1);

    for (int i = 0; i < 3; ++i) {
        auto *w = context.create<Waypoint>(QStringLiteral("w%1").arg(i), 46.5 + i, 7.25 - i);
        w->setSortIndex(i);
        s.listA->addWaypoint(w);
        state.setVisible(w->objectId(), true);
    }
    s.shared = context.create<Waypoint>(QString(), 46.123456789012345, 7.987654321098765);
    s.shared->setElevation(-12.5);
    s.shared->setSymbol(QStringLiteral("Flag, Blue"));
    s.shared->setComment(QString());
    s.shared->setDescription_(QStringLiteral("Meeting point\nby the lake"));
    s.shared->setTimestamp(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC));
    s.shared->setPhotoLink(QStringLiteral("file:///photos/a.jpg"));
    s.shared->setExtensions(QByteArray("{\"gpxx\":[1,2]}"));
    s.shared->setSortIndex(7);
    s.listB->addWaypoint(s.shared); // position 0 in B
    s.listA->addWaypoint(s.shared); // position 3 in A
    state.setVisible(s.shared->objectId(), true);
    s.hiddenWaypoint = context.create<Waypoint>(QStringLiteral("Hidden"), 45.0, 6.0);
    s.listB->addWaypoint(s.hiddenWaypoint);

    s.track =
        context.create<Track>(QStringLiteral("Morning"), QStringLiteral("cold"), QStringLiteral("DarkRed"));
    s.track->setDescription_(QStringLiteral("Along the ridge"));
    s.track->setExtensions(QByteArray("{\"x\":true}"));
    s.track->setSortIndex(3);
    const QList<TrackPointValue> points = walkPoints(12);
    const qint64 orders[] = {2, 0, 5};
    for (int i = 0; i < 3; ++i) {
        auto *segment = context.create<TrackSegment>(orders[i]);
        segment->setPoints(points.mid(i * 4, 4));
        s.track->addSegment(segment);
    }
    s.listA->addTrack(s.track);
    s.day1->addTrack(s.track);
    state.setVisible(s.track->objectId(), true);

    s.route = context.create<Route>(QStringLiteral("Pass"), std::nullopt, QStringLiteral("hiking"));
    s.route->setDescription_(QStringLiteral("Over the pass"));
    s.route->setOrsAscentMeters(812.5);
    s.route->setOrsDescentMeters(0.0);
    s.route->setRoutingProfile(QStringLiteral("foot-hiking"));
    s.route->setExtensions(QByteArray("{\"color\":\"Magenta\"}"));
    for (int i = 0; i < 3; ++i) {
        auto *p = context.create<RoutePoint>(46.0 + i * 0.01, 7.5,
                                             i == 1 ? std::nullopt : std::optional<double>(1000.0 + i),
                                             i == 0 ? std::optional<QString>(QString()) : std::nullopt, i,
                                             i == 1 ? RoutePointType::shaping : RoutePointType::via);
        if (i == 0)
            p->setRoadSnappedPoints(RptPointValue::encode({{46.0, 7.5, 1000.0}, {46.005, 7.51, 1010.0}}));
        if (i == 1)
            p->setRoadSnappedPoints(QByteArray(""));
        p->setExtensions(i == 2 ? std::optional<QByteArray>("{}") : std::nullopt);
        s.route->addPoint(p);
    }
    s.day1->addRoute(s.route);
    s.overview->addRoute(s.route);
    s.trip = context.create<Trip>(QStringLiteral("Haute Route"));
    s.trip->setRoute(s.route);
    context.save();
    return s;
}

// As a standard string, so that a failed comparison shows the lines that differ.
inline std::string dumpLibrary(ModelContext &context, const UndoWindowState *state = nullptr)
{
    return LibraryDump(context, state).text().toStdString();
}

// A library in memory with the sample content, the window state and the window's undo stack.
class LibraryEditTest : public ::testing::Test
{
public:
    LibraryEditTest() : container(makeMemoryContainer()), context(container->mainContext()), registrar(&stack)
    {
        lib = buildSampleLibrary(context, state);
    }

    std::unique_ptr<ModelContainer> container;
    ModelContext &context;
    FakeWindowState state;
    QUndoStack stack;
    UndoStackRegistrar registrar;
    SampleLibrary lib;
};

} // namespace fq::testing
