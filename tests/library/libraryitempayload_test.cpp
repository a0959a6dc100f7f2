#include "library/libraryitempayload.h"
#include "library/testsupport/librarytesting.h"
#include "undotesting_test.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

using namespace fq;
using namespace fq::testing;

namespace {

class PayloadTest : public LibraryEditTest
{
protected:
    PayloadTest() {}
};

TEST_F(PayloadTest, ListAndFolderPayloads)
{
    const LibraryItemTransfer a = LibraryItemTransfer::forList(*lib.listA);
    // Three waypoints of its own, the shared one, then the track.
    ASSERT_EQ(a.persistentIdentifiers.size(), 5);
    EXPECT_EQ(a.persistentIdentifiers.first().kind, ModelKind::waypoint);
    EXPECT_EQ(a.persistentIdentifiers.last(), lib.track->persistentIdentifier());
    EXPECT_EQ(a.listID, lib.listA->persistentIdentifier());
    EXPECT_FALSE(a.folderID);
    EXPECT_FALSE(QJsonDocument::fromJson(a.toJson()).object().contains("folderID"));

    const LibraryItemTransfer again = LibraryItemTransfer::forList(*lib.listA);
    EXPECT_NE(again.dragID, a.dragID);
    EXPECT_EQ(again.persistentIdentifiers, a.persistentIdentifiers);

    // Lists in subfolders are not included.
    const LibraryItemTransfer folder = LibraryItemTransfer::forFolder(*lib.trips);
    EXPECT_EQ(folder.persistentIdentifiers, QList<PersistentIdentifier>{lib.route->persistentIdentifier()});
    EXPECT_EQ(folder.folderID, lib.trips->persistentIdentifier());
    auto *outer = context.create<Folder>("Outer", QDateTime::currentDateTimeUtc());
    outer->addSubfolder(lib.alps);
    const LibraryItemTransfer onlySubfolders = LibraryItemTransfer::forFolder(*outer);
    EXPECT_TRUE(onlySubfolders.persistentIdentifiers.isEmpty());
    EXPECT_EQ(onlySubfolders.folderID, outer->persistentIdentifier());
}

TEST_F(PayloadTest, JsonRoundTripAndStrictDecoding)
{
    const LibraryItemTransfer list = LibraryItemTransfer::forList(*lib.listB);
    const LibraryItemTransfer decoded = LibraryItemTransfer::fromJson(list.toJson());
    EXPECT_EQ(decoded.dragID, list.dragID);
    EXPECT_EQ(decoded.persistentIdentifiers, list.persistentIdentifiers);
    EXPECT_EQ(decoded.listID, list.listID);
    EXPECT_FALSE(decoded.folderID);

    const QByteArray wpt = lib.shared->persistentIdentifier().toJson();
    const QByteArray lst = lib.listA->persistentIdentifier().toJson();
    const QByteArray drag = "\"dragID\":\"6F9619FF-8B86-D011-B42D-00CF4FC964FF\"";
    const struct
    {
        QByteArray json;
        int identifiers; // -1: rejected
        bool itemPayload;
    } cases[] = {
        {"{" + drag + ",\"persistentIdentifiers\":[" + wpt + "]}", 1, true},
        {"{" + drag + ",\"persistentIdentifiers\":[],\"listID\":" + lst + "}", 0, false},
        {"", -1, true},
        {"[]", -1, true},
        {"{\"persistentIdentifiers\":[" + wpt + "]}", -1, true},
        {"{\"dragID\":\"nope\",\"persistentIdentifiers\":[" + wpt + "]}", -1, true},
        {"{" + drag + "}", -1, true},
        {"{" + drag + ",\"persistentIdentifiers\":[" + wpt + ",\"1; DROP TABLE\"]}", -1, true},
        {"{" + drag +
             ",\"persistentIdentifiers\":[{\"entity\":\"Waypoint\",\"row\":\"1 OR 1=1\",\"store\":\"x\"}]}",
         -1, true},
        {"{" + drag + ",\"persistentIdentifiers\":[{\"entity\":\"Waypoint\",\"row\":1.5,\"store\":\"x\"}]}",
         -1, true},
        {"{" + drag + ",\"persistentIdentifiers\":[],\"listID\":" + wpt + "}", -1, true},
        {"{" + drag + ",\"persistentIdentifiers\":[],\"folderID\":null}", -1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const LibraryItemTransfer t = LibraryItemTransfer::fromJson(c.json);
        EXPECT_EQ(t.persistentIdentifiers.size(), std::max(c.identifiers, 0));
        EXPECT_EQ(t.isItemPayload(), c.itemPayload);
    }
}

TEST_F(PayloadTest, DragDataIsTakenOnlyFromThisProcess)
{
    const LibraryItemTransfer list = LibraryItemTransfer::forList(*lib.listA);
    std::unique_ptr<QMimeData> ours(list.toMimeData());
    const auto back = LibraryItemTransfer::fromMimeData(ours.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->persistentIdentifiers, list.persistentIdentifiers);

    QMimeData foreign;
    foreign.setData(libraryItemMimeType(), list.toJson());
    EXPECT_FALSE(LibraryItemTransfer::fromMimeData(&foreign));
    foreign.setData("application/x-com.fernquarry.libraryitem-origin", "guess");
    EXPECT_FALSE(LibraryItemTransfer::fromMimeData(&foreign));
    EXPECT_FALSE(LibraryItemTransfer::fromMimeData(nullptr));
}

TEST_F(PayloadTest, ItemProviderBuildsThePayloadOnlyWhenAskedAndOnce)
{
    int built = 0;
    std::unique_ptr<QMimeData> data(makeItemProvider([&] {
        ++built;
        return LibraryItemTransfer::forList(*lib.listA);
    }));
    EXPECT_TRUE(data->hasFormat(libraryItemMimeType()));
    EXPECT_EQ(built, 0) << "starting a drag builds nothing";

    const auto first = LibraryItemTransfer::fromMimeData(data.get());
    const auto second = LibraryItemTransfer::fromMimeData(data.get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(first->listID, lib.listA->persistentIdentifier());
    EXPECT_EQ(first->dragID, second->dragID) << "every receiver sees the same payload";

    // Copied into a plain drag object by another program, the payload is no longer ours.
    QMimeData copied;
    copied.setData(libraryItemMimeType(), data->data(libraryItemMimeType()));
    EXPECT_FALSE(LibraryItemTransfer::fromMimeData(&copied));
}

TEST_F(PayloadTest, ListsOtherThanTheSingleSourceSortedByPath)
{
    const QList<GPXList *> all{lib.listB, lib.day1, lib.listA, lib.overview};
    EXPECT_EQ(listsOtherThanSource(all, {lib.listB}), (QList<GPXList *>{lib.listA, lib.day1, lib.overview}));
    EXPECT_EQ(listsOtherThanSource(all, {lib.listB, lib.listA}),
              (QList<GPXList *>{lib.listA, lib.listB, lib.day1, lib.overview}));
    EXPECT_EQ(listPathText(*lib.day1), "Trips \u203A Alps \u203A Day 1");
}

} // namespace
