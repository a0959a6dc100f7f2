// The window as a user sees it: switching to Dark and back to Light in Settings repaints the library
// and the inspector at once, readable each time; every word and control reads in both
// appearances, from the menus to the wizard's error; the problem report fits the smallest window
// on every screen; starting Fernquarry again while a sheet waits brings that sheet forward; and
// the map opens where it was left, launch after launch.
#include "journeys/testsupport/journey.h"

#include "app/basecampmigrationsheet.h"
#include "app/contentview.h"
#include "app/fernquarryapp.h"
#include "app/mainwindow.h"
#include "app/reportproblemmodifier.h"
#include "app/singleinstance.h"
#include "app/tripplannermodifier.h"
#include "common/textcontrast.h"
#include "diagnostics/reportproblemmodel.h"
#include "diagnostics/ui/reportproblemsheet.h"
#include "formats/basecamptesting_test.h"
#include "inspector/avoidareassheet.h"
#include "map/mapcanvas.h"
#include "map/viewporttracking.h"
#include "preferences/preferences.h"
#include "routing/avoidareas.h"
#include "settings/addkeybutton.h"
#include "settings/appearanceapply.h"
#include "settings/settingswindow.h"
#include "settings/tasklauncher.h"
#include "sidebar/sidebarrowdelegate.h"
#include "trips/newtripsheet.h"
#include "widgets/appcolors.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace fq;
using namespace fq::journey;
using namespace fq::test;

namespace {

// The visible buttons of `sheet` that stick out of it, with their rectangles.
std::string buttonsOutside(QWidget *sheet)
{
    // An empty string means that all visible buttons fit, so callers compare the result with ""
    // and a failing comparison prints each offender with its position and the sheet's size.
    QStringList outside;
    for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
        if (!button->isVisible())
            continue;
        // Buttons can sit several layouts deep, so the position is mapped to the sheet before the
        // comparison. Touching the edge still counts as inside: in a sheet 400 wide, a button 80
        // wide at x 320 covers 320 to 399 and fits, while at 321 it is reported.
        const QRect rect(button->mapTo(sheet, QPoint(0, 0)), button->size());
        if (!sheet->rect().contains(rect))
            outside << QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                           .arg(button->text())
                           .arg(rect.x())
                           .arg(rect.y())
                           .arg(rect.width())
                           .arg(rect.height())
                           .arg(sheet->width())
                           .arg(sheet->height());
    }
    return outside.join(QStringLiteral("; ")).toStdString();
}

// Adds to Journey the steps that the window tests share: opening Settings and picking an
// appearance there, sampling text from a picture of the window, and taking a problem report from
// its form to its outcome. Colours are judged on grabbed pixels, so a widget that keeps an old
// colour fails even when the setting itself changed.
class WindowJourney : public Journey
{
protected:
    // The appearance is the whole process's: the next journey starts with the desktop's again.
    void TearDown() override
    {
        // Both halves of the reset are needed: removing the key clears the stored choice, and
        // applying `system` changes the appearance in force in this process, which lives on after
        // the test.
        Journey::TearDown();
        Preferences::remove(QStringLiteral("appAppearance"));
        applyAppAppearance(AppAppearance::system);
    }

    // The New Trip wizard from its menu, at its step of places; null when it does not show.
    NewTripSheet *openNewTripAtPlaces()
    {
        // GoogleTest's ASSERT macros need a function that returns void, so helpers that return a
        // value use EXPECT and hand back null. The caller then stops with its own ASSERT_NE.
        EXPECT_TRUE(choose("Trip Planner", "New Trip…"));
        NewTripSheet *wizard = nullptr;
        if (!waitFor([&] {
                // The wizard is asked for again at each poll, because it may not exist yet at the
                // first one. Null is tested before visibility for the same reason.
                wizard = content()->tripPlanner()->newTripSheet();
                return wizard && wizard->isVisible();
            }))
            return nullptr;
        // The wizard opens one step before the places, so this click brings it to the step that
        // callers expect.
        QTest::mouseClick(wizard->findChild<QPushButton *>("next"), Qt::LeftButton);
        return wizard;
    }

    SettingsWindow *openSettings()
    {
        EXPECT_TRUE(choose("Edit", "Preferences…"));
        SettingsWindow *settings = nullptr;
        // The wait's own result is dropped: after a timeout `settings` is still null, and that is
        // what callers test.
        waitFor([&] { return (settings = shownDialog<SettingsWindow>()) != nullptr; });
        return settings;
    }
    void pickAppearance(SettingsWindow *settings, const QString &title)
    {
        // The button is found by its visible text, so `title` must match the label exactly.
        // Clicking it, instead of calling applyAppAppearance, takes the switch through the
        // Settings window as a user would.
        for (QToolButton *button : settings->findChildren<QToolButton *>()) {
            if (button->text() == title) {
                QTest::mouseClick(button, Qt::LeftButton);
                // Runs the event loop for a moment so that pending repaints are done before the
                // caller takes a picture.
                QTest::qWait(20);
                return;
            }
        }
        ADD_FAILURE() << "Settings offers no appearance " << title.toStdString();
    }
    TextSample sidebarRowText(const QString &row)
    {
        // visualRect and nameRect are in the tree viewport's coordinates, while the picture is of
        // the whole window, so the viewport's origin is added. With the viewport at (10, 80), a
        // name at (30, 40) is sampled at (40, 120). The row has to be scrolled into view for its
        // pixels to be there.
        QAbstractItemView *tree = sidebarTree();
        const QModelIndex index = sidebarRow(row);
        const QRect name = SidebarRowDelegate::nameRect(tree->visualRect(index), index);
        return sampleText(window()->grab().toImage(), name.translated(tree->viewport()->mapTo(window(), QPoint(0, 0))));
    }
    // The inspector's widget with that object name (or, for a label, that text) as drawn.
    TextSample inspectorText(const QString &nameOrText)
    {
        // The loop does not stop at a match, so the last visible widget that fits is the one
        // sampled. Hidden ones are passed over because their rectangle would show whatever else is
        // drawn there.
        QWidget *found = nullptr;
        for (QWidget *widget : window()->inspectorColumn()->findChildren<QWidget *>()) {
            const auto *label = qobject_cast<QLabel *>(widget);
            if (widget->isVisible() && (widget->objectName() == nameOrText || (label && label->text() == nameOrText)))
                found = widget;
        }
        EXPECT_NE(found, nullptr) << "the inspector shows no " << nameOrText.toStdString();
        // EXPECT_NE records the failure but lets the function go on, so this return keeps a null
        // pointer from being used below.
        if (!found)
            return {};
        return sampleText(window()->grab().toImage(), QRect(found->mapTo(window(), QPoint(0, 0)), found->size()));
    }
    ReportProblemDialog *openReport()
    {
        EXPECT_TRUE(choose("Help", "Report a Problem…"));
        // The dialog is read with no wait, so the menu choice must have created it by the time
        // `choose` returns.
        auto *modifier = content()->findChild<ReportProblemModifier *>();
        ReportProblemDialog *sheet = modifier ? modifier->dialog() : nullptr;
        EXPECT_NE(sheet, nullptr) << "no report sheet";
        if (sheet) {
            // Log gathering may still be running when the sheet appears. Waiting up to ten seconds
            // here means that callers start their preview with the logs in, or with a failure
            // already recorded.
            EXPECT_TRUE(waitFor([&] { return !modifier->model()->gathering(); }, 10000)) << "no logs gathered";
        }
        return sheet;
    }
    // Writes a report and sends it from the preview; gives the screen it ends on.
    ReportProblemSheet::Screen previewAndSend(ReportProblemDialog *sheet, const std::string &when)
    {
        sheet->findChild<QPlainTextEdit *>("message")->setPlainText("The send to my eTrex stopped half way.");
        QTest::mouseClick(sheet->findChild<QPushButton *>("previewButton"), Qt::LeftButton);
        // The preview has to be showing before its picture, its fit and its Send button mean
        // anything, so the click on Send comes only after this wait.
        EXPECT_TRUE(waitFor([&] { return sheet->sheet()->screen() == ReportProblemSheet::Screen::preview; }));
        QTest::qWait(30);
        // Ordinary reports count upwards, so two previews in one test are saved under the endings
        // 1 and 2 and neither overwrites the other. A suggestion always takes 1 and leaves the
        // counter alone.
        screenshot(QStringLiteral("report-preview-%1").arg(sheet->sheet()->model()->isSuggestion() ? 1 : ++m_previews), sheet);
        EXPECT_EQ(buttonsOutside(sheet), "") << "the preview " << when;
        EXPECT_LE(sheet->frameGeometry().height(), window()->frameGeometry().height()) << "the preview " << when;
        QTest::mouseClick(sheet->findChild<QPushButton *>("sendButton"), Qt::LeftButton);
        // A timeout is not reported here. The function then returns `preview`, and the caller's
        // comparison with `sent` or `failed` is what fails.
        waitFor([&] { return sheet->sheet()->screen() != ReportProblemSheet::Screen::preview; }, 10000);
        QTest::qWait(30);
        return sheet->sheet()->screen();
    }
    // An outcome screen fits its words: every button inside, no empty band left by the preview.
    void expectFitted(ReportProblemDialog *sheet, const char *button, const std::string &what)
    {
        EXPECT_EQ(buttonsOutside(sheet), "") << what;
        QWidget *last = sheet->findChild<QPushButton *>(button);
        ASSERT_NE(last, nullptr);
        // Measures the empty band under the button: in a sheet 240 high, a button 28 high at y 200
        // ends at 228 and leaves 12, which is within the 24 allowed.
        const int below = sheet->height() - (last->mapTo(sheet, QPoint(0, 0)).y() + last->height());
        EXPECT_LE(below, 24) << what << ": " << below << " points below its last button";
        // The band alone would miss a sheet that kept the preview's height and moved its button
        // down with it, so the height has a limit of its own.
        EXPECT_LE(sheet->height(), 260) << what << " kept a height of " << sheet->height();
    }

private:
    // Starts at 0 for each test, because GoogleTest builds a new fixture object every time.
    int m_previews = 0;
};

} // namespace

// Settings stays open throughout, so each switch happens while the library and the inspector are
// already on screen. What this catches is a panel that takes its colours only when it is filled,
// and so stays in the old ones until the next selection.
TEST_F(WindowJourney, DarkAndBackToLightRepaintTheLibraryAndTheInspectorAtOnce)
{
    step("a list is imported and its track chosen");
    // A fatal failure inside a helper returns only from that helper. This macro checks for one and
    // stops the test as well.
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "Ridge walk"));
    ASSERT_TRUE(clickSidebarRow("Ridge walk"));
    SettingsWindow *settings = openSettings();
    ASSERT_NE(settings, nullptr) << "Edit > Preferences… opened no Settings window";

    step("Dark: the library and the track's panel are light on dark");
    pickAppearance(settings, "Dark");
    screenshot("window-dark-track");
    // The second sample is for the message only: GoogleTest evaluates the streamed part just when
    // the check fails.
    EXPECT_GE(sidebarRowText("Hut").ratio, 4.5) << sidebarRowText("Hut");
    EXPECT_GE(inspectorText("statValue").ratio, 4.5) << inspectorText("statValue");

    step("a waypoint chosen in Dark, then Light: its panel repaints without a new choice");
    // The waypoint's panel is filled while Dark is on and no row is clicked after the switch to
    // Light, so later readings show a repaint and not a rebuilt panel. With Hut chosen, Lake
    // serves as the row on plain paper.
    ASSERT_TRUE(clickSidebarRow("Hut"));
    EXPECT_GE(inspectorText("Lat").ratio, 4.5) << inspectorText("Lat");
    pickAppearance(settings, "Light");
    screenshot("window-light-waypoint");
    // The selection is the delegate's rounded band alone: the chosen row's indent stays as plain
    // as the next row's.
    const auto indentColour = [&](const QString &row) {
        QAbstractItemView *tree = sidebarTree();
        const QRect item = tree->visualRect(sidebarRow(row));
        // The item's rectangle begins after the tree's indent, so half of its left edge lies in
        // the middle of that indent: an item starting at x 40 is read at x 20, level with the
        // row's centre.
        const QPoint at = tree->viewport()->mapTo(window(), QPoint(item.left() / 2, item.center().y()));
        return window()->grab().toImage().pixelColor(at);
    };
    EXPECT_EQ(indentColour("Hut"), indentColour("Lake"));
    EXPECT_GE(sidebarRowText("Lake").ratio, 4.5) << sidebarRowText("Lake");
    EXPECT_GE(inspectorText("Lat").ratio, 4.5) << inspectorText("Lat");
    EXPECT_GE(inspectorText("latitudeField").ratio, 4.5) << inspectorText("latitudeField");

    step("and back to Dark with the same waypoint");
    pickAppearance(settings, "Dark");
    screenshot("window-dark-waypoint");
    EXPECT_GE(sidebarRowText("Lake").ratio, 4.5) << sidebarRowText("Lake");
    EXPECT_GE(inspectorText("Lat").ratio, 4.5) << inspectorText("Lat");
    EXPECT_GE(inspectorText("latitudeField").ratio, 4.5) << inspectorText("latitudeField");
    settings->close();
}

TEST_F(WindowJourney, TheWindowAndItsSheetsAreTintedLimeInLightAndDark)
{
    step("a list is imported and a waypoint chosen");
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "Ridge walk"));
    ASSERT_TRUE(clickSidebarRow("Hut"));
    for (const QString &appearance : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        step(appearance.toStdString() + ": the chosen row is Lime and its name reads on it");
        SettingsWindow *settings = openSettings();
        ASSERT_NE(settings, nullptr);
        pickAppearance(settings, appearance);
        settings->close();
        // Qt palettes hold separate colours for active and inactive windows, so the main window
        // must be active again after Settings closes before the chosen row is compared with Lime.
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        QTest::qWait(20);
        screenshot(QStringLiteral("window-tint-") + appearance.toLower());
        // Controls under a style sheet of their own take it too: the map's zoom slider fills in Lime.
        const QList<QSlider *> sliders = window()->findChildren<QSlider *>();
        // Without this check an empty list would pass, as the loop below would have nothing to
        // compare.
        ASSERT_FALSE(sliders.isEmpty());
        for (QSlider *slider : sliders)
            EXPECT_EQ(slider->palette().color(QPalette::Highlight), AppColors::lime());
        const TextSample chosen = sidebarRowText("Hut");
        // Building a QColor from a QRgb ignores the alpha, so the equality compares only the red,
        // green and blue that were drawn.
        EXPECT_EQ(QColor(chosen.background), AppColors::lime()) << chosen;
        EXPECT_GE(chosen.ratio, 4.5) << chosen;

        step(appearance.toStdString() + ": a sheet over the window takes the tint");
        ASSERT_TRUE(choose("Help", "Keyboard Shortcuts and Tips"));
        QDialog *sheet = nullptr;
        ASSERT_TRUE(waitFor([&] { return (sheet = shownDialog<QDialog>("shortcutsSheet")) != nullptr; }));
        QTest::qWait(20);
        screenshot(QStringLiteral("window-tint-sheet-") + appearance.toLower(), sheet);
        // These two read the sheet's palette, not its pixels, so they hold even when nothing on
        // the sheet is highlighted at that moment.
        EXPECT_EQ(sheet->palette().color(QPalette::Highlight), AppColors::lime());
        EXPECT_EQ(sheet->palette().color(QPalette::HighlightedText), AppColors::onLime());
        sheet->reject();
    }
}

// Each sheet here is opened after Dark was chosen. OpenSheetsFollowASwitchOfAppearance covers the
// other order, where the sheet is already open when the appearance changes.
TEST_F(WindowJourney, TheSheetsReadInDark)
{
    step("Dark chosen in Settings");
    SettingsWindow *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    pickAppearance(settings, "Dark");
    QTest::qWait(30);
    const QString settingsShot = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) +
                                 QStringLiteral("/fernquarry-journey-settings-dark.png");
    // One picture is both saved and sampled, so the file on disk shows exactly the pixels that
    // were judged.
    const QImage settingsImage = settings->grab().toImage();
    settingsImage.save(settingsShot);
    std::printf("  screenshot: %s\n", qPrintable(settingsShot));
    // The segments not chosen turn dark as well, not only the chosen one.
    for (QToolButton *button : settings->findChildren<QToolButton *>()) {
        if (button->text() != "Light")
            continue;
        const TextSample light =
            sampleText(settingsImage, QRect(button->mapTo(settings, QPoint(0, 0)), button->size()));
        // Contrast alone would pass a segment that had stayed light, since dark words on a light
        // ground read well too. The limit on the background's luminance is what shows that the
        // segment turned dark.
        EXPECT_LT(luminance(light.background), 0.1) << "the Light segment in Dark: " << light;
        EXPECT_GE(light.ratio, 4.5) << light;
    }
    settings->close();
    // Samples a named child from a picture of the sheet itself, so positions are mapped to the
    // sheet and not to the main window. A missing child is recorded as a failure and gives an
    // empty sample.
    const auto drawn = [](QWidget *sheet, const QString &name) {
        QWidget *widget = sheet->findChild<QWidget *>(name);
        EXPECT_NE(widget, nullptr) << "the sheet has no " << name.toStdString();
        return widget ? sampleText(sheet->grab().toImage(), QRect(widget->mapTo(sheet, QPoint(0, 0)), widget->size()))
                      : TextSample{};
    };

    step("the shortcut sheet: its key caps, and a search that finds nothing");
    ASSERT_TRUE(choose("Help", "Keyboard Shortcuts and Tips"));
    QDialog *shortcuts = nullptr;
    ASSERT_TRUE(waitFor([&] { return (shortcuts = shownDialog<QDialog>("shortcutsSheet")) != nullptr; }));
    QTest::qWait(30);
    screenshot("shortcuts-dark", shortcuts);
    EXPECT_GE(drawn(shortcuts, "keyCap").ratio, 4.5) << drawn(shortcuts, "keyCap");
    // The text must match no shortcut, because the noMatch line checked next is for a search
    // without results. Typing it key by key sends the search field the events a user's typing
    // would.
    QTest::keyClicks(shortcuts->findChild<QLineEdit *>("search"), "zzq");
    QTest::qWait(30);
    screenshot("shortcuts-nomatch-dark", shortcuts);
    EXPECT_GE(drawn(shortcuts, "noMatch").ratio, 4.5) << drawn(shortcuts, "noMatch");
    shortcuts->reject();

    step("the report sheet");
    ReportProblemDialog *report = openReport();
    ASSERT_NE(report, nullptr);
    screenshot("report-form-dark", report);
    EXPECT_GE(drawn(report, "prompt").ratio, 4.5) << drawn(report, "prompt");
    EXPECT_GE(drawn(report, "alsoIncluded").ratio, 4.5) << drawn(report, "alsoIncluded");
    report->reject();

    step("the task launcher");
    ASSERT_TRUE(choose("Help", "Task Launcher…"));
    TaskLauncherSheet *launcher = nullptr;
    ASSERT_TRUE(waitFor([&] { return (launcher = shownDialog<TaskLauncherSheet>()) != nullptr; }));
    QTest::qWait(30);
    screenshot("launcher-dark", launcher);
    launcher->reject();
}

namespace {

// Saves a picture of one widget (a menu, the settings window) beside the journey's own.
void saveShot(const QImage &image, const QString &name)
{
    // The same name gives the same path, and a second picture would replace the first, so callers
    // add the appearance to the name.
    const QString path = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) +
                         QStringLiteral("/fernquarry-journey-") + name + QStringLiteral(".png");
    image.save(path);
    std::printf("  screenshot: %s\n", qPrintable(path));
}

// An empty check box's or radio button's ring as drawn: its contrast with the field inside it and
// with the window around it.
struct Ring
{
    TextSample inside;
    // A contrast of 1 means two equal colours, so a ring that was never measured fails the check
    // for 3.
    double againstWindow = 1.0;
};

Ring ringOf(QAbstractButton *button)
{
    QStyleOptionButton option;
    // Copies the button's rectangle, state, palette and font metrics into the option, which the
    // style needs to work out where the indicator sits.
    option.initFrom(button);
    const bool radio = qobject_cast<QRadioButton *>(button) != nullptr;
    const QRect box = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    // Only the button is grabbed, so the indicator's rectangle already matches the picture and
    // needs no mapping.
    const QImage image = button->grab().toImage();
    Ring ring;
    ring.inside = sampleText(image, box);
    // Reads the surroundings two pixels to the right of the indicator. The clamp keeps the read
    // inside the picture: with the box ending at 17 it reads x 19, but in a picture 18 wide it
    // reads x 17.
    const QRgb window = image.pixel(std::min(box.right() + 2, image.width() - 1), box.top());
    ring.againstWindow = contrast(ring.inside.ink, window);
    return ring;
}

} // namespace

TEST_F(WindowJourney, EveryWordAndControlReadsInLightAndDark)
{
    // The route panel's link to the key it lacks, as drawn: blue, and readable.
    const auto expectLink = [&](const std::string &when) {
        AddKeyButton *link = nullptr;
        for (AddKeyButton *button : window()->inspectorColumn()->findChildren<AddKeyButton *>())
            if (button->isVisible())
                link = button;
        ASSERT_NE(link, nullptr) << "the route's panel offers no key" << when;
        const TextSample text =
            sampleText(window()->grab().toImage(), QRect(link->mapTo(window(), QPoint(0, 0)), link->size()));
        EXPECT_GE(text.ratio, 4.5) << link->text().toStdString() << when << ": " << text;
        // Blue must lead red by more than 40, which tells a link from plain text: (0, 100, 200)
        // passes, while a grey of (120, 120, 120) fails because 120 is not above 160.
        EXPECT_GT(qBlue(text.ink), qRed(text.ink) + 40) << "the link is not blue" << when << ": " << text;
    };
    step("a list is imported");
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "Ridge walk"));
    for (const QString &appearance : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        const std::string in = " in " + appearance.toStdString();
        const QString suffix = QStringLiteral("-") + appearance.toLower();

        step(appearance.toStdString() +
             " chosen: the Settings window's empty radio buttons and check boxes are ringed");
        SettingsWindow *settings = openSettings();
        ASSERT_NE(settings, nullptr);
        pickAppearance(settings, appearance);
        QTest::qWait(30);
        saveShot(settings->grab().toImage(), "appearance-settings" + suffix);
        int rings = 0;
        for (QAbstractButton *button : settings->findChildren<QAbstractButton *>()) {
            const bool box = qobject_cast<QRadioButton *>(button) || qobject_cast<QCheckBox *>(button);
            // Checked controls are left out because the measurement is of an empty one's ring, and
            // disabled ones because they are not held to this contrast.
            if (!box || button->isChecked() || !button->isEnabled())
                continue;
            // Counting the controls that were measured lets the check after the loop fail if the
            // filter skipped them all.
            ++rings;
            const Ring ring = ringOf(button);
            EXPECT_GE(ring.inside.ratio, 3.0) << button->text().toStdString() << in << ": " << ring.inside;
            // Both sides of the ring matter: one that stands out from its field could still blend
            // into the window around it.
            EXPECT_GE(ring.againstWindow, 3.0) << button->text().toStdString() << in << " against the window";
        }
        EXPECT_GE(rings, 2) << "no empty radio button or check box" << in;
        // The key rows further down.
        auto *scroll = settings->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTest::qWait(20);
        saveShot(settings->grab().toImage(), "appearance-settings-keys" + suffix);
        scroll->verticalScrollBar()->setValue(0);
        settings->close();
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));

        step(appearance.toStdString() + ": the File menu's disabled items read as disabled, drawn flat");
        // The menu is popped up directly further down, so the commands are refreshed first to make
        // each item's enabled state fit the current selection.
        window()->commands()->refresh();
        QMenu *file = nullptr;
        // Menu titles may carry a mnemonic mark, so "&File" is compared as "File". text() returns
        // a copy, and removing the mark leaves the action itself as it was.
        for (QAction *top : window()->menuBar()->actions())
            if (top->text().remove(QLatin1Char('&')) == QLatin1String("File"))
                file = top->menu();
        ASSERT_NE(file, nullptr) << "no File menu";
        QAction *enabled = menuAction("File", "Import…");
        QAction *disabled = menuAction("File", "Print Trip Sheet…");
        ASSERT_TRUE(enabled && disabled);
        ASSERT_TRUE(enabled->isEnabled());
        ASSERT_FALSE(disabled->isEnabled()) << "Print Trip Sheet… is enabled without a route";
        // popup() returns at once, where exec() would block until the menu closed, so the test can
        // grab the menu while it is open.
        file->popup(window()->mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
        // Clears any highlighted item, whose band would otherwise change the background and the
        // text colour being sampled.
        file->setActiveAction(nullptr);
        QTest::qWait(30);
        const QImage menu = file->grab().toImage();
        saveShot(menu, "appearance-file-menu" + suffix);
        const TextSample on = sampleText(menu, file->actionGeometry(enabled));
        const TextSample off = sampleText(menu, file->actionGeometry(disabled));
        // Hidden before the checks, so that the popup is out of the way of the wizard steps
        // whatever the comparisons find.
        file->hide();
        EXPECT_GE(on.ratio, 4.5) << "Import…" << in << ": " << on;
        // An embossed copy stood out from the menu more than the enabled text did.
        EXPECT_LT(off.ratio, on.ratio / 2) << "Print Trip Sheet…" << in << ": " << off << " beside " << on;
        // Both items must lie on the same paper, otherwise their two contrast ratios could not be
        // compared with each other.
        EXPECT_EQ(off.background, on.background);

        step(appearance.toStdString() + ": the New Trip wizard's error");
        NewTripSheet *wizard = openNewTripAtPlaces();
        ASSERT_NE(wizard, nullptr);
        auto *end = wizard->findChild<QLineEdit *>("endText");
        ASSERT_NE(end, nullptr);
        QTest::keyClicks(end, "Atlantis");
        QTest::keyClick(end, Qt::Key_Return);
        auto *error = wizard->findChild<QLabel *>("error");
        // The label is found before there is an error to show, so the wait asks for text as well
        // as visibility.
        ASSERT_TRUE(waitFor([&] { return error->isVisible() && !error->text().isEmpty(); }))
            << "no error line";
        QTest::qWait(20);
        screenshot("appearance-wizard-error" + suffix, wizard);
        const TextSample errorText =
            sampleText(wizard->grab().toImage(), QRect(error->mapTo(wizard, QPoint(0, 0)), error->size()));
        EXPECT_GE(errorText.ratio, 4.5) << error->text().toStdString() << in << ": " << errorText;
        // Red must lead green by more than 60: an ink of (200, 40, 40) passes, while any grey
        // fails because its channels are equal.
        EXPECT_GT(qRed(errorText.ink), qGreen(errorText.ink) + 60)
            << "the error is not red" << in << ": " << errorText;
        QTest::mouseClick(wizard->findChild<QPushButton *>("cancel"), Qt::LeftButton);
        // The wizard must be gone before the next round, because openNewTripAtPlaces polls this
        // same pointer and could take the closing wizard for a new one.
        ASSERT_TRUE(waitFor([&] { return !content()->tripPlanner()->newTripSheet(); }));

        step(appearance.toStdString() + ": a route's panel links to the key it lacks");
        ASSERT_TRUE(clickSidebarRow("Valley road"));
        QTest::qWait(30);
        screenshot("appearance-route-key-link" + suffix);
        expectLink(in);

        step(appearance.toStdString() +
             ": a chosen waypoint's symbol reads on the Lime, another's on the paper");
        // Also prepares the next round: it begins with a waypoint chosen and not the route, so the
        // menu step finds Print Trip Sheet… without a route again.
        ASSERT_TRUE(clickSidebarRow("Hut"));
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        QTest::qWait(30);
        screenshot("appearance-selected-waypoint" + suffix);
        // Maps coordinates as sidebarRowText does, but for the symbol's part of the row.
        const auto symbol = [&](const QString &row) {
            QAbstractItemView *tree = sidebarTree();
            const QModelIndex index = sidebarRow(row);
            const QRect box = SidebarRowDelegate::symbolRect(tree->visualRect(index), index);
            return sampleText(window()->grab().toImage(),
                              box.translated(tree->viewport()->mapTo(window(), QPoint(0, 0))));
        };
        const TextSample chosen = symbol("Hut");
        EXPECT_EQ(QColor(chosen.background), AppColors::lime()) << chosen;
        EXPECT_GE(chosen.ratio, 3.0) << "the chosen waypoint's symbol" << in << ": " << chosen;
        const TextSample other = symbol("Lake");
        EXPECT_GE(other.ratio, 3.0) << "a waypoint's symbol" << in << ": " << other;
    }

    step("back to Light with a route's panel open: its link takes the light link colour");
    // In the loop the route's panel was opened after each switch. Here it is opened in Dark and
    // stays open during the switch, so the link has to change colour in place.
    ASSERT_TRUE(clickSidebarRow("Valley road"));
    SettingsWindow *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    pickAppearance(settings, "Light");
    settings->close();
    QTest::qWait(30);
    screenshot("appearance-route-key-link-back-to-light");
    expectLink(" after going back to Light");
}

// Sheets left open while the appearance is switched in Settings, beside the window, take the new
// appearance's colours at once: every word on them reads at 4.5:1 and every symbol button at 3:1,
// Light to Dark and back.
TEST_F(WindowJourney, OpenSheetsFollowASwitchOfAppearance)
{
    // Every label the sheet shows (within its scrolled view), as drawn.
    const auto expectReadable = [](QWidget *sheet, const std::string &when) {
        const QImage image = sheet->grab().toImage();
        int words = 0;
        for (QLabel *label : sheet->findChildren<QLabel *>()) {
            // The visible region is clipped by the scroll area, so a label scrolled out of view is
            // empty and skipped, and one 40 high with 15 showing is sampled over those 15 alone.
            // It is in the label's own coordinates, hence the mapping below.
            const QRect shown = label->visibleRegion().boundingRect();
            if (!label->isVisible() || label->text().isEmpty() || shown.isEmpty())
                continue;
            ++words;
            const TextSample text = sampleText(image, shown.translated(label->mapTo(sheet, QPoint(0, 0))));
            EXPECT_GE(text.ratio, 4.5) << label->text().toStdString() << when << ": " << text;
        }
        // A sheet that drew no labels would pass the loop unchecked, so at least three must have
        // been read.
        EXPECT_GE(words, 3) << "the sheet shows hardly a word" << when;
    };
    // Switches to Dark and back to Light while `sheet` is open, checking it after each switch.
    const auto switchUnder = [&](SettingsWindow *settings, QWidget *sheet, const QString &name,
                                 const std::function<void(const std::string &)> &more = {}) {
        // Dark comes first because callers begin in Light, which makes both steps real changes.
        for (const QString &appearance : {QStringLiteral("Dark"), QStringLiteral("Light")}) {
            const std::string when = " after the switch to " + appearance.toStdString();
            pickAppearance(settings, appearance);
            QTest::qWait(30);
            ASSERT_TRUE(sheet->isVisible());
            screenshot(name + QStringLiteral("-switched-") + appearance.toLower(), sheet);
            expectReadable(sheet, when);
            // An empty std::function tests as false, so callers without an extra check pass
            // nothing.
            if (more)
                more(when);
        }
    };

    step("Settings open beside the window, in Light");
    SettingsWindow *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    pickAppearance(settings, "Light");

    step("the BaseCamp migration sheet, after a migration with names that did not match");
    QTemporaryDir basecamp;
    ASSERT_TRUE(basecamp.isValid());
    const QString gfi = basecamp.filePath("FolderData.gfi");
    ASSERT_TRUE(test::writeFile(gfi, test::sampleGfi()));
    ASSERT_TRUE(choose("File", "Migrate from BaseCamp…"));
    MigrationSheetView *migration = nullptr;
    ASSERT_TRUE(waitFor([&] { return (migration = shownDialog<MigrationSheetView>()) != nullptr; }));
    ASSERT_TRUE(pressButton(migration, "Choose FolderData.gfi…"));
    ASSERT_TRUE(fillFileDialog(waitForFileDialog(), gfi));
    ASSERT_TRUE(pressButton(migration, "Choose…"));
    ASSERT_TRUE(fillFileDialog(waitForFileDialog(), test::collectionGPXPath()));
    ASSERT_TRUE(pressButton(migration, "Start import"));
    ASSERT_TRUE(waitFor([&] { return migration->report().has_value(); })) << "nothing was migrated";
    QTest::qWait(30);
    screenshot("appearance-migration-light", migration);
    // A reading before any switch separates a sheet that was unreadable from the start from one
    // that fails to follow the change.
    expectReadable(migration, " before any switch");
    ASSERT_NO_FATAL_FAILURE(switchUnder(settings, migration, "appearance-migration"));
    // Scrolled to its top: the found file, the steps' hints and the chosen export.
    auto *scroll = migration->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // Only labels in view are read, so the top of the scrolled sheet needs a pass of its own.
    scroll->verticalScrollBar()->setValue(0);
    ASSERT_NO_FATAL_FAILURE(switchUnder(settings, migration, "appearance-migration-top"));
    migration->reject();

    step("the New Trip wizard: its steps and the hint under the places");
    NewTripSheet *wizard = openNewTripAtPlaces();
    ASSERT_NE(wizard, nullptr);
    QTest::qWait(30);
    ASSERT_NO_FATAL_FAILURE(switchUnder(settings, wizard, "appearance-new-trip"));
    QTest::mouseClick(wizard->findChild<QPushButton *>("cancel"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !content()->tripPlanner()->newTripSheet(); }));

    step("the areas to avoid, without an OpenRouteService key: the warning and an area's delete button");
    // The sheet needs at least one area in its list to show the delete button checked below.
    ASSERT_TRUE(AvoidAreas::shared().add(46.0, 46.01, 7.0, 7.01));
    ASSERT_TRUE(choose("Route", "Areas to Avoid…"));
    AvoidAreasSheet *areas = nullptr;
    ASSERT_TRUE(waitFor([&] { return (areas = shownDialog<AvoidAreasSheet>()) != nullptr; }));
    QTest::qWait(30);
    auto *warning = areas->findChild<QLabel *>("orsWarningText");
    ASSERT_TRUE(warning && warning->isVisible()) << "no warning about the key";
    ASSERT_NO_FATAL_FAILURE(switchUnder(settings, areas, "appearance-avoid-areas", [&](const std::string &when) {
        // Looked up afresh after each switch, so the check does not depend on the sheet keeping
        // the same button.
        auto *remove = areas->findChild<QToolButton *>("areaDelete");
        ASSERT_NE(remove, nullptr);
        const TextSample symbol = sampleText(remove->grab().toImage(), remove->rect());
        EXPECT_GE(symbol.ratio, 3.0) << "the delete button" << when << ": " << symbol;
        EXPECT_GT(qRed(symbol.ink), qGreen(symbol.ink) + 60) << "the delete button is not red" << when;
    }));
    areas->reject();
    // The list is shared by the whole process and is stored, so it is emptied and saved to leave
    // no area behind for later tests.
    AvoidAreas::shared().setAreas({});
    AvoidAreas::shared().save();
    settings->close();
}

TEST_F(WindowJourney, TheProblemReportFitsTheSmallestWindowOnEveryScreen)
{
    step("the window at its smallest");
    // previewAndSend compares the sheet's height with this window's, so the smallest window sets
    // the tightest limit.
    window()->resize(window()->minimumSize());
    QTest::qWait(50);
    std::printf("  window: %dx%d\n", window()->width(), window()->height());

    step("a report previewed and sent: the preview's buttons and the confirmation fit");
    ReportProblemDialog *sheet = openReport();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(previewAndSend(sheet, "at the smallest window"), ReportProblemSheet::Screen::sent);
    screenshot("report-sent", sheet);
    expectFitted(sheet, "doneButton", "the confirmation");
    QTest::mouseClick(sheet->findChild<QPushButton *>("doneButton"), Qt::LeftButton);
    // openReport reads the dialog without waiting, so the old one must be gone first or the second
    // report would get the sheet that is closing.
    ASSERT_TRUE(waitFor([&] { return content()->findChild<ReportProblemModifier *>()->dialog() == nullptr; }));

    step("a report the server refuses: the failure screen fits");
    // Points the report at an address that refuses it, so the same steps now end on `failed`. It
    // is set before the second sheet opens.
    Preferences::setText(QStringLiteral("reportServerURL"), servers.base() + QStringLiteral("/refused"));
    sheet = openReport();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(previewAndSend(sheet, "of the second report"), ReportProblemSheet::Screen::failed);
    screenshot("report-failed", sheet);
    expectFitted(sheet, "emailInsteadButton", "the failure screen");
    QTest::mouseClick(sheet->findChild<QPushButton *>("closeButton"), Qt::LeftButton);
}

TEST_F(WindowJourney, ASecondLaunchBringsTheOpenLauncherForward)
{
    step("Fernquarry answers later launches, and the task launcher is open");
    // A random name keeps the test from meeting a running Fernquarry or another test that is
    // listening at the same time.
    const QString name = QStringLiteral("fq-journey-") + QUuid::createUuid().toString(QUuid::Id128);
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    app->delegate()->answerLaterLaunches(first);
    // The launcher may already be open at this point, so the menu is used only when it is not.
    TaskLauncherSheet *launcher = shownDialog<TaskLauncherSheet>();
    if (!launcher) {
        ASSERT_TRUE(choose("Help", "Task Launcher…"));
        ASSERT_TRUE(waitFor([&] { return (launcher = shownDialog<TaskLauncherSheet>()) != nullptr; }));
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher));

    step("another application's window has the keys");
    // A window with no parent plays the other application. It takes the activation away, without
    // which the launcher could already be active and the last check would prove nothing.
    QWidget elsewhere;
    elsewhere.setWindowTitle("Another application");
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));

    step("starting Fernquarry again brings the launcher forward, over the main window");
    // The hand-off runs on a worker thread while waitFor keeps this thread's event loop going, so
    // `first` can answer it. The name is captured by copy, so the worker has its own.
    QFuture<bool> second = QtConcurrent::run(
        [name] { return SingleInstance(name).handOffToRunningInstance(); });
    ASSERT_TRUE(waitFor([&] { return second.isFinished(); }));
    EXPECT_TRUE(second.result()) << "the second launch was not answered";
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == launcher; }))
        << "the active window is " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    EXPECT_TRUE(launcher->isVisible());
    EXPECT_TRUE(window()->isVisible());
    launcher->reject();
}

// Quit and launch again with no input, at a fresh start's scale, a valley's and the whole world's:
// the map opens as it was left and keeps what it stored. What an earlier version stored (the
// larger of the two spans only) opens as that version had left it, and stays there too.
TEST_F(WindowJourney, TheMapOpensWhereItWasLeftLaunchAfterLaunch)
{
    using ViewportTracking::LastMapPosition;
    // Asked for at every use, never kept, because quitting and launching again replaces the window
    // and its canvas.
    const auto canvas = [this] { return content()->defaultMapCanvas(); };
    const auto stored = [] { return ViewportTracking::readLastMapPosition(Preferences::store()); };
    const auto expectSame = [](const LastMapPosition &now, const LastMapPosition &before, int launch) {
        EXPECT_NEAR(now.latitude, before.latitude, 1e-9) << "launch " << launch;
        EXPECT_NEAR(now.longitude, before.longitude, 1e-9) << "launch " << launch;
        // The tolerance grows with the span: 0.05 may differ by 5e-11 and 360 by 3.6e-7, so small
        // and large views are held to the same relative precision.
        EXPECT_NEAR(now.span, before.span, before.span * 1e-9) << "launch " << launch;
        ASSERT_TRUE(now.zoom && before.zoom) << "launch " << launch;
        EXPECT_NEAR(*now.zoom, *before.zoom, 1e-9) << "launch " << launch;
    };
    const auto relaunchTwice = [&](const LastMapPosition &left) {
        const CoordinateRegion shown = canvas()->region();
        // The second launch starts from what the first one wrote, and both are compared with the
        // same original, so a small drift that adds up at each launch shows as well.
        for (int launch = 1; launch <= 2; ++launch) {
            ASSERT_NO_FATAL_FAILURE(quit());
            // `this->` is needed because the loop counter has the same name and hides the method.
            ASSERT_NO_FATAL_FAILURE(this->launch());
            const auto now = stored();
            ASSERT_TRUE(now) << "launch " << launch;
            ASSERT_NO_FATAL_FAILURE(expectSame(*now, left, launch));
            // Reads the zoom without testing it, so callers must first make sure that `left` holds
            // one.
            EXPECT_NEAR(canvas()->viewport().zoomLevel(), *left.zoom, 1e-9) << "launch " << launch;
            EXPECT_NEAR(canvas()->region().span.longitudeDelta, shown.span.longitudeDelta,
                        shown.span.longitudeDelta * 1e-9)
                << "launch " << launch;
        }
    };

    step("a fresh start keeps its first view through two more launches");
    const auto fresh = stored();
    ASSERT_TRUE(fresh && fresh->zoom);
    EXPECT_NEAR(fresh->latitude, 46.8, 1e-9);
    EXPECT_GT(fresh->span, 10);
    ASSERT_NO_FATAL_FAILURE(relaunchTwice(*fresh));

    const struct
    {
        const char *name;
        CoordinateRegion region;
    } views[] = {
        {"a valley 0.05° across", {{46.62, 7.71}, {0.05, 0.05}}},
        {"the whole world", {{20, 0}, {170, 360}}},
    };
    for (const auto &view : views) {
        step(std::string("the map left at ") + view.name + " opens there launch after launch");
        canvas()->setRegion(view.region);
        // What was stored after setRegion is the reference, not the region asked for, so the test
        // is about keeping a view and not about how the canvas fits it. The read follows at once,
        // so the position must be stored by the time setRegion returns.
        const auto left = stored();
        ASSERT_TRUE(left && left->zoom);
        ASSERT_NO_FATAL_FAILURE(relaunchTwice(*left));
    }

    step("what an earlier version stored opens with the larger span it kept, and stays");
    // The application is closed before the old value is written, so that its own saving cannot
    // replace it.
    ASSERT_NO_FATAL_FAILURE(quit());
    Preferences::store().setValue(ViewportTracking::lastMapPositionKey,
                                  QVariantMap{{"lat", 46.5}, {"lon", 7.9}, {"span", 0.3}});
    ASSERT_NO_FATAL_FAILURE(launch());
    const CoordinateSpan opened = canvas()->region().span;
    // The old value does not say which span it was, so the larger of the two opened spans must be
    // 0.3, whatever the window's shape.
    EXPECT_NEAR(std::max(opened.latitudeDelta, opened.longitudeDelta), 0.3, 1e-9);
    // After this launch the stored position must have gained a zoom, which the map written above
    // lacks and relaunchTwice relies on.
    const auto upgraded = stored();
    ASSERT_TRUE(upgraded && upgraded->zoom);
    EXPECT_NEAR(upgraded->span, 0.3, 1e-9);
    ASSERT_NO_FATAL_FAILURE(relaunchTwice(*upgraded));
    screenshot("map-opens-where-left-light");
    Preferences::setText(QStringLiteral("appAppearance"), QStringLiteral("dark"));
    // Set directly here, since Settings is not what this test is about. TearDown puts the
    // desktop's appearance back.
    applyAppAppearance(AppAppearance::dark);
    QTest::qWait(50);
    screenshot("map-opens-where-left-dark");
}
