// The sidebar's tree model over a small library: row order with nested folders, rows made only
// when first asked for, the search, and store changes that update only the rows they touch.

#include "library/modelcontext.h"
#include "library/routepoint.h"
#include "library/tracksegment.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/libraryordering.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/testsupport/libraryfixture.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <numeric>

using namespace fq;
using namespace fq::test;

namespace {

using K = SidebarTreeModel::NodeKind;

QStringList rowNames(const SidebarTreeModel &model, const QModelIndex &parent)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names << model.index(row, 0, parent).data().toString();
    return names;
}

QModelIndex child(const SidebarTreeModel &model, const QModelIndex &parent, const QString &name)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    return {};
}

class SidebarTreeModelTest : public LibraryFixture
{
protected:
    SidebarTreeModelTest()
    {
        settings = std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat);
        expansion = std::make_unique<LibraryExpansion>(settings);
        // Alps (Day 1, Day 2, subfolder Summer with Ridge), then the top-level list Unsorted.
        alps = folder("Alps");
        summer = folder("Summer", alps);
        day2 = list("Day 2", alps, 1);
        day1 = list("Day 1", alps, 0);
        ridge = list("Ridge", summer);
        unsorted = list("Unsorted");
        camp = waypoint("Camp", day1, 0, 46.5, 7.25);
        hut = waypoint("Hut 10", day1, 1);
        hut2 = waypoint("Hut 9", day1, 1);
        day1->addTrack(track("Ascent"));
        day1->addRoute(route("Loop"));
        unsorted->addWaypoint(camp); // one waypoint in two lists
        context().flushChanges();
        model = std::make_unique<SidebarTreeModel>(context());
        model->setExpansion(expansion.get());
    }

    // Walks the whole tree (making every row) and checks each change the model announces.
    void startTester()
    {
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    QModelIndex library() const { return model->librarySectionIndex(); }

    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings;
    std::unique_ptr<LibraryExpansion> expansion;
    Folder *alps, *summer;
    GPXList *day1, *day2, *ridge, *unsorted;
    Waypoint *camp, *hut, *hut2;
    std::unique_ptr<SidebarTreeModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(SidebarTreeModelTest, ShowsSectionsFoldersWithTheirListsThenSubfoldersAndItemsInLibraryOrder)
{
    EXPECT_EQ(rowNames(*model, {}), (QStringList{"Library", "Trips", "Devices"}));
    EXPECT_EQ(rowNames(*model, library()), (QStringList{"Alps", "Unsorted"}));
    const QModelIndex alpsRow = child(*model, library(), "Alps");
    EXPECT_EQ(rowNames(*model, alpsRow), (QStringList{"Day 1", "Day 2", "Summer"}));
    EXPECT_EQ(rowNames(*model, child(*model, alpsRow, "Summer")), QStringList{"Ridge"});
    // Waypoints by sortIndex then name as a file manager sorts them, then tracks, then routes.
    const QModelIndex day1Row = child(*model, alpsRow, "Day 1");
    EXPECT_EQ(rowNames(*model, day1Row), (QStringList{"Camp", "Hut 9", "Hut 10", "Ascent", "Loop"}));
    EXPECT_EQ(day1Row.data(SidebarTreeModel::BadgeRole).toInt(), 5);
    EXPECT_EQ(model->indexesFor(camp->objectId()).size(), 1); // Unsorted is not open yet
    model->rowCount(child(*model, library(), "Unsorted"));
    EXPECT_EQ(model->indexesFor(camp->objectId()).size(), 2);
}

TEST_F(SidebarTreeModelTest, MakesAListsRowsOnlyWhenFirstAskedFor)
{
    model->rowCount(library());
    const int before = model->builtRowCount();
    const QModelIndex alpsRow = child(*model, library(), "Alps");
    EXPECT_TRUE(model->hasChildren(child(*model, alpsRow, "Day 2")) == false);
    EXPECT_EQ(model->builtRowCount(), before + 3); // Day 1, Day 2, Summer; no items yet
    EXPECT_TRUE(model->hasChildren(child(*model, alpsRow, "Day 1")));
    EXPECT_EQ(model->builtRowCount(), before + 3);
}

TEST_F(SidebarTreeModelTest, SubtitlesAndEyes)
{
    const QModelIndex day1Row = child(*model, child(*model, library(), "Alps"), "Day 1");
    EXPECT_EQ(child(*model, day1Row, "Camp").data(SidebarTreeModel::SubtitleRole).toString(), "46.5000, 7.2500");
    // A track without two points and a route without a path have no second line.
    EXPECT_FALSE(child(*model, day1Row, "Ascent").data(SidebarTreeModel::SubtitleRole).isValid());
    EXPECT_FALSE(child(*model, day1Row, "Loop").data(SidebarTreeModel::SubtitleRole).isValid());

    using Eye = SidebarTreeModel::EyeState;
    auto eye = [](const QModelIndex &index) { return Eye(index.data(SidebarTreeModel::EyeRole).toInt()); };
    EXPECT_EQ(eye(child(*model, child(*model, library(), "Alps"), "Day 2")), Eye::disabled);
    EXPECT_EQ(eye(day1Row), Eye::hidden);
    QSet<ObjectId> all;
    for (const LibraryItem &item : items())
        all.insert(item.id());
    model->setVisibleItems(all);
    EXPECT_EQ(eye(day1Row), Eye::visible);
    EXPECT_EQ(eye(child(*model, library(), "Alps")), Eye::visible);
    all.remove(camp->objectId());
    model->setVisibleItems(all);
    EXPECT_EQ(eye(day1Row), Eye::hidden);
    EXPECT_EQ(eye(child(*model, day1Row, "Camp")), Eye::hidden);
    EXPECT_EQ(eye(child(*model, day1Row, "Hut 9")), Eye::visible);
}

TEST_F(SidebarTreeModelTest, SearchFiltersAndHoldsRowsOpenAndClearingRestoresStoredState)
{
    const QModelIndex alpsRow = child(*model, library(), "Alps");
    model->rowCount(child(*model, alpsRow, "Day 1"));
    EXPECT_FALSE(model->shouldBeOpen(alpsRow));

    startTester();
    model->setQuery("hut");
    EXPECT_EQ(rowNames(*model, library()), QStringList{"Alps"});
    const QModelIndex found = child(*model, library(), "Alps");
    EXPECT_TRUE(model->shouldBeOpen(found));
    EXPECT_EQ(rowNames(*model, found), QStringList{"Day 1"});
    const QModelIndex day1Row = child(*model, found, "Day 1");
    EXPECT_TRUE(model->shouldBeOpen(day1Row));
    EXPECT_EQ(rowNames(*model, day1Row), (QStringList{"Hut 9", "Hut 10"}));
    EXPECT_EQ(day1Row.data(SidebarTreeModel::BadgeRole).toInt(), 5); // the count ignores the search

    // A folder whose name matches shows its lists whole, in their stored state.
    model->setQuery("alp");
    const QModelIndex whole = child(*model, library(), "Alps");
    EXPECT_EQ(rowNames(*model, whole), (QStringList{"Day 1", "Day 2", "Summer"}));
    EXPECT_FALSE(model->shouldBeOpen(child(*model, whole, "Day 1")));
    EXPECT_EQ(model->rowCount(child(*model, whole, "Day 1")), 5);

    // Blanks open the top-level rows but filter nothing; lists inside folders keep their state.
    model->setQuery("  ");
    EXPECT_EQ(rowNames(*model, library()), (QStringList{"Alps", "Unsorted"}));
    EXPECT_TRUE(model->shouldBeOpen(child(*model, library(), "Alps")));
    EXPECT_FALSE(model->shouldBeOpen(child(*model, child(*model, library(), "Alps"), "Day 1")));

    model->setQuery("zzz");
    EXPECT_EQ(rowNames(*model, library()), QStringList{"No results for \"zzz\"."});

    model->setQuery("");
    EXPECT_EQ(rowNames(*model, library()), (QStringList{"Alps", "Unsorted"}));
    EXPECT_FALSE(model->shouldBeOpen(child(*model, library(), "Alps")));
}

TEST_F(SidebarTreeModelTest, StoreChangesTouchOnlyTheirRowsAndKeepTheOthers)
{
    startTester();
    const QModelIndex alpsRow = child(*model, library(), "Alps");
    const QPersistentModelIndex day1Row = child(*model, alpsRow, "Day 1");
    const QPersistentModelIndex hutRow = child(*model, day1Row, "Hut 10");
    const QPersistentModelIndex campRow = child(*model, day1Row, "Camp");
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);

    waypoint("Aaa", day1, 0);
    context().flushChanges();
    EXPECT_EQ(rowNames(*model, day1Row), (QStringList{"Aaa", "Camp", "Hut 9", "Hut 10", "Ascent", "Loop"}));
    EXPECT_TRUE(hutRow.isValid());
    EXPECT_EQ(hutRow.data().toString(), "Hut 10");

    // A rename that changes the order moves the row; the persistent index follows it.
    hut->setName("Alpha");
    context().flushChanges();
    EXPECT_EQ(rowNames(*model, day1Row), (QStringList{"Aaa", "Camp", "Alpha", "Hut 9", "Ascent", "Loop"}));
    EXPECT_EQ(hutRow.data().toString(), "Alpha");

    // A deleted model's rows go; a list moved to the top level moves its row there.
    context().deleteModel(camp);
    day2->setFolder(nullptr);
    context().flushChanges();
    EXPECT_FALSE(campRow.isValid());
    EXPECT_EQ(rowNames(*model, child(*model, library(), "Alps")), (QStringList{"Day 1", "Summer"}));
    EXPECT_EQ(rowNames(*model, library()), (QStringList{"Alps", "Unsorted", "Day 2"}));
    EXPECT_TRUE(day1Row.isValid());
    EXPECT_EQ(resets.count(), 0);
}

// Every other row of a long list going, and then others coming between the rest, each in one
// change: the rows are what the store holds, and indexes held on rows follow them or go with them.
TEST_F(SidebarTreeModelTest, ScatteredRowsGoingAndComingKeepHeldIndexesOnTheirRows)
{
    startTester();
    QList<Waypoint *> points;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        points << waypoint(QStringLiteral("P%1").arg(i * 2, 2, 10, QLatin1Char('0')), unsorted, 10 + i * 2);
        names << points.last()->name();
    }
    context().flushChanges();
    const QPersistentModelIndex listRow = child(*model, library(), "Unsorted");
    ASSERT_EQ(rowNames(*model, listRow), QStringList{"Camp"} + names);
    const QPersistentModelIndex going = child(*model, listRow, "P00");
    const QPersistentModelIndex staying = child(*model, listRow, "P02");
    const QPersistentModelIndex last = child(*model, listRow, "P78");
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);

    for (int i = 0; i < 40; i += 2) {
        context().deleteModel(points[i]);
        names.removeOne(points[i]->name());
    }
    context().flushChanges();
    EXPECT_EQ(rowNames(*model, listRow), QStringList{"Camp"} + names);
    EXPECT_FALSE(going.isValid());
    EXPECT_EQ(staying.data().toString(), "P02");
    EXPECT_EQ(staying.row(), 1);
    EXPECT_EQ(last.data().toString(), "P78");

    for (int i = 1; i < 80; i += 4)
        waypoint(QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')), unsorted, 10 + i);
    context().flushChanges();
    const QStringList rows = rowNames(*model, listRow);
    ASSERT_EQ(rows.size(), 1 + 20 + 20);
    EXPECT_TRUE(std::is_sorted(rows.cbegin() + 1, rows.cend())) << rows.join(' ').toStdString();
    EXPECT_EQ(staying.data().toString(), "P02");
    EXPECT_EQ(staying.row(), 2);
    EXPECT_EQ(last.data().toString(), "P78");
    EXPECT_EQ(last.row(), 40);
    EXPECT_EQ(resets.count(), 0);
}

// The rows of identities come as runs of neighbouring rows, one range per run, in both places a
// waypoint is listed.
TEST_F(SidebarTreeModelTest, SelectionOfIdentitiesIsOneRangePerRunOfRows)
{
    for (int i = 0; i < 6; ++i)
        waypoint(QStringLiteral("Q%1").arg(i), unsorted, 10 + i);
    context().flushChanges();
    const QModelIndex alpsRow = child(*model, library(), "Alps");
    const QModelIndex day1Row = child(*model, alpsRow, "Day 1");
    const QModelIndex listRow = child(*model, library(), "Unsorted");
    rowNames(*model, day1Row);
    rowNames(*model, listRow); // Camp, Q0 … Q5
    QSet<ObjectId> ids{camp->objectId()};
    for (const char *name : {"Q0", "Q1", "Q3", "Q4", "Q5"})
        ids.insert(model->idOf(child(*model, listRow, name)));
    ids.insert(999999999); // not shown anywhere

    QStringList ranges;
    for (const QItemSelectionRange &range : model->selectionOf(ids))
        ranges << range.parent().data().toString() + ":" + range.topLeft().data().toString() + "-" +
                      range.bottomRight().data().toString();
    ranges.sort();
    EXPECT_EQ(ranges, (QStringList{"Day 1:Camp-Camp", "Unsorted:Camp-Q1", "Unsorted:Q3-Q5"}));
    EXPECT_EQ(model->selectionOf(ids), model->selectionOf(ids));
    EXPECT_TRUE(model->selectionOf({}).isEmpty());
}

} // namespace

namespace {

// Long lists are ordered through collation keys; the order must be the one of the name comparison.
TEST(ItemOrderPermutation, MatchesTheNameComparisonOnALongList)
{
    QList<std::pair<qint64, QString>> keys;
    const QStringList names{"Hut 10", "hut 9", "Alm", "Éclair", "alm", "Zeta", "Hut 2", "Camp 100", "Camp 20",
                            "Brücke", "Bruecke", "camp 3", "Alm", "Ridge", "ridge 1", "Col", "Col 02", "Col 2"};
    for (int i = 0; i < names.size(); ++i)
        keys.append({i % 3 == 0 ? 1 : 0, names[i]});
    QList<qsizetype> expected(keys.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](qsizetype a, qsizetype b) {
        if (keys[a].first != keys[b].first)
            return keys[a].first < keys[b].first;
        return libraryorder::compareNames(keys[a].second, keys[b].second) < 0;
    });
    EXPECT_EQ(itemOrderPermutation(keys), expected);
}

} // namespace
