/*
 * Checks the command catalogue, the typed reading of a command's values, the problems counted in a
 * command, and delivery to observers. The catalogue and value tests need no bus; the delivery
 * tests each make their own, so no observer is left on the shared one. Handlers write into locals
 * of the test, and the expectations read them right after a post, which relies on delivery
 * finishing before the post returns.
 */
#include "state/commandbus.h"
#include "state/reportcontext.h"
#include "library/librarymodel.h"
#include "library/persistentidentifier.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace fq;

TEST(CommandBus, CatalogueNamesAreUniqueAndWellFormed)
{
    QSet<QString> names;
    int scoped = 0;
    for (const CommandSpec &spec : commandCatalogue()) {
        EXPECT_TRUE(spec.name.startsWith("Fernquarry")) << spec.name.toStdString();
        EXPECT_FALSE(names.contains(spec.name)) << spec.name.toStdString();
        names.insert(spec.name);
        scoped += spec.scoped();
        // Made anew for each command: a key may recur across commands but not within one.
        QSet<QString> keys;
        for (const CommandKey &k : spec.keys) {
            EXPECT_FALSE(keys.contains(k.key));
            keys.insert(k.key);
        }
    }
    // Every name the menus and features post must be in the catalogue.
    for (const char *posted : {"FernquarrySendDeviceLog", "FernquarryShowShortcuts", "FernquarryShowSettings",
                               "FernquarryShowTaskLauncher"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(posted))) << posted;
    EXPECT_GE(scoped, 10);
    // The same key has one meaning everywhere, except "id" (persistent or live identity).
    EXPECT_EQ(commandSpec("FernquarryMoveLibraryItem")->key("id")->kind, CommandValueKind::objectId);
    EXPECT_EQ(commandSpec("FernquarryWaypointMoved")->key("id")->kind, CommandValueKind::persistentId);
    EXPECT_EQ(commandSpec("FernquarryNoSuchThing"), nullptr);
}

TEST(CommandBus, ValuesOfAnotherTypeReadAsAbsent)
{
    // QVariant could convert the text "8.1" to a double and the qint64 2 to an int; value() must
    // do neither and give nullopt.
    const QVariantMap info{{"lat", 46.5}, {"lon", QString("8.1")}, {"order", 3}, {"afterOrder", qint64(2)}};
    const Command c{"FernquarryInsertRouteViaPoint", info, {}};
    EXPECT_EQ(c.value<double>("lat"), 46.5);
    EXPECT_EQ(c.value<double>("lon"), std::nullopt);
    EXPECT_EQ(c.value<int>("order"), 3);
    EXPECT_EQ(c.value<int>("afterOrder"), std::nullopt);
    EXPECT_EQ(c.value<QString>("name"), std::nullopt);

    struct Case
    {
        const char *name;
        QVariantMap info;
        QVariant object;
        int problems;
    };
    QObject state;
    const QVariant stateObject = QVariant::fromValue(&state);
    // The last column is the number of problems. Types must match exactly: routeOID as quint64(7)
    // gives 0 problems, the int 7 gives 1. The same mode "poi" is accepted by FernquarryFind and
    // is a problem for FernquarryImportGPX.
    const Case cases[] = {
        {"FernquarryImportGPX", {}, {}, 0},
        {"FernquarryImportGPX", {{"mode", "poi"}}, {}, 1},
        {"FernquarryFind", {{"mode", "poi"}}, {}, 0},
        {"FernquarryFind", {{"mode", 1}}, {}, 1},
        {"FernquarryAddWaypointAtCoordinate", {{"lat", 1.0}, {"lon", 2.0}}, stateObject, 0},
        {"FernquarryAddWaypointAtCoordinate", {{"lat", 1.0}, {"lon", 2.0}}, {}, 1},
        {"FernquarryExportRouteGPX", {{"routeOID", quint64(7)}}, {}, 0},
        {"FernquarryExportRouteGPX", {{"routeOID", 7}}, {}, 1},
        {"FernquarryRenameLibraryItem", {}, QVariant::fromValue(ObjectId(5)), 0},
        {"FernquarryRenameLibraryItem", {}, {}, 1},
        {"FernquarryReportProblem", {}, {}, 0},
        {"FernquarryReportProblem", {}, QVariant::fromValue(ReportContext::featureRequest()), 0},
        {"FernquarryReportProblem", {}, QVariant("text"), 1},
        {"FernquarryAppendWaypointsToRoute",
         {{"ids", QVariant::fromValue(QList<PersistentIdentifier>{})}},
         {},
         1},
        {"FernquarrySomethingElse", {}, {}, 1},
    };
    for (const Case &k : cases)
        EXPECT_EQ(CommandBus::problems(k.name, k.info, k.object).size(), k.problems) << k.name;
}

TEST(CommandBus, DeliversSynchronouslyInOrderAndScopesToTheWindow)
{
    CommandBus bus;
    QObject windowA, windowB;
    // On the heap, so that the test can delete it midway while its window lives on.
    auto *observerA = new QObject;
    QObject observerB;
    QStringList seen;
    // The last argument ties the handler to one window. The handler dereferences lat unchecked, so
    // each post that reaches it must carry a double.
    bus.observe(
        "FernquarryAddWaypointAtCoordinate", observerA,
        [&](const Command &c) { seen << "A " + QString::number(*c.value<double>("lat")); }, &windowA);
    bus.observe(
        "FernquarryAddWaypointAtCoordinate", &observerB,
        [&](const Command &c) { seen << "B " + QString::number(*c.value<double>("lat")); }, &windowB);
    bus.observe("FernquarryImportGPX", &observerB, [&](const Command &) { seen << "import 1"; });
    bus.observe("FernquarryImportGPX", &observerB, [&](const Command &) { seen << "import 2"; });

    bus.postScoped("FernquarryAddWaypointAtCoordinate", &windowA, {{"lat", 1.0}, {"lon", 2.0}});
    bus.postScoped("FernquarryAddWaypointAtCoordinate", &windowB, {{"lat", 3.0}, {"lon", 4.0}});
    // A scoped post with no window, or with a window nobody observes, reaches neither handler: no
    // 5 or 7 turns up in seen.
    bus.postScoped("FernquarryAddWaypointAtCoordinate", nullptr, {{"lat", 5.0}, {"lon", 6.0}});
    QObject stranger;
    bus.postScoped("FernquarryAddWaypointAtCoordinate", &stranger, {{"lat", 7.0}, {"lon", 8.0}});
    bus.post("FernquarryImportGPX");
    bus.post("FernquarryNotACommand");
    EXPECT_EQ(seen, (QStringList{"A 1", "B 3", "import 1", "import 2"}));

    // Observers go away with their owner; posting to no observer does nothing.
    delete observerA;
    EXPECT_EQ(bus.observerCount("FernquarryAddWaypointAtCoordinate"), 1);
    seen.clear();
    // windowA still exists but its observer is gone; the handler for windowB must not take the
    // command instead.
    bus.postScoped("FernquarryAddWaypointAtCoordinate", &windowA, {{"lat", 1.0}, {"lon", 2.0}});
    bus.post("FernquarryHideAllOnMap");
    EXPECT_TRUE(seen.isEmpty());
}

TEST(CommandBus, HandlersMayRemoveObserversWhileACommandIsDelivered)
{
    CommandBus bus;
    auto *first = new QObject;
    auto *second = new QObject;
    int calls = 0;
    // Deleting second also removes its handler while the bus is still delivering this command. The
    // bus must not call that handler afterwards, so calls stays at 1.
    bus.observe("FernquarryNewList", first, [&](const Command &) {
        ++calls;
        delete second;
    });
    bus.observe("FernquarryNewList", second, [&](const Command &) { ++calls; });
    bus.post("FernquarryNewList");
    EXPECT_EQ(calls, 1);
    // Only first is left to delete. Another post before this would delete second twice.
    delete first;
}
