#include "library/douglaspeucker.h"
#include "library/modelcontext.h"
#include "library/testsupport/librarytesting.h"
#include "library/track.h"
#include "library/trackpointcache.h"
#include "library/tracksegment.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {

QList<TrackPointValue> run(double latitude, int count, std::optional<double> firstTime = {})
{
    QList<TrackPointValue> points;
    for (int i = 0; i < count; ++i) {
        TrackPointValue p{latitude + i * 0.001, 8.0, {}, {}};
        if (firstTime)
            p.time = *firstTime + i;
        points.append(p);
    }
    return points;
}

class TrackPointCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { TrackPointCache::clear(); }

    Track *makeTrack(const QList<std::pair<qint64, QList<TrackPointValue>>> &segments)
    {
        auto *track = context().create<Track>("Track");
        for (const auto &[order, points] : segments) {
            auto *segment = context().create<TrackSegment>(order);
            segment->setPoints(points);
            track->addSegment(segment);
        }
        return track;
    }
    ModelContext &context() { return container->mainContext(); }

    std::unique_ptr<ModelContainer> container = fq::testing::makeMemoryContainer();
};

} // namespace

TEST_F(TrackPointCacheTest, HitsReuseTheUnpackedPointsUntilTheDataChanges)
{
    Track *track = makeTrack({{0, run(47, 3)}});
    auto first = TrackPointCache::lookup(*track);
    auto second = TrackPointCache::lookup(*track);
    EXPECT_EQ(first.points.constData(), second.points.constData()); // not unpacked again

    first.rows = QVariant::fromValue(QStringList{"row"});
    TrackPointCache::storeRows(*track, first);
    EXPECT_EQ(TrackPointCache::lookup(*track).rows.toStringList(), QStringList{"row"});

    track->segments().first()->setPoints(run(10, 2));
    const auto changed = TrackPointCache::lookup(*track);
    EXPECT_EQ(changed.points, run(10, 2));
    EXPECT_FALSE(changed.rows.isValid());
}

TEST_F(TrackPointCacheTest, SegmentsAreJoinedInOrderAndBadSegmentsAddNothing)
{
    Track *track = makeTrack({{2, run(2, 1)}, {0, run(0, 1)}, {1, run(1, 1)}});
    QList<TrackPointValue> expected = run(0, 1) + run(1, 1) + run(2, 1);
    EXPECT_EQ(track->points(), expected);

    auto *broken = context().create<TrackSegment>(3);
    broken->setPointsData(QByteArray("\x01garbage", 8));
    track->addSegment(broken);
    EXPECT_EQ(track->points(), expected);

    Track *empty = makeTrack({});
    const auto entry = TrackPointCache::lookup(*empty);
    EXPECT_TRUE(entry.blobs.isEmpty());
    EXPECT_TRUE(entry.points.isEmpty());
}

TEST_F(TrackPointCacheTest, AMissOnAFullTableEmptiesIt)
{
    QList<Track *> tracks;
    for (int i = 0; i < 66; ++i)
        tracks.append(makeTrack({{0, run(i, 1)}}));
    for (int i = 0; i < 65; ++i)
        TrackPointCache::lookup(*tracks[i]);
    EXPECT_EQ(TrackPointCache::size(), 65);
    TrackPointCache::lookup(*tracks[65]);
    EXPECT_EQ(TrackPointCache::size(), 1);
    EXPECT_TRUE(TrackPointCache::contains(*tracks[65]));
}

TEST_F(TrackPointCacheTest, StartAndEndTimesComeFromAllPointsWhateverTheirOrder)
{
    EXPECT_FALSE(makeTrack({})->startTime());
    EXPECT_FALSE(makeTrack({{0, {}}})->endTime());

    Track *laterSegment = makeTrack({{0, run(1, 2)}, {1, run(2, 3, 1000.0)}});
    EXPECT_EQ(laterSegment->startTime(), TrackPointValue({0, 0, {}, 1000.0}).dateTime());
    EXPECT_EQ(laterSegment->endTime(), TrackPointValue({0, 0, {}, 1002.0}).dateTime());

    QList<TrackPointValue> backwards = run(1, 3, 500.0);
    std::reverse(backwards.begin(), backwards.end());
    Track *reversed = makeTrack({{0, backwards}});
    EXPECT_EQ(reversed->startTime(), TrackPointValue({0, 0, {}, 500.0}).dateTime());
}

TEST(DouglasPeucker, FlagsOnlyPointsBeyondTheTolerance)
{
    // One degree of latitude is 111320 m in the projection; 0.0001° is about 11 m.
    struct Case
    {
        const char *what;
        QList<std::pair<double, double>> points; // latitude, longitude
        double tolerance;
        QList<bool> expected;
    };
    const Case cases[] = {
        {"two points", {{0, 0}, {0, 1}}, 0, {true, true}},
        {"middle beyond", {{0, 0}, {0.0001, 0.5}, {0, 1}}, 10, {true, true, true}},
        {"middle within", {{0, 0}, {0.0001, 0.5}, {0, 1}}, 12, {true, false, true}},
        {"on the line, tolerance 0", {{0, 0}, {0, 0.25}, {0, 0.5}, {0, 1}}, 0, {true, false, false, true}},
        // Both interior points are 111 m off; the lower index wins, and from it the other one is
        // only 74 m off the new line.
        {"equal distances: lower index first",
         {{0, 0}, {0.001, 0.25}, {0.001, 0.75}, {0, 1}},
         80,
         {true, true, false, true}},
        {"closed loop measured from the common point",
         {{0, 0}, {0.001, 0}, {0.002, 0}, {0.001, 0.0001}, {0, 0}},
         200,
         {true, false, true, false, true}},
    };
    for (const Case &c : cases) {
        QList<TrackPointValue> points;
        for (auto [lat, lon] : c.points)
            points.append({lat, lon, {}, {}});
        QList<bool> keep(points.size(), false);
        keep.first() = keep.last() = true;
        douglasPeucker(points, 0, points.size() - 1, keep, c.tolerance);
        EXPECT_EQ(keep, c.expected) << c.what;
    }
}

TEST(DouglasPeucker, LongitudeCountsLessAtHighLatitudes)
{
    // A point 0.001° east of a north-south line: about 111 m at the equator, 55.7 m at 60°.
    auto flagged = [](double latitude) {
        QList<TrackPointValue> points{
            {latitude - 0.01, 0, {}, {}}, {latitude, 0.001, {}, {}}, {latitude + 0.01, 0, {}, {}}};
        QList<bool> keep{true, false, true};
        douglasPeucker(points, 0, 2, keep, 80);
        return keep[1];
    };
    EXPECT_TRUE(flagged(0));
    EXPECT_FALSE(flagged(60));
}
