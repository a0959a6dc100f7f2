#include "app/mainwindowopener.h"

#include "app/appinfo.h"
#include "app/appupdater.h"
#include "app/launchlog.h"

#include <QApplication>
#include <QWidget>

namespace fq {

std::function<void(const QString &)> MainWindowOpener::openWindowAction;

QString MainWindowOpener::actionName(Action action)
{
    switch (action) {
    case Action::none:
        return QStringLiteral("none");
    case Action::show:
        return QStringLiteral("show");
    case Action::open:
        return QStringLiteral("open");
    case Action::notFound:
        return QStringLiteral("notFound");
    }
    return {};
}

bool MainWindowOpener::isMainIdentifier(const QString &identifier)
{
    return identifier == QLatin1String("main") || identifier.startsWith(QLatin1String("main-"));
}

bool MainWindowOpener::isCandidate(const WindowInfo &window)
{
    if (window.identifier)
        return isMainIdentifier(*window.identifier);
    return window.title == QLatin1String("Fernquarry");
}

MainWindowOpener::Action MainWindowOpener::decide(const QList<WindowInfo> &windows, bool canOpen)
{
    bool anyCandidate = false;
    for (const WindowInfo &window : windows) {
        if (!isCandidate(window))
            continue;
        if (window.isVisible && !window.isMiniaturized)
            return Action::none;
        anyCandidate = true;
    }
    if (anyCandidate)
        return Action::show;
    return canOpen ? Action::open : Action::notFound;
}

namespace {

QList<QWidget *> applicationWindows()
{
    QList<QWidget *> windows;
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget *widget : all) {
        // Menus, tool tips and other pop-ups are not windows the user thinks of.
        if (widget->isWindow() &&
            !(widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip ||
              widget->windowType() == Qt::Desktop))
            windows << widget;
    }
    return windows;
}

MainWindowOpener::WindowInfo infoFor(const QWidget *window)
{
    MainWindowOpener::WindowInfo info;
    if (!window->objectName().isEmpty())
        info.identifier = window->objectName();
    info.title = window->windowTitle();
    info.isVisible = window->isVisible();
    info.isMiniaturized = window->isMinimized();
    return info;
}

void bringForward(QWidget *window)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void MainWindowOpener::show(const QString &reason)
{
    const QList<QWidget *> windows = applicationWindows();
    QList<WindowInfo> infos;
    for (const QWidget *window : windows)
        infos << infoFor(window);
    const Action action = decide(infos, bool(openWindowAction));
    switch (action) {
    case Action::none:
        return;
    case Action::show: {
        QWidget *target = nullptr;
        for (QWidget *window : windows) {
            if (isMainIdentifier(window->objectName())) {
                target = window;
                break;
            }
        }
        if (!target) {
            for (QWidget *window : windows) {
                if (window->objectName().isEmpty() && window->windowTitle() == QLatin1String("Fernquarry")) {
                    target = window;
                    break;
                }
            }
        }
        if (target)
            bringForward(target);
        break;
    }
    case Action::open:
        openWindowAction(QStringLiteral("main"));
        break;
    case Action::notFound:
        break;
    }
    LaunchLog::shared().mark(QStringLiteral("Main window not on screen (") + reason + QStringLiteral("): ") +
                             actionName(action));
}

void MainWindowOpener::ensureShownAfterLaunch(const QString &reason)
{
    if (LaunchLog::shared().hasMark(QLatin1String(LaunchLog::mainWindowShownMark)))
        return;
    const bool canOpen = bool(openWindowAction);
    if (canOpen)
        openWindowAction(QStringLiteral("main"));
    LaunchLog::shared().mark(QStringLiteral("Main window had not appeared (") + reason +
                             QStringLiteral("): ") +
                             (canOpen ? QStringLiteral("open") : QStringLiteral("notFound")));
    AppUpdater::shared().start(QStringLiteral("no main window after launch"));
}

} // namespace fq
