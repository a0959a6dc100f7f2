/*
 * Checks how BaseCampImporter finds a BaseCamp database on disk, and the note it gives for a
 * folder without GPX files. makeDatabase builds real folders below a temporary directory, and the
 * tests compare the paths the importer returns with paths made from the same root. Version numbers
 * read from the folder names decide between candidates, and a folder counts only if it holds
 * FolderData.gfi. Where the answer depends on listing order, firstListed takes the expected name
 * from the directory itself.
 */
#include "import/basecampimporter.h"

#include "testsupport/printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace fq {
namespace {

// Makes the entries of a database folder; "name/" is an entry holding a FolderData.gfi, "name" an
// entry without one.
QString makeDatabase(const QString &root, const QStringList &entries)
{
    // The root comes into being only as the parent of its entries, so an empty entry list leaves
    // it uncreated and the importer is given a path that does not exist.
    QDir dir(root);
    for (const QString &entry : entries) {
        const bool withGfi = entry.endsWith(QLatin1Char('/'));
        const QString name = withGfi ? entry.chopped(1) : entry;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one.
        EXPECT_TRUE(dir.mkpath(name));
        if (withGfi) {
            QFile gfi(dir.filePath(name + "/FolderData.gfi"));
            // Opening for writing is enough to create the file. It stays empty, so only its
            // presence matters to these tests.
            EXPECT_TRUE(gfi.open(QIODevice::WriteOnly));
        }
    }
    return root;
}

// Unsorted order is up to the file system and can differ between machines, so a fixed expected
// name would not hold everywhere.
QString firstListed(const QString &folder, const QStringList &among)
{
    for (const QString &name :
         QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (among.contains(name))
            return name;
    }
    return {};
}

TEST(BaseCampDatabase, choosesTheNewestVersionFolderThatHoldsTheFile)
{
    // Versions compare number by number: 4.10 beats 4.7 because 10 is greater than 7, though as
    // text it would sort lower. "BaseCamp 4.7" wins over 4.6 because "BaseCamp 4" is not a number
    // and drops out, which leaves 7 against 4, 6.
    const struct
    {
        QStringList entries;
        QString expected; // empty: nothing found
    } cases[] = {
        {{"4.6/", "4.7/", "4.10/"}, "4.10"},
        {{"4.7/", "4.7.1/"}, "4.7.1"},
        {{"4.7/", "4.8"}, "4.7"}, // 4.8 has no FolderData.gfi
        {{"Backup/", "Old/", "4.6/"}, "4.6"},
        {{"Backup/", "Old/"}, ""},
        {{".5.0/", "4.2/"}, "4.2"}, // hidden entries are not looked at
        {{"BaseCamp 4.7/", "4.6/"}, "BaseCamp 4.7"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        QTemporaryDir home;
        const QString database = makeDatabase(home.filePath("Database"), c.entries);
        const std::optional<QString> found = BaseCampImporter::locateDatabase({database});
        if (c.expected.isEmpty())
            EXPECT_FALSE(found) << c.entries.join(' ').toStdString();
        else
            EXPECT_EQ(found, QDir(database).filePath(c.expected + "/FolderData.gfi"))
                << c.entries.join(' ').toStdString();
    }

    // Equal versions: the first one listed stays chosen.
    QTemporaryDir home;
    // Both names read as 4, 7, since a leading zero does not count.
    const QString database = makeDatabase(home.filePath("Database"), {"4.7/", "4.07/"});
    EXPECT_EQ(BaseCampImporter::locateDatabase({database}),
              QDir(database).filePath(firstListed(database, {"4.7", "4.07"}) + "/FolderData.gfi"));
    EXPECT_FALSE(BaseCampImporter::locateDatabase({home.filePath("missing")}));
}

TEST(BaseCampDatabase, readsVersionNumbersFromEntryNames)
{
    // The name is split at the dots, and pieces that are not whole 64-bit numbers are dropped:
    // "4..07." gives 4 and 7, "v4.7" only 7. A sign is accepted, a space is not. If no piece is
    // left there is no candidate at all, rather than one with an empty version.
    const struct
    {
        QString name;
        std::optional<QList<qint64>> version;
    } cases[] = {
        {"4.7.1", QList<qint64>{4, 7, 1}},
        {"4..07.", QList<qint64>{4, 7}},
        {"v4.7", QList<qint64>{7}},
        {"+3.-2", QList<qint64>{3, -2}},
        {"99999999999999999999.5", QList<qint64>{5}}, // beyond 64 bits is not a number
        {"9223372036854775807", QList<qint64>{9223372036854775807}},
        {"1e3.0x10. 4.+.-", std::nullopt},
        {"Database", std::nullopt},
    };
    QTemporaryDir root;
    for (const auto &c : cases) {
        const QString entry = makeDatabase(root.path(), {c.name + "/"}) + "/" + c.name;
        const std::optional<BaseCampImporter::DatabaseCandidate> candidate =
            BaseCampImporter::databaseCandidate(entry);
        EXPECT_EQ(candidate ? std::optional(candidate->version) : std::nullopt, c.version)
            << c.name.toStdString();
    }
    // The version is readable here, but without FolderData.gfi the folder is no candidate.
    EXPECT_FALSE(BaseCampImporter::databaseCandidate(makeDatabase(root.path(), {"4.9"}) + "/4.9"));
}

TEST(BaseCampDatabase, looksInTheCopiedLocationAndInWinesDefaultPrefix)
{
    QTemporaryDir home;
    const QStringList folders = BaseCampImporter::databaseFolders(home.path(), "ann");
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0], home.filePath("Library/Application Support/Garmin/BaseCamp/Database"));
    EXPECT_EQ(folders[1], home.filePath(".wine/drive_c/users/ann/AppData/Roaming/Garmin/BaseCamp/Database"));

    makeDatabase(folders[0], {"4.6/"});
    makeDatabase(folders[1], {"4.7/", "4.5/"});
    // The newest version wins across all the folders: 4.7 in the second beats 4.6 in the first, so
    // the order of the folders does not decide.
    EXPECT_EQ(BaseCampImporter::locateDatabase(folders), folders[1] + "/4.7/FolderData.gfi");

    // The current user's own folders come from the home folder.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const std::optional<QString> found = BaseCampImporter::locateDatabase();
    // HOME belongs to the whole process, so it is put back straight after the call, before
    // anything is checked.
    qputenv("HOME", savedHome);
    EXPECT_TRUE(found && found->startsWith(home.path())) << found.value_or("nothing").toStdString();
}

TEST(BaseCampDatabase, noteForAFolderWithoutGPXFilesNamesASubfolder)
{
    QTemporaryDir empty;
    EXPECT_EQ(BaseCampImporter::noGPXFilesMessage(empty.path()),
              "No GPX files found in this folder. Choose the folder that holds the .gpx files you exported "
              "from BaseCamp.");

    QTemporaryDir years;
    // Names without a slash become plain subfolders. The hidden one must not be offered as the
    // example.
    makeDatabase(years.path(), {"2019", "2020", ".hidden"});
    EXPECT_EQ(
        BaseCampImporter::noGPXFilesMessage(years.path()),
        "No GPX files directly in this folder, only subfolders. Choose the folder that holds the .gpx files "
        "(for example \"" +
            firstListed(years.path(), {"2019", "2020"}) + "\").");
}

} // namespace
} // namespace fq
