// A window's routing runs: calls one after another, progress only for long runs, and a newer
// run stopping the older one, whose outcome is no longer current.
#include "routing/routingrunner.h"
#include "testsupport/fakeclock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace fq;

namespace {

// Answers each call after a pause on the fake clock with a straight path through its points,
// advancing the run's progress once per leg like the keyless router.
struct PausingService : RoutingService
{
    fq::test::FakeClock *clock;
    QList<int> callSizes;
    explicit PausingService(fq::test::FakeClock *c) : clock(c) {}

    static QCoro::Task<RoutingResult> answer(PausingService *self, QList<GeoCoordinate> via, RoutingRun run)
    {
        self->callSizes << int(via.size());
        RoutedPath path;
        for (qsizetype i = 0; i < via.size(); ++i) {
            if (i > 0) {
                QCoro::Task<bool> pause = self->clock->sleeper()(1.0, run.stop);
                if (!co_await pause)
                    co_return RoutingResult::cancelled();
                if (run.progress)
                    run.progress->advance();
            }
            path.coords << RoutedPath::Coord{via[i].latitude, via[i].longitude, std::nullopt};
        }
        co_return path;
    }
    QCoro::Task<RoutingResult> route(QList<GeoCoordinate> via, RouteProfile, RouteOptions,
                                     RoutingRun run) override
    {
        return answer(this, std::move(via), std::move(run));
    }
};

QList<GeoCoordinate> points(int n)
{
    QList<GeoCoordinate> list;
    for (int i = 0; i < n; ++i)
        list << GeoCoordinate{double(i), double(i)};
    return list;
}

} // namespace

TEST(RoutingRunner, CallsOneAfterAnotherWithProgressForLongRuns)
{
    fq::test::FakeClock clock;
    auto service = std::make_shared<PausingService>(&clock);
    RoutingRunner runner;
    QSignalSpy progress(&runner, &RoutingRunner::progressChanged);

    // Ten legs: no progress at all.
    const auto short_ = fq::test::drive(
        runner.run(RoutingJob{service, {points(6), points(6)}, RouteProfile::walking, {}}), &clock);
    ASSERT_TRUE(short_ && short_->succeeded());
    EXPECT_EQ(short_->results.size(), 2);
    EXPECT_EQ(progress.count(), 0);

    // Eleven legs over two calls: leg 1 of 11 before anything is asked, then one text per leg.
    const auto long_ = fq::test::drive(
        runner.run(RoutingJob{service, {points(7), points(6)}, RouteProfile::walking, {}}), &clock);
    ASSERT_TRUE(long_ && long_->succeeded());
    ASSERT_EQ(progress.count(), 12);
    EXPECT_EQ(progress.first().at(1).toString(), QStringLiteral("Routing leg 1 of 11\u2026"));
    EXPECT_EQ(progress.last().at(1).toString(), QStringLiteral("Routing leg 11 of 11\u2026"));
    EXPECT_EQ(progress.first().at(0).toULongLong(), long_->generation);
    EXPECT_EQ(service->callSizes, (QList<int>{6, 6, 7, 6}));
    EXPECT_TRUE(runner.isCurrent(*long_));
}

TEST(RoutingRunner, NewerRunStopsTheOlderOne)
{
    fq::test::FakeClock clock;
    auto service = std::make_shared<PausingService>(&clock);
    RoutingRunner runner;
    std::optional<RoutingRunOutcome> first, second;
    auto a = fq::test::storeResult(runner.run(RoutingJob{service, {points(12)}, RouteProfile::walking, {}}),
                                   &first);
    auto b = fq::test::storeResult(runner.run(RoutingJob{service, {points(3)}, RouteProfile::walking, {}}),
                                   &second);
    ASSERT_TRUE(fq::test::driveUntil([&] { return first && second; }, &clock));
    EXPECT_TRUE(first->results.last().isCancelled());
    EXPECT_FALSE(runner.isCurrent(*first));
    EXPECT_TRUE(runner.isCurrent(*second));
    EXPECT_TRUE(second->succeeded());
}
