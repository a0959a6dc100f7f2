// The inspector's widgets on their own: the statistic tile, the open panel picker's request flag
// and outcomes, and an inspector over a very large selection.
#include "state/appstate.h"
#include "widgets/appcolors.h"
#include "widgets/cardframe.h"
#include "widgets/openpanelpicker.h"
#include "inspector/elevationchart.h"
#include "inspector/inspectorview.h"
#include "inspector/waypointdetail.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/waypoint.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace fq;

// The placeholder for a missing value changes the whole tile: the number is drawn in the muted
// colour and the unit is hidden although one was given, so that no lone "km" stands beside a dash.
TEST(StatCard, ADashIsMutedAndHidesItsUnit)
{
    StatCard missing(QStringLiteral("Distance"), StatCard::missingValue, QStringLiteral("km"));
    EXPECT_FALSE(missing.showsUnit());
    // The card is never shown, so isVisible would be false for every label. isHidden tells whether
    // the label itself was hidden.
    EXPECT_TRUE(missing.unitLabel()->isHidden());
    EXPECT_EQ(missing.valueLabel()->palette().color(QPalette::WindowText),
              AppColors::muted(AppColors::isDark(missing.palette())));

    StatCard present(QStringLiteral("Distance"), QStringLiteral("12.3"), QStringLiteral("km"));
    EXPECT_TRUE(present.showsUnit());
    EXPECT_FALSE(present.unitLabel()->isHidden());
    EXPECT_LT(present.unitLabel()->font().pointSizeF(), present.valueLabel()->font().pointSizeF());

    // An empty unit is treated like a hidden one even when there is a value.
    StatCard bare(QStringLiteral("Points"), QStringLiteral("12"), QString());
    EXPECT_FALSE(bare.showsUnit());
}

namespace {

// A window to hang pickers on, and a record of each choice they report. One entry in picks is one
// signal, however many paths it carries.
struct PickerHost
{
    QWidget window;
    QList<QStringList> picks;
    OpenPanelPicker *make(QStringList types, bool multiple, bool folders)
    {
        OpenPanelPicker::Options options;
        options.extensions = std::move(types);
        options.multiple = multiple;
        options.folders = folders;
        // The window is the picker's parent and so deletes it; tests use the returned pointer
        // without owning it.
        auto *picker = new OpenPanelPicker(&window, options, &window);
        QObject::connect(picker, &OpenPanelPicker::picked, &window,
                         [this](const QStringList &paths) { picks << paths; });
        return picker;
    }
};

} // namespace

// The picker is driven by a flag: raising it opens the panel, and closing the panel lowers it
// again. A cancel lowers the flag without a signal.
TEST(OpenPanelPicker, OnlyARaisedFlagOpensOnePanelAndCancelPicksNothing)
{
    PickerHost host;
    OpenPanelPicker *picker = host.make({"gpx", "fit"}, false, false);
    // Each letter is written as a pair of cases so that a file named TRACK.GPX also matches where
    // file names are case sensitive.
    const QString filter = QStringLiteral("Files (*.[gG][pP][xX] *.[fF][iI][tT])");
    EXPECT_EQ(OpenPanelPicker::nameFilter(picker->options()), filter);
    EXPECT_FALSE(picker->dialog());
    picker->setPresented(true);
    ASSERT_TRUE(picker->dialog());
    EXPECT_TRUE(picker->dialog()->isVisible());
    EXPECT_EQ(picker->dialog()->windowModality(), Qt::NonModal); // the window stays usable
    EXPECT_EQ(picker->dialog()->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(picker->dialog()->nameFilters(), QStringList{filter});
    picker->setPresented(true); // still open: nothing more
    // The picker's dialogs are found under the window, so a second panel from the repeated call
    // would be counted here.
    EXPECT_EQ(host.window.findChildren<QFileDialog *>().size(), 1);

    picker->dialog()->reject();
    EXPECT_FALSE(picker->isPresented());
    EXPECT_TRUE(host.picks.isEmpty());
    EXPECT_FALSE(picker->dialog());
}

// Several files chosen together arrive as one signal with a list of three, not as three signals.
TEST(OpenPanelPicker, AConfirmedChoiceReachesTheCallbackOnce)
{
    QTemporaryDir dir;
    // The files have to exist, because a dialog in an existing-files mode refuses names it can't
    // find.
    for (const char *name : {"a.gpx", "b.gpx", "c.gpx"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    PickerHost host;
    OpenPanelPicker *picker = host.make({"gpx"}, true, false);
    picker->setPresented(true);
    QFileDialog *panel = picker->dialog();
    ASSERT_TRUE(panel);
    panel->setDirectory(dir.path());
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    // QFileDialog reads several names from its name field when each is quoted.
    panel->selectFile(QStringLiteral("\"a.gpx\" \"b.gpx\" \"c.gpx\""));
    // QFileDialog declares accept as protected, so the test reaches it as a slot, by name.
    QMetaObject::invokeMethod(panel, "accept");
    EXPECT_FALSE(picker->isPresented());
    ASSERT_EQ(host.picks.size(), 1);
    EXPECT_EQ(host.picks[0].size(), 3);
    EXPECT_TRUE(host.picks[0][0].endsWith("a.gpx"));

    // Folders: directories only, the types play no part.
    OpenPanelPicker *folders = host.make({"gpx"}, false, true);
    folders->setPresented(true);
    ASSERT_TRUE(folders->dialog());
    EXPECT_EQ(folders->dialog()->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(folders->dialog()->testOption(QFileDialog::ShowDirsOnly));
    folders->dialog()->reject();
    EXPECT_FALSE(folders->isPresented());
    // The count is still the one from the file panel: the cancelled folder panel added nothing.
    EXPECT_EQ(host.picks.size(), 1);

    // Confirmed with nothing chosen: nothing reaches the callback, the flag still goes down.
    OpenPanelPicker *empty = host.make({"gpx"}, true, false);
    // The responder answers in place of a panel. Its optional holds an empty list, which stands
    // for a confirmation without files.
    OpenPanelPicker::setResponder([](OpenPanelPicker &) { return std::optional<QStringList>(QStringList()); });
    empty->setPresented(true);
    // The answer may come after setPresented has returned, so the event loop runs until the flag
    // goes down, for a second at most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !empty->isPresented(); }, 1000));
    // The responder is shared by all pickers, so it is removed here before it can answer for those
    // in other tests.
    OpenPanelPicker::setResponder({});
    EXPECT_EQ(host.picks.size(), 1);
}

// A large selection must not cost a widget for each item. The column keeps an entry for all 10,000
// but builds panels just for those near the visible part, and reuses panels whose item stays
// selected.
TEST(InspectorView, TenThousandSelectedWaypointsBuildOnlyTheVisiblePanels)
{
    auto container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    AppState state;
    QList<LibraryItem> items;
    QSet<ObjectId> ids;
    for (int i = 0; i < 10000; ++i) {
        auto *w = context.create<Waypoint>(QStringLiteral("W%1").arg(i), 46.0 + i * 1e-4, 8.0);
        items.append(w);
        ids.insert(w->objectId());
    }
    state.setLibraryItems(items);
    InspectorView view({&state, &context, nullptr});
    // The fixed size decides how many panels fit, and the limits on built panels below rest on it.
    view.resize(300, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QElapsedTimer timer;
    timer.start();
    state.setSelectedItems(ids);
    // Rebuilding inside this call puts the work within the measured time. The time is printed and
    // not checked, since it depends on the machine.
    view.rebuildNow();
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(view.content(), InspectorSelection::Content::items);
    EXPECT_EQ(view.itemColumn()->entryCount(), 10000);
    EXPECT_LT(view.itemColumn()->builtPanelCount(), 10);
    EXPECT_GT(view.itemColumn()->builtPanelCount(), 1);
    std::cout << "selecting 10,000 waypoints showed the inspector in " << elapsed << " ms\n";

    // Scrolling to the end makes the panels there.
    QScrollBar *bar = view.itemScroll()->verticalScrollBar();
    // The scroll bar gets its range from the layout, so events have to run before its maximum
    // means anything.
    QTest::qWait(10);
    bar->setValue(bar->maximum());
    // Placing at once builds the panels at the new position without waiting for another pass of
    // the event loop.
    view.itemColumn()->place();
    EXPECT_TRUE(view.panel(items.last().id()));
    EXPECT_LT(view.itemColumn()->builtPanelCount(), 30);

    // A panel that stays is kept; the others go.
    QWidget *kept = view.panel(items.last().id());
    state.setSelectedItems({items.last().id(), items.first().id()});
    view.rebuildNow();
    // The same pointer means the same widget, so whatever it holds, such as a half-typed name,
    // isn't lost when other items leave the selection.
    EXPECT_EQ(view.panel(items.last().id()), kept);
    EXPECT_EQ(view.itemColumn()->entryCount(), 2);

    // All of them again, in library order around the two that stayed.
    state.setSelectedItems(ids);
    view.rebuildNow();
    QList<ObjectId> all;
    for (const LibraryItem &item : std::as_const(items))
        all.append(item.id());
    // The ids come from an unordered set, so this order can come only from the library. Entries
    // that return have to be put between the first and last item, not appended after them.
    EXPECT_EQ(view.itemColumn()->keys(), all);
    EXPECT_EQ(view.panel(items.last().id()), kept);
}
