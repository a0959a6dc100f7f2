#include "library/routeedit.h"
#include "library/testsupport/librarytesting.h"
#include "library/undostackregistrar.h"
#include "undotesting_test.h"

#include <gtest/gtest.h>

#include <QUndoStack>

using namespace fq;
using namespace fq::testing;

namespace {

class RouteEditTest : public LibraryEditTest
{
public:
    RouteEditTest() { route = lib.route; }

    // What the window does around an edit: snapshot, change, register the restore.
    void edit(const QString &name, const std::function<void()> &change)
    {
        const RouteEditUndo snapshot(*route);
        change();
        const ObjectId id = route->objectId();
        ModelContext *c = &context;
        registrar.registerUndo(name, [snapshot, id, c] {
            if (Route *r = c->model<Route>(UndoIdentity::resolve(id)))
                snapshot.restore(*r, *c);
        });
    }

    Route *route = nullptr;
};

TEST_F(RouteEditTest, UndoPutsTheRouteBackFieldForField)
{
    const struct
    {
        QString name;
        std::function<void(RouteEditTest &)> change;
    } cases[] = {
        {RouteEditAction::addPoint(),
         [](RouteEditTest &t) {
             t.route->addPoint(
                 t.context.create<RoutePoint>(46.5, 7.6, std::nullopt, std::nullopt, 3, RoutePointType::via));
         }},
        {RouteEditAction::deletePoint(),
         [](RouteEditTest &t) {
             RoutePoint *middle = t.route->sortedPoints().at(1);
             t.route->removePoint(middle);
             t.context.deleteModel(middle);
             t.route->sortedPoints().at(1)->setOrder(1);
         }},
        {RouteEditAction::movePoint(),
         [](RouteEditTest &t) { t.route->sortedPoints().at(0)->setLatitude(47.0); }},
        {RouteEditAction::changePointType(),
         [](RouteEditTest &t) { t.route->sortedPoints().at(1)->setPointType(RoutePointType::via); }},
        {RouteEditAction::recalculateRoute(),
         [](RouteEditTest &t) {
             for (RoutePoint *p : t.route->points())
                 p->setRoadSnappedPoints(QByteArray("\x01routed", 7));
             t.route->setOrsAscentMeters(std::nullopt);
             t.route->setOrsDescentMeters(99.0);
             t.route->setRoutingProfile(QStringLiteral("cycling-road"));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const std::string before = dumpLibrary(context, &state);
        const qsizetype pointsBefore = context.count(ModelKind::routePoint);
        edit(c.name, [&] { c.change(*this); });
        ASSERT_NE(dumpLibrary(context, &state), before);
        EXPECT_EQ(stack.undoText(), c.name);
        stack.undo();
        EXPECT_EQ(dumpLibrary(context, &state), before);
        EXPECT_EQ(context.count(ModelKind::routePoint), pointsBefore) << "added points are deleted";
        EXPECT_FALSE(stack.canRedo());
    }
}

TEST_F(RouteEditTest, GeometrySnapshotMatchesOnlyTheSameRoutedLegs)
{
    const struct
    {
        const char *what;
        std::function<void(Route &)> change;
        bool matches;
    } cases[] = {
        {"nothing", [](Route &) {}, true},
        {"a name, an elevation, the ascent",
         [](Route &r) {
             r.points().at(0)->setName(QStringLiteral("Start"));
             r.points().at(2)->setElevation(5.0);
             r.setOrsAscentMeters(1.0);
         },
         true},
        {"the order of the points", [](Route &r) { r.points().at(0)->setOrder(9); }, true},
        {"routed bytes", [](Route &r) { r.points().at(0)->setRoadSnappedPoints(QByteArray("\x01", 1)); },
         false},
        {"absent to empty", [](Route &r) { r.points().at(2)->setRoadSnappedPoints(QByteArray("")); }, false},
        {"empty to absent", [](Route &r) { r.points().at(1)->setRoadSnappedPoints(std::nullopt); }, false},
        {"a point removed", [](Route &r) { r.removePoint(r.points().at(2)); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Route *copy = context.create<Route>("copy");
        for (RoutePoint *p : route->points()) {
            auto *point = context.create<RoutePoint>(p->latitude(), p->longitude(), p->elevation(), p->name(),
                                                     p->order(), p->pointType());
            point->setRoadSnappedPoints(p->roadSnappedPoints());
            copy->addPoint(point);
        }
        const RouteGeometrySnapshot snapshot(*copy);
        c.change(*copy);
        EXPECT_EQ(snapshot.matches(*copy), c.matches);
    }
    Route *empty = context.create<Route>("empty");
    EXPECT_TRUE(RouteGeometrySnapshot(*empty).matches(*empty));
}

TEST_F(RouteEditTest, UndoingANewRouteEndsDrawingAndRemovesItEverywhere)
{
    const PersistentIdentifier id = route->persistentIdentifier();
    const ObjectId objectId = route->objectId();
    state.draftRoute = objectId;
    state.selected = {objectId};
    registrar.registerUndo(RouteEditAction::newRoute(), [this, id] { undoNewRoute(context, id, &state); });
    stack.undo();
    EXPECT_EQ(state.draftRoute, 0u);
    EXPECT_TRUE(state.selected.isEmpty());
    EXPECT_FALSE(state.visible.contains(objectId));
    EXPECT_EQ(state.removedItems, QList<ObjectId>{objectId});
    EXPECT_TRUE(lib.day1->routes().isEmpty());
    EXPECT_TRUE(lib.overview->routes().isEmpty());
    EXPECT_EQ(context.count(ModelKind::routePoint), 0);
    EXPECT_EQ(context.model(id), nullptr);

    // Gone already: nothing more happens.
    const int syncs = state.syncCount;
    undoNewRoute(context, id, &state);
    undoNewRoute(context, id, nullptr);
    EXPECT_EQ(state.syncCount, syncs);
}

TEST_F(RouteEditTest, UndoingAStepWithoutRedoTakesTheStepsUndoneBeforeItAlong)
{
    // A drawn route and its rename: New Route and Add Point cannot be redone, Rename can.
    QStringList log;
    const auto oneWay = [&](const QString &name) { registrar.registerUndo(name, [&log, name] { log << name; }); };
    oneWay(RouteEditAction::newRoute());
    oneWay(RouteEditAction::addPoint());
    registrar.registerUndo(
        QStringLiteral("Rename"), [&log] { log << "undo Rename"; }, [&log] { log << "redo Rename"; });

    const struct
    {
        const char *action; // "undo" or "redo"
        QString undoText;   // the stack's texts after it, empty for none
        QString redoText;
    } steps[] = {
        {"undo", RouteEditAction::addPoint(), "Rename"},
        {"redo", "Rename", ""},
        {"undo", RouteEditAction::addPoint(), "Rename"},
        // The rename would replay on a route whose point was never added: it goes too.
        {"undo", RouteEditAction::newRoute(), ""},
        {"undo", "", ""},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string(step.action) + " -> " + step.undoText.toStdString());
        if (std::string(step.action) == "undo")
            stack.undo();
        else
            stack.redo();
        EXPECT_EQ(stack.undoText(), step.undoText);
        EXPECT_EQ(stack.redoText(), step.redoText);
        EXPECT_EQ(stack.canRedo(), !step.redoText.isEmpty());
        EXPECT_EQ(stack.canUndo(), !step.undoText.isEmpty());
    }
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(log, (QStringList{"undo Rename", "redo Rename", "undo Rename", "Add Point", "New Route"}));

    // Steps that can all be redone keep their redo part whole.
    registrar.registerUndo(QStringLiteral("Rename"), [] {}, [] {});
    registrar.registerUndo(QStringLiteral("Change Symbol"), [] {}, [] {});
    stack.undo();
    stack.undo();
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.redoText(), "Rename");
}

} // namespace

// The Edit menu shows these names as "Undo <name>": they are written out here, not taken from the
// code's own constants, so a slip in a constant shows.
TEST(RouteEditActionNames, AreTheMenuTexts)
{
    EXPECT_EQ(RouteEditAction::addPoint(), "Add Point");
    EXPECT_EQ(RouteEditAction::movePoint(), "Move Point");
    EXPECT_EQ(RouteEditAction::deletePoint(), "Delete Point");
    EXPECT_EQ(RouteEditAction::changePointType(), "Change Point Type");
    EXPECT_EQ(RouteEditAction::recalculateRoute(), "Recalculate Route");
    EXPECT_EQ(RouteEditAction::newRoute(), "New Route");
}
