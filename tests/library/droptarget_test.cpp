#include "library/droptarget.h"
#include "library/testsupport/librarytesting.h"
#include "library/undostackregistrar.h"
#include "undotesting_test.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUndoStack>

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

    // Move: out of A and B, last in C; nothing to undo. Moving again changes nothing.
    EXPECT_TRUE(dropLibraryItemsOnList(itemPayload({lib.shared}), *listC, items(), state, &registrar,
                                       DropMode::move));
    EXPECT_EQ(lib.shared->lists(), QList<GPXList *>{listC});
    EXPECT_EQ(listC->waypoints().last(), lib.shared);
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
    EXPECT_TRUE(dropListOnFolder(LibraryItemTransfer::forList(*lib.listA), *lib.alps));
    EXPECT_EQ(lib.listA->folder(), lib.alps);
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
    DroppedFileReader reader = [&](const QByteArray &bytes, const QString &extension, const QString &name,
                                   GPXList &list) -> std::optional<QString> {
        seen.append(extension + ":" + name);
        list.addWaypoint(context.create<Waypoint>(name, 1, 2));
        if (!bytes.startsWith("<?xml"))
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

} // namespace
