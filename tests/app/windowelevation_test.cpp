/*
 * Checks the path of elevation notes into AppState, first through the writer from
 * appStateNoteWriter and then through makeWindowElevationNotes with a real route. A write with
 * text sets the note under an object's id, and one with nullopt takes it away. The second half
 * clears the MapTiler key first, because the expected note depends on its absence.
 */
#include "state/appstate.h"
#include "app/windowelevation.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "preferences/apikeyfile.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace fq;

TEST(WindowElevation, NotesLandInTheWindowState)
{
    AppState state;
    QSignalSpy changed(&state, &AppState::elevationNotesChanged);
    const auto write = appStateNoteWriter(state);
    write(7, QStringLiteral("Elevation couldn't load."));
    write(7, QStringLiteral("Elevation couldn't load."));
    write(9, QStringLiteral("other"));
    EXPECT_EQ(state.elevationNotes(),
              (QHash<ObjectId, QString>{{7, "Elevation couldn't load."}, {9, "other"}}));
    write(7, std::nullopt);
    write(8, std::nullopt);
    EXPECT_EQ(state.elevationNotes(), (QHash<ObjectId, QString>{{9, "other"}}));
    // The three signals come from the first write for 7, the write for 9 and the removal of 7.
    // Repeating 7's text and clearing 8, which had no note, must stay silent.
    EXPECT_EQ(changed.size(), 3) << "unchanged notes are not announced";

    // Without a MapTiler key in the key file the route's note asks for one.
    APIKeyFile::shared().removeKey(APIKeyKind::mapTiler);
    auto container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    auto *route = context.create<Route>(QStringLiteral("r"));
    route->addPoint(
        context.create<RoutePoint>(46.5, 7.8, std::nullopt, std::nullopt, 0, RoutePointType::via));
    route->addPoint(
        context.create<RoutePoint>(46.6, 7.9, std::nullopt, std::nullopt, 1, RoutePointType::via));
    auto notes = makeWindowElevationNotes(state, context, {}, {});
    notes->updateElevationNote(*route);
    EXPECT_EQ(state.elevationNotes().value(route->objectId()),
              QStringLiteral("Add a MapTiler key in Settings to show elevation."));
}
