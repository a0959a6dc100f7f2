#pragma once

// Ties the map tools to the rest of one window: keeps route building, track drawing and
// measuring in step with the current tool, turns track-tool clicks ("FernquarryAddTrackPoint")
// into points of a new or growing "New Track", and, while the content is shown, watches the
// window's keys: "+"/"=" and "-"/"_" zoom the map a level, Escape clears a measurement.

#include "state/appstate.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace fq {

class GPXList;
class ModelContext;
class Track;

class MapToolsModifier : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The list that receives items made on the map: the window's list for new items, else
        // "Unlisted Data".
        std::function<GPXList *()> unlistedList;
        // Begins a new route when the route tool is chosen, and ends the route being drawn or
        // extended when another tool is, as the toolbar's "New Route" and "Done" do.
        std::function<void()> startRoute;
        std::function<void()> finishRoute;
    };

    MapToolsModifier(AppState &state, ModelContext &context, Hooks hooks, QObject *parent = nullptr);
    ~MapToolsModifier() override;

    // Adds a point to the draft track, starting a "New Track" in the list for new items when there
    // is none (or it has been deleted).
    void addTrackPoint(double latitude, double longitude);

    // The key monitor: an application-wide filter that sees the keys aimed at `window` before
    // its widgets do. Installing twice keeps one.
    void installKeyMonitor(QWidget *window);
    void removeKeyMonitor();
    bool hasKeyMonitor() const { return m_keyWindow != nullptr || m_monitoring; }

    // What the key monitor does with a key, given what has focus: true consumes it.
    bool handleKey(const QKeyEvent &event, const QWidget *focus);
    // Whether a widget takes typed text (keys then pass on untouched).
    static bool takesText(const QWidget *focus);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void toolChanged();
    void creatingRouteChanged();
    Track *draftTrack() const;

    QPointer<AppState> m_state;
    QPointer<ModelContext> m_context;
    Hooks m_hooks;
    MapTool m_lastTool;
    QPointer<QWidget> m_keyWindow;
    bool m_monitoring = false;
};

} // namespace fq
