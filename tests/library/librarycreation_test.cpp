#include "library/librarycreation.h"
#include "library/testsupport/librarytesting.h"
#include "library/undostackregistrar.h"
#include "undotesting_test.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QUndoStack>

using namespace fq;
using namespace fq::testing;

namespace {

TEST(UniqueNameTest, IgnoresLetterCaseOnly)
{
    const struct
    {
        QStringList siblings;
        QString expected;
    } cases[] = {
        {{}, "New List"},
        {{"Other"}, "New List"},
        {{"New List", "new list 2"}, "New List 3"},
        {{"NEW LIST"}, "New List 2"},
        {{"New List ", "New List2"}, "New List"},
        {{"New List", "New List 3"}, "New List 2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(uniqueName("New List", c.siblings), c.expected) << c.siblings.join('|').toStdString();
}

class LibraryCreationTest : public ::testing::Test
{
protected:
    LibraryCreationTest()
        : container(makeMemoryContainer()), context(container->mainContext()), registrar(&stack),
          commands(context, state, &registrar)
    {
    }

    QList<LibraryModel *> items() const
    {
        QList<LibraryModel *> all;
        for (auto *l : context.fetch<GPXList>())
            all.append(l);
        for (auto *w : context.fetch<Waypoint>())
            all.append(w);
        for (auto *t : context.fetch<Track>())
            all.append(t);
        return all;
    }

    std::unique_ptr<ModelContainer> container;
    ModelContext &context;
    FakeWindowState state;
    QUndoStack stack;
    UndoStackRegistrar registrar;
    LibraryCreationCommands commands;
};

TEST_F(LibraryCreationTest, NewContainersCountOnlyTheirSiblings)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    context.create<GPXList>("New List", now);
    context.create<GPXList>("new list 2", now);
    auto *top = context.create<Folder>("New Folder", now);
    top->addSubfolder(context.create<Folder>("New Folder", now));
    auto *empty = context.create<Folder>("Empty", now);
    auto *aList = context.create<GPXList>("Not a folder", now);

    QList<const GPXList *> revealed;
    commands.setRevealList([&](const GPXList &list) { revealed.append(&list); });
    EXPECT_EQ(commands.newList()->name(), "New List 3");
    GPXList *inFolder = commands.newList({{"folder", QVariant::fromValue(empty->persistentIdentifier())}});
    EXPECT_EQ(inFolder->name(), "New List");
    EXPECT_EQ(inFolder->folder(), empty);
    for (const QVariant &value :
         {QVariant::fromValue(aList->persistentIdentifier()), QVariant(42), QVariant("x")})
        EXPECT_EQ(commands.newList({{"folder", value}})->folder(), nullptr);
    EXPECT_EQ(revealed.size(), 5);
    EXPECT_EQ(revealed[1], inFolder);
    Folder *folder = commands.newFolder();
    EXPECT_EQ(folder->name(), "New Folder 2");
    EXPECT_EQ(revealed.size(), 5) << "a new folder reveals nothing";
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(createFolder(top, context)->name(), "New Folder 2");
    EXPECT_EQ(stack.count(), 0) << "creating cannot be undone";

    // The new folder alone is selected, and its row is renamed a moment later.
    EXPECT_EQ(state.selected, QSet<ObjectId>{folder->objectId()});
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.renamed.contains(folder->objectId()); }, 2000));
    EXPECT_GE(timer.elapsed(), 250);
}

TEST_F(LibraryCreationTest, MoveAndCopySelectionTakeOnlySelectedItems)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto *source = context.create<GPXList>("Source", now);
    auto *track = context.create<Track>("T");
    auto *kept = context.create<Waypoint>("kept", 1, 1);
    source->addTrack(track);
    source->addWaypoint(kept);

    QList<const GPXList *> revealed;
    commands.setRevealList([&](const GPXList &list) { revealed.append(&list); });
    EXPECT_EQ(commands.handle("FernquarryMoveSelectionToNewList", {}, items(), {source->objectId()}), true);
    EXPECT_EQ(context.count(ModelKind::gpxList), 1) << "a selected list alone makes no new list";

    // Moved items take indexes from 0 in the new list, whatever they had before.
    track->setSortIndex(7);
    auto *second = context.create<Track>("U");
    second->setSortIndex(7);
    source->addTrack(second);
    GPXList *moved =
        commands.moveSelectionToNewList(items(), {source->objectId(), track->objectId(), second->objectId()});
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(revealed, QList<const GPXList *>{moved});
    EXPECT_EQ(moved->tracks(), (QList<Track *>{track, second}));
    EXPECT_EQ(track->sortIndex(), 0);
    EXPECT_EQ(second->sortIndex(), 1);
    EXPECT_EQ(track->lists(), QList<GPXList *>{moved});
    EXPECT_EQ(source->waypoints(), QList<Waypoint *>{kept});
    EXPECT_EQ(stack.count(), 0);

    const std::string before = dumpLibrary(context);
    GPXList *copied = commands.copySelectionToNewList(items(), {track->objectId(), kept->objectId()});
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(revealed.last(), copied);
    EXPECT_EQ(copied->name(), "New List 2");
    EXPECT_EQ(copied->waypoints().size(), 1);
    EXPECT_EQ(copied->tracks().size(), 1);
    EXPECT_EQ(stack.undoText(), "Copy");
    stack.undo();
    EXPECT_EQ(dumpLibrary(context), before);
    EXPECT_FALSE(stack.canRedo());
}

} // namespace
