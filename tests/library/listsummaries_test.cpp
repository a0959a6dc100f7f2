/*
 * Checks two helpers that read library contents without changing them: one finds an existing list
 * that matches an incoming GPX document, the other words the question shown before a delete. The
 * first compares a name and three counts held in plain summaries. The second walks real folders,
 * lists and items, linked on the stack with no store behind them, and counts each contained item
 * once. The per-list counts that feed both are checked last.
 */
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/listsummaries.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <gtest/gtest.h>

namespace fq {
namespace {

using LibraryDuplicateCheck::ListSummary;

TEST(ListSummaries, findsADuplicateByTrimmedNameAndExactCounts)
{
    // Two waypoints, one track and no route, so a match needs the counts 2, 1, 0.
    GPXDocument document;
    document.waypoints.resize(2);
    document.tracks.resize(1);
    const QList<ListSummary> summaries = {
        {QStringLiteral("hike"), 2, 1, 1}, // one route more
        {QStringLiteral("hike"), 2, 1, 0},
        {QStringLiteral(" HIKE"), 2, 1, 0},
    };
    // Trimming and ignoring case turns "  Hike " into the stored "hike". Entry 0 fails on its
    // route count, and entry 1 wins over the equally good entry 2 because it comes first.
    EXPECT_EQ(LibraryDuplicateCheck::findDuplicate(QStringLiteral("  Hike "), document, summaries),
              summaries[1]);
    EXPECT_FALSE(LibraryDuplicateCheck::findDuplicate(QStringLiteral("Hike"), document, summaries.mid(0, 1)));
    EXPECT_FALSE(LibraryDuplicateCheck::findDuplicate(QStringLiteral("Hikes"), document, summaries));
    // Empty documents take part like any other.
    EXPECT_EQ(LibraryDuplicateCheck::findDuplicate(QStringLiteral("E"), GPXDocument{},
                                                   {{QStringLiteral("e"), 0, 0, 0}}),
              (ListSummary{QStringLiteral("e"), 0, 0, 0}));
}

TEST(ListSummaries, countsWhatADeleteRemoves)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Folder folder(QStringLiteral("F"), now), empty(QStringLiteral("E"), now), sub(QStringLiteral("S"), now);
    GPXList first(QStringLiteral("1"), now), second(QStringLiteral("2"), now),
        routes(QStringLiteral("3"), now);
    const auto made = Waypoint::make(QStringLiteral("W"), 0, 0);
    Waypoint &shared = *made;
    Track t1(QStringLiteral("T1")), t2(QStringLiteral("T2"));
    Route route(QStringLiteral("R"));
    first.addWaypoint(&shared);
    first.addTrack(&t1);
    second.addWaypoint(&shared);
    second.addTrack(&t2);
    folder.addList(&first);
    ASSERT_TRUE(folder.addSubfolder(&sub));
    sub.addList(&second);
    routes.addRoute(&route);

    // The three are the shared waypoint, T1 and T2, with T2 reached through the subfolder. The
    // route's list is outside the folder.
    EXPECT_EQ(
        deleteConfirmationMessage({&folder}),
        QStringLiteral("This removes the selected items from your library, including the 3 waypoints, tracks "
                       "and routes inside. You can undo this."));
    // The shared waypoint is counted once, however many selected containers hold it.
    EXPECT_EQ(deleteConfirmationMessage({&first, &second, &folder, &shared}),
              deleteConfirmationMessage({&folder}));
    EXPECT_EQ(deleteConfirmationMessage({&routes}),
              QStringLiteral(
                  "This removes the selected items from your library, including the 1 waypoint, track or "
                  "route inside. You can undo this."));
    const QString plain =
        QStringLiteral("This removes the selected items from your library. You can undo this.");
    // Items selected themselves are not "inside" anything, so no count appears.
    EXPECT_EQ(deleteConfirmationMessage({&shared, &t1}), plain);
    EXPECT_EQ(deleteConfirmationMessage({&empty}), plain);

    EXPECT_EQ(listCounts(first), (ItemCounts{1, 1, 0}));
    EXPECT_EQ(LibraryDuplicateCheck::summary(routes), (ListSummary{QStringLiteral("3"), 0, 0, 1}));
}

} // namespace
} // namespace fq
