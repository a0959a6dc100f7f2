/*
 * Ends a test's launch: gathers the other visible windows as guarded pointers, since closing one
 * may delete another, closes those left, deletes the main window and then runs the pending
 * deferred deletions.
 */
#include "app/testsupport/launchend.h"

#include "app/fernquarryapp.h"
#include "app/mainwindow.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace fq::testing {

void closeLaunchWindows(AppDelegate &delegate)
{
    QList<QPointer<QWidget>> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window != delegate.mainWindow())
            shown << window;
    }
    for (const QPointer<QWidget> &window : std::as_const(shown)) {
        if (window)
            window->close();
    }
    delete delegate.mainWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace fq::testing
