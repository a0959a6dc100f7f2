#include "import/exportname.h"
#include "library/route.h"
#include "library/waypoint.h"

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

} // namespace
} // namespace fq
