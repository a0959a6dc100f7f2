/*
 * Keeps the chosen tool, route building and the draft track in step within one window's state, and
 * turns key presses into map commands. The two slots answer state signals and may set the state
 * again, which can bring the other slot in; each acts only on a mismatch, so the exchange comes to
 * rest. Track points arrive as commands on the shared bus and extend a draft track that is saved
 * after each point. Keys come through an event filter on the whole application, in place from
 * installKeyMonitor() until removeKeyMonitor().
 */
#include "map/maptoolsmodifier.h"

#include "state/commandbus.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/track.h"
#include "library/tracksegment.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace fq {

// m_lastTool starts with the present tool, so that the first change already knows which tool is
// being left.
MapToolsModifier::MapToolsModifier(AppState &state, ModelContext &context, Hooks hooks, QObject *parent)
    : QObject(parent), m_state(&state), m_context(&context), m_hooks(std::move(hooks)), m_lastTool(state.tool())
{
    connect(&state, &AppState::toolChanged, this, &MapToolsModifier::toolChanged);
    connect(&state, &AppState::isCreatingRouteChanged, this, &MapToolsModifier::creatingRouteChanged);
    CommandBus::shared().observe(
        QStringLiteral("FernquarryAddTrackPoint"), this,
        [this](const Command &command) {
            const auto lat = command.value<double>(QStringLiteral("lat"));
            const auto lon = command.value<double>(QStringLiteral("lon"));
            // A command that lacks either coordinate as a number is ignored.
            if (lat && lon)
                addTrackPoint(*lat, *lon);
        },
        &state);
}

MapToolsModifier::~MapToolsModifier()
{
    removeKeyMonitor();
}

// Tools ------------------------------------------------------------------------------------------

void MapToolsModifier::toolChanged()
{
    if (!m_state)
        return;
    const MapTool old = m_lastTool, now = m_state->tool();
    // Stored before any hook or setter below runs, since these may change the tool and enter this
    // slot again.
    m_lastTool = now;
    if (old == now)
        return;
    // When building ended first, creatingRouteChanged() switched to the hand and the flag is
    // already false, so the route is not finished twice.
    if (old == MapTool::route && m_state->isCreatingRoute() && m_hooks.finishRoute)
        m_hooks.finishRoute();
    if (old == MapTool::track && m_state->draftTrackID())
        m_state->setDraftTrackID(std::nullopt); // the next track click starts a new track
    if (old == MapTool::measure)
        m_state->setMeasurePoints({});
    // In the same way, a route begun elsewhere has set the flag before the tool follows, and is
    // not started again.
    if (now == MapTool::route && !m_state->isCreatingRoute() && m_hooks.startRoute)
        m_hooks.startRoute();
}

void MapToolsModifier::creatingRouteChanged()
{
    if (!m_state)
        return;
    // The route tool and route building follow each other.
    if (!m_state->isCreatingRoute() && m_state->tool() == MapTool::route)
        m_state->setTool(MapTool::hand);
    else if (m_state->isCreatingRoute() && m_state->tool() != MapTool::route)
        m_state->setTool(MapTool::route);
}

// Track drawing ----------------------------------------------------------------------------------

Track *MapToolsModifier::draftTrack() const
{
    // The draft is looked up by its id at each click. If it is no longer found in the library, the
    // result is null and addTrackPoint() starts a new track.
    const auto &id = m_state->draftTrackID();
    if (!id)
        return nullptr;
    const auto item = findLibraryItem(*id, m_state->libraryItems());
    // The kind must be checked, because the cast below does not test the type.
    if (!item || item->kind() != LibraryItem::Kind::track)
        return nullptr;
    return static_cast<Track *>(item->model());
}

void MapToolsModifier::addTrackPoint(double latitude, double longitude)
{
    if (!m_state || !m_context)
        return;
    AppState &state = *m_state;
    Track *track = draftTrack();
    if (!track) {
        track = m_context->create<Track>(tr("New Track"));
        auto *segment = m_context->create<TrackSegment>(0);
        track->addSegment(segment);
        // Without the hook, or when it gives no list, the track joins no list but still appears
        // among the library items.
        if (GPXList *list = m_hooks.unlistedList ? m_hooks.unlistedList() : nullptr) {
            // The count is read before the track is added: with three tracks in the list, the new
            // one gets index 3.
            track->setSortIndex(list->tracks().size());
            list->addTrack(track);
        }
        QList<LibraryItem> items = state.libraryItems();
        items.append(LibraryItem(track));
        state.setLibraryItems(items);
        QSet<ObjectId> visible = state.visibleItems();
        visible.insert(track->objectId());
        state.setVisibleItems(visible);
        // From now on draftTrack() finds this track, so later clicks extend it until the track
        // tool is left.
        state.setDraftTrackID(track->objectId());
    }
    const QList<TrackSegment *> segments = track->sortedSegments();
    if (segments.isEmpty())
        return;
    // Points go to the first segment, even if the track has since gained others.
    TrackSegment *segment = segments.first();
    // The segment keeps its points encoded, so the whole list is decoded, extended by one and
    // stored again.
    QList<TrackPointValue> points = TrackPointValue::decode(segment->pointsData());
    TrackPointValue point;
    point.latitude = latitude;
    point.longitude = longitude;
    points.append(point);
    segment->setPoints(points);
    m_context->save(); // a failed save leaves the point in memory; the next save tries again

    // Tell the map and the sidebar that the track changed.
    const ObjectId id = track->objectId();
    // Taking the id out and putting it back makes the second set a real change even when the track
    // was already visible. It also shows a draft that had been hidden.
    QSet<ObjectId> visible = state.visibleItems();
    visible.remove(id);
    state.setVisibleItems(visible);
    visible.insert(id);
    state.setVisibleItems(visible);
    QList<LibraryItem> items = state.libraryItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id() == id) {
            // The entry is replaced by one built anew from the track, and the list is set again so
            // that its followers are told.
            items[i] = LibraryItem(track);
            state.setLibraryItems(items);
            break;
        }
    }
}

// Keys -------------------------------------------------------------------------------------------

void MapToolsModifier::installKeyMonitor(QWidget *window)
{
    // Set before the early return, so a second call moves the monitor to another window without a
    // second filter.
    m_keyWindow = window;
    if (m_monitoring || !qApp)
        return;
    qApp->installEventFilter(this);
    m_monitoring = true;
}

void MapToolsModifier::removeKeyMonitor()
{
    if (m_monitoring && qApp)
        qApp->removeEventFilter(this);
    m_monitoring = false;
    m_keyWindow = nullptr;
}

bool MapToolsModifier::takesText(const QWidget *focus)
{
    // Climbs through the parents because the focus can lie on an inner part, such as the line edit
    // within a spin box.
    for (const QWidget *w = focus; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
            qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
            return true;
        // Inside a list, table or tree, a focused child is an open item editor.
        if (qobject_cast<const QAbstractItemView *>(w) && w != focus)
            return true;
    }
    return false;
}

bool MapToolsModifier::handleKey(const QKeyEvent &event, const QWidget *focus)
{
    if (!m_state)
        return false;
    // Shift is left out on purpose, since many keyboards need it to type a plus sign.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (takesText(focus))
        return false;
    // Both the typed text and the key code are tested, as either may identify the key. On a US
    // keyboard "=" is the plus key without Shift, and "_" is the minus key with it.
    const QString text = event.text();
    if (text == QLatin1String("+") || text == QLatin1String("=") || event.key() == Qt::Key_Plus ||
        event.key() == Qt::Key_Equal) {
        m_state->sendMapCommand(MapCommand::of(MapCommand::Kind::zoomIn));
        return true;
    }
    if (text == QLatin1String("-") || text == QLatin1String("_") || event.key() == Qt::Key_Minus ||
        event.key() == Qt::Key_Underscore) {
        m_state->sendMapCommand(MapCommand::of(MapCommand::Kind::zoomOut));
        return true;
    }
    // Escape is used up only with the measure tool; otherwise it goes on to whoever else handles
    // it.
    if (event.key() == Qt::Key_Escape && m_state->tool() == MapTool::measure) {
        m_state->setMeasurePoints({});
        return true;
    }
    return false;
}

bool MapToolsModifier::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees every event of the application, so other types are let through first; the
    // cast to QKeyEvent below relies on this test.
    if (event->type() != QEvent::KeyPress || !m_keyWindow)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Each key reaches the filter once per receiver it is sent to; only the first, the widget
    // with focus in this window, counts.
    if (!widget || widget->window() != m_keyWindow->window())
        return false;
    const QWidget *focus = QApplication::focusWidget();
    // When no widget has the focus, the window itself counts as the receiver.
    if (focus ? widget != focus : widget != widget->window())
        return false;
    // Returning true stops the key here, so the focused widget does not act on it as well.
    return handleKey(*static_cast<QKeyEvent *>(event), widget);
}

} // namespace fq
