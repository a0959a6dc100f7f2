#include "import/exportname.h"
#include "import/librarytogpx.h"
#include "library/route.h"
#include "library/waypoint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace fq {
namespace {

TEST(ExportName, makesNamesSafeForEveryFileSystem)
{
    const std::pair<QString, QString> cases[] = {
        {"a/b:c", "a-b-c.gpx"},
        {"   ", "Export.gpx"},
        {"", "Export.gpx"},
        {"Trip\n", "Trip-.gpx"},
        {"Tour.gpx", "Tour.gpx.gpx"},
        {"..\\..\\etc", "..-..-etc.gpx"},
        {QStringLiteral("tab\there\x7f"), "tab-here-.gpx"},
        {QString(QChar(0)) + "x", "-x.gpx"},
        {"What? <A|B> \"*\"", "What- -A-B- ---.gpx"},
        {"  Höhenweg  ", "Höhenweg.gpx"},
        {"../", "..-.gpx"},
    };
    for (const auto &[proposed, expected] : cases)
        EXPECT_EQ(exportFileName(proposed), expected) << proposed.toStdString();

    // Cut to a length every file system takes, never inside a character.
    const QString longName = exportFileName(QString(300, QChar(0x00E4)));
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(QStringLiteral("ä.gpx")));
}

TEST(ExportName, proposesTheOneSelectedItemsName)
{
    Route morning(QStringLiteral("Morning"));
    const auto made = Waypoint::make(QStringLiteral("Hut/Top"), 0, 0);
    Waypoint &hut = *made;
    const QList<LibraryModel *> items = {&morning, &hut};
    EXPECT_EQ(defaultExportFileName(items, {}), QStringLiteral("Export.gpx"));
    EXPECT_EQ(defaultExportFileName(items, {morning.objectId(), hut.objectId()}),
              QStringLiteral("Export.gpx"));
    EXPECT_EQ(defaultExportFileName(items, {morning.objectId()}), QStringLiteral("Morning.gpx"));
    EXPECT_EQ(defaultExportFileName(items, {hut.objectId()}), QStringLiteral("Hut-Top.gpx"));
    // A selected identity that is not among the items does not count.
    EXPECT_EQ(defaultExportFileName(items, {morning.objectId(), morning.objectId() + 1000}),
              QStringLiteral("Morning.gpx"));
}

// Export panels open in the desktop's documents folder when it is there, else in the home folder,
// never in whatever folder the program was started from.
TEST(ExportName, PanelsStartInTheDocumentsFolderOrHome)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath("home"), config = root.filePath("config");
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(config));
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    const bool configSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const auto userDirs = [&](const QByteArray &line) {
        QFile file(config + "/user-dirs.dirs");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(line);
    };
    const struct
    {
        const char *userDirs; // the desktop's line for the documents folder, or none
        const char *made;     // the folder under home that exists, or none
        const char *expected; // under home
    } cases[] = {
        {"", "", ""},
        {"", "Documents", "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "Dokumente", "/Dokumente"},
        // Named but never made: home, not the folder the default name would give.
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "Documents", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.userDirs) + c.made);
        userDirs(c.userDirs);
        if (*c.made) {
            ASSERT_TRUE(QDir(home).mkpath(c.made));
        }
        EXPECT_EQ(QDir::cleanPath(documentsDirectoryURL()), QDir::cleanPath(home + c.expected));
        if (*c.made) {
            ASSERT_TRUE(QDir(home + "/" + c.made).removeRecursively());
        }
    }
    qputenv("HOME", savedHome);
    if (configSet)
        qputenv("XDG_CONFIG_HOME", savedConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace fq
