#include "trips/newtripmodel.h"

#include "library/modelcontext.h"
#include "library/testsupport/librarytesting.h"
#include "platform/asyncwait.h"

#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace fq;

namespace {

struct Searches
{
    int count = 0;
    TripPlannerServices services = TripPlannerServices::leastBehaviour();
    Searches()
    {
        services.searchPlace = [this](QString text) -> QCoro::Task<TripPlaceAnswer> {
            ++count;
            if (text == "Verona")
                co_return TripPlace{"", 45.4384, 10.9916};
            co_return std::nullopt;
        };
    }
};

} // namespace

TEST(NewTripModel, StepsPlacesAndLimits)
{
    auto container = fq::testing::makeMemoryContainer();
    Searches searches;
    NewTripModel model(container->mainContext(), searches.services);
    EXPECT_EQ(model.step(), 0);
    EXPECT_EQ(model.activity(), RouteProfile::motorcycle);
    EXPECT_EQ(model.dailyStartMinutes(), 510);
    EXPECT_TRUE(model.byHours());
    EXPECT_EQ(model.dayLimit(MeasurementSystem::metric), DayLimit::hours(6));

    model.next();
    EXPECT_EQ(model.step(), 1);
    EXPECT_FALSE(model.canAdvance());
    model.resolvePlace(NewTripModel::Row::start, "47.26, 11.39");
    ASSERT_TRUE(model.place(NewTripModel::Row::start).has_value());
    EXPECT_EQ(model.place(NewTripModel::Row::start)->name, "47.26, 11.39");
    EXPECT_EQ(searches.count, 0);
    EXPECT_FALSE(model.canAdvance()); // both places are needed
    model.next();
    EXPECT_EQ(model.step(), 1);

    // A grid reference in lower case with blanks around it.
    model.resolvePlace(NewTripModel::Row::end, " 32tpt 80813 36828 ");
    ASSERT_TRUE(model.place(NewTripModel::Row::end).has_value());
    EXPECT_NEAR(model.place(NewTripModel::Row::end)->latitude, 47.26, 0.05);
    EXPECT_EQ(model.place(NewTripModel::Row::end)->name, " 32tpt 80813 36828 ");
    EXPECT_EQ(searches.count, 0);
    EXPECT_TRUE(model.canAdvance());

    // A search that finds nothing says so and keeps the place; one that finds a place clears it.
    const TripPlace before = *model.place(NewTripModel::Row::end);
    model.resolvePlace(NewTripModel::Row::end, "x");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.error().has_value(); }, 1000));
    EXPECT_EQ(*model.error(), "Could not find \"x\".");
    EXPECT_EQ(model.place(NewTripModel::Row::end), before);
    model.resolvePlace(NewTripModel::Row::end, "Verona");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.error().has_value(); }, 1000));
    EXPECT_EQ(model.place(NewTripModel::Row::end)->name, "Verona"); // a nameless result takes the text
    EXPECT_EQ(model.summary(), "Motorcycling: 47.26, 11.39 → Verona");

    model.setDeparture(QDateTime(QDate(2025, 6, 2), QTime(7, 5)));
    EXPECT_EQ(model.dailyStartMinutes(), 425);
    model.setByHours(false);
    EXPECT_EQ(model.dayLimit(MeasurementSystem::imperial), DayLimit::meters(250 * 1.609344 * 1000));
    EXPECT_NEAR(model.dayLimit(MeasurementSystem::imperial).value, 402336, 1e-6);
    EXPECT_EQ(model.dayLimit(MeasurementSystem::metric), DayLimit::meters(250000));
    model.setHours(20);
    EXPECT_EQ(model.hours(), 14);
    model.setDistance(3);
    EXPECT_EQ(model.distance(), 10);

    PlacePin pin;
    pin.name = "Dropped pin";
    pin.latitude = 46;
    pin.longitude = 11;
    model.useMapPin(NewTripModel::Row::start, pin);
    EXPECT_EQ(model.text(NewTripModel::Row::start), "Dropped pin");
    EXPECT_EQ(model.place(NewTripModel::Row::start)->latitude, 46);
    model.useMapPin(NewTripModel::Row::start, std::nullopt);
    EXPECT_EQ(model.place(NewTripModel::Row::start)->name, "Dropped pin");
}

TEST(NewTripModel, AFailedSearchSaysWhyAndAPlaceForItsRowClearsIt)
{
    auto container = fq::testing::makeMemoryContainer();
    TripPlannerServices services = TripPlannerServices::leastBehaviour();
    services.searchPlace = [](QString text) -> QCoro::Task<TripPlaceAnswer> {
        if (text == "Innsbruck")
            co_return TripPlaceAnswer::failed("No internet connection.");
        co_return std::nullopt;
    };
    NewTripModel model(container->mainContext(), services);
    const auto failedSearch = [&](NewTripModel::Row row, const QString &text) {
        model.resolvePlace(row, text);
        return QTest::qWaitFor([&] { return model.error().has_value(); }, 1000);
    };
    ASSERT_TRUE(failedSearch(NewTripModel::Row::start, "Innsbruck"));
    EXPECT_EQ(*model.error(), "Could not search for \"Innsbruck\": No internet connection.");

    // Whatever gives a row its place ends that row's error: typed coordinates, the map pin.
    const struct
    {
        const char *how;
        std::function<void()> resolve;
    } resolutions[] = {
        {"coordinates", [&] { model.resolvePlace(NewTripModel::Row::start, "47.26, 11.39"); }},
        {"map pin",
         [&] {
             PlacePin pin;
             pin.name = "Pin";
             pin.latitude = 47;
             pin.longitude = 11;
             model.useMapPin(NewTripModel::Row::start, pin);
         }},
    };
    for (const auto &r : resolutions) {
        ASSERT_TRUE(failedSearch(NewTripModel::Row::start, "Innsbruck")) << r.how;
        r.resolve();
        EXPECT_FALSE(model.error().has_value()) << r.how;
    }

    // The other row's place leaves it: that row still has no place of the text.
    ASSERT_TRUE(failedSearch(NewTripModel::Row::start, "Atlantis"));
    EXPECT_EQ(*model.error(), "Could not find \"Atlantis\".");
    model.resolvePlace(NewTripModel::Row::end, "45.44, 10.99");
    EXPECT_EQ(model.error(), "Could not find \"Atlantis\".");
}

TEST(NewTripModel, AClosedWizardIsNeverWrittenTo)
{
    auto container = fq::testing::makeMemoryContainer();
    TripPlannerServices services = TripPlannerServices::leastBehaviour();
    services.searchPlace = [](QString) -> QCoro::Task<TripPlaceAnswer> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(50);
        co_await timer;
        co_return std::nullopt;
    };
    auto *model = new NewTripModel(container->mainContext(), services);
    model->resolvePlace(NewTripModel::Row::start, "Nowhere");
    delete model;
    QTest::qWait(150); // the search ends after its wizard: nothing is touched
    SUCCEED();
}

TEST(NewTripModel, ARowIsSearchingUntilItsLastSearchEnds)
{
    auto container = fq::testing::makeMemoryContainer();
    // Each search waits until the test answers it: found, or failed with the server's silence.
    QHash<QString, WakeLatch> pending;
    TripPlannerServices services = TripPlannerServices::leastBehaviour();
    services.searchPlace = [&pending](QString text) -> QCoro::Task<TripPlaceAnswer> {
        WakeLatch latch;
        pending.insert(text, latch);
        if (co_await latch)
            co_return TripPlace{text, 47.26, 11.39};
        co_return TripPlaceAnswer::failed(QStringLiteral("The place search server doesn't answer."));
    };
    NewTripModel model(container->mainContext(), services);
    const auto start = NewTripModel::Row::start;
    const auto end = NewTripModel::Row::end;
    EXPECT_FALSE(model.isSearching(start));

    // A newer search does not end an older one: the row is busy until both have answered.
    model.resolvePlace(start, "Innsbruck");
    model.resolvePlace(start, "Innsbruck Hbf");
    EXPECT_TRUE(model.isSearching(start));
    EXPECT_FALSE(model.isSearching(end));
    pending.value("Innsbruck").fire(false);
    EXPECT_TRUE(model.isSearching(start));
    EXPECT_EQ(model.error().value_or(QString()),
              "Could not search for \"Innsbruck\": The place search server doesn't answer.");
    pending.value("Innsbruck Hbf").fire(true);
    EXPECT_FALSE(model.isSearching(start));
    EXPECT_EQ(model.place(start)->name, "Innsbruck Hbf");

    // Coordinates need no search.
    model.resolvePlace(end, "45.44, 10.99");
    EXPECT_FALSE(model.isSearching(end));
}
