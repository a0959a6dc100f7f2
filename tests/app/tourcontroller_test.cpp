#include "state/tourcontroller.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace fq;

TEST(TourController, RawValuesRoundTripAndReportsAnnounceThemselves)
{
    EXPECT_EQ(tourEventRawValue(TourEvent::baseCampFolderChooserOpened), "baseCampFolderChooserOpened");
    EXPECT_EQ(tourEventRawValue(TourEvent::tripCreated), "tripCreated");
    for (int i = 0; i <= static_cast<int>(TourEvent::tripCreated); ++i) {
        const auto event = static_cast<TourEvent>(i);
        EXPECT_EQ(tourEventFromRawValue(tourEventRawValue(event)), event);
    }
    EXPECT_FALSE(tourEventFromRawValue("RouteSaved").has_value());

    QSignalSpy spy(&TourController::shared(), &TourController::reported);
    TourController::shared().report(TourEvent::routeSaved);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<TourEvent>(), TourEvent::routeSaved);
}

#include "state/tourlayout.h"

namespace {

Tour tourNamed(const QString &id)
{
    for (const Tour &tour : Tour::catalogue())
        if (tour.id == id)
            return tour;
    return {};
}

// Every test starts from an idle controller with no checks.
struct FreshTours
{
    FreshTours() { reset(); }
    ~FreshTours() { reset(); }
    static void reset()
    {
        TourController &tour = TourController::shared();
        tour.end();
        for (int i = 0; i <= int(TourEvent::tripCreated); ++i)
            tour.setCondition(TourEvent(i), {});
    }
};

} // namespace

TEST(TourController, Catalogue)
{
    const QList<Tour> all = Tour::catalogue(QStringLiteral("Ctrl+F"), QStringLiteral("Ctrl+P"));
    QStringList ids;
    for (const Tour &tour : all)
        ids << tour.id;
    EXPECT_EQ(ids, (QStringList{"import", "place", "route", "garmin", "print"}));
    EXPECT_EQ(all[1].steps[0].instruction, "Press Ctrl+F or click the search bar on the map.");
    EXPECT_EQ(all[4].steps[1].instruction, "Choose File > Print Trip Sheet… or press Ctrl+P.");
    EXPECT_EQ(all[2].steps[4].toolbarHint, TourStep::ToolbarHint::trailing);
    EXPECT_EQ(Tour::trip().steps.size(), 4);
    EXPECT_EQ(Tour::trip().steps[0].completion, TourEvent::tripCreated);
}

TEST(TourController, ScriptedRuns)
{
    FreshTours fresh;
    TourController &tour = TourController::shared();
    bool device = true, route = true, tool = false;
    tour.setCondition(TourEvent::deviceConnected, [&] { return device; });
    tour.setCondition(TourEvent::routeSelected, [&] { return route; });
    tour.setCondition(TourEvent::routeToolStarted, [&] { return tool; });

    // A device and one selected route: the garmin tour opens on its third step, three tokens on.
    int token = tour.stepToken();
    tour.start(tourNamed("garmin"));
    EXPECT_EQ(tour.state(), TourController::State::running(tourNamed("garmin"), 2));
    EXPECT_EQ(tour.stepToken(), token + 3);
    // Back onto a step whose condition holds stays there.
    tour.back();
    EXPECT_EQ(tour.state().index, 1);
    EXPECT_EQ(tour.progressText(), "Step 2 of 3");
    // A device but no route: step 2.
    route = false;
    tour.start(tourNamed("garmin"));
    EXPECT_EQ(tour.state().index, 1);

    // The route tool already active: the route tour opens on step 2; two added points leave 2 and 3.
    tool = true;
    tour.start(tourNamed("route"));
    EXPECT_EQ(tour.progressText(), "Step 2 of 5");
    tour.report(TourEvent::routePointAdded);
    tour.report(TourEvent::routePointAdded);
    EXPECT_EQ(tour.state().index, 3);
    // Events of other steps and reports during a step without completion change nothing.
    tour.report(TourEvent::routeSaved);
    EXPECT_EQ(tour.state().index, 3);
    tour.next();
    token = tour.stepToken();
    // next on the last step: done, token unchanged; then reports and next change nothing.
    tour.report(TourEvent::routeSaved);
    EXPECT_EQ(tour.state(), TourController::State::done(tourNamed("route")));
    EXPECT_EQ(tour.stepToken(), token);
    EXPECT_FALSE(tour.progressText().has_value());
    tour.next();
    tour.report(TourEvent::routeSaved);
    EXPECT_TRUE(tour.state().isDone());
    tour.end();
    tour.report(TourEvent::routeToolStarted);
    EXPECT_TRUE(tour.state().isIdle());

    // An event reported before its step counts for nothing later.
    tool = false;
    tour.start(tourNamed("import"));
    tour.report(TourEvent::baseCampImported);
    tour.report(TourEvent::baseCampFolderChooserOpened);
    EXPECT_EQ(tour.state().index, 1);
    tour.back();
    tour.back(); // Back on the first step does nothing
    EXPECT_EQ(tour.state().index, 0);

    // A tour without steps is done at once, token unchanged; starting replaces a running tour.
    token = tour.stepToken();
    tour.start(Tour{QStringLiteral("empty"), {}, {}, {}, {}});
    EXPECT_TRUE(tour.state().isDone());
    EXPECT_EQ(tour.stepToken(), token);
    tour.start(tourNamed("print"));
    EXPECT_EQ(tour.stepToken(), token + 1);
    EXPECT_EQ(tour.progressText(), "Step 1 of 3");

    // An equal state tells nobody.
    QSignalSpy changed(&tour, &TourController::stateChanged);
    tour.setState(tour.state());
    EXPECT_EQ(changed.count(), 0);
}

TEST(TourLayout, TooltipPlacement)
{
    using TourLayout::tooltipFrame;
    const auto none = TourStep::ToolbarHint::none;
    const auto trailing = TourStep::ToolbarHint::trailing;
    struct Case
    {
        const char *name;
        std::optional<QRectF> spotlight;
        TourStep::ToolbarHint hint;
        QSizeF container;
        QPointF topLeft;
    };
    const Case cases[] = {
        {"most room on the right", QRectF(300, 300, 200, 100), none, {1200, 800}, {514, 300}},
        {"no spotlight, trailing hint", std::nullopt, trailing, {1200, 800}, {924, 16}},
        {"no spotlight", std::nullopt, none, {1200, 800}, {470, 16}},
        // Rooms below 50, above 40, right 120, left -30.
        {"rooms 50/40/120/-30", QRectF(260, 220, 300, 350), none, {970, 800}, {574, 220}},
        // Equal room below and above, less on the sides: below.
        {"tie goes below", QRectF(40, 300, 900, 100), none, {1000, 700}, {360, 414}},
        {"too small a container", std::nullopt, none, {200, 100}, {16, 16}},
    };
    for (const Case &c : cases) {
        const QRectF frame = tooltipFrame(c.spotlight, c.hint, 260, 150, c.container);
        EXPECT_EQ(frame.topLeft(), c.topLeft) << c.name;
        EXPECT_EQ(frame.size(), QSizeF(260, 150)) << c.name;
    }
    EXPECT_EQ(TourLayout::clampIntoBounds(QRectF(-50, 900, 10, 10), QRectF(16, 16, 100, 100)),
              QRectF(16, 106, 10, 10));
}
