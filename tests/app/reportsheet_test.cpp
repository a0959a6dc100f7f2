// The report sheet and the shortcut sheet through the real main window (off-screen), with a fake
// report transport.
#include "app/contentview.h"
#include "app/fernquarrycommands.h"
#include "app/mainwindow.h"
#include "app/reportproblemmodifier.h"
#include "app/routeactions.h"
#include "diagnostics/ui/shortcutssheet.h"
#include "library/librarystore.h"
#include "platform/asyncwait.h"
#include "state/commandbus.h"
#include "widgets/appcolors.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionMenuItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace fq;

namespace {

// Answers once `release` fires (at once when `answerAtOnce`), with `answer`.
class HeldTransport : public ReportTransport
{
public:
    // The default outcome is a successful send, and its reference turns up again in the sheet's
    // text. A test that wants a failure replaces the outcome before it sends.
    ReportSendOutcome answer = ReportSendOutcome::sent(QStringLiteral("FQ-7K2M9Q"));
    bool answerAtOnce = true;
    WakeLatch release;
    int sends = 0;

    QCoro::Task<ReportSendOutcome> send(ProblemReport, QUuid, QString) override
    {
        // Counted before the wait, so a send that is still held already shows as one. The report,
        // the id and the text are ignored; what matters here is when the call ends and with which
        // outcome.
        ++sends;
        if (!answerAtOnce)
            co_await release;
        co_return answer;
    }
};

QString reportShotPath(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + QLatin1Char('/') + name;
}

class ReportSheetInWindow : public ::testing::Test
{
protected:
    // The services are replaced before a sheet is opened, so no test reaches the real transport, a
    // mail program or a file manager. Links are collected in `opened`, and the log path lies in a
    // temporary folder.
    void SetUp() override
    {
        window.resize(1280, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        modifier()->services().transport = transport;
        modifier()->services().appLogPath = logs.filePath(QStringLiteral("fernquarry.log"));
        modifier()->services().openURL = [this](const QUrl &url) { opened << url; };
        modifier()->services().revealFile = [](const QString &) {};
    }
    void TearDown() override
    {
        if (modifier()->dialog()) {
            // A sheet that is sending refuses to close. A held send is therefore released first
            // and its phase waited out, and only then is the dialog ended. The model may be gone
            // by then, which counts as finished too.
            transport->release.fire(true);
            QTRY_VERIFY(modifier()->model() == nullptr ||
                        modifier()->model()->phase().kind != ReportProblemModel::Phase::Kind::sending);
            modifier()->dialog()->done(QDialog::Rejected);
        }
        // One more turn of the event loop lets work posted by the closing run while the window
        // still exists.
        QTest::qWait(1);
    }

    // Looked up by type below the window's content on each call, so no pointer has to be kept up
    // to date.
    ReportProblemModifier *modifier() const { return window.content()->findChild<ReportProblemModifier *>(); }
    ReportProblemDialog *dialog() const { return modifier()->dialog(); }
    template <class T> T *child(const char *name) const
    {
        // Widgets are found by object name, and the callers use the result directly. The name and
        // type given must exist in the dialog that is open at that moment.
        return dialog()->findChild<T *>(QString::fromLatin1(name));
    }
    // Asks whether the widget would show if the dialog did. The answer depends on what the sheet
    // has hidden, and not on the state of the window itself.
    bool shown(const char *name) const { return child<QWidget>(name)->isVisibleTo(dialog()); }

    // The title has to be the menu's text, including the single ellipsis character, hence UTF-8.
    // The dialog is read right after the trigger, so it has to open within that call.
    ReportProblemDialog *openFromMenu(const char *title)
    {
        window.commands()->action(QString::fromUtf8(title))->trigger();
        return dialog();
    }
    // Collecting the logs goes on while the event loop runs, so this polls, with a generous limit
    // of ten seconds for a slow machine.
    void waitForLogs() const { QTRY_VERIFY_WITH_TIMEOUT(!modifier()->model()->gathering(), 10000); }
    void pressReturn() const
    {
        child<QLineEdit>("email")->setFocus(); // not the message editor, where Return is a line break
        // The key goes to the dialog and not to the field, so what it does depends on the screen
        // the sheet is on.
        QTest::keyClick(dialog(), Qt::Key_Return);
    }
    void shot(const QString &name) const
    {
        // The short wait lets changes that are still pending reach the layout; the dialog then
        // takes the size its contents ask for, so the picture cuts nothing off.
        QTest::qWait(20);
        dialog()->adjustSize();
        EXPECT_TRUE(dialog()->grab().save(reportShotPath(name)));
    }

    // The window is declared last and so is destroyed first, while the library it is built on, the
    // transport and the list its link callback writes to still exist.
    QTemporaryDir logs;
    std::shared_ptr<HeldTransport> transport = std::make_shared<HeldTransport>();
    QList<QUrl> opened;
    std::unique_ptr<ModelContainer> library = makeInMemoryLibraryContainer();
    MainWindow window{{}, library->mainContext()};
};

// The key a menu item shows beside its title, read from what its menu paints.
struct MenuPainting : QMenu
{
    // An action can belong to several objects; the first one that is a menu decides. An action in
    // no menu gives an empty text, which is also the result for an item without a shortcut.
    static QString shownKeys(QAction *action)
    {
        for (QObject *owner : action->associatedObjects()) {
            if (auto *menu = qobject_cast<QMenu *>(owner)) {
                // The method that fills in the option is protected in QMenu. Naming it through
                // this subclass gives a pointer to QMenu's own member, which can be called on an
                // ordinary menu without casting it.
                QStyleOptionMenuItem option;
                (menu->*(&MenuPainting::initStyleOption))(&option, action);
                // The option's text holds the title, a tab and the keys. For "Open\tCtrl+O" the
                // part with index 1 is "Ctrl+O".
                return option.text.section(QLatin1Char('\t'), 1);
            }
        }
        return {};
    }
};

// Whether the sheet shows a row with this key cap and this action.
bool sheetShowsRow(const ShortcutsSheet &sheet, const QString &keys, const QString &action)
{
    for (const ShortcutRow *row : sheet.findChildren<ShortcutRow *>()) {
        const auto *cap = row->findChild<QLabel *>(QStringLiteral("keyCap"));
        // Both texts must match in full, and within one row. A key cap from one row and an action
        // from another do not count as a find.
        if (!cap || cap->text() != keys)
            continue;
        for (const QLabel *label : row->findChildren<QLabel *>()) {
            if (label->text() == action)
                return true;
        }
    }
    return false;
}

} // namespace

TEST_F(ReportSheetInWindow, ReportAProblemGathersFirstAndIgnoresASecondRequest)
{
    ReportProblemDialog *sheet = openFromMenu("Report a Problem…");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // Kept to show below that the second request leaves the very same model in place.
    ReportProblemModel *model = modifier()->model();
    EXPECT_TRUE(model->gathering());
    EXPECT_TRUE(shown("collectingLogs"));
    EXPECT_FALSE(child<QPushButton>("previewButton")->isEnabled());
    EXPECT_FALSE(shown("contextLine"));
    EXPECT_TRUE(shown("switches"));

    // This request asks for something else, a feature suggestion, while the sheet is still
    // gathering. If it were taken, the model would be a new one or would have become a suggestion.
    CommandBus::shared().post(QStringLiteral("FernquarryReportProblem"), {},
                              QVariant::fromValue(ReportContext::featureRequest()));
    EXPECT_EQ(modifier()->model(), model);
    EXPECT_FALSE(model->isSuggestion());

    waitForLogs();
    EXPECT_FALSE(shown("collectingLogs"));
    EXPECT_TRUE(child<QPushButton>("previewButton")->isEnabled());
    EXPECT_TRUE(
        child<QLabel>("alsoIncluded")->text().startsWith(QStringLiteral("Also included: Fernquarry ")));
    EXPECT_FALSE(child<QLabel>("alsoIncluded")->text().contains(QStringLiteral("macOS")));

    // An empty message stays on the form with the reason in red.
    child<QPushButton>("previewButton")->click();
    EXPECT_EQ(sheet->sheet()->screen(), ReportProblemSheet::Screen::form);
    EXPECT_TRUE(shown("validationError"));
    EXPECT_EQ(child<QLabel>("validationError")->text(), QStringLiteral("Please describe what happened."));
    // The expected red is worked out from the sheet's own palette, so the check holds in a light
    // and in a dark theme.
    EXPECT_EQ(child<QLabel>("validationError")->palette().color(QPalette::WindowText),
              AppColors::errorText(AppColors::isDark(sheet->palette())));
    child<QPlainTextEdit>("message")->setPlainText(QStringLiteral("The send to my eTrex stopped half way."));
    child<QLineEdit>("email")->setText(QStringLiteral("hiker@example.org"));
    shot(QStringLiteral("report-form.png"));
}

// Three requests in turn in one window. A request made while a sheet is open is ignored, so each
// sheet is dismissed and its model waited out before the next one is asked for.
TEST_F(ReportSheetInWindow, SuggestionAndTransferErrorContexts)
{
    openFromMenu("Suggest a Feature…");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(modifier()->model()->isSuggestion());
    // A suggestion needs no logs: there is no gathering to wait for, and the switches are hidden.
    EXPECT_FALSE(modifier()->model()->gathering());
    EXPECT_FALSE(shown("switches"));
    EXPECT_FALSE(shown("contextLine"));
    EXPECT_TRUE(shown("alsoIncluded"));
    EXPECT_EQ(child<QLabel>("title")->text(), QStringLiteral("Suggest a Feature"));
    EXPECT_EQ(child<QLabel>("prompt")->text(), QStringLiteral("What would you like Fernquarry to do?"));
    modifier()->dismiss();
    QTRY_VERIFY(modifier()->model() == nullptr);

    CommandBus::shared().post(QStringLiteral("FernquarryReportProblem"), {},
                              QVariant::fromValue(ReportContext{
                                  QStringLiteral("device transfer"), QStringLiteral("DeviceTransferError"),
                                  QStringLiteral("The device is full."), std::nullopt}));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(shown("contextLine"));
    // The line is made from the area and the message: "device transfer" is shown with capitals,
    // followed by a colon and "The device is full."
    EXPECT_TRUE(child<QLabel>("contextLine")
                    ->text()
                    .contains(QStringLiteral("Device Transfer: The device is full.")));
    modifier()->dismiss();
    QTRY_VERIFY(modifier()->model() == nullptr);

    // Anything but a ReportContext is a report without context.
    CommandBus::shared().post(QStringLiteral("FernquarryReportProblem"), {},
                              QVariant(QStringLiteral("oops")));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(modifier()->model()->context());
}

TEST_F(ReportSheetInWindow, ReturnFollowsTheScreenAndSendingCannotBeDismissed)
{
    openFromMenu("Report a Problem…");
    waitForLogs();
    child<QPlainTextEdit>("message")->setPlainText(QStringLiteral("The send to my eTrex stopped half way."));
    // Nothing but blanks, which must count as no address. The result shows at the very end, in a
    // thank-you text that promises no reply.
    child<QLineEdit>("email")->setText(QStringLiteral("   "));
    // With the answer held back the sheet stays in its sending state, long enough to try its
    // buttons and the ways of closing it.
    transport->answerAtOnce = false;

    pressReturn(); // Preview…
    ASSERT_EQ(dialog()->sheet()->screen(), ReportProblemSheet::Screen::preview);
    EXPECT_TRUE(
        child<QPlainTextEdit>("previewText")->toPlainText().startsWith(QStringLiteral("What happened:\n")));
    EXPECT_TRUE(child<QPlainTextEdit>("previewText")->isReadOnly());
    shot(QStringLiteral("report-preview.png"));

    QTest::keyClick(dialog(), Qt::Key_Escape); // Escape belongs to the form only
    EXPECT_TRUE(dialog()->isVisible());
    QTest::keyClick(dialog(), Qt::Key_Return); // Send
    EXPECT_EQ(transport->sends, 1);
    EXPECT_EQ(modifier()->model()->phase().kind, ReportProblemModel::Phase::Kind::sending);
    EXPECT_TRUE(shown("sendingRow"));
    for (const char *name : {"previewCancel", "backButton", "sendButton"})
        EXPECT_FALSE(child<QPushButton>(name)->isEnabled()) << name;
    // Three different ways out are tried, the key, reject() and close(), since a dialog can be
    // left by each of them. None may end the sheet while the report is on its way.
    QTest::keyClick(dialog(), Qt::Key_Escape);
    dialog()->reject();
    dialog()->close();
    EXPECT_TRUE(dialog()->isVisible());

    // Lets the waiting coroutine go on and hand back its outcome. The screen changes on a later
    // turn of the event loop, hence the polling.
    transport->release.fire(true);
    QTRY_COMPARE(dialog()->sheet()->screen(), ReportProblemSheet::Screen::sent);
    EXPECT_EQ(child<QLabel>("sentLine")->text(), QStringLiteral("Report sent. Reference: FQ-7K2M9Q"));
    // Blanks in the address field sent no address: no reply is promised.
    EXPECT_TRUE(child<QLabel>("thanks")->text().startsWith(QStringLiteral("Thank you. Quote the reference")));
    shot(QStringLiteral("report-sent.png"));
    QTest::keyClick(dialog(), Qt::Key_Return); // Done
    QTRY_VERIFY(modifier()->model() == nullptr);
}

TEST_F(ReportSheetInWindow, FailedSendShowsTheSavedFileAndMailsInstead)
{
    // The outcome carries a full path, but the sheet shows just the file name at its end. The
    // folder "/tmp/x" must not appear in the line checked below.
    transport->answer =
        ReportSendOutcome::failed(QStringLiteral("Your computer is offline."),
                                  QStringLiteral("/tmp/x/Fernquarry problem report 2025-03-14 093005.json"));
    openFromMenu("Report a Problem…");
    waitForLogs();
    child<QPlainTextEdit>("message")->setPlainText(QStringLiteral("Maps sheet froze"));
    child<QLineEdit>("email")->setText(QStringLiteral(" hiker@example.org "));
    pressReturn();
    // The Return before this one opened the preview; this one sends. The transport answers at once
    // here, with the failure.
    QTest::keyClick(dialog(), Qt::Key_Return);
    QTRY_COMPARE(dialog()->sheet()->screen(), ReportProblemSheet::Screen::failed);
    EXPECT_EQ(child<QLabel>("reason")->text(), QStringLiteral("Your computer is offline."));
    EXPECT_EQ(child<QLabel>("savedLine")->text(),
              QStringLiteral(
                  "It was saved as \"Fernquarry problem report 2025-03-14 093005.json\" in your Downloads "
                  "folder. You can email it to support@fernquarry.app."));
    shot(QStringLiteral("report-failed.png"));
    QTest::keyClick(dialog(), Qt::Key_Return); // Email It Instead
    // The address lands in the fixture's list instead of starting a mail program. Its scheme is
    // enough to show that a mail was to be written.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("mailto"));
}

TEST_F(ReportSheetInWindow, ShortcutSheetSearchesAndMatchesTheMenus)
{
    window.commands()->action(QStringLiteral("Keyboard Shortcuts and Tips"))->trigger();
    auto *sheet = qobject_cast<ShortcutsSheet *>(window.content()->routeActions()->shortcutsSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->query().isEmpty());
    // With an empty search the sheet shows the catalog as it is. A search leaves out the sections
    // marked as intro, which the loop below checks.
    EXPECT_EQ(sheet->shownSections(), ShortcutCatalog::shared().sections);
    sheet->setQuery(QStringLiteral("zoom"));
    ASSERT_FALSE(sheet->shownSections().isEmpty());
    for (const auto &section : sheet->shownSections())
        EXPECT_FALSE(section.intro);
    EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("footer"))
                    ->text()
                    .endsWith(QStringLiteral("fernquarry.app/help")));
    QTest::qWait(20); // rows are shown on the next turn of the event loop
    EXPECT_TRUE(sheet->grab().save(reportShotPath(QStringLiteral("shortcuts-zoom.png"))));

    // Nothing found: the sheet says so with the text, and the list comes back with a new search.
    auto *noMatch = sheet->findChild<QLabel *>(QStringLiteral("noMatch"));
    auto *list = sheet->findChild<QWidget *>(QStringLiteral("shortcutList"));
    ASSERT_TRUE(noMatch && list);
    // The letters go in after "zoom", which setQuery() left in the field. The search is therefore
    // for "zoomqq", and the message quotes it in full.
    QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("search")), QStringLiteral("qq"));
    EXPECT_TRUE(sheet->shownSections().isEmpty());
    EXPECT_TRUE(noMatch->isVisible());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(noMatch->text(), QStringLiteral("No shortcuts match “zoomqq”"));
    EXPECT_TRUE(sheet->grab().save(reportShotPath(QStringLiteral("shortcuts-nomatch.png"))));
    sheet->setQuery(QStringLiteral("zoom"));
    EXPECT_FALSE(noMatch->isVisible());
    EXPECT_TRUE(list->isVisible());
    sheet->accept();
    // The next trigger has to open a new sheet, so the old one must be gone first; the local
    // pointer is fetched again after that.
    QTRY_VERIFY(window.content()->routeActions()->shortcutsSheet() == nullptr);

    // The sheet writes every key as the menu shows it, so a search for the menu's text finds the
    // row; a row that names a key combination names the menu item that has it, so none escapes.
    window.commands()->action(QStringLiteral("Keyboard Shortcuts and Tips"))->trigger();
    sheet = qobject_cast<ShortcutsSheet *>(window.content()->routeActions()->shortcutsSheet());
    ASSERT_NE(sheet, nullptr);
    // The catalog is read here straight from its resource, apart from the sheet, so that its raw
    // entries can be compared with the real menus.
    QFile file(QString::fromLatin1(shortcutsResourcePath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int checked = 0;
    for (const QJsonValue &section :
         QJsonDocument::fromJson(file.readAll())[QLatin1String("sections")].toArray()) {
        for (const QJsonValue &item : section[QLatin1String("items")].toArray()) {
            const QString keys = item[QLatin1String("keys")].toString();
            const QString menu = item[QLatin1String("menu")].toString();
            if (menu.isEmpty()) {
                // An entry without a menu item may hold words, such as a mouse gesture, which Qt
                // cannot read as a key and reports as unknown. A readable combination here would
                // belong to no menu item the test knows, and fails.
                EXPECT_EQ(QKeySequence::fromString(keys, QKeySequence::NativeText)[0].key(), Qt::Key_unknown)
                    << keys.toStdString() << " is a key of no menu item";
                continue;
            }
            QAction *action = window.commands()->action(menu);
            ASSERT_NE(action, nullptr) << menu.toStdString();
            const QString shown = MenuPainting::shownKeys(action);
            EXPECT_EQ(keys.toStdString(), shown.toStdString()) << menu.toStdString();
            // Searches for the text as the menu paints it, which is what a user would copy from
            // there, and expects the row with that cap and its action.
            sheet->setQuery(shown);
            EXPECT_TRUE(sheetShowsRow(*sheet, shown, item[QLatin1String("action")].toString()))
                << "a search for " << shown.toStdString() << " does not find " << menu.toStdString();
            ++checked;
        }
    }
    sheet->accept();
    // Keeps the loop from passing without doing anything: a resource with another structure would
    // give empty arrays, and no check above would run.
    EXPECT_GT(checked, 20);
}
