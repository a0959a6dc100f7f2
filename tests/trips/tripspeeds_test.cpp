// A trip plans its days at the speed the Manage Activities sheet shows for its activity, through
// the services the application wires at start-up.
#include "app/fernquarryapp.h"
#include "inspector/manageactivitiessheet.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/trip.h"
#include "preferences/appsettings.h"
#include "routing/activitysettings.h"
#include "trips/tripdays.h"
#include "trips/triphubediting.h"
#include "trips/tripopening.h"
#include "trips/tripservices.h"

#include "library/testsupport/librarytesting.h"
#include "testsupport/tripfixtures.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

class TripSpeeds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ActivitySettings::shared().save({});
        AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric);
        useRealServicesForTrips();
    }
    void TearDown() override
    {
        TripPlannerServices::shared() = TripPlannerServices::leastBehaviour();
        ActivitySettings::shared().save({});
    }

    // Types a speed for the activity into the sheet and presses Return, as a user does.
    void enterSpeed(RouteProfile profile, double kmh)
    {
        sheet.activityList()->setCurrentRow(int(profile));
        QLineEdit *field = sheet.speedField();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, ActivityUnits::formatNumber(kmh, 1));
        QTest::keyClick(field, Qt::Key_Return);
    }
    // The speed the sheet shows for the activity, in km/h.
    double shownSpeed(RouteProfile profile)
    {
        sheet.activityList()->setCurrentRow(int(profile));
        return ActivityUnits::parseNumber(sheet.speedField()->text()).value_or(-1);
    }
    // A trip of the activity over a 1000 km line, days of at most one hour.
    Trip *trip(RouteProfile profile)
    {
        auto *route = context.create<Route>(QStringLiteral("Line"));
        auto *a = context.create<RoutePoint>(0.0, 0.0, std::nullopt, QString("A"), 0, RoutePointType::via);
        auto *b = context.create<RoutePoint>(0.0, equatorDegrees(1000 * 1000.0), std::nullopt, QString("B"),
                                             1, RoutePointType::via);
        route->addPoint(a);
        route->addPoint(b);
        a->setRoadSnappedPoints(RptPointValue::encode(path));
        auto *made = context.create<Trip>(QStringLiteral("Line"));
        made->setRoute(route);
        made->setActivity(routeProfileRawValue(profile));
        made->setStartDate(QDateTime(QDate(2025, 6, 2), QTime(0, 0)));
        made->setDailyStartMinutes(510);
        made->setLimit(DayLimit::hours(1));
        return made;
    }

    std::unique_ptr<ModelContainer> container = fq::testing::makeMemoryContainer();
    ModelContext &context = container->mainContext();
    ManageActivitiesSheet sheet{ActivitySettings::shared(), AppSettings::shared()};
    const QList<RptPointValue> path = equatorLine(1000);
};

} // namespace

TEST_F(TripSpeeds, EveryActivitysDaysLastAsLongAsItsShownSpeedSays)
{
    // Two activities edited in the sheet, the others as built in.
    enterSpeed(RouteProfile::walking, 6);
    enterSpeed(RouteProfile::trucking, 52.5);
    ASSERT_DOUBLE_EQ(shownSpeed(RouteProfile::walking), 6);

    for (RouteProfile profile : allRouteProfiles()) {
        SCOPED_TRACE(routeProfileRawValue(profile).toStdString());
        const double shown = shownSpeed(profile);
        ASSERT_GT(shown, 0);
        Trip *made = trip(profile);
        // An hour a day is as far as the activity goes in an hour.
        const double dayLength = tripDayLengthMeters(*made, TripPlannerServices::shared());
        EXPECT_NEAR(dayLength, shown * 1000, 1e-6);
        // Each day takes its length at that speed, as the trip's views and itinerary show it.
        made->setHubs(placeHubs(path, {}, dayLength));
        const QList<TripDay> days = tripDays(*made, TripPlannerServices::shared().speedKmh(profile));
        ASSERT_GE(days.size(), 2);
        for (const TripDay &day : days)
            EXPECT_NEAR(day.durationSeconds, (day.endAlong - day.startAlong) / (shown * 1000) * 3600, 1e-6);
    }
}

TEST_F(TripSpeeds, ASpeedChangedInTheSheetCutsTheNextSplitAnew)
{
    Trip *made = trip(RouteProfile::motorcycle);
    const auto hubsNow = [&] {
        return TripHubEditing::recalculatedHubs({}, path,
                                                tripDayLengthMeters(*made, TripPlannerServices::shared()))
            .size();
    };
    const qsizetype before = hubsNow();
    enterSpeed(RouteProfile::motorcycle, shownSpeed(RouteProfile::motorcycle) / 2);
    EXPECT_GT(hubsNow(), before);
}
