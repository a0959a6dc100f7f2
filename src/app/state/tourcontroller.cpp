/*
 * Converts tour events to and from their text by position in one table, and passes reports on as a
 * signal from a single shared controller.
 */
#include "tourcontroller.h"

#include <array>

namespace fq {

namespace {
// Must keep the order of TourEvent, whose values index it: waypointAdded is 5 in both.
constexpr std::array<const char *, 17> kTourEventNames = {
    "baseCampFolderChooserOpened",
    "baseCampImported",
    "placeSearchFocused",
    "placeQueryTyped",
    "placeResultPicked",
    "waypointAdded",
    "routeToolStarted",
    "routePointAdded",
    "routeSelected",
    "splitDialogOpened",
    "routeSplit",
    "tripSheetStarted",
    "tripSheetSaved",
    "routeSaved",
    "deviceConnected",
    "sentToDevice",
    "tripCreated",
};
} // namespace

QString tourEventRawValue(TourEvent event)
{
    return QString::fromLatin1(kTourEventNames[static_cast<std::size_t>(event)]);
}

std::optional<TourEvent> tourEventFromRawValue(const QString &raw)
{
    for (std::size_t i = 0; i < kTourEventNames.size(); ++i) {
        if (raw == QLatin1String(kTourEventNames[i]))
            return static_cast<TourEvent>(i);
    }
    return std::nullopt;
}

TourController &TourController::shared()
{
    // Created on the first call and never deleted, so no destructor runs during static teardown.
    static TourController *controller = new TourController;
    return *controller;
}

void TourController::report(TourEvent event)
{
    Q_EMIT reported(event);
}

} // namespace fq
