#include "import/gpximporter.h"
#include "library/gpxlist.h"
#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/routestatistics.h"
#include "library/track.h"
#include "library/trackpointvalue.h"
#include "library/waypoint.h"

#include "testsupport/printers.h"

#include "gpximporter_test.h"

#include <gtest/gtest.h>

#include <map>

namespace fq {
namespace {

// Heights that no place on Earth has are no heights, whether they are no number ("1e999", "NaN",
// "inf") or a number far above space or below the deepest trench (±1e9, ±1.23e23): every item of
// such a file is imported, each without that elevation, and what is left gives figures a walk can
// have. The bounds themselves, 100 km up and 12 km down, are heights.
TEST(NonFiniteImport, heightsNoPlaceHasImportAsAbsent)
{
    const std::map<QString, std::optional<double>> waypointHeights{
        {"Overflow", std::nullopt},
        {"Underflow", std::nullopt},
        {"Not a number", std::nullopt},
        {"Infinity", std::nullopt},
        {"Above space", std::nullopt},
        {"Below the trench", std::nullopt},
        {"A float read as bits", std::nullopt},
        {"Its negative", std::nullopt},
        {"Just above space", std::nullopt},
        {"Just below the trench", std::nullopt},
        {"Everest", 8848.86},
        {"Edge of space", 100000.0},
        {"Deepest kept", -12000.0},
    };
    for (const char *name : {"nonfinite.gpx", "nonfinite.kml"}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const ImportFile file = readImportFile(writeImportFile(
            dir, QString::fromLatin1(name), testData(QByteArray(QByteArray("import/") + name).constData())));
        ASSERT_TRUE(file.document) << file.error.toStdString();

        LibraryStoreError error;
        std::unique_ptr<ModelContainer> container = ModelContainer::open(QStringLiteral(":memory:"), &error);
        ASSERT_TRUE(container && container->loadMainContext(&error));
        ModelContext &context = container->mainContext();
        GPXList *list = context.create<GPXList>(QStringLiteral("Import"), QDateTime::currentDateTimeUtc());
        GPXImporter::importDocument(*file.document, *list, context, file.defaultName);

        std::map<QString, std::optional<double>> imported;
        for (const Waypoint *waypoint : list->waypoints())
            imported[waypoint->name()] = waypoint->elevation();
        EXPECT_EQ(imported, waypointHeights);
        qsizetype trackPoints = 0;
        for (const Track *track : list->tracks()) {
            const QList<TrackPointValue> points = track->points();
            trackPoints += points.size();
            if (track->name() != "Glitches") {
                for (const TrackPointValue &point : points)
                    EXPECT_FALSE(point.elevation) << track->name().toStdString();
                continue;
            }
            // A gentle climb of 500 to 519 m with a glitch at every fourth point.
            QList<RptPointValue> path;
            for (qsizetype i = 0; i < points.size(); ++i) {
                const std::optional<double> expected =
                    i > 0 && i % 4 == 0 ? std::nullopt : std::optional<double>(500 + i);
                EXPECT_EQ(points[i].elevation.toOptional(), expected) << i;
                path.append({points[i].latitude, points[i].longitude, points[i].elevation});
            }
            const std::optional<AscentDescent> climb = pathStatistics(path);
            ASSERT_TRUE(climb);
            EXPECT_LE(climb->ascent, 19);
            EXPECT_LE(climb->descent, 19);
        }
        EXPECT_EQ(trackPoints, QByteArray(name).endsWith("gpx") ? 24 : 26);
        for (const Route *route : list->routes()) {
            for (const RoutePoint *point : route->points())
                EXPECT_FALSE(point->elevation()) << route->name().toStdString();
        }
    }
}

} // namespace
} // namespace fq
