#include "app/state/tourcontroller.h"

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
