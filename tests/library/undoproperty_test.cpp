#include "library/deepcopy.h"
#include "library/deleteundo.h"
#include "library/librarycreation.h"
#include "library/routeedit.h"
#include "library/testsupport/librarytesting.h"
#include "library/trackedit.h"
#include "library/undostackregistrar.h"
#include "undotesting_test.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <random>

using namespace fq;
using namespace fq::testing;

namespace {

class RandomEdits
{
public:
    RandomEdits(ModelContext &context, FakeWindowState &state, UndoRegistrar &undo, unsigned seed)
        : m_context(context), m_state(state), m_undo(undo), m_random(seed), m_commands(context, state, &undo)
    {
    }

    // One random edit; false when the one chosen found nothing to work on.
    bool step()
    {
        switch (pick(9)) {
        case 0:
            return deleteSome();
        case 1:
            return m_commands.copySelectionToNewList(allModels(), selection(2)) != nullptr;
        case 2: {
            GPXList *list = any<GPXList>();
            if (!list)
                return false;
            const QList<LibraryModel *> copies = copyItems(pickItems(), *list, m_context);
            if (copies.isEmpty())
                return false;
            registerCopyUndo(copies, m_context, nullptr, m_undo);
            return true;
        }
        case 3:
            if (Track *t = any<Track>(); t && !t->points().isEmpty()) {
                reverseTrack(*t, m_context, &m_undo);
                return true;
            }
            return false;
        case 4:
            if (Track *t = any<Track>())
                return splitTrack(*t, pick(std::max<int>(1, t->points().size())), m_context, &m_undo) !=
                       nullptr;
            return false;
        case 5:
            if (Track *t = any<Track>(); t && t->points().size() > 2) {
                trimTrack(*t, 1, t->points().size() - 1 - pick(2), m_context, &m_undo);
                return true;
            }
            return false;
        case 6: {
            const QList<Track *> tracks = m_context.fetch<Track>();
            return tracks.size() >= 2 &&
                   joinTracks(tracks.mid(0, 2 + pick(tracks.size() - 1)), m_context, &m_undo);
        }
        case 7:
            if (Track *t = any<Track>())
                return convertTrackToRoute(*t, 2 + pick(6), m_context, &m_undo) != nullptr;
            return false;
        default:
            return editRoute();
        }
    }

private:
    int pick(qsizetype n)
    {
        return n <= 0 ? 0 : int(std::uniform_int_distribution<qsizetype>(0, n - 1)(m_random));
    }

    template <class T> T *any()
    {
        const QList<T *> all = m_context.fetch<T>();
        return all.isEmpty() ? nullptr : all.at(pick(all.size()));
    }

    QList<LibraryModel *> allModels() const
    {
        QList<LibraryModel *> all;
        for (auto *m : m_context.fetch<Folder>())
            all.append(m);
        for (auto *m : m_context.fetch<GPXList>())
            all.append(m);
        for (auto *m : m_context.fetch<Waypoint>())
            all.append(m);
        for (auto *m : m_context.fetch<Track>())
            all.append(m);
        for (auto *m : m_context.fetch<Route>())
            all.append(m);
        return all;
    }

    QSet<ObjectId> selection(int most)
    {
        const QList<LibraryModel *> all = allModels();
        QSet<ObjectId> chosen;
        for (int i = 0, n = 1 + pick(most); i < n && !all.isEmpty(); ++i)
            chosen.insert(all.at(pick(all.size()))->objectId());
        return chosen;
    }

    QList<LibraryModel *> pickItems()
    {
        QList<LibraryModel *> items;
        for (LibraryModel *m :
             {static_cast<LibraryModel *>(any<Waypoint>()), static_cast<LibraryModel *>(any<Track>()),
              static_cast<LibraryModel *>(any<Route>())})
            if (m && pick(2))
                items.append(m);
        return items;
    }

    bool deleteSome()
    {
        const QSet<ObjectId> chosen = selection(3);
        m_state.selected = chosen;
        DeleteUndo::deleteItems(allModels(), chosen, m_context, m_state, &m_undo);
        return true;
    }

    bool editRoute()
    {
        Route *route = any<Route>();
        if (!route)
            return false;
        const RouteEditUndo snapshot(*route);
        switch (pick(3)) {
        case 0:
            route->addPoint(m_context.create<RoutePoint>(1.5, 2.5, 3.0, QStringLiteral("added"), 99,
                                                         RoutePointType::shaping));
            break;
        case 1:
            if (route->points().isEmpty())
                return false;
            {
                RoutePoint *p = route->points().at(pick(route->points().size()));
                route->removePoint(p);
                m_context.deleteModel(p);
            }
            break;
        default:
            for (RoutePoint *p : route->points())
                p->setRoadSnappedPoints(QByteArray::number(pick(1000)));
            route->setOrsAscentMeters(pick(2) ? std::optional<double>(12.5) : std::nullopt);
            route->setRoutingProfile(QStringLiteral("driving-car"));
        }
        const ObjectId id = route->objectId();
        ModelContext *context = &m_context;
        m_undo.registerUndo(RouteEditAction::movePoint(), [snapshot, id, context] {
            if (Route *r = context->model<Route>(UndoIdentity::resolve(id)))
                snapshot.restore(*r, *context);
        });
        return true;
    }

    ModelContext &m_context;
    FakeWindowState &m_state;
    UndoRegistrar &m_undo;
    std::mt19937 m_random;
    LibraryCreationCommands m_commands;
};

TEST(UndoPropertyTest, RandomEditsThenAsManyUndosLeaveTheLibraryAsItBegan)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        auto container = makeMemoryContainer();
        ModelContext &context = container->mainContext();
        FakeWindowState state;
        buildSampleLibrary(context, state, QStringLiteral(" 1"));
        // A second library beside the first, so that edits also meet untouched neighbours.
        buildSampleLibrary(context, state, QStringLiteral(" 2"));
        QUndoStack stack;
        UndoStackRegistrar registrar(&stack);
        const std::string before = dumpLibrary(context, &state);

        RandomEdits edits(context, state, registrar, seed);
        int made = 0;
        for (int i = 0; i < 30; ++i) {
            const int countBefore = stack.count();
            edits.step();
            context.save();
            made += stack.count() - countBefore;
        }
        ASSERT_GT(made, 5);
        for (int i = 0; i < made; ++i) {
            ASSERT_TRUE(stack.canUndo()) << i;
            stack.undo();
        }
        EXPECT_FALSE(stack.canUndo());
        ASSERT_EQ(dumpLibrary(context, &state), before);
    }
}

} // namespace
