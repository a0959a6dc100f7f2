#include "sidebar/librarycreationmenu.h"

#include "state/commandbus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>

using namespace fq;

TEST(LibraryCreationMenu, TwoItemsPostingTheirCommandsUnlessHidden)
{
    QObject owner;
    EXPECT_TRUE(libraryCreationMenuItems(true, &owner).isEmpty());

    const QList<QAction *> items = libraryCreationMenuItems(false, &owner);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "New List");
    EXPECT_EQ(items[1]->text(), "New Folder");

    QSignalSpy posted(&CommandBus::shared(), &CommandBus::posted);
    items[0]->trigger();
    items[1]->trigger();
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0][0].toString(), "FernquarryNewList");
    EXPECT_TRUE(posted[0][1].toMap().isEmpty());
    EXPECT_FALSE(posted[0][2].isValid());
    EXPECT_EQ(posted[1][0].toString(), "FernquarryNewFolder");
}
