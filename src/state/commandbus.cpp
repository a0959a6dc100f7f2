/*
 * Carries named commands from whoever posts them to the observers registered for that name,
 * checked against a fixed catalogue of names, payload keys and objects. post() moves to the bus's
 * own thread, logs what problems() finds, drops what must not be delivered, then runs deliver()
 * and emits posted(). Delivery there is synchronous, so the handlers have returned before posted()
 * goes out. Scoped commands carry the posting window's state and reach just the observers
 * registered with that same object. observe(), removeObservers() and deliver() share the observer
 * table without a lock, so registration belongs on the bus's thread.
 */
#include "state/commandbus.h"

#include "state/reportcontext.h"
#include "library/librarymodel.h"
#include "library/persistentidentifier.h"
#include "platform/logcategories.h"

#include <QCoreApplication>
#include <QThread>

namespace fq {

// problems() compares the result with the exact type in the variant, without conversion: an int
// under a key declared unsignedInteger is reported, although QVariant could convert it. With no
// default case, the compiler can warn about an enumerator that has no mapping.
QMetaType metaTypeFor(CommandValueKind kind)
{
    switch (kind) {
    case CommandValueKind::real:
        return QMetaType::fromType<double>();
    case CommandValueKind::text:
        return QMetaType::fromType<QString>();
    case CommandValueKind::boolean:
        return QMetaType::fromType<bool>();
    case CommandValueKind::integer:
        return QMetaType::fromType<int>();
    case CommandValueKind::unsignedInteger:
        return QMetaType::fromType<quint64>();
    case CommandValueKind::objectId:
        return QMetaType::fromType<ObjectId>();
    case CommandValueKind::persistentId:
        return QMetaType::fromType<PersistentIdentifier>();
    case CommandValueKind::persistentIdList:
        return QMetaType::fromType<QList<PersistentIdentifier>>();
    }
    return {};
}

// The pointer leads into this spec's own keys and is good for as long as the spec is. nullptr
// means the command does not declare that key.
const CommandKey *CommandSpec::key(const QString &name) const
{
    for (const CommandKey &k : keys) {
        if (k.key == name)
            return &k;
    }
    return nullptr;
}

namespace {

using K = CommandValueKind;
using O = CommandObjectKind;

CommandKey key(const char *name, K kind)
{
    return {QString::fromLatin1(name), kind};
}

std::vector<CommandSpec> buildCatalogue()
{
    // Keys used by several commands are built once, so their spelling and type agree in all those
    // entries. lat and lon are doubles: a map that holds the int 47 for lat gets a warning, one
    // with 47.0 does not.
    const CommandKey lat = key("lat", K::real), lon = key("lon", K::real), name = key("name", K::text),
                     order = key("order", K::integer), afterOrder = key("afterOrder", K::integer),
                     routeOID = key("routeOID", K::unsignedInteger);
    // The key list says what a command may carry, not what it must: problems() does not report an
    // absent key, so handlers have to cope with one. The observedBy text routes nothing; delivery
    // depends on observe() alone.
    auto spec = [](const char *n, O object, std::vector<CommandKey> keys, const char *observedBy) {
        return CommandSpec{QString::fromLatin1(n), object, std::move(keys), QString::fromLatin1(observedBy)};
    };
    return {
        // Library, files and export
        spec("FernquarryImportGPX", O::none, {}, "sidebar: opens the file importer"),
        spec("FernquarryMigrateBaseCamp", O::none, {}, "main window: the BaseCamp migration"),
        spec("FernquarryNewList", O::none, {key("folder", K::persistentId)}, "library creation: new list"),
        spec("FernquarryNewFolder", O::none, {}, "library creation: new folder"),
        spec("FernquarryMoveSelectionToNewList", O::none, {}, "library creation: move into a new list"),
        spec("FernquarryCopySelectionToNewList", O::none, {}, "library creation: copy into a new list"),
        spec("FernquarryRenameLibraryItem", O::itemIdentity, {}, "inline rename of that item"),
        spec("FernquarryMoveLibraryItem", O::none, {key("id", K::objectId), key("delta", K::integer)},
             "sidebar: moves the item among its siblings"),
        spec("FernquarryExportSelection", O::none, {}, "main window: exports the selection"),
        spec("FernquarryExportRouteGPX", O::none, {routeOID}, "main window: exports the route"),
        spec("FernquarryExportRoutesAsTrack", O::none, {routeOID}, "main window: exports routes as tracks"),
        spec("FernquarryDeleteSelection", O::none, {}, "main window: confirms and deletes"),
        spec("FernquarryGeotagPhotos", O::none, {}, "geotagging sheet"),
        // Selection, visibility, panels and search
        spec("FernquarryToggleSelectionVisibility", O::none, {}, "main window"),
        spec("FernquarryHideAllOnMap", O::none, {}, "main window"),
        spec("FernquarryShowAllOnMap", O::none, {}, "main window"),
        spec("FernquarryShowInspector", O::none, {}, "main window: shows or hides the inspector"),
        spec("FernquarryShowTrackPointsWindow", O::none, {}, "main window"),
        spec("FernquarrySearchPlaces", O::none, {}, "main window: focuses the place search"),
        spec("FernquarryFind", O::none, {key("mode", K::text)}, "Find sheet, in that mode"),
        spec("FernquarryShowMyLocation", O::none, {}, "my-location views"),
        // Route building and editing
        spec("FernquarryRouteFromWaypoints", O::none, {}, "main window"),
        spec("FernquarryExtendRoute", O::none, {}, "main window"),
        spec("FernquarryAppendWaypointsToRoute", O::none,
             {key("ids", K::persistentIdList), key("route", K::objectId)}, "main window"),
        spec("FernquarryStartRouteAtCoordinate", O::windowState, {lat, lon, name}, "main window"),
        spec("FernquarryAddRouteViaPoint", O::windowState, {lat, lon, key("direct", K::boolean), name},
             "main window"),
        spec("FernquarryInsertRouteViaPoint", O::windowState, {afterOrder, lat, lon, routeOID}, "main window"),
        spec("FernquarryInsertRouteShapingPoint", O::windowState, {afterOrder, lat, lon}, "main window"),
        spec("FernquarryRoutePointMoved", O::windowState, {order, lat, lon, key("inserted", K::boolean)},
             "main window"),
        spec("FernquarryDeleteRoutePoint", O::windowState, {order}, "main window"),
        spec("FernquarryToggleRoutePointType", O::windowState, {order}, "main window"),
        spec("FernquarryRouteShapingPointCreated", O::none, {order}, "nobody"),
        spec("FernquarryRecalculateRoute", O::none, {}, "main window"),
        spec("FernquarryReverseRoute", O::none, {}, "route actions"),
        spec("FernquarrySplitRouteIntoDays", O::none, {}, "route actions"),
        spec("FernquarryPrintTripSheet", O::none, {}, "route actions"),
        spec("FernquarryManageActivities", O::none, {}, "route actions"),
        spec("FernquarryDrawAvoidArea", O::none, {}, "route actions"),
        spec("FernquarryManageAvoidAreas", O::none, {}, "route actions"),
        // Waypoints and tracks on the map
        spec("FernquarryAddWaypointAtCoordinate", O::windowState, {lat, lon, name}, "main window"),
        spec("FernquarryWaypointMoved", O::windowState, {key("id", K::persistentId), lat, lon},
             "main window"),
        spec("FernquarryAddTrackPoint", O::windowState, {lat, lon}, "map tools: adds to the drawn track"),
        // Map view
        spec("FernquarryMapZoomIn", O::none, {}, "map canvas"),
        spec("FernquarryMapZoomOut", O::none, {}, "map canvas"),
        spec("FernquarryMapResetNorth", O::none, {}, "map canvas"),
        // Trips
        spec("FernquarryNewTrip", O::none, {}, "trip planner: starts a new trip"),
        spec("FernquarryTripCommand", O::none, {key("command", K::text), key("id", K::persistentId)},
             "trip planner"),
        // Help and diagnostics
        spec("FernquarryShowShortcuts", O::none, {}, "route actions: the keyboard shortcut sheet"),
        spec("FernquarryShowTaskLauncher", O::none, {}, "task launcher"),
        spec("FernquarryShowSettings", O::none, {}, "application: opens the Settings window"),
        spec("FernquarrySendDeviceLog", O::none, {}, "device log"),
        spec("FernquarryReportProblem", O::reportContext, {}, "problem report sheet"),
        // Change announcements
        spec("FernquarryAvoidAreasChanged", O::none, {}, "nobody"),
        spec("FernquarryDeviceSendChecksChanged", O::none, {}, "send results panel"),
        spec("FernquarryWaypointSizeChanged", O::none, {}, "waypoint markers of the map"),
    };
}

} // namespace

const std::vector<CommandSpec> &commandCatalogue()
{
    // Built on the first call and const from then on, so the addresses of its entries stay fixed.
    // commandSpec() relies on that.
    static const std::vector<CommandSpec> catalogue = buildCatalogue();
    return catalogue;
}

const CommandSpec *commandSpec(const QString &name)
{
    // Stores addresses into the catalogue rather than copies. If a name were listed twice, the
    // later entry would replace the earlier one here.
    static const QHash<QString, const CommandSpec *> index = [] {
        QHash<QString, const CommandSpec *> map;
        for (const CommandSpec &spec : commandCatalogue())
            map.insert(spec.name, &spec);
        return map;
    }();
    return index.value(name, nullptr);
}

const QObject *Command::windowState() const
{
    // The type must be exactly QObject*. A variant made from a pointer to a subclass yields
    // nullptr, and post() then drops a scoped command as having no window; postScoped() wraps the
    // pointer in the form expected here.
    if (object.metaType() != QMetaType::fromType<QObject *>())
        return nullptr;
    return object.value<QObject *>();
}

CommandBus &CommandBus::shared()
{
    // The application object becomes the parent and deletes the bus with itself. The first call
    // must therefore come after the application is constructed and on its thread, since Qt refuses
    // a parent that lives in another thread.
    static CommandBus *bus = new CommandBus(qApp);
    return *bus;
}

// Returns one message per mismatch, or an empty list when the call fits the catalogue. It only
// judges: post() logs the messages and decides separately what to drop, so a value of the wrong
// type is reported and still delivered.
QStringList CommandBus::problems(const QString &name, const QVariantMap &userInfo, const QVariant &object)
{
    const CommandSpec *spec = commandSpec(name);
    if (!spec)
        return {QStringLiteral("unknown command %1").arg(name)};
    QStringList out;
    for (auto it = userInfo.begin(); it != userInfo.end(); ++it) {
        // The order of the tests matters: the list is read only once its type is confirmed,
        // because a failed conversion would also give an empty list and hide the real mismatch.
        const CommandKey *k = spec->key(it.key());
        if (!k)
            out << QStringLiteral("%1 carries no \"%2\"").arg(name, it.key());
        else if (it.value().metaType() != metaTypeFor(k->kind))
            out << QStringLiteral("\"%1\" of %2 holds a %3")
                       .arg(it.key(), name, QString::fromLatin1(it.value().typeName()));
        else if (k->kind == CommandValueKind::persistentIdList &&
                 it.value().value<QList<PersistentIdentifier>>().isEmpty())
            out << QStringLiteral("\"%1\" of %2 is empty").arg(it.key(), name);
    }
    switch (spec->object) {
    case CommandObjectKind::none:
        if (object.isValid())
            out << QStringLiteral("%1 carries no object").arg(name);
        break;
    case CommandObjectKind::windowState:
        // Both tests are needed, as a variant can have the right type and still hold a null
        // pointer.
        if (object.metaType() != QMetaType::fromType<QObject *>() || !object.value<QObject *>())
            out << QStringLiteral("%1 needs the posting window's state").arg(name);
        break;
    case CommandObjectKind::itemIdentity:
        if (object.metaType() != QMetaType::fromType<ObjectId>())
            out << QStringLiteral("%1 needs an item identity").arg(name);
        break;
    case CommandObjectKind::reportContext:
        if (object.isValid() && object.metaType() != QMetaType::fromType<ReportContext>())
            out << QStringLiteral("%1 needs a report context or nothing").arg(name);
        break;
    }
    return out;
}

void CommandBus::post(const QString &name, const QVariantMap &userInfo, const QVariant &object)
{
    // Handlers run on the bus's thread. A call from another thread queues itself with copies of
    // its arguments and returns before anything is delivered; on the second pass the threads match
    // and it goes on. A window in object is copied as a bare pointer, so it must outlive the
    // queued call.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, name, userInfo, object] { post(name, userInfo, object); }, Qt::QueuedConnection);
        return;
    }
    const CommandSpec *spec = commandSpec(name);
    const QStringList found = problems(name, userInfo, object);
    if (!found.isEmpty())
        qCWarning(lcApp, "Command %s: %s", qUtf8Printable(name),
                  qUtf8Printable(found.join(QStringLiteral("; "))));
    // Unknown names and scoped commands without their window are dropped: delivering them would
    // let one window's gesture act in every window. So are empty waypoint lists to append.
    if (!spec)
        return;
    Command command{name, userInfo, object};
    if (spec->scoped() && !command.windowState())
        return;
    // Concerns only commands that declare "ids". A post with an empty list stops here, while one
    // that leaves the key out goes on to its observers.
    if (const CommandKey *ids = spec->key(QStringLiteral("ids"));
        ids && userInfo.contains(ids->key) && command.value<QList<PersistentIdentifier>>(ids->key) &&
        command.value<QList<PersistentIdentifier>>(ids->key)->isEmpty())
        return;
    deliver(command);
    // Emitted even when nobody observes the name, but not for a command dropped above.
    Q_EMIT posted(name, userInfo, object);
}

void CommandBus::postScoped(const QString &name, const QObject *windowState, const QVariantMap &userInfo)
{
    // The cast gives the variant the exact QObject* type that windowState() tests for, and
    // windowState() hands the pointer out as const again. A null window becomes an invalid
    // variant, so post() logs and drops a scoped command.
    post(name, userInfo, windowState ? QVariant::fromValue(const_cast<QObject *>(windowState)) : QVariant());
}

void CommandBus::deliver(const Command &command)
{
    const auto it = m_observers.constFind(command.name);
    if (it == m_observers.constEnd())
        return;
    // The spec is used without a null check because post() drops names absent from the catalogue
    // before it calls here.
    const bool scoped = commandSpec(command.name)->scoped();
    // Handlers may add or remove observers: run over a snapshot and skip the ones removed since.
    const std::vector<Observer> snapshot = *it;
    for (const Observer &observer : snapshot) {
        if (!observer.context)
            continue;
        // Looked up afresh on each pass, since a handler may have changed the table. Serials tell
        // registrations apart: with 4 and 5 in the snapshot, if handler 4 removes 5 and registers
        // it again as 6, then 5 is no longer found and 6 is not in the snapshot, so neither runs
        // until the next post.
        const auto &current = m_observers[command.name];
        const bool stillThere = std::any_of(current.begin(), current.end(),
                                            [&](const Observer &o) { return o.serial == observer.serial; });
        if (!stillThere)
            continue;
        // For an unscoped command the observer's scope is ignored, even if one was given. For a
        // scoped one it must be the posting window: a post from window A skips an observer
        // registered with window B.
        if (scoped && (!observer.hasScope || !observer.scope || observer.scope != command.windowState()))
            continue;
        observer.handler(command);
    }
}

void CommandBus::observe(const QString &name, QObject *context, Handler handler, const QObject *scope)
{
    // These checks vanish in builds without Qt assertions. There an observer of an unknown name is
    // stored but not called, since post() drops the name, and one without a scope is passed over
    // by deliver() for scoped commands.
    Q_ASSERT_X(commandSpec(name), "CommandBus::observe", qPrintable(name));
    Q_ASSERT_X(!commandSpec(name) || !commandSpec(name)->scoped() || scope, "CommandBus::observe",
               "scoped commands need the observer's window state");
    m_observers[name].push_back(
        Observer{m_nextSerial++, context, std::move(handler), scope, scope != nullptr});
    // One connection per context is enough, however many names it observes. removeObservers()
    // leaves m_watched alone because the connection also survives it, so registering again later
    // does not connect twice.
    if (!m_watched.contains(context)) {
        m_watched.insert(context);
        connect(context, &QObject::destroyed, this, [this, context] {
            m_watched.remove(context);
            removeObservers(context);
        });
    }
}

// Removes the context's entries under all names, along with any whose context is already gone. The
// second test matters on destruction: QObject clears its QPointers before it emits destroyed, so
// comparing with context alone would miss the entries of the dying object.
void CommandBus::removeObservers(const QObject *context)
{
    for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
        auto &list = it.value();
        list.erase(
            std::remove_if(list.begin(), list.end(),
                           [context](const Observer &o) { return !o.context || o.context == context; }),
            list.end());
    }
}

// Counts registrations with a live context, not distinct objects: an object that observes the name
// twice counts as two. Scope plays no part, so for a scoped command the observers of all windows
// are included.
int CommandBus::observerCount(const QString &name) const
{
    const auto it = m_observers.constFind(name);
    if (it == m_observers.constEnd())
        return 0;
    return int(std::count_if(it->begin(), it->end(), [](const Observer &o) { return !o.context.isNull(); }));
}

} // namespace fq
