/*
 * Imports a folder of GPX files with BaseCampImporter::importFolder and checks both the returned
 * result and the library it fills. Each test gets its own store in memory and an empty "Exports"
 * folder on disk, puts files there with write, runs the import and then compares file rows, notes
 * and the objects in the main context. A file that fails to parse is reported within a result,
 * whereas a folder that cannot be read gives no result but an error.
 */
#include "import/basecampimporter.h"

#include "basecamptesting_test.h"
#include "library/modelcontainer.h"
#include "testsupport/printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace fq {
namespace {

// The name goes into the XML unescaped, so it must not contain markup characters such as "<" or
// "&".
QByteArray gpxWithWaypoint(const QByteArray &name)
{
    return R"(<?xml version="1.0"?><gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1">)"
           R"(<wpt lat="47" lon="11"><name>)" +
           name + "</name></wpt></gpx>";
}

class BaseCampFolderImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = ModelContainer::open(":memory:", nullptr);
        folder = dir.filePath("Exports");
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // A failed ASSERT here leaves only this helper; the test itself runs on.
    void write(const QString &name, const QByteArray &bytes)
    {
        ASSERT_TRUE(test::writeFile(folder + '/' + name, bytes));
    }
    ModelContext &context() { return store->mainContext(); }

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<ModelContainer> store;
};

TEST_F(BaseCampFolderImport, makesOneListPerGPXFileInPlainNameOrder)
{
    for (const char *name : {"b.gpx", "A.GPX", "a.gpx", "Track10.gpx", "Track2.Gpx", ".old.gpx"})
        write(name, gpxWithWaypoint(name));
    write("notes.txt", "x");
    write("ride.fit", "x");
    // This also creates "Older", which the next write needs. Neither a folder with .gpx in its
    // name nor a file one level down may be imported.
    ASSERT_TRUE(QDir(folder).mkpath("Older/deeper.gpx.d"));
    write("Older/inside.gpx", gpxWithWaypoint("inside"));

    ImportError error;
    const std::optional<BaseCampImportResult> result =
        BaseCampImporter::importFolder(folder, context(), &error);
    ASSERT_TRUE(result) << error.description().toStdString();
    EXPECT_EQ(result->folderName, "Exports");
    QStringList names;
    for (const BaseCampImportResult::FileResult &file : result->files) {
        names.append(file.fileName);
        EXPECT_EQ(file.waypoints, 1) << file.fileName.toStdString();
    }
    // The order goes by character code: capitals come before small letters, and "Track10" before
    // "Track2" because "1" is less than "2". The suffix matches in any case, and the hidden
    // .old.gpx is left out.
    EXPECT_EQ(names, (QStringList{"A.GPX", "Track10.gpx", "Track2.Gpx", "a.gpx", "b.gpx"}));
    EXPECT_TRUE(result->notes.isEmpty());
    const QList<Folder *> folders = context().fetch<Folder>();
    ASSERT_EQ(folders.size(), 1);
    QStringList lists;
    for (const GPXList *list : folders[0]->lists())
        lists.append(list->name());
    EXPECT_EQ(lists, (QStringList{"A", "Track10", "Track2", "a", "b"}));
    // Counts the lists in the whole context, so one made from inside.gpx would show up here.
    EXPECT_EQ(context().fetchCount<GPXList>(), 5);
}

TEST_F(BaseCampFolderImport, aBadFileKeepsItsRowButLeavesNoList)
{
    write("good.gpx", gpxWithWaypoint("Summit"));
    write("bad.gpx", "<gpx><wpt></gpx>");
    write("empty.gpx", "");
    const std::optional<BaseCampImportResult> result = BaseCampImporter::importFolder(folder, context());
    ASSERT_TRUE(result);
    // Rows follow name order, so bad.gpx is 0, empty.gpx 1 and good.gpx 2.
    ASSERT_EQ(result->files.size(), 3);
    const BaseCampImportResult::FileResult &bad = result->files[0];
    EXPECT_EQ(bad.fileName, "bad.gpx");
    EXPECT_EQ(bad.waypoints + bad.tracks + bad.routes, 0);
    ASSERT_EQ(bad.skipped.size(), 1);
    EXPECT_TRUE(bad.skipped[0].startsWith("Could not parse bad.gpx: XML error: "))
        << bad.skipped[0].toStdString();
    // The messages are joined in file order, and good.gpx adds none.
    EXPECT_EQ(result->allSkipped(), bad.skipped + result->files[1].skipped);
    EXPECT_EQ(test::describeLibrary(context()), "Exports(good{W:Summit})");
    EXPECT_EQ(context().fetchCount<GPXList>(), 1);
}

TEST_F(BaseCampFolderImport, aFolderWithoutGPXFilesGivesANoteAndMakesNothing)
{
    ASSERT_TRUE(QDir(folder).mkpath("2019"));
    ASSERT_TRUE(QDir(folder).mkpath("2020"));
    const std::optional<BaseCampImportResult> result = BaseCampImporter::importFolder(folder, context());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->files.isEmpty());
    EXPECT_EQ(result->notes, QStringList{BaseCampImporter::noGPXFilesMessage(folder)});
    // Either subfolder may be listed first, so only the shared start "20" is checked.
    EXPECT_TRUE(result->notes[0].contains("(for example \"20"));
    EXPECT_EQ(result->allSkipped(), result->notes);
    EXPECT_EQ(context().fetchCount<Folder>(), 0);

    ImportError error;
    // A missing folder is an error, unlike one without GPX files, which gives a result with a
    // note. The message holds only the last part of the path.
    EXPECT_FALSE(BaseCampImporter::importFolder(dir.filePath("Missing"), context(), &error));
    EXPECT_EQ(error.description(), "Could not read Missing.");
    EXPECT_FALSE(context().hasChanges());
}

} // namespace
} // namespace fq
