// The keyless router's request pacer on a fake clock, and the classification of router errors.
#include "routing/osrmdirectionspacer.h"
#include "routing/routingerror.h"
#include "testsupport/fakeclock.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace fq;
using fq::test::FakeClock;

namespace {

// Checks request pacing within a sliding window, then how nested router errors are sorted into
// routing errors. The pacing tests share one pacer between coroutines that ask for admission,
// sleep on the fake clock and record when they were let through. The classification tests build
// chains of errors by hand and compare the outcome, which matters because the client retries some
// kinds and ends the route on others.
QCoro::Task<> admitTen(OSRMDirectionsPacer *pacer, FakeClock *clock, QList<double> *admissions, int *finished)
{
    for (int i = 0; i < 10; ++i) {
        QCoro::Task<bool> admission = pacer->acquire({});
        // A false answer means the wait was cancelled, so it is not recorded as an admission.
        if (co_await admission)
            *admissions << clock->now;
    }
    ++*finished;
}

// Mimics a route of three legs that waits for the pacer before each one and reports progress after
// it. The run is a local of the coroutine, so it stays alive while acquire() is suspended.
QCoro::Task<> legsOfOneRun(OSRMDirectionsPacer *pacer, std::shared_ptr<RoutingProgress> progress,
                           int *finished)
{
    const RoutingRun run{{}, progress};
    for (int i = 0; i < 3; ++i) {
        QCoro::Task<bool> admission = pacer->acquire(run);
        co_await admission;
        progress->advance();
    }
    // The task has no result, so the test learns of its end from this counter.
    ++*finished;
}

} // namespace

TEST(OSRMDirectionsPacer, FortySixthRequestWaitsUntilTheOldestLeavesTheWindow)
{
    FakeClock clock;
    OSRMDirectionsPacer pacer(45, 60, clock.clock(), clock.sleeper());
    // Admissions at 0, 1, ... 44 s fill the window without waiting. Their different ages let the
    // later checks tell which one has dropped out.
    for (int i = 0; i < 45; ++i) {
        clock.now = i;
        ASSERT_EQ(fq::test::drive(pacer.acquire({})), true);
    }
    EXPECT_TRUE(clock.sleeps.isEmpty());
    clock.now = 50;
    QStringList texts;
    auto progress = std::make_shared<RoutingProgress>(12, [&](const QString &t) { texts << t; });
    const auto admitted = fq::test::drive(pacer.acquire({{}, progress}), &clock);
    ASSERT_EQ(admitted, true);
    ASSERT_EQ(clock.sleeps.size(), 1);
    // The oldest admission, at 0 s, leaves the window at 60 s. From 50 s that is 10 s, plus a
    // margin of 0.1 s.
    EXPECT_NEAR(clock.sleeps[0], 10.1, 1e-9);
    EXPECT_NEAR(clock.now, 60.1, 1e-9);
    // The 44 admissions from 1 to 44 s remain, and the new one at 60.1 s makes 45. Expired entries
    // are removed, so the list does not grow beyond the limit.
    EXPECT_EQ(pacer.sent().size(), 45);
    EXPECT_EQ(pacer.sent().first(), 1.0) << "the admission of 0 s has left the window";
    // One text announces the wait and a second follows when it ends, so the waiting message does
    // not stay on display.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].endsWith(QLatin1String(" Waiting for OSRM (it limits requests per minute).")));
    EXPECT_FALSE(progress->isWaiting());

    // An admission exactly 60 s old no longer counts.
    clock.now = 61;
    EXPECT_EQ(fq::test::drive(pacer.acquire({})), true);
    EXPECT_EQ(clock.sleeps.size(), 1);
}

TEST(OSRMDirectionsPacer, CancelledWaitEndsAtOnceAndCountsNothing)
{
    FakeClock clock;
    // A limit of two is enough to make the third request wait.
    OSRMDirectionsPacer pacer(2, 60, clock.clock(), clock.sleeper());
    fq::test::drive(pacer.acquire({}));
    fq::test::drive(pacer.acquire({}));
    std::stop_source stop;
    std::optional<bool> result;
    auto task = fq::test::storeResult(pacer.acquire({stop.get_token(), nullptr}), &result);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result);
    EXPECT_TRUE(clock.hasPending());
    stop.request_stop();
    // No clock step: the stop alone ends the wait.
    fq::test::driveUntil([&] { return result.has_value(); }, nullptr, 2000);
    EXPECT_EQ(result, false);
    // The cancelled request takes no slot, so later requests do not wait on its account.
    EXPECT_EQ(pacer.sent().size(), 2);
    EXPECT_EQ(clock.now, 0);
}

TEST(OSRMDirectionsPacer, TwentyRunsNeverGetMoreThanFortyFiveInSixtySeconds)
{
    FakeClock clock;
    OSRMDirectionsPacer pacer(45, 60, clock.clock(), clock.sleeper());
    QList<double> admissions;
    int finished = 0;
    // Holds the tasks of all runs while they compete for the same pacer. They work through
    // pointers to the locals above, so the test must not go on to its checks before all twenty
    // have finished.
    std::vector<QCoro::Task<>> runs;
    for (int r = 0; r < 20; ++r)
        runs.push_back(admitTen(&pacer, &clock, &admissions, &finished));
    ASSERT_TRUE(fq::test::driveUntil([&] { return finished == 20; }, &clock));
    ASSERT_EQ(admissions.size(), 200);
    std::sort(admissions.begin(), admissions.end());
    // If every admission comes at least 60 s after the one 45 places earlier, no span shorter than
    // 60 s can hold 46 of them. The 200 admissions therefore stretch over at least 240 s, as entry
    // 180 follows four such steps.
    for (qsizetype i = 45; i < admissions.size(); ++i)
        EXPECT_GE(admissions[i] - admissions[i - 45], 60.0) << i;
}

TEST(OSRMDirectionsPacer, InterleavedRunsKeepTheirOwnProgress)
{
    FakeClock clock;
    // With one admission per window, both runs are waiting most of the time and their waits
    // overlap.
    OSRMDirectionsPacer pacer(1, 60, clock.clock(), clock.sleeper());
    QStringList aTexts, bTexts;
    // The totals 11 and 20 serve as labels: a text that reached the wrong run would carry the
    // other number.
    auto a = std::make_shared<RoutingProgress>(11, [&](const QString &t) { aTexts << t; });
    auto b = std::make_shared<RoutingProgress>(20, [&](const QString &t) { bTexts << t; });
    int finished = 0;
    auto ta = legsOfOneRun(&pacer, a, &finished);
    auto tb = legsOfOneRun(&pacer, b, &finished);
    ASSERT_TRUE(fq::test::driveUntil([&] { return finished == 2; }, &clock));
    EXPECT_EQ(a->done(), 3);
    EXPECT_EQ(b->done(), 3);
    for (const QString &t : aTexts)
        EXPECT_TRUE(t.contains(QLatin1String(" of 11"))) << t.toStdString();
    for (const QString &t : bTexts)
        EXPECT_TRUE(t.contains(QLatin1String(" of 20"))) << t.toStdString();
}

TEST(ClassifyOSRMError, LinuxFormOfTheClasses)
{
    // Puts one error beneath another and returns the outer one. Both are taken by value, so
    // wrapping a variable and assigning the result back to it copies the old chain instead of
    // linking it to itself.
    auto nest = [](RouterError outer, RouterError inner) {
        outer.underlying = std::make_shared<RouterError>(std::move(inner));
        return outer;
    };
    const RouterError http429{QStringLiteral("HTTP"), 429, {}, QStringLiteral("Too Many Requests"), nullptr};
    const RouterError network{QStringLiteral("QNetworkReply"),
                              int(QNetworkReply::UnknownContentError),
                              QStringLiteral("Oops"),
                              {},
                              nullptr};
    // The 429 lies two levels below a generic network error, and it decides the class although the
    // outer errors would not.
    const RouterError twoDeep = nest(
        network, nest(RouterError{QStringLiteral("OSRM"), 400, QStringLiteral("x"), {}, nullptr}, http429));
    EXPECT_EQ(classifyOSRMError(twoDeep), RoutingError::rateLimited());
    EXPECT_TRUE(isOSRMThrottle(twoDeep));

    // Nine levels down is deeper than the classification looks.
    RouterError deep = http429;
    for (int i = 0; i < 9; ++i)
        deep = nest(RouterError{QStringLiteral("OSRM"), 500, QStringLiteral("wrap"), {}, nullptr}, deep);
    EXPECT_FALSE(isOSRMThrottle(deep));
    // Eight wrappers put the 429 at the deepest level still searched, the counterpart to the nine
    // above.
    RouterError eight = http429;
    for (int i = 0; i < 8; ++i)
        eight = nest(RouterError{QStringLiteral("OSRM"), 500, QStringLiteral("wrap"), {}, nullptr}, eight);
    EXPECT_TRUE(isOSRMThrottle(eight));

    // Refused, closed, unresolved and temporarily failing connections count as no internet, but a
    // timeout stays a router error and so can be retried. A router error's text is the message
    // with the domain and code in brackets; when the message is empty, the fourth field takes its
    // place, as in "TooBig (OSRM 400)".
    const std::pair<RouterError, RoutingError> cases[] = {
        {RouterError{QStringLiteral("OSRM"), 4, QStringLiteral("No segment"), QStringLiteral("NoSegment"),
                     nullptr},
         RoutingError::noRoutablePoint()},
        {RouterError{QStringLiteral("OSRM"), 5, {}, QStringLiteral("NoRoute"), nullptr},
         RoutingError::noRoutablePoint()},
        {RouterError{QStringLiteral("QNetworkReply"),
                     int(QNetworkReply::HostNotFoundError),
                     QStringLiteral("Host x not found"),
                     {},
                     nullptr},
         RoutingError::noInternet()},
        {RouterError{
             QStringLiteral("QNetworkReply"), int(QNetworkReply::ConnectionRefusedError), {}, {}, nullptr},
         RoutingError::noInternet()},
        {RouterError{
             QStringLiteral("QNetworkReply"), int(QNetworkReply::RemoteHostClosedError), {}, {}, nullptr},
         RoutingError::noInternet()},
        {RouterError{QStringLiteral("QNetworkReply"),
                     int(QNetworkReply::TemporaryNetworkFailureError),
                     {},
                     {},
                     nullptr},
         RoutingError::noInternet()},
        {RouterError{QStringLiteral("QNetworkReply"),
                     int(QNetworkReply::TimeoutError),
                     QStringLiteral("Operation timed out"),
                     {},
                     nullptr},
         RoutingError::osrm(QStringLiteral("Operation timed out (QNetworkReply 4)"))},
        {RouterError{QStringLiteral("OSRM"), 400, {}, QStringLiteral("TooBig"), nullptr},
         RoutingError::osrm(QStringLiteral("TooBig (OSRM 400)"))},
        {RouterError{QStringLiteral("OSRM"), 400, QStringLiteral("Too many coordinates"),
                     QStringLiteral("TooBig"), nullptr},
         RoutingError::osrm(QStringLiteral("Too many coordinates (OSRM 400)"))},
    };
    for (const auto &[raw, expected] : cases)
        EXPECT_EQ(classifyOSRMError(raw), expected) << raw.domain.toStdString() << " " << raw.code;
}
