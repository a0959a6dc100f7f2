#include "devices/sendselection.h"
#include "library/modelcontext.h"
#include "library/sqlitedatabase.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/libraryitemsync.h"
#include "sidebar/libraryordering.h"
#include "sidebar/librarysearch.h"
#include "sidebar/selectiontargets.h"
#include "sidebar/testsupport/libraryfixture.h"

#include <QTemporaryDir>

using namespace fq;
using fq::test::namesOf;

namespace {

// A store edited outside the application can make two folders each other's parent. The
// application never makes such a tree itself, so it is written straight into the store and read
// back through a fresh context.
class DamagedTreeTest : public fq::test::LibraryFixture
{
protected:
    void SetUp() override
    {
        Folder *north = folder("North");
        Folder *south = folder("South", north);
        GPXList *camps = list("Camps", south);
        waypoint("Bivouac", camps);
        ASSERT_TRUE(context().save());
        const QByteArray sql =
            "UPDATE folder SET parent_folder_id = " + QByteArray::number(south->persistentIdentifier().row) +
            " WHERE id = " + QByteArray::number(north->persistentIdentifier().row);
        ASSERT_TRUE(container().database().execute(sql.constData()));
        reread = container().makeContext();
        for (Folder *f : reread->fetch<Folder>())
            (f->name() == "North" ? north_ : south_) = f;
        camps_ = reread->fetch<GPXList>().at(0);
    }

    std::unique_ptr<ModelContext> reread;
    Folder *north_ = nullptr;
    Folder *south_ = nullptr;
    GPXList *camps_ = nullptr;
};

} // namespace

TEST_F(DamagedTreeTest, EveryWalkEndsAndNothingIsHidden)
{
    ASSERT_EQ(north_->parentFolder(), south_);
    ASSERT_EQ(south_->parentFolder(), north_);

    // Neither folder is top-level, yet both and their content still reach the item list, once.
    const QList<LibraryItem> all = buildLibraryItems(reread->fetch<Folder>(), reread->fetch<GPXList>());
    EXPECT_EQ(namesOf(all), (QStringList{"North", "South", "Camps", "Bivouac"}));

    EXPECT_EQ(itemIDsInFolder(north_).size(), 1);
    EXPECT_EQ(firstListInFolder(north_), camps_);
    EXPECT_FALSE(folderMatchesQuery(north_, "nowhere"));
    EXPECT_TRUE(folderMatchesQuery(north_, "bivouac"));
    EXPECT_EQ(pathText(camps_), QString::fromUtf8("North › South › Camps"));
    EXPECT_EQ(showOnlySelectedMembers({north_->objectId()}, all).size(), 1);
    // Sending either folder to a device gives the waypoint once, whichever side the walk starts.
    EXPECT_EQ(namesOf(DeviceTransfer::flattenSelection({LibraryItem(north_)})), QStringList{"Bivouac"});
    EXPECT_EQ(namesOf(DeviceTransfer::flattenSelection({LibraryItem(south_), LibraryItem(north_)})),
              QStringList{"Bivouac"});

    QTemporaryDir dir;
    LibraryExpansion expansion(std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    expansion.reveal(camps_);
    EXPECT_EQ(expansion.state().size(), 3);
}
