#include "library/librarymodel.h"

#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/persistentidentifier.h"
#include "platform/geo.h"

#include <atomic>

namespace fq {

namespace {

std::atomic<ObjectId> nextObjectId{1};

const char *const entityNames[modelKindCount] = {"Folder",       "GPXList", "Waypoint",   "Track",
                                                 "TrackSegment", "Route",   "RoutePoint", "Trip"};

} // namespace

QString entityName(ModelKind kind)
{
    return QString::fromLatin1(entityNames[int(kind)]);
}

std::optional<ModelKind> modelKindFromEntityName(const QString &name)
{
    for (int i = 0; i < modelKindCount; ++i) {
        if (name == QLatin1String(entityNames[i]))
            return ModelKind(i);
    }
    return std::nullopt;
}

LibraryModel::LibraryModel(ModelKind kind) : m_objectId(nextObjectId.fetch_add(1)), m_kind(kind) {}

LibraryModel::~LibraryModel() = default;

PersistentIdentifier LibraryModel::persistentIdentifier() const
{
    if (!m_context)
        return {m_kind, 0, {}};
    return {m_kind, m_row, m_context->storeIdentifier()};
}

void LibraryModel::didChange()
{
    if (m_context)
        m_context->noteUpdated(this);
}

bool LibraryModel::assignPosition(double &latitude, double &longitude, GeoCoordinate position)
{
    if (!position.isValid())
        return false;
    if (latitude == position.latitude && longitude == position.longitude)
        return true;
    latitude = position.latitude;
    longitude = position.longitude;
    didChange();
    return true;
}

void LibraryModel::didChangeMembership(GPXList *list, LibraryModel *item, bool member)
{
    ModelContext *context = static_cast<LibraryModel *>(list)->m_context;
    if (!context)
        context = item->m_context;
    if (context)
        context->noteMembership(list, item, member);
}

} // namespace fq
