#include "import/duplicateimport.h"
#include "library/gpxlist.h"
#include "library/listsummaries.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <QFile>
#include <QTemporaryDir>

#include "gpximporter_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fq {
namespace {

// Lists that own their items, made with the given counts.
struct Library
{
    std::vector<std::unique_ptr<LibraryModel>> owned;
    QList<GPXList *> lists;

    void add(const QString &name, int waypoints, int tracks, int routes)
    {
        auto list = std::make_unique<GPXList>(name, QDateTime::currentDateTimeUtc());
        for (int i = 0; i < waypoints; ++i)
            list->addWaypoint(own(Waypoint::make(QStringLiteral("W"), 0, 0)));
        for (int i = 0; i < tracks; ++i)
            list->addTrack(own(std::make_unique<Track>(QStringLiteral("T"))));
        for (int i = 0; i < routes; ++i)
            list->addRoute(own(std::make_unique<Route>(QStringLiteral("R"))));
        lists.append(own(std::move(list)));
    }

    template <class T> T *own(std::unique_ptr<T> model)
    {
        T *raw = model.get();
        owned.push_back(std::move(model));
        return raw;
    }
};

QByteArray gpx(int waypoints, int tracks)
{
    QByteArray bytes = "<gpx>";
    for (int i = 0; i < waypoints; ++i)
        bytes += "<wpt lat='1' lon='2'/>";
    for (int i = 0; i < tracks; ++i)
        bytes += "<trk/>";
    return bytes + "</gpx>";
}

TEST(DuplicateImport, findsListsThatLookLikeTheFile)
{
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        return writeImportFile(dir, name, bytes);
    };
    Library library;
    library.add(QStringLiteral("Alps "), 3, 1, 0);
    library.add(QStringLiteral("Alps"), 3, 1, 1);
    library.add(QStringLiteral("ALPS"), 3, 1, 0);
    library.add(QStringLiteral("empty"), 0, 0, 0);
    library.add(QStringLiteral("pins"), 1, 0, 0);

    const QStringList paths = {
        write(QStringLiteral("alps.gpx"), gpx(3, 1)),  write(QStringLiteral("broken.gpx"), "<gpx>"),
        write(QStringLiteral("empty.gpx"), gpx(0, 0)), write(QStringLiteral("pins.kml"), "<kml/>"),
        write(QStringLiteral("PINS.GPX"), gpx(1, 0)),  dir.filePath(QStringLiteral("missing.gpx")),
    };
    EXPECT_EQ(findDuplicateImportList(paths, library.lists),
              (QStringList{"alps (4 items)", "PINS (1 items)"}));
    EXPECT_EQ(findLookAlikeList(QStringLiteral("alps"), ItemCounts{3, 1, 0}, library.lists),
              library.lists[2]);
    EXPECT_EQ(findLookAlikeList(QStringLiteral("empty"), ItemCounts{}, library.lists), nullptr);
}

TEST(DuplicateImport, wordsTheWarning)
{
    const QString head = QStringLiteral(
        "Your library already has a list that looks the same (same name and number of items):\n\n");
    const QString tail =
        QStringLiteral("\n\nImporting again adds a second copy. Nothing is deleted or replaced either way.");
    EXPECT_EQ(duplicateImportWarning({"Alps (12 items)"}), head + "Alps (12 items)" + tail);
    const QStringList seven = {"a (1 items)", "b (1 items)", "c (1 items)", "d (1 items)",
                               "e (1 items)", "f (1 items)", "g (1 items)"};
    EXPECT_EQ(duplicateImportWarning(seven),
              head + "a (1 items)\nb (1 items)\nc (1 items)\nd (1 items)\ne (1 items)\nand 2 more" + tail);
}

} // namespace
} // namespace fq
