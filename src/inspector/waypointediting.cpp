#include "inspector/waypointediting.h"

#include "state/appstate.h"
#include "formats/unittext.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/track.h"
#include "library/undoregistrar.h"
#include "library/waypoint.h"

#include <QObject>
#include <QPointer>

#include <charconv>
#include <cmath>

namespace fq {

namespace {

// The live, inserted model an undo step names, or null.
LibraryModel *liveModel(const QPointer<ModelContext> &context, ObjectId id)
{
    if (!context)
        return nullptr;
    LibraryModel *model = context->model(UndoIdentity::resolve(id));
    return model && model->isInserted() ? model : nullptr;
}

} // namespace

QString WaypointEditing::itemName(const LibraryModel &model)
{
    switch (model.kind()) {
    case ModelKind::waypoint:
        return static_cast<const Waypoint &>(model).name();
    case ModelKind::track:
        return static_cast<const Track &>(model).name();
    case ModelKind::route:
        return static_cast<const Route &>(model).name();
    case ModelKind::folder:
        return static_cast<const Folder &>(model).name();
    case ModelKind::gpxList:
        return static_cast<const GPXList &>(model).name();
    default:
        return {};
    }
}

void WaypointEditing::setItemName(LibraryModel &model, const QString &name)
{
    switch (model.kind()) {
    case ModelKind::waypoint:
        static_cast<Waypoint &>(model).setName(name);
        break;
    case ModelKind::track:
        static_cast<Track &>(model).setName(name);
        break;
    case ModelKind::route:
        static_cast<Route &>(model).setName(name);
        break;
    case ModelKind::folder:
        static_cast<Folder &>(model).setName(name);
        break;
    case ModelKind::gpxList:
        static_cast<GPXList &>(model).setName(name);
        break;
    default:
        break;
    }
}

const QStringList &WaypointEditing::symbolChoices()
{
    static const QStringList choices{
        QStringLiteral("Waypoint"),
        QStringLiteral("Flag, Blue"),
        QStringLiteral("Flag, Green"),
        QStringLiteral("Flag, Red"),
        QStringLiteral("Pin, Blue"),
        QStringLiteral("Pin, Green"),
        QStringLiteral("Pin, Red"),
        QStringLiteral("Dot, White"),
        QStringLiteral("Circle with X"),
        QStringLiteral("Camp"),
        QStringLiteral("Trailhead"),
        QStringLiteral("Park"),
        QStringLiteral("City (Small)"),
        QStringLiteral("City (Medium)"),
        QStringLiteral("City (Large)"),
        QStringLiteral("Gas Station"),
        QStringLiteral("Lodging"),
        QStringLiteral("Restaurant"),
        QStringLiteral("Fishing Hot Spot Facility"),
        QStringLiteral("Truck Stop"),
        QStringLiteral("Tunnel"),
    };
    return choices;
}

WaypointEditing::SymbolOptions WaypointEditing::symbolOptions(const std::optional<QString> &symbol)
{
    SymbolOptions options;
    options.value = symbol.value_or(QStringLiteral("Waypoint"));
    if (!symbolChoices().contains(options.value)) {
        options.names.append(options.value);
        options.separatorAfterFirst = true;
    }
    options.names.append(symbolChoices());
    return options;
}

QString WaypointEditing::coordinateText(double degrees)
{
    return unittext::fixed(degrees, 6);
}

std::optional<double> WaypointEditing::parseCoordinate(const QString &text, double limit)
{
    QByteArray bytes = text.toUtf8();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '+' || *begin == '-'))
            return std::nullopt;
    }
    if (begin == end)
        return std::nullopt;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    if (!std::isfinite(value) || std::fabs(value) > limit)
        return std::nullopt;
    return value;
}

bool WaypointEditing::commitCoordinate(Waypoint &waypoint, Axis axis, const QString &text)
{
    const bool latitude = axis == Axis::latitude;
    const std::optional<double> value = parseCoordinate(text, latitude ? 90.0 : 180.0);
    const double stored = latitude ? waypoint.latitude() : waypoint.longitude();
    if (!value || *value == stored)
        return false;
    if (latitude)
        waypoint.setLatitude(*value);
    else
        waypoint.setLongitude(*value);
    return true;
}

std::optional<std::pair<QString, QString>> WaypointEditing::NameEditSession::commit(const QString &current)
{
    if (current == m_nameOnFocus)
        return std::nullopt;
    if (m_canonical && current.normalized(QString::NormalizationForm_D) ==
                           m_nameOnFocus.normalized(QString::NormalizationForm_D))
        return std::nullopt;
    std::pair<QString, QString> change{m_nameOnFocus, current};
    m_nameOnFocus = current;
    return change;
}

void WaypointEditing::registerRename(ModelContext &context, ObjectId id, const QString &oldName,
                                     const QString &newName, UndoRegistrar *undo)
{
    if (!undo)
        return;
    QPointer<ModelContext> target(&context);
    undo->registerUndo(
        QObject::tr("Rename"),
        [target, id, oldName] {
            if (LibraryModel *model = liveModel(target, id))
                setItemName(*model, oldName);
        },
        [target, id, newName] {
            if (LibraryModel *model = liveModel(target, id))
                setItemName(*model, newName);
        });
}

void WaypointEditing::changeSymbol(ModelContext &context, Waypoint &waypoint, const QString &chosen,
                                   UndoRegistrar *undo)
{
    const std::optional<QString> old = waypoint.symbol();
    waypoint.setSymbol(chosen);
    if (!undo)
        return;
    QPointer<ModelContext> target(&context);
    const ObjectId id = waypoint.objectId();
    auto set = [target, id](const std::optional<QString> &symbol) {
        if (LibraryModel *model = liveModel(target, id); model && model->kind() == ModelKind::waypoint)
            static_cast<Waypoint *>(model)->setSymbol(symbol);
    };
    undo->registerUndo(
        QObject::tr("Change Symbol"), [set, old] { set(old); }, [set, chosen] { set(chosen); });
}

void WaypointEditing::deleteWaypoint(AppState &state, ModelContext &context, Waypoint &waypoint)
{
    const ObjectId id = waypoint.objectId();
    QSet<ObjectId> selected = state.selectedItems();
    selected.remove(id);
    state.setSelectedItems(selected);
    QSet<ObjectId> visible = state.visibleItems();
    visible.remove(id);
    state.setVisibleItems(visible);
    QList<LibraryItem> items = state.libraryItems();
    items.removeIf([id](const LibraryItem &item) { return item.id() == id; });
    state.setLibraryItems(items);
    context.deleteModel(&waypoint);
}

QString WaypointEditing::deleteConfirmationTitle(const QString &name)
{
    return QStringLiteral("Delete \"") + name + QStringLiteral("\"?");
}

} // namespace fq
