// Quitting while a map is copied, through the real application delegate: the question, "Keep
// Copying", and "Quit Anyway" that ends the application only once the stopped copy has finished.

#include "app/fernquarryapp.h"
#include "app/mainwindow.h"
#include "devicemaps/mapinstaller.h"
#include "devicemaps/maptransferguard.h"
#include "devicemaps/ui/mapssheetopener.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace fq;

// No file is copied here. The test plays the copy's part itself: it registers a task with the
// guard, and later ends and finishes it by hand, which makes the moment the copy stops exact.
TEST(MapQuit, AsksWhileACopyRunsAndQuitsOnceItStopped)
{
    FernquarryApp app;
    int quits = 0;
    // Launch alerts are swallowed so that none can get in the way of the quit question.
    app.delegate()->presentAlert = [](const AppDelegate::LaunchAlert &) {};
    // Counts quits instead of ending the test process.
    app.delegate()->quitApplication = [&] { ++quits; };
    app.delegate()->applicationDidFinishLaunching();
    QTest::qWait(50);

    MapTransferGuard &guard = MapTransferGuard::shared();
    const auto task = MapTransferTask::make(std::make_shared<CancelFlag>());
    const QUuid id = QUuid::createUuid();
    guard.begin(id, task, {QStringLiteral("/nonexistent/CARD")});

    app.delegate()->requestQuit();
    QMessageBox *box = mapQuitQuestion();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "A map is still being copied to your device");
    EXPECT_EQ(box->parentWidget(), app.delegate()->mainWindow());
    QTest::qWait(30);
    app.delegate()->mainWindow()->grab().save("/tmp/devmaps-quit-question-window.png");
    box->grab().save("/tmp/devmaps-quit-question.png");
    const auto click = [](QMessageBox *question, const QString &text) {
        for (QAbstractButton *button : question->buttons()) {
            if (button->text() == text)
                button->click();
        }
    };
    // Pressing Return keeps the copy, so quitting takes a deliberate choice.
    EXPECT_EQ(box->defaultButton()->text(), "Keep Copying");
    click(box, "Keep Copying");
    QTest::qWait(20);
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(task->isCancelled());

    // The first answer settled only the first request; asking again brings up the question again.
    app.delegate()->requestQuit();
    box = mapQuitQuestion();
    ASSERT_TRUE(box);
    click(box, "Quit Anyway");
    QTest::qWait(20);
    EXPECT_TRUE(task->isCancelled());
    EXPECT_EQ(quits, 0); // the copy is still cleaning up
    // The guard is released before the task is finished, and only after both is the quit expected,
    // exactly once.
    guard.end(id);
    task->finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 2000));
}
