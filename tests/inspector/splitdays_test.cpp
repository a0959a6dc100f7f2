// The split-into-days sheet: its day length in either unit or in hours, the preview of how many
// routes the split makes (the split's own cut rule), the stepper bounds, and that only Split hands
// back a day length.
#include "inspector/splitdayssheet.h"
#include "preferences/appsettings.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace fq;

namespace {

// Exercises the choice of a day length at two levels: SplitDaysModel, which turns a route length,
// a speed and a unit into cuts and texts, and SplitDaysSheet, the dialog that drives such a model
// through its steppers and buttons. Route lengths go in as metres, hence this factor, while a
// chosen distance is a number in the displayed unit. The model is told its unit system, but the
// sheet follows the shared application setting, so the fixture resets that around each test. A day
// length leaves the sheet only through the callback given to its constructor.
constexpr double km = 1000;

// Pictures go into a folder beside the test program, made on demand; mkpath also succeeds when the
// folder is already there, so any test may come first.
QString shotPath(const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

// Every test starts in metric and leaves the shared setting as it found it.
class SplitDays : public ::testing::Test
{
protected:
    // The setting is shared by the whole process, and one test switches it to imperial while a
    // sheet is open. TearDown also runs after a failed ASSERT, so the switch can't leak into the
    // next test.
    void SetUp() override { AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric); }
    void TearDown() override { AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric); }
};

} // namespace

TEST_F(SplitDays, PreviewFollowsTheSplitsCutRule)
{
    struct Case
    {
        const char *what;
        double totalKm;
        MeasurementSystem system;
        std::optional<double> distance; // display units, none: the default
        // Cuts are the places where a day ends, so a split makes one route more than there are
        // cuts. Zero stands both for a route that fits in one day and for a split that is refused;
        // the preview text tells the two apart.
        qsizetype cuts;
        bool canSplit;
        QString preview;
    };
    const QString fits = QStringLiteral("The route fits in one day.");
    const QString tooMany = QStringLiteral("That makes too many days (more than 1000). Choose a longer day.");
    const auto makes = [](int n) {
        // Here n is the number of resulting routes, not of cuts.
        return QStringLiteral("Makes %1 routes in the same list. A new stop is added where each day ends.").arg(n);
    };
    // The 8 km margin decides the close cases: 88.1 − 8 = 80.1 km is above 80, so there is one
    // cut, and 250 − 8 = 242 km is beyond 80, 160 and 240, so there are three. At 5 km a day, 5000
    // km needs 999 cuts and makes exactly 1000 routes; 5005 km would make 1001 and gets no cuts.
    const Case cases[] = {
        // 85 − 8 = 77 km is not above one 80 km day.
        {"85 km in 80 km days", 85, MeasurementSystem::metric, std::nullopt, 0, false, fits},
        {"88.1 km in 80 km days", 88.1, MeasurementSystem::metric, std::nullopt, 1, true, makes(2)},
        {"250 km in 80 km days", 250, MeasurementSystem::metric, std::nullopt, 3, true, makes(4)},
        {"250 km in 100 km days", 250, MeasurementSystem::metric, 100, 2, true, makes(3)},
        {"an empty route", 0, MeasurementSystem::metric, std::nullopt, 0, false, fits},
        {"250 km in 50 mi days", 250, MeasurementSystem::imperial, std::nullopt, 3, true, makes(4)},
        // A split makes at most 1000 routes; past that it makes none, and says why.
        {"5000 km in 5 km days", 5000, MeasurementSystem::metric, 5, 999, true, makes(1000)},
        {"5005 km in 5 km days", 5005, MeasurementSystem::metric, 5, 0, false, tooMany},
        {"6000 km in 5 km days", 6000, MeasurementSystem::metric, 5, 0, false, tooMany},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SplitDaysModel model(c.totalKm * km, 15, c.system);
        // Without this call the model stays on its unit's default, 80 km or 50 mi, which is what
        // the cases with no distance are about.
        if (c.distance)
            model.setDistance(*c.distance);
        EXPECT_EQ(model.cuts().size(), c.cuts);
        EXPECT_EQ(model.canSplit(), c.canSplit);
        EXPECT_EQ(model.previewText(), c.preview);
    }
}

TEST_F(SplitDays, ImperialDaysAreFiftyMilesLong)
{
    // Miles exist only on the display. The target is of the kilometers kind in either system, 50 ×
    // 1.609344 = 80.4672, and the cuts are metres from the start: 80467.2, 160934.4 and 241401.6.
    SplitDaysModel model(250 * km, 15, MeasurementSystem::imperial);
    EXPECT_EQ(model.distanceLabel(), "50 mi per day");
    EXPECT_EQ(model.unitLabel(), "mi");
    const RouteTransforms::DayTarget target = model.dayTarget();
    EXPECT_EQ(target.kind, RouteTransforms::DayTarget::Kind::kilometers);
    EXPECT_NEAR(target.value, 80.4672, 1e-9);
    const QList<double> cuts = model.cuts();
    ASSERT_EQ(cuts.size(), 3);
    for (qsizetype i = 0; i < cuts.size(); ++i)
        EXPECT_NEAR(cuts[i], (i + 1) * 80467.2, 1e-6);

    // A distance chosen in one unit keeps its number in the other.
    model.setDistance(60);
    // Once a distance is chosen, a change of unit doesn't convert it: 60 mi becomes 60 km, not
    // 96.56 km. An unchosen distance moves to the new unit's default instead.
    model.setSystem(MeasurementSystem::metric);
    EXPECT_EQ(model.distanceLabel(), "60 km per day");
    EXPECT_DOUBLE_EQ(model.dayTarget().value, 60);
}

TEST_F(SplitDays, TimeModeUsesTheRoutesSpeed)
{
    // Six hours at 15 km/h make a 90 km day, so the cuts fall at 90 and 180 km; the next would be
    // at 270, past the end of the 250 km route.
    SplitDaysModel model(250 * km, 15, MeasurementSystem::metric);
    model.setByHours(true);
    EXPECT_EQ(model.hoursLabel(), "6.0 hours per day");
    EXPECT_EQ(model.speedCaption(), "At 15 km/h average.");
    EXPECT_EQ(model.dayTarget(), RouteTransforms::DayTarget::hours(6, 15));
    EXPECT_DOUBLE_EQ(model.dayTarget().meters(), 90 * km);
    EXPECT_EQ(model.cuts(), (QList<double>{90 * km, 180 * km}));
    EXPECT_EQ(model.previewText().left(14), "Makes 3 routes");

    // Switching back keeps both values; the distance still follows the unit's default.
    model.setByHours(false);
    // Going to hours and back must not count as choosing a distance; if it did, the number would
    // stop following the unit's default.
    EXPECT_FALSE(model.hasChosenDistance());
    EXPECT_EQ(model.distanceLabel(), "80 km per day");
    model.setByHours(true);
    EXPECT_DOUBLE_EQ(model.hours(), 6.0);

    // The caption rounds to whole units: 15 km/h is 9.32 mph and reads 9.
    model.setSystem(MeasurementSystem::imperial);
    EXPECT_EQ(model.speedCaption(), "At 9 mph average.");
}

TEST_F(SplitDays, SteppersStopAtTheirBounds)
{
    SplitDaysSheet sheet(QStringLiteral("Alps"), 250 * km, 15, {});
    QDoubleSpinBox *distance = sheet.distanceStepper();
    QDoubleSpinBox *hours = sheet.hoursStepper();

    // A step is 5, so the first one down from 10 already lands on the lowest value and the second
    // has to leave it there. The upper end works the same way: 995 goes to 1000 and stays.
    distance->setValue(10);
    distance->stepBy(-1);
    distance->stepBy(-1);
    EXPECT_DOUBLE_EQ(sheet.model().shownDistance(), 5);
    EXPECT_EQ(sheet.distanceLabel()->text(), "5 km per day");
    distance->setValue(995);
    distance->stepBy(1);
    distance->stepBy(1);
    EXPECT_DOUBLE_EQ(sheet.model().shownDistance(), 1000);
    // With 1000 km days the 250 km route needs no cut, so reaching the upper bound also switches
    // Split off.
    EXPECT_EQ(sheet.previewLabel()->text(), "The route fits in one day.");
    EXPECT_FALSE(sheet.splitButton()->isEnabled());

    // The sheet opens in distance mode, so the hours are put in use first. Their range ends at 0.5
    // and 16, and again the second step in each direction must change nothing.
    sheet.timeSegment()->click();
    hours->setValue(1);
    hours->stepBy(-1);
    hours->stepBy(-1);
    EXPECT_DOUBLE_EQ(sheet.model().hours(), 0.5);
    EXPECT_EQ(sheet.hoursLabel()->text(), "0.5 hours per day");
    hours->setValue(15.5);
    hours->stepBy(1);
    hours->stepBy(1);
    EXPECT_DOUBLE_EQ(sheet.model().hours(), 16);

    // The model refuses values out of range too (typed, or from a corrupted caller).
    SplitDaysModel model(250 * km, 15, MeasurementSystem::metric);
    model.setHours(40);
    // A value out of range moves to the nearest bound and is not ignored: −3 gives 5, where
    // ignoring it would have left the default of 80.
    model.setDistance(-3);
    EXPECT_DOUBLE_EQ(model.hours(), 16);
    EXPECT_DOUBLE_EQ(model.shownDistance(), 5);
}

TEST_F(SplitDays, SheetOpensOnDistanceAndFollowsTheUnits)
{
    // The list's name carries markup on purpose. The title has to be plain text, or the tags would
    // be taken as formatting and vanish from the name the user sees.
    SplitDaysSheet sheet(QStringLiteral("Alps <b>Tour</b>"), 250 * km, 15, {});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.titleLabel()->text(), "Split \"Alps <b>Tour</b>\" into days");
    EXPECT_EQ(sheet.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(sheet.distanceSegment()->isChecked());
    EXPECT_TRUE(sheet.distanceStepper()->isVisible());
    EXPECT_FALSE(sheet.hoursStepper()->isVisible());
    EXPECT_EQ(sheet.distanceLabel()->text(), "80 km per day");
    EXPECT_EQ(sheet.previewLabel()->text(),
              "Makes 4 routes in the same list. A new stop is added where each day ends.");
    EXPECT_TRUE(sheet.splitButton()->isEnabled());
    EXPECT_TRUE(sheet.splitButton()->isDefault());
    EXPECT_TRUE(sheet.grab().save(shotPath("split-sheet-metric.png")));

    // The sheet is already open and is told nothing directly. Its label and stepper are read on
    // the very next lines with no turn of the event loop between, so the change of setting has to
    // reach them at once.
    AppSettings::shared().setMeasurementSystem(MeasurementSystem::imperial);
    EXPECT_EQ(sheet.distanceLabel()->text(), "50 mi per day");
    EXPECT_DOUBLE_EQ(sheet.distanceStepper()->value(), 50);
    EXPECT_TRUE(sheet.grab().save(shotPath("split-sheet-imperial.png")));

    sheet.timeSegment()->click();
    EXPECT_TRUE(sheet.hoursStepper()->isVisible());
    EXPECT_FALSE(sheet.distanceStepper()->isVisible());
    EXPECT_EQ(sheet.hoursLabel()->text(), "6.0 hours per day");
    EXPECT_EQ(sheet.speedCaption()->text(), "At 9 mph average.");
    EXPECT_TRUE(sheet.grab().save(shotPath("split-sheet-time.png")));
}

TEST_F(SplitDays, OnlySplitHandsBackTheDayLength)
{
    struct Way
    {
        const char *what;
        // Each way acts on the sheet as a user would, by a button or by a key. Return belongs with
        // Split because Split is the default button.
        std::function<void(SplitDaysSheet &)> close;
        bool splits;
    };
    const Way ways[] = {
        {"Cancel", [](SplitDaysSheet &s) { s.cancelButton()->click(); }, false},
        {"Escape", [](SplitDaysSheet &s) { QTest::keyClick(&s, Qt::Key_Escape); }, false},
        {"Split", [](SplitDaysSheet &s) { s.splitButton()->click(); }, true},
        {"Return", [](SplitDaysSheet &s) { QTest::keyClick(&s, Qt::Key_Return); }, true},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        // Declared before the sheet, so that the list the callback writes to by reference outlives
        // the sheet holding the callback.
        QList<RouteTransforms::DayTarget> handed;
        SplitDaysSheet sheet(QStringLiteral("Alps"), 250 * km, 15,
                             [&](const RouteTransforms::DayTarget &target) { handed.append(target); });
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        // Four steps of 5 from the default 80 make 100, a value that can't be mistaken for the
        // default when it is handed back.
        sheet.distanceStepper()->stepBy(4); // 100 km
        way.close(sheet);
        EXPECT_FALSE(sheet.isVisible());
        if (way.splits) {
            ASSERT_EQ(handed.size(), 1);
            EXPECT_EQ(handed.first(), RouteTransforms::DayTarget::kilometers(100));
        } else {
            EXPECT_TRUE(handed.isEmpty());
        }
        // A second press after closing hands nothing back again.
        sheet.splitButton()->click();
        EXPECT_EQ(handed.size(), way.splits ? 1 : 0);
    }

    // Return on a route that fits in one day does nothing.
    int calls = 0;
    // 85 km leaves Split disabled, so Return must neither call back nor close the sheet. Checking
    // that it is still visible tells a key that did nothing from one that dismissed the sheet
    // without a word.
    SplitDaysSheet shortRoute(QStringLiteral("Short"), 85 * km, 15, [&](const RouteTransforms::DayTarget &) { ++calls; });
    shortRoute.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shortRoute));
    EXPECT_FALSE(shortRoute.splitButton()->isEnabled());
    EXPECT_EQ(shortRoute.previewLabel()->text(), "The route fits in one day.");
    QTest::keyClick(&shortRoute, Qt::Key_Return);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(shortRoute.isVisible());
}
