#include "app/mainwindowopener.h"

#include <gtest/gtest.h>

using namespace fq;
using W = MainWindowOpener::WindowInfo;
using A = MainWindowOpener::Action;

TEST(MainWindowOpener, DecidesFromTheWindowList)
{
    const W mainShown{QString("main"), "Fernquarry", true, false};
    const W mainHidden{QString("main"), "Fernquarry", false, false};
    const W mainMinimised{QString("main-2"), "Fernquarry", true, true};
    const W untitledFernquarry{std::nullopt, "Fernquarry", false, false};
    const W settingsTitledFernquarry{QString("settings"), "Fernquarry", true, false};
    const W mainish{QString("mainWindow"), "x", true, false};
    const W trackPoints{QString("trackPoints"), "Track Points", true, false};
    struct Case
    {
        const char *name;
        QList<W> windows;
        bool canOpen;
        A expected;
    };
    const Case cases[] = {
        {"main on screen, another window", {trackPoints, mainShown}, false, A::none},
        {"main hidden", {mainHidden, trackPoints}, false, A::show},
        {"main-… minimised", {mainMinimised}, true, A::show},
        {"no identifier, titled Fernquarry", {untitledFernquarry}, false, A::show},
        {"settings titled Fernquarry is no main window", {settingsTitledFernquarry}, true, A::open},
        {"main without hyphen prefix is no main window", {mainish}, false, A::notFound},
        {"nothing open, action stored", {}, true, A::open},
        {"nothing open, no action", {}, false, A::notFound},
        {"a visible candidate wins over a hidden one", {mainHidden, mainShown}, false, A::none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MainWindowOpener::decide(c.windows, c.canOpen), c.expected) << c.name;
    EXPECT_EQ(MainWindowOpener::actionName(A::notFound), "notFound");
}
