/*
 * Checks GeotagSheetModel against an in-memory library and a temporary folder of real JPEG files.
 * The fixture lays out photos one minute apart and a track whose two points lie ten minutes apart,
 * so expected positions can be worked out by hand. Loading and writing finish in the background,
 * so the tests wait for the model to stop being busy before they look at its state. The last test
 * needs neither library nor files, as it calls a static function.
 */
#include "geotag/geotagsheetmodel.h"

#include "geotagtesting_test.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/track.h"
#include "library/tracksegment.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace fq {
namespace {

// The minute must be 0 to 59, or QTime is invalid. Photos and track points both take their times
// from here, which keeps them on one clock.
QDateTime modelAt(int minute)
{
    return QDateTime(QDate(2024, 6, 1), QTime(12, minute), Qt::UTC);
}

class SheetModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Photo 1, for example, gets the capture time "2024:06:01 12:01:00". The text carries no
        // time zone, so tests that match set the offset to 0 hours to read it as UTC.
        for (int i = 0; i < 4; ++i)
            ASSERT_FALSE(test::makePhoto(QDir(dir.path()), QStringLiteral("IMG_%1.jpg").arg(i), "JPEG",
                                         modelAt(i).toString("yyyy:MM:dd HH:mm:ss"))
                             .isEmpty());
        track = context().create<Track>("Walk");
        segment = context().create<TrackSegment>(0);
        segment->setPoints({point(0, 46.0), point(10, 46.1)});
        track->addSegment(segment);
        context().create<Track>("Another");
        context().flushChanges();
    }

    static TrackPointValue point(int minute, double latitude)
    {
        TrackPointValue value{latitude, 8.0, std::nullopt, {}};
        value.setDateTime(modelAt(minute));
        return value;
    }

    ModelContext &context() { return library->mainContext(); }

    void load(GeotagSheetModel &model)
    {
        model.loadFolder(dir.path());
        // qWaitFor keeps the event loop running while it waits, so results queued for this thread
        // can arrive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBusy(); }, 5000));
    }

    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> library = makeInMemoryLibraryContainer();
    Track *track = nullptr;
    TrackSegment *segment = nullptr;
};

TEST_F(SheetModel, TracksAndMatchesFollowTheLibrary)
{
    GeotagSheetModel model(context());
    ASSERT_EQ(model.tracks().size(), 2);
    // "Walk" was created first, so this order is not the order of creation.
    EXPECT_EQ(model.tracks()[0].name, "Another");
    EXPECT_EQ(model.tracks()[1].name, "Walk");
    model.setOffsetHours(0);
    load(model);
    model.setTrackID(track->objectId());
    ASSERT_EQ(model.matches().size(), 4);
    // Photo 1 was taken at 12:01, a tenth of the way from 12:00 to 12:10: 46.0 + 0.1 × 0.1 =
    // 46.01.
    EXPECT_DOUBLE_EQ(model.matches()[1].latitude, 46.01);

    // New points in the chosen track give new matches; a new track shows in the picker.
    QSignalSpy tracksChanged(&model, &GeotagSheetModel::tracksChanged);
    segment->setPoints({point(0, 47.0), point(10, 47.1)});
    context().create<Track>("Bike");
    context().flushChanges();
    // Both edits go out in one flush, and the picker hears of them once.
    EXPECT_EQ(tracksChanged.count(), 1);
    EXPECT_EQ(model.tracks().size(), 3);
    ASSERT_EQ(model.matches().size(), 4);
    // The track was not chosen again: the model matched anew by itself, 47.0 + 0.1 × 0.1 = 47.01.
    EXPECT_DOUBLE_EQ(model.matches()[1].latitude, 47.01);

    // A deleted track leaves nothing chosen and nothing matched.
    context().deleteModel(track);
    context().flushChanges();
    EXPECT_EQ(model.selectedTrack(), std::nullopt);
    EXPECT_TRUE(model.matches().isEmpty());
}

TEST_F(SheetModel, StoppedWriteKeepsWhatWasWrittenAndSaysSo)
{
    GeotagSheetModel model(context());
    model.setOffsetHours(0);
    load(model);
    model.setTrackID(track->objectId());
    ASSERT_EQ(model.matches().size(), 4);

    // The job is stopped while the first photo is being written: that one is finished, no other
    // is started.
    GeotagSheetModel::Job job;
    // Atomic because the seam runs on another thread than the test; on the same one, acquire()
    // would wait forever for the release() below.
    std::atomic_int calls = 0;
    QSemaphore started;
    model.setWriteSeam({[&](const QString &path, const photometadata::GPSFields &fields) {
                            if (calls++ == 0) {
                                started.acquire(); // until `job` holds the running job
                                job.stop();
                            }
                            return photometadata::writeGPS(path, fields);
                        },
                        {}});
    QSignalSpy written(&model, &GeotagSheetModel::copiesWritten);
    job = model.writeMatches(false);
    // Must come after the assignment to `job`; released earlier, the seam could call stop() on the
    // still empty job.
    started.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBusy(); }, 5000));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(model.message(), "1 photos geotagged.");
    EXPECT_EQ(QDir(dir.filePath("Geotagged")).entryList(QDir::Files), QStringList{"IMG_0.jpg"});
    // A stopped write still announces its folder, once.
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.at(0).at(0).toString(), dir.filePath("Geotagged"));
}

TEST_F(SheetModel, StoppedLoadChangesNothing)
{
    GeotagSheetModel model(context());
    GeotagSheetModel::Job job = model.loadFolder(dir.path());
    // No events are processed between the load and this stop, so no queued result can have reached
    // the model yet.
    job.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBusy(); }, 5000));
    EXPECT_EQ(model.folder(), std::nullopt);
    EXPECT_TRUE(model.photos().isEmpty());
}

TEST(GeotagSheetModelMessage, NamesEveryPhotoNotWritten)
{
    EXPECT_EQ(GeotagSheetModel::resultMessage(3, {}), "3 photos geotagged.");
    EXPECT_EQ(GeotagSheetModel::resultMessage(1, {"a.jpg", "b.jpg"}),
              "1 photos geotagged; could not write a.jpg, b.jpg.");
    EXPECT_EQ(GeotagSheetModel::resultMessage(0, {"a.jpg"}), "0 photos geotagged; could not write a.jpg.");
}

} // namespace
} // namespace fq
