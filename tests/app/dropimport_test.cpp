/*
 * Drops GPX, FIT and other files into an in-memory library and checks the lists made, their
 * contents and the error lines. One test calls importDroppedFiles directly and reads its result.
 * The other goes through dropFiles with mime data, which answers first and imports when the event
 * loop next runs, so processEvents stands between an accepted drop and the checks on its lists and
 * alert text. Both use the fixture's container, target folder and a named pipe that stands for an
 * unreadable file.
 */
#include "app/dropimport.h"

#include "state/appstate.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace fq;

namespace {

QString fixture(const QString &name)
{
    // FQ_TEST_DATA must point at the test data; unset, it reads as empty and the path starts at
    // /library/drop/.
    return QString::fromLocal8Bit(qgetenv("FQ_TEST_DATA")) + QStringLiteral("/library/drop/") + name;
}

class DropImportTest : public ::testing::Test
{
protected:
    DropImportTest()
    {
        // A named pipe with no writer: opening it to read would wait for ever.
        fifo = dir.filePath(QStringLiteral("x.gpx"));
        // Mode 0600 lets the owner read the pipe, so permissions are not what makes it unreadable.
        // A constructor cannot use ASSERT_, hence EXPECT_.
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    }

    QList<TrackPointValue> trackPoints(const Track *track) const
    {
        // Joins the segments in sorted order, so an index counts through the whole track.
        QList<TrackPointValue> points;
        for (const TrackSegment *segment : track->sortedSegments())
            points += TrackPointValue::decode(segment->pointsData());
        return points;
    }

    // Order matters: context refers into the container and folder is created from context.
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    Folder *folder = context.create<Folder>(QStringLiteral("Summer"), QDateTime::currentDateTimeUtc());
    QTemporaryDir dir;
    QString fifo;
};

TEST_F(DropImportTest, RealReadersMakeOneListPerFileAndOneLinePerFailure)
{
    const qsizetype listsBefore = context.count(ModelKind::gpxList);
    // Six files go in: two make lists, three give error lines and the KML gives neither.
    const DroppedFilesResult result =
        importDroppedFiles({fixture("Lake.gpx"), fixture("Broken.gpx"), fixture("notes.kml"), fifo,
                            fixture("Ride.FIT"), fixture("Damaged.fit")},
                           folder, context);

    ASSERT_EQ(result.lists.size(), 2);
    GPXList *lake = result.lists[0];
    GPXList *ride = result.lists[1];
    EXPECT_EQ(lake->name(), "Lake");
    EXPECT_EQ(ride->name(), "Ride");
    EXPECT_EQ(folder->lists(), (QList<GPXList *>{lake, ride}));

    // The GPX file through the GPX reader and the importer; its nameless track takes the file's name.
    ASSERT_EQ(lake->waypoints().size(), 1);
    EXPECT_EQ(lake->waypoints()[0]->name(), "Boathouse");
    ASSERT_EQ(lake->tracks().size(), 1);
    EXPECT_EQ(lake->tracks()[0]->name(), "Lake");
    const QList<TrackPointValue> lakePoints = trackPoints(lake->tracks()[0]);
    ASSERT_EQ(lakePoints.size(), 2);
    // The .250 shows that fractions of a second survive the import.
    EXPECT_EQ(lakePoints[1].dateTime(), QDateTime::fromString("2021-09-08T01:46:41.250Z", Qt::ISODateWithMs));
    ASSERT_EQ(lake->routes().size(), 1);
    EXPECT_EQ(lake->routes()[0]->name(), "Shore");

    // The FIT file (an upper-case extension) through the FIT reader: one track named after the file.
    ASSERT_EQ(ride->tracks().size(), 1);
    EXPECT_EQ(ride->tracks()[0]->name(), "Ride");
    const QList<TrackPointValue> ridePoints = trackPoints(ride->tracks()[0]);
    ASSERT_EQ(ridePoints.size(), 3);
    // FIT stores positions in whole steps of 180/2^31 degrees, about 8.4e-8, so 47.25 cannot be
    // held exactly.
    EXPECT_NEAR(ridePoints[0].latitude, 47.25, 1e-7);
    EXPECT_EQ(ridePoints[2].elevation, 423.0);

    // The KML file is passed over without a word; the pipe is not waited for.
    ASSERT_EQ(result.errorLines.size(), 3);
    // Just the start is compared, as the rest is the XML reader's own message.
    EXPECT_TRUE(result.errorLines[0].startsWith("Broken.gpx: Could not parse Broken.gpx: XML error: "))
        << result.errorLines[0].toStdString();
    EXPECT_EQ(result.errorLines[1], "x.gpx: Could not read x.gpx.");
    EXPECT_EQ(result.errorLines[2],
              "Damaged.fit: Could not parse Damaged.fit: This FIT file is damaged or incomplete.");
    EXPECT_EQ(context.count(ModelKind::gpxList), listsBefore + 2) << "failed files leave no list behind";
}

TEST_F(DropImportTest, FileDropReportsEachFailureInTheWindowsAlert)
{
    AppState state;
    QMimeData nothing;
    nothing.setText(QStringLiteral("just text"));
    EXPECT_FALSE(dropFiles(&nothing, nullptr, context, state));

    QMimeData files;
    // The web address between the two files makes no list: the folder ends with Lake alone.
    files.setUrls({QUrl::fromLocalFile(fixture("Broken.gpx")),
                   QUrl(QStringLiteral("https://example.org/a.gpx")),
                   QUrl::fromLocalFile(fixture("Lake.gpx"))});
    const qsizetype listsBefore = context.count(ModelKind::gpxList);
    EXPECT_TRUE(dropFiles(&files, folder, context, state));
    EXPECT_EQ(context.count(ModelKind::gpxList), listsBefore) << "the drop is answered before files are read";
    QCoreApplication::processEvents();

    ASSERT_EQ(folder->lists().size(), 1);
    EXPECT_EQ(folder->lists()[0]->name(), "Lake");
    ASSERT_TRUE(state.importError());
    EXPECT_TRUE(state.importError()->startsWith("Broken.gpx: Could not parse Broken.gpx: "));
    EXPECT_TRUE(state.showImportError());

    // Dropped on the window (no folder) while the alert is still up: the new line joins the first.
    QMimeData more;
    more.setUrls({QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(fixture("Ride.FIT"))});
    EXPECT_TRUE(dropFiles(&more, nullptr, context, state));
    QCoreApplication::processEvents();
    const QStringList lines = state.importError()->split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], "x.gpx: Could not read x.gpx.");
    // With no folder given, Ride went to the top level, so the folder still has one list.
    EXPECT_EQ(folder->lists().size(), 1);
    EXPECT_EQ(context.topLevelLists().last()->name(), "Ride");

    // Once the alert is dismissed, the next failure stands alone.
    state.setShowImportError(false);
    QMimeData again;
    again.setUrls({QUrl::fromLocalFile(fixture("Damaged.fit"))});
    EXPECT_TRUE(dropFiles(&again, nullptr, context, state));
    QCoreApplication::processEvents();
    // Comparing the whole text shows that both earlier lines are gone, although the test lowered
    // just the flag.
    EXPECT_EQ(*state.importError(),
              "Damaged.fit: Could not parse Damaged.fit: This FIT file is damaged or incomplete.");
    EXPECT_TRUE(state.showImportError());
}

} // namespace
