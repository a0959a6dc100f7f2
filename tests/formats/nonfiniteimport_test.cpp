#include "import/gpximporter.h"
#include "library/gpxlist.h"
#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/trackpointvalue.h"
#include "library/waypoint.h"

#include "testsupport/printers.h"

#include "gpximporter_test.h"

#include <gtest/gtest.h>

namespace fq {
namespace {

// Elevations of "1e999", "-1e999", "NaN" and "inf" are no heights: every item of such a file is
// imported, each without an elevation, so no infinite or NaN number reaches the library.
TEST(NonFiniteImport, elevationsThatAreNoNumbersImportAsAbsent)
{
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

        ASSERT_EQ(list->waypoints().size(), 4);
        for (const Waypoint *waypoint : list->waypoints())
            EXPECT_FALSE(waypoint->elevation()) << waypoint->name().toStdString();
        qsizetype trackPoints = 0;
        for (const Track *track : list->tracks()) {
            for (const TrackPointValue &point : track->points()) {
                EXPECT_FALSE(point.elevation) << track->name().toStdString();
                ++trackPoints;
            }
        }
        EXPECT_EQ(trackPoints, QByteArray(name).endsWith("gpx") ? 4 : 6);
        for (const Route *route : list->routes()) {
            for (const RoutePoint *point : route->points())
                EXPECT_FALSE(point->elevation()) << route->name().toStdString();
        }
    }
}

} // namespace
} // namespace fq
