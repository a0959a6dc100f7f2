#include "library/droptarget.h"
#include "library/testsupport/librarytesting.h"
#include "library/undostackregistrar.h"
#include "undotesting_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>

#include <sys/stat.h>

using namespace fq;
using namespace fq::testing;

namespace {

class DropTest : public LibraryEditTest
{
protected:
    DropTest()
    {
        listC = context.create<GPXList>("C", QDateTime::currentDateTimeUtc());
        listC->addWaypoint(context.create<Waypoint>("c0", 0, 0));
    }

    QList<LibraryModel *> items() const
    {
        QList<LibraryModel *> all;
        for (auto *w : context.fetch<Waypoint>())
            all.append(w);
        for (auto *t : context.fetch<Track>())
            all.append(t);
        return all;
    }

    LibraryItemTransfer itemPayload(const QList<LibraryModel *> &models) const
    {
        LibraryItemTransfer payload;
        for (const LibraryModel *m : models)
            payload.persistentIdentifiers.append(m->persistentIdentifier());
        return payload;
    }

    GPXList *listC = nullptr;
};

TEST(DropModeTest, AltOrCtrlCopies)
{
    EXPECT_EQ(dropModeForModifiers(Qt::NoModifier), DropMode::move);
    EXPECT_EQ(dropModeForModifiers(Qt::ShiftModifier), DropMode::move);
    EXPECT_EQ(dropModeForModifiers(Qt::AltModifier), DropMode::copy);
    EXPECT_EQ(dropModeForModifiers(Qt::ControlModifier), DropMode::copy);
}

TEST_F(DropTest, ItemsDroppedOnAListMoveOrCopy)
{
    // Copy: the source keeps its lists, C gets a copy at its end; undo removes the copy only.
    const std::string before = dumpLibrary(context);
    EXPECT_TRUE(dropLibraryItemsOnList(itemPayload({lib.shared, lib.shared}), *listC, items(), state,
                                       &registrar, DropMode::copy));
    EXPECT_EQ(lib.shared->lists().size(), 2);
    EXPECT_EQ(listC->waypoints().size(), 2);
    EXPECT_EQ(stack.undoText(), "Copy");
    stack.undo();
    EXPECT_EQ(dumpLibrary(context), before);

    // Move: out of A and B, last in C (its sort index after C's own waypoint, whose index is
    // not the count); nothing to undo. Moving again changes nothing.
    listC->waypoints().first()->setSortIndex(4);
    lib.shared->setSortIndex(0);
    EXPECT_TRUE(dropLibraryItemsOnList(itemPayload({lib.shared}), *listC, items(), state, &registrar,
                                       DropMode::move));
    EXPECT_EQ(lib.shared->lists(), QList<GPXList *>{listC});
    EXPECT_EQ(listC->waypoints().last(), lib.shared);
    EXPECT_EQ(lib.shared->sortIndex(), 5);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_FALSE(dropLibraryItemsOnList(itemPayload({lib.shared}), *listC, items(), state, &registrar,
                                        DropMode::move));

    // List payloads and unknown identifiers do nothing.
    EXPECT_FALSE(dropLibraryItemsOnList(LibraryItemTransfer::forList(*lib.listA), *listC, items(), state,
                                        &registrar, DropMode::move));
    EXPECT_FALSE(
        dropLibraryItemsOnList(itemPayload({lib.listB}), *listC, items(), state, &registrar, DropMode::copy));
}

TEST_F(DropTest, ListsDroppedOnFolders)
{
    // The dropped list sorts after the folder's own lists.
    for (GPXList *list : lib.alps->lists())
        list->setSortIndex(3);
    lib.listA->setSortIndex(0);
    EXPECT_TRUE(dropListOnFolder(LibraryItemTransfer::forList(*lib.listA), *lib.alps));
    EXPECT_EQ(lib.listA->folder(), lib.alps);
    EXPECT_EQ(lib.listA->sortIndex(), 4);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_FALSE(dropListOnFolder(LibraryItemTransfer::forList(*lib.listA), *lib.alps)) << "already there";
    EXPECT_FALSE(dropListOnFolder(itemPayload({lib.shared}), *lib.trips));
    EXPECT_FALSE(dropListOnFolder(LibraryItemTransfer::forFolder(*lib.alps), *lib.trips));
    EXPECT_EQ(lib.alps->parentFolder(), lib.trips);
}

TEST_F(DropTest, DroppedFilesBecomeListsOrErrorLines)
{
    const QString data = QString::fromLocal8Bit(qgetenv("FQ_TEST_DATA")) + "/library/edit/";
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.gpx");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QStringList seen;
    // A stand-in for the GPX and FIT readers: anything that starts like a whole document parses.
    DroppedFileReader reader = [&](QIODevice &file, const QString &extension, const QString &name,
                                   GPXList &list) -> std::optional<QString> {
        seen.append(extension + ":" + name);
        list.addWaypoint(context.create<Waypoint>(name, 1, 2));
        if (!file.read(5).startsWith("<?xml"))
            return QStringLiteral("The file is not valid GPX.");
        return std::nullopt;
    };
    const qsizetype listsBefore = context.count(ModelKind::gpxList);
    const qsizetype waypointsBefore = context.count(ModelKind::waypoint);
    const DroppedFilesResult result =
        importDroppedFiles({data + "Walk.GPX", data + "broken.gpx", dir.filePath("notes.kml"), fifo,
                            dir.filePath("missing.fit")},
                           lib.alps, context, reader);
    ASSERT_EQ(result.lists.size(), 1);
    EXPECT_EQ(result.lists.first()->name(), "Walk");
    EXPECT_EQ(result.lists.first()->folder(), lib.alps);
    EXPECT_EQ(
        result.errorLines,
        (QStringList{"broken.gpx: Could not parse broken.gpx: The file is not valid GPX.",
                     "pipe.gpx: Could not read pipe.gpx.", "missing.fit: Could not read missing.fit."}));
    EXPECT_EQ(seen, (QStringList{"gpx:Walk", "gpx:broken"}));
    EXPECT_EQ(context.count(ModelKind::gpxList), listsBefore + 1) << "failed files leave no list behind";
    EXPECT_EQ(context.count(ModelKind::waypoint), waypointsBefore + 1);
    EXPECT_FALSE(context.hasChanges());
}

TEST_F(DropTest, RowsAnswerByWhatTheDragOffers)
{
    std::unique_ptr<QMimeData> items(itemPayload({lib.shared}).toMimeData());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/Walk.gpx")});
    QMimeData foreign; // our content type, made by another program
    foreign.setData(libraryItemMimeType(), itemPayload({lib.shared}).toJson());
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/Walk.gpx")});
    const struct
    {
        const char *what;
        const QMimeData *data;
        bool list, folder;
        Qt::DropAction folderAction;
    } cases[] = {
        {"library items", items.get(), true, true, Qt::MoveAction},
        {"files", &files, false, true, Qt::CopyAction},
        {"another program's items", &foreign, false, false, Qt::CopyAction},
        {"a web address", &remote, false, false, Qt::CopyAction},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ListDropDelegate::validateDrop(c.data), c.list) << c.what;
        EXPECT_EQ(FolderDropDelegate::validateDrop(c.data), c.folder) << c.what;
        EXPECT_EQ(FolderDropDelegate::dropUpdated(c.data), c.folderAction) << c.what;
    }
    EXPECT_EQ(ListDropDelegate::dropUpdated(Qt::NoModifier), Qt::MoveAction);
    EXPECT_EQ(ListDropDelegate::dropUpdated(Qt::AltModifier), Qt::CopyAction);
    EXPECT_EQ(ListDropDelegate::dropUpdated(Qt::ControlModifier | Qt::ShiftModifier), Qt::CopyAction);
}

TEST_F(DropTest, PerformedDropsOnListAndFolderRows)
{
    // A list row: the modifiers of the drop decide; another program's payload is not taken.
    std::unique_ptr<QMimeData> dragged(itemPayload({lib.shared}).toMimeData());
    QMimeData foreign;
    foreign.setData(libraryItemMimeType(), itemPayload({lib.shared}).toJson());
    const DropOutcome ignored =
        ListDropDelegate::performDrop(&foreign, Qt::NoModifier, *listC, items(), state, &registrar);
    EXPECT_FALSE(ignored.accepted);
    EXPECT_EQ(lib.shared->lists().size(), 2);
    const DropOutcome copied =
        ListDropDelegate::performDrop(dragged.get(), Qt::ControlModifier, *listC, items(), state, &registrar);
    EXPECT_TRUE(copied.accepted && copied.changed);
    EXPECT_EQ(lib.shared->lists().size(), 2);
    EXPECT_EQ(listC->waypoints().size(), 2);
    EXPECT_EQ(stack.undoText(), "Copy");

    // A folder row: a list moves in; an item payload is taken and changes nothing; files go to the
    // file drop with the row's folder.
    std::unique_ptr<QMimeData> list(LibraryItemTransfer::forList(*lib.listA).toMimeData());
    const DropOutcome moved = FolderDropDelegate::performDrop(list.get(), *lib.alps, {});
    EXPECT_TRUE(moved.accepted && moved.changed);
    EXPECT_EQ(lib.listA->folder(), lib.alps);
    const DropOutcome item = FolderDropDelegate::performDrop(dragged.get(), *lib.alps, {});
    EXPECT_TRUE(item.accepted);
    EXPECT_FALSE(item.changed);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/Walk.gpx")});
    Folder *handedTo = nullptr;
    const DropOutcome fileDrop =
        FolderDropDelegate::performDrop(&files, *lib.trips, [&](const QMimeData *, Folder *f) {
            handedTo = f;
            return true;
        });
    EXPECT_TRUE(fileDrop.accepted);
    EXPECT_EQ(handedTo, lib.trips);
}

TEST(FileDropTest, LocalFilesArePassedOnOneByOneAfterTheDropIsAnswered)
{
    QStringList received;
    const auto collect = [&](const QString &path) { received.append(path); };
    QObject receiver;
    QMimeData text;
    text.setText("Walk.gpx");
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/Walk.gpx")});
    EXPECT_FALSE(acceptFileDrop(&text, &receiver, collect));
    EXPECT_FALSE(acceptFileDrop(&remote, &receiver, collect));
    EXPECT_FALSE(acceptFileDrop(nullptr, &receiver, collect));

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/data/Walk.gpx"), QUrl("https://example.org/a.gpx"),
                   QUrl::fromLocalFile("/data/Ride.fit")});
    EXPECT_TRUE(acceptFileDrop(&files, &receiver, collect));
    EXPECT_TRUE(received.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(received, (QStringList{"/data/Walk.gpx", "/data/Ride.fit"}));

    // A receiver that goes away before the files come gets none of them.
    auto window = std::make_unique<QObject>();
    EXPECT_TRUE(acceptFileDrop(&files, window.get(), collect));
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 2);
}

} // namespace
