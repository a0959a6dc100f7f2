#pragma once

// The one place that decides whether the main window must be shown, brought forward or opened
// anew, and writes each such intervention to the launch log. It runs 4 seconds after launch,
// after a window closes, and when a second launch asks the running one to come forward.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace fq {

class MainWindowOpener
{
public:
    struct WindowInfo
    {
        std::optional<QString> identifier; // the window's object name, when it has one
        QString title;
        bool isVisible = false;
        bool isMiniaturized = false;
    };

    enum class Action { none, show, open, notFound };
    static QString actionName(Action action);

    // Whether a window with this identifier is the main window: "main" or "main-…".
    static bool isMainIdentifier(const QString &identifier);
    static bool isCandidate(const WindowInfo &window);

    // none: a main window is on screen; show: one exists but is hidden or minimised; open: none
    // exists and one can be opened; notFound: none exists and nothing can open one.
    static Action decide(const QList<WindowInfo> &windows, bool canOpen);

    // Opens the window scene with the given identifier ("main"); stored when the menus are built.
    static std::function<void(const QString &identifier)> openWindowAction;

    // Brings the main window back when needed, logging "Main window not on screen (<reason>): <action>".
    static void show(const QString &reason);
    // The launch-time safety net: opens the main window if it never appeared, and starts the updater.
    static void ensureShownAfterLaunch(const QString &reason);
};

} // namespace fq
