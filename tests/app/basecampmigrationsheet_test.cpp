/*
 * Drives the BaseCamp migration sheet as a user would, over in-memory libraries and one library in
 * a store file. The sheet needs a .gfi file, which gives the tree of folders and lists, and a GPX
 * file, which gives the items; the import then runs at once on an empty library and asks first on
 * one with folders. Tests read the outcome from three sides: the texts visible on the sheet, the
 * library as one line of text, and the hooks that tell the window what happened. In that line,
 * parentheses enclose a folder's content and braces a list's.
 */
#include "app/basecampmigrationsheet.h"

#include "app/fernquarrycommands.h"
#include "app/mainwindow.h"
#include "formats/basecamptesting_test.h"
#include "formats/testsupport/printers.h"
#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "settings/appearanceapply.h"
#include "state/appstate.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace fq {
namespace {

// The texts the user can see on the sheet right now, in widget order.
QStringList visibleTexts(const QWidget &sheet)
{
    QStringList texts;
    for (const QLabel *label : sheet.findChildren<QLabel *>()) {
        // isVisibleTo() asks whether the label would show if the sheet did, so this also works for
        // sheets that a test never shows.
        if (label->isVisibleTo(&sheet) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// Compares the whole text, so "Choose…" does not find "Choose FolderData.gfi…". Returns null when
// no button matches.
QPushButton *button(const QWidget &parent, const QString &text)
{
    for (QPushButton *candidate : parent.findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// A button that does not exist counts as not shown, so a false result does not tell a hidden
// button from a missing one.
bool shows(const QWidget &sheet, const QString &buttonText)
{
    const QPushButton *found = button(sheet, buttonText);
    return found && found->isVisibleTo(&sheet);
}

// Gives a test an empty in-memory library and a temporary directory with a sample .gfi. The sheets
// work on the context of the store held here, so a sheet has to be gone before the store is
// replaced.
class MigrationSheet : public ::testing::Test
{
protected:
    // Tests that loop over cases call this again by hand to start from an empty library and the
    // whole sample file. That works because mkpath() also succeeds on a directory that exists. The
    // recorded calls are not cleared here.
    void SetUp() override
    {
        LibraryStoreError error;
        store = ModelContainer::open(":memory:", &error);
        ASSERT_TRUE(store);
        gfiPath = dir.filePath("4.7/FolderData.gfi");
        // The name of the parent directory matters: the sheet shows it in parentheses after the
        // file name, as in "FolderData.gfi (4.7)".
        ASSERT_TRUE(QDir(dir.path()).mkpath("4.7"));
        ASSERT_TRUE(test::writeFile(gfiPath, test::sampleGfi()));
    }

    // The hooks note their calls in order, so a test can tell a replacement, "emptied" then
    // "migrated", from a plain import, which gives "migrated" alone.
    std::unique_ptr<MigrationSheetView> makeSheet(std::optional<QString> found)
    {
        MigrationSheetView::WindowHooks hooks{[this] { calls.append("emptied"); },
                                              [this] { calls.append("migrated"); }};
        auto sheet = std::make_unique<MigrationSheetView>(found, context(), hooks);
        sheet->show();
        return sheet;
    }

    // A sheet over a library that holds the folder "Mine", with "Start import" clicked: it asks.
    std::unique_ptr<MigrationSheetView> askingBeforeMigrating()
    {
        addFolder("Mine");
        auto sheet = makeSheet(gfiPath);
        sheet->chooseGPX(test::collectionGPXPath());
        // The click must return while the question is still open: callers look the message box up
        // among the sheet's children and answer it themselves.
        button(*sheet, "Start import")->click();
        return sheet;
    }

    ModelContext &context() { return store->mainContext(); }
    void addFolder(const QString &name) { context().create<Folder>(name, QDateTime::currentDateTimeUtc()); }

    QTemporaryDir dir;
    QString gfiPath;
    std::unique_ptr<ModelContainer> store;
    QStringList calls;
    // Labels and values alternate, in the order of the sheet's rows. Items count once however many
    // lists hold them: Summit stands in both Alps and Misc, yet Summit, Camp and Spring make 3
    // waypoints.
    const QStringList reportTexts{"Folders", "1", "Lists",  "3", "Waypoints", "3",
                                  "Tracks",  "2", "Routes", "1", "Unmatched", "Ridge, Ghost"};
};

TEST_F(MigrationSheet, withoutADatabaseFoundTheUserChoosesBothFilesFirst)
{
    auto sheet = makeSheet(std::nullopt);
    EXPECT_EQ(sheet->size(), QSize(460, 400));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(visibleTexts(*sheet).contains("FolderData.gfi not found automatically."));
    EXPECT_TRUE(visibleTexts(*sheet).contains("No file selected"));
    // The import needs both files, so the button stays disabled here, stays so with the .gfi
    // alone, and is enabled once the GPX file is chosen too.
    EXPECT_FALSE(button(*sheet, "Start import")->isEnabled());

    // The chooser the button opens hands its file to the sheet.
    button(*sheet, "Choose FolderData.gfi…")->click();
    auto *dialog = sheet->findChild<QFileDialog *>();
    ASSERT_TRUE(dialog);
    // The character classes let the filter match the extension in upper or lower case, also where
    // file names are case-sensitive.
    EXPECT_TRUE(dialog->nameFilters().join(' ').contains("*.[gG][fF][iI]"));
    dialog->selectFile(gfiPath);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_TRUE(visibleTexts(*sheet).contains("Found: FolderData.gfi (4.7)"));
    EXPECT_FALSE(visibleTexts(*sheet).contains("FolderData.gfi not found automatically."));
    EXPECT_FALSE(button(*sheet, "Start import")->isEnabled());

    sheet->chooseGPX(test::collectionGPXPath());
    EXPECT_TRUE(visibleTexts(*sheet).contains("collection.gpx"));
    EXPECT_TRUE(button(*sheet, "Start import")->isEnabled());
}

TEST_F(MigrationSheet, anEmptyLibraryIsMigratedAtOnceAndTheReportStays)
{
    auto sheet = makeSheet(gfiPath);
    sheet->chooseGPX(test::collectionGPXPath());
    button(*sheet, "Start import")->click();

    // With nothing in the library to lose there is no question, and nothing is emptied: the one
    // hook that runs is "migrated".
    EXPECT_FALSE(sheet->findChild<QMessageBox *>());
    EXPECT_EQ(calls, QStringList{"migrated"});
    const QStringList texts = visibleTexts(*sheet);
    EXPECT_EQ(texts.mid(texts.indexOf("Folders"), reportTexts.size()), reportTexts);
    EXPECT_FALSE(shows(*sheet, "Start import")); // a second run needs the sheet opened again
    EXPECT_EQ(test::describeLibrary(context()),
              "Trips(Alps{W:Summit,Camp T:Ascent}) Misc{W:Summit R:Loop} Unlisted Data{W:Spring T:Ridge}");
    EXPECT_FALSE(context().hasChanges()); // saved

    // Everything matched: no "Unmatched" row, the other five always.
    auto other = ModelContainer::open(":memory:", nullptr);
    // This sheet has a library of its own, is never shown and gets empty hooks, so the import must
    // also run without any.
    MigrationSheetView matched(gfiPath, other->mainContext(), {});
    // The new .gfi names one list with one waypoint. The collection's other items are not brought
    // in by themselves: the report stays at 1 list and 1 waypoint.
    ASSERT_TRUE(
        test::writeFile(gfiPath, test::GfiBuilder().list(1, "Misc").member('W', 1, "Summit").bytes()));
    matched.chooseGPX(test::collectionGPXPath());
    matched.startImport();
    const QStringList matchedTexts = visibleTexts(matched);
    EXPECT_EQ(matchedTexts.mid(matchedTexts.indexOf("Folders"), 10),
              (QStringList{"Folders", "0", "Lists", "1", "Waypoints", "1", "Tracks", "0", "Routes", "0"}));
    EXPECT_FALSE(matchedTexts.contains("Unmatched"));
}

TEST_F(MigrationSheet, aLibraryWithFoldersIsReplacedOrAddedToOnlyAfterAsking)
{
    const struct
    {
        QString answer;
        QString library; // empty: as it was
        QStringList calls;
    } cases[] = {
        {"Cancel", "", {}},
        {"Replace library",
         "Trips(Alps{W:Summit,Camp T:Ascent}) Misc{W:Summit R:Loop} Unlisted Data{W:Spring T:Ridge}",
         {"emptied", "migrated"}},
        {"Add to library",
         "Mine() Trips(Alps{W:Summit,Camp T:Ascent}) Misc{W:Summit R:Loop} Unlisted Data{W:Spring T:Ridge}",
         {"migrated"}},
    };
    // The library holds "Mine" when the question comes. Cancel keeps it and calls no hook, Replace
    // drops it before the import, and Add puts the imported tree beside it.
    for (const auto &c : cases) {
        SetUp();
        // SetUp() leaves the calls of the case before in place, so they are cleared here.
        calls.clear();
        auto sheet = askingBeforeMigrating();
        auto *question = sheet->findChild<QMessageBox *>();
        ASSERT_TRUE(question) << c.answer.toStdString();
        EXPECT_EQ(question->text(), "Library already contains data.");
        EXPECT_EQ(question->informativeText(),
                  "Replace deletes all existing folders, lists and items before importing.");
        EXPECT_EQ(question->buttonRole(button(*question, "Replace library")), QMessageBox::DestructiveRole);
        button(*question, c.answer)->click();

        EXPECT_EQ(test::describeLibrary(context()), c.library.isEmpty() ? "Mine()" : c.library)
            << c.answer.toStdString();
        EXPECT_EQ(calls, c.calls) << c.answer.toStdString();
        // After Cancel the user can start again from the same sheet; after a finished import the
        // button is gone.
        EXPECT_EQ(shows(*sheet, "Start import"), c.answer == "Cancel") << c.answer.toStdString();
    }
}

// Over a .gfi that ends inside a record, or holds no folders or lists, the question before
// replacing says so, while the library can still be kept.
TEST_F(MigrationSheet, theQuestionBeforeReplacingNamesWhatTheGfiLacks)
{
    // The whole sample has 13 records. Without its last 3 bytes the 13th is incomplete, so 12 were
    // read; with 2 stray bytes after it, all 13 were. The last case has a record header but no
    // payload, so no record was read and there is no tree either: both sentences appear, the early
    // end first.
    const struct
    {
        QByteArray gfi;
        QString sentence;
    } cases[] = {
        {test::sampleGfi().chopped(3), "FolderData.gfi ended early; 12 records were read."},
        {test::sampleGfi() + test::uint32LE(9).left(2), "FolderData.gfi ended early; 13 records were read."},
        {test::GfiBuilder().bytes(), "FolderData.gfi holds no folders or lists."},
        {test::GfiBuilder().bytes() + test::uint32LE(9) + 'W',
         "FolderData.gfi ended early; no records were read. FolderData.gfi holds no folders or lists."},
    };
    for (const auto &c : cases) {
        SetUp();
        ASSERT_TRUE(test::writeFile(gfiPath, c.gfi));
        auto sheet = askingBeforeMigrating();
        auto *question = sheet->findChild<QMessageBox *>();
        ASSERT_TRUE(question) << c.sentence.toStdString();
        // What the file lacks follows the standard warning in the same text, so the user reads it
        // before choosing to delete anything.
        EXPECT_EQ(question->informativeText(),
                  "Replace deletes all existing folders, lists and items before importing. " + c.sentence);
        button(*question, "Cancel")->click();
        EXPECT_EQ(test::describeLibrary(context()), "Mine()");
    }
}

TEST_F(MigrationSheet, replacingClearsWhatTheWindowShowedAndZoomsToFit)
{
    addFolder("Mine");
    AppState state;
    // 42 stands for an item the window showed before the library was replaced; such an id must not
    // stay in the visible set.
    state.setVisibleItems({42});
    MigrationSheetView sheet(gfiPath, context(), MigrationSheetView::hooksFor(state));
    sheet.chooseGPX(test::collectionGPXPath());
    // Calling this with true replaces the library directly, without the question that startImport
    // would raise here. The hooks from hooksFor() then act on the real window state.
    sheet.runMigration(true);
    ASSERT_TRUE(sheet.report());
    EXPECT_FALSE(state.visibleItems().contains(42));
    EXPECT_TRUE(state.zoomToFitTrigger());
}

TEST_F(MigrationSheet, aFileChosenByHandIsUsedAndItsErrorShownInStepThree)
{
    addFolder("Mine");
    auto sheet = makeSheet(gfiPath);
    sheet->chooseGfi(test::collectionGPXPath()); // a GPX file where the .gfi belongs
    EXPECT_TRUE(visibleTexts(*sheet).contains("Found: collection.gpx (basecamp)"));
    sheet->chooseGPX(test::collectionGPXPath());
    sheet->runMigration(true);

    // The .gfi is read before the library is emptied. A file that cannot be read thus costs
    // nothing: "Mine" is still there, neither hook ran, and the error stands where the report
    // would.
    EXPECT_TRUE(visibleTexts(*sheet).contains("Not a .gfi file (bad magic)"));
    EXPECT_FALSE(visibleTexts(*sheet).contains("Folders"));
    EXPECT_FALSE(shows(*sheet, "Start import"));
    EXPECT_EQ(test::describeLibrary(context()), "Mine()"); // replacing never began
    EXPECT_TRUE(calls.isEmpty());

    // Pictures are written just when the variable names a directory; no check depends on them.
    if (const QString shots = qEnvironmentVariable("FQ_SCREENSHOT_DIR"); !shots.isEmpty())
        sheet->grab().save(QDir(shots).filePath("basecampmigrationsheet-error.png"));
}

// From File > Migrate from BaseCamp… of the main window: a .gfi cut off inside a record, its header
// included, still migrates what the records before the cut hold, and a .gfi of its header alone
// migrates nothing. Under the report, one sentence says what the file lacked.
TEST(MigrationFromTheMainWindow, aGfiThatEndsEarlyOrHoldsNoTreeMigratesWhatItHoldsAndSaysSo)
{
    const QString whole =
        "Trips(Alps{W:Summit,Camp T:Ascent}) Misc{W:Summit R:Loop} Unlisted Data{W:Spring T:Ridge}";
    // Five rows of label and value, ten texts in all. The comparison below stops there, so an
    // "Unmatched" row after them is not looked at.
    const QStringList wholeCounts{"Folders", "1",      "Lists", "3",      "Waypoints",
                                  "3",       "Tracks", "2",     "Routes", "1"};
    // The header of one more record: its length, then its type letter.
    const QByteArray nextHeader = test::uint32LE(9) + 'W';
    // A record header is 5 bytes, 4 for the length and 1 for the type, so cuts after 1 to 4 bytes
    // cover every incomplete header. Cutting the last record's payload changes the sentence to 12
    // records but neither the counts nor the library.
    const struct
    {
        const char *what;
        QByteArray gfi;
        QStringList counts;
        QString sentence;
        QString library;
    } cases[] = {
        {"cut inside the last record's payload", test::sampleGfi().chopped(3), wholeCounts,
         "FolderData.gfi ended early; 12 records were read.", whole},
        {"cut 1 byte into a record's header", test::sampleGfi() + nextHeader.left(1), wholeCounts,
         "FolderData.gfi ended early; 13 records were read.", whole},
        {"cut 2 bytes into a record's header", test::sampleGfi() + nextHeader.left(2), wholeCounts,
         "FolderData.gfi ended early; 13 records were read.", whole},
        {"cut 3 bytes into a record's header", test::sampleGfi() + nextHeader.left(3), wholeCounts,
         "FolderData.gfi ended early; 13 records were read.", whole},
        {"cut 4 bytes into a record's header", test::sampleGfi() + nextHeader.left(4), wholeCounts,
         "FolderData.gfi ended early; 13 records were read.", whole},
        {"the header alone",
         test::GfiBuilder().bytes(),
         {"Folders", "0", "Lists", "0", "Waypoints", "0", "Tracks", "0", "Routes", "0"},
         "FolderData.gfi holds no folders or lists.",
         ""},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString gfi = dir.filePath("FolderData.gfi");
        ASSERT_TRUE(test::writeFile(gfi, c.gfi)) << c.what;
        // Declared before the window so that it is destroyed after it: the window works on this
        // container's context.
        std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
        MainWindow window(FernquarryCommands::Hooks{}, container->mainContext());
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.what;

        QAction *migrate = window.commands()->action(QStringLiteral("Migrate from BaseCamp…"));
        ASSERT_TRUE(migrate) << c.what;
        // trigger() does nothing on a disabled action, so the commands are refreshed first, once
        // the window is exposed.
        window.commands()->refresh();
        migrate->trigger();
        auto *sheet = window.findChild<MigrationSheetView *>();
        ASSERT_TRUE(sheet) << c.what;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet)) << c.what;

        // Both files through the sheet's own choosers.
        const auto chooseThrough = [&](const QString &buttonText, const QString &path) {
            button(*sheet, buttonText)->click();
            QFileDialog *dialog = nullptr;
            // The dialog of the first file may still be a child of the sheet when the second one
            // opens, so the visible one is taken.
            for (QFileDialog *candidate : sheet->findChildren<QFileDialog *>()) {
                if (candidate->isVisible())
                    dialog = candidate;
            }
            ASSERT_TRUE(dialog) << buttonText.toStdString();
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        };
        chooseThrough(QStringLiteral("Choose FolderData.gfi…"), gfi);
        chooseThrough(QStringLiteral("Choose…"), test::collectionGPXPath());
        // The library is new and empty, so the import runs within the click and the report can be
        // read right after it.
        button(*sheet, "Start import")->click();

        const QStringList texts = visibleTexts(*sheet);
        EXPECT_EQ(texts.mid(texts.indexOf("Folders"), 10), c.counts) << c.what;
        // Here the sentence has a label of its own and must match it whole, unlike in the
        // question, where it follows other text.
        EXPECT_TRUE(texts.contains(c.sentence)) << c.what << ": " << texts.join(" | ").toStdString();
        EXPECT_EQ(test::describeLibrary(container->mainContext()), c.library) << c.what;
        if (const QString shots = qEnvironmentVariable("FQ_SCREENSHOT_DIR"); !shots.isEmpty()) {
            for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
                applyAppAppearance(appearance);
                // Lets the widgets take on the new appearance before the picture is taken.
                QCoreApplication::processEvents();
                const QString name = QStringLiteral("basecampmigrationsheet-%1-%2.png")
                                         .arg(QString(c.what).replace(' ', '-'),
                                              appearance == AppAppearance::dark ? "dark" : "light");
                sheet->grab().save(QDir(shots).filePath(name));
            }
            // The appearance applies to the whole application, so it is set back for the cases and
            // tests that follow.
            applyAppAppearance(AppAppearance::system);
        }
        sheet->reject();
    }
}

// From File > Migrate from BaseCamp… over a library in a store file: an export whose waypoints lie
// at NaN, at 91 and at +Inf, and whose route has a point at 9e999, migrates everything else, says
// what it left out, and is saved; later saves go on, and the next launch finds what the run kept.
TEST(MigrationFromTheMainWindow, positionsThatAreNoPlaceAreLeftOutSaidAndNeverStored)
{
    QTemporaryDir dir;
    const QString gfi = dir.filePath("FolderData.gfi");
    // "Lost" is named by the list Trip but has no usable position in the GPX file. "Hut" is the
    // reverse: no record names it, so it ends up in "Unlisted Data".
    ASSERT_TRUE(test::writeFile(gfi, test::GfiBuilder()
                                         .list(1, "Trip")
                                         .list(2, "Unlisted Data")
                                         .member('W', 1, "Lost")
                                         .member('R', 1, "Loop")
                                         .bytes()));
    const QString gpx = dir.filePath("My Collection.gpx");
    ASSERT_TRUE(test::writeFile(gpx, R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="BaseCamp" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="46.5" lon="8.5"><name>Hut</name></wpt>
  <wpt lat="nan" lon="8"><name>Lost</name></wpt>
  <wpt lat="91" lon="8"><name>Past the pole</name></wpt>
  <wpt lat="46" lon="inf"><name>Off the map</name></wpt>
  <rte><name>Loop</name>
    <rtept lat="46" lon="8"/><rtept lat="46.1" lon="9e999"/><rtept lat="46.2" lon="8.2"/>
  </rte>
</gpx>
)"));
    const QString storePath = dir.filePath("Library.store");
    const QString kept = "Trip{R:Loop} Unlisted Data{W:Hut}";
    // Takes the context as a parameter so that the same check runs on the library just migrated
    // and on the one read back from the file.
    const auto loopPoints = [](const ModelContext &context) {
        QList<GeoCoordinate> points;
        for (const Route *route : context.fetch<Route>()) {
            for (const RoutePoint *point : route->sortedPoints())
                points.append(point->coordinate());
        }
        return points;
    };
    // The middle one of three points is dropped, since 9e999 is too large for a double; the two
    // others keep their order.
    const QList<GeoCoordinate> loop{{46, 8}, {46.2, 8.2}};
    {
        LibraryStoreError error;
        // The container and the window end with this block, so the file is closed before it is
        // opened again below.
        std::unique_ptr<ModelContainer> container = ModelContainer::open(storePath, &error);
        ASSERT_TRUE(container) << error.message.toStdString();
        ModelContext &context = container->mainContext();
        MainWindow window(FernquarryCommands::Hooks{}, context);
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QAction *migrate = window.commands()->action(QStringLiteral("Migrate from BaseCamp…"));
        ASSERT_TRUE(migrate);
        window.commands()->refresh();
        migrate->trigger();
        auto *sheet = window.findChild<MigrationSheetView *>();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        sheet->chooseGfi(gfi);
        sheet->chooseGPX(gpx);
        button(*sheet, "Start import")->click();

        const QStringList texts = visibleTexts(*sheet);
        // The 4 are the waypoints at NaN, at latitude 91 and at infinite longitude, plus the one
        // route point. The route itself still counts, as it keeps two points.
        EXPECT_EQ(texts.mid(texts.indexOf("Folders"), 12),
                  (QStringList{"Folders", "0", "Lists", "2", "Waypoints", "1", "Tracks", "0", "Routes", "1",
                               "Left out", "4 points with an impossible position"}))
            << texts.join(" | ").toStdString();
        // "Lost" was found in the GPX file and then left out, so it is counted above and not
        // reported as unmatched.
        EXPECT_FALSE(texts.contains("Unmatched"));
        EXPECT_FALSE(texts.join(' ').contains("could not be saved")) << texts.join(" | ").toStdString();
        EXPECT_EQ(test::describeLibrary(context), kept);
        EXPECT_EQ(loopPoints(context), loop);
        EXPECT_FALSE(context.hasChanges()) << "the migration is saved";
        // Without the variable the pictures go to the temporary directory, so this test writes
        // them on every run.
        const QString shots = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath());
        for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
            applyAppAppearance(appearance);
            QCoreApplication::processEvents();
            sheet->grab().save(
                QDir(shots).filePath(QStringLiteral("basecampmigrationsheet-left-out-%1.png")
                                         .arg(appearance == AppAppearance::dark ? "dark" : "light")));
        }
        applyAppAppearance(AppAppearance::system);
        sheet->reject();

        // A later change of something else is saved too: nothing the store refuses waits with it.
        context.create<GPXList>("Later", QDateTime::currentDateTimeUtc());
        EXPECT_TRUE(context.save(&error)) << error.message.toStdString();
    }
    // The next launch finds exactly what the run kept.
    LibraryStoreError error;
    std::unique_ptr<ModelContainer> relaunched = ModelContainer::open(storePath, &error);
    // Opening the file is not enough: the main context is filled by loadMainContext(). The &&
    // keeps that call from running on a null container.
    ASSERT_TRUE(relaunched && relaunched->loadMainContext(&error)) << error.message.toStdString();
    EXPECT_EQ(test::describeLibrary(relaunched->mainContext()), "Later{} " + kept);
    // Counts waypoints in the whole store, so one that was left out cannot hide there outside
    // every list.
    EXPECT_EQ(relaunched->mainContext().fetchCount<Waypoint>(), 1);
    EXPECT_EQ(loopPoints(relaunched->mainContext()), loop);
}

TEST_F(MigrationSheet, escapeClosesTheSheetInEveryState)
{
    // State 0 has a GPX file but no .gfi, state 1 has both files and is ready to start, and state
    // 2 shows the report. The library is still empty when state 2 starts its import, so no
    // question stands in the way of the key.
    for (int state = 0; state < 3; ++state) {
        auto sheet = makeSheet(state == 0 ? std::nullopt : std::optional(gfiPath));
        sheet->chooseGPX(test::collectionGPXPath());
        if (state == 2)
            sheet->startImport();
        if (const QString shots = qEnvironmentVariable("FQ_SCREENSHOT_DIR"); !shots.isEmpty())
            sheet->grab().save(QDir(shots).filePath(QString("basecampmigrationsheet-%1.png").arg(state)));
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        EXPECT_FALSE(sheet->isVisible()) << state;
        EXPECT_EQ(sheet->result(), QDialog::Rejected) << state;
    }
}

} // namespace
} // namespace fq
