#include "library/libraryitempayload.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <algorithm>

namespace fq {

namespace {

QString originMimeType()
{
    return QStringLiteral("application/x-com.fernquarry.libraryitem-origin");
}

// A random token made once per process: only drags that carry it are ours.
const QByteArray &processToken()
{
    static const QByteArray token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    return token;
}

QJsonValue identifierValue(const PersistentIdentifier &id)
{
    return QJsonDocument::fromJson(id.toJson()).object();
}

std::optional<PersistentIdentifier> identifierFrom(const QJsonValue &value,
                                                   std::optional<ModelKind> kind = {})
{
    if (!value.isObject() || value.toObject().size() != 3)
        return std::nullopt;
    auto id = PersistentIdentifier::fromJson(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (id && kind && id->kind != *kind)
        return std::nullopt;
    return id;
}

class LazyItemMimeData final : public QMimeData
{
public:
    explicit LazyItemMimeData(std::function<LibraryItemTransfer()> builder) : m_builder(std::move(builder)) {}

    QStringList formats() const override { return {libraryItemMimeType(), originMimeType()}; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType == originMimeType())
            return processToken();
        if (mimeType != libraryItemMimeType())
            return QMimeData::retrieveData(mimeType, type);
        if (!m_json) {
            m_json = m_builder ? m_builder().toJson() : LibraryItemTransfer{}.toJson();
            m_builder = nullptr;
        }
        return *m_json;
    }

private:
    mutable std::function<LibraryItemTransfer()> m_builder;
    mutable std::optional<QByteArray> m_json;
};

} // namespace

QString libraryItemMimeType()
{
    return QStringLiteral("application/x-") + QLatin1String(libraryItemType);
}

LibraryItemTransfer LibraryItemTransfer::forList(const GPXList &list)
{
    LibraryItemTransfer transfer;
    for (const Waypoint *waypoint : list.waypoints())
        transfer.persistentIdentifiers.append(waypoint->persistentIdentifier());
    for (const Track *track : list.tracks())
        transfer.persistentIdentifiers.append(track->persistentIdentifier());
    for (const Route *route : list.routes())
        transfer.persistentIdentifiers.append(route->persistentIdentifier());
    transfer.listID = list.persistentIdentifier();
    return transfer;
}

LibraryItemTransfer LibraryItemTransfer::forFolder(const Folder &folder)
{
    LibraryItemTransfer transfer;
    for (const GPXList *list : folder.lists())
        transfer.persistentIdentifiers += forList(*list).persistentIdentifiers;
    transfer.folderID = folder.persistentIdentifier();
    return transfer;
}

QByteArray LibraryItemTransfer::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("dragID"), dragID.toString(QUuid::WithoutBraces).toUpper());
    QJsonArray ids;
    for (const PersistentIdentifier &id : persistentIdentifiers)
        ids.append(identifierValue(id));
    object.insert(QStringLiteral("persistentIdentifiers"), ids);
    if (listID)
        object.insert(QStringLiteral("listID"), identifierValue(*listID));
    if (folderID)
        object.insert(QStringLiteral("folderID"), identifierValue(*folderID));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

LibraryItemTransfer LibraryItemTransfer::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    const QJsonValue dragValue = object.value(QStringLiteral("dragID"));
    const QJsonValue idsValue = object.value(QStringLiteral("persistentIdentifiers"));
    if (!dragValue.isString() || !idsValue.isArray())
        return {};
    const QUuid dragID = QUuid::fromString(dragValue.toString());
    if (dragID.isNull())
        return {};
    LibraryItemTransfer transfer;
    transfer.dragID = dragID;
    for (const QJsonValue &value : idsValue.toArray()) {
        const auto id = identifierFrom(value);
        if (!id)
            return {};
        transfer.persistentIdentifiers.append(*id);
    }
    for (const auto &[key, kind, field] :
         {std::tuple{QStringLiteral("listID"), ModelKind::gpxList, &LibraryItemTransfer::listID},
          std::tuple{QStringLiteral("folderID"), ModelKind::folder, &LibraryItemTransfer::folderID}}) {
        if (!object.contains(key))
            continue;
        const auto id = identifierFrom(object.value(key), kind);
        if (!id)
            return {};
        transfer.*field = *id;
    }
    return transfer;
}

QMimeData *LibraryItemTransfer::toMimeData() const
{
    auto *data = new QMimeData;
    data->setData(libraryItemMimeType(), toJson());
    data->setData(originMimeType(), processToken());
    return data;
}

std::optional<LibraryItemTransfer> LibraryItemTransfer::fromMimeData(const QMimeData *data)
{
    if (!data || !data->hasFormat(libraryItemMimeType()) || data->data(originMimeType()) != processToken())
        return std::nullopt;
    return fromJson(data->data(libraryItemMimeType()));
}

QMimeData *makeItemProvider(std::function<LibraryItemTransfer()> builder)
{
    return new LazyItemMimeData(std::move(builder));
}

QString listPathText(const GPXList &list)
{
    QStringList parts{list.name()};
    for (const Folder *folder = list.folder(); folder; folder = folder->parentFolder())
        parts.prepend(folder->name());
    return parts.join(QStringLiteral(" \u203A "));
}

QList<GPXList *> listsOtherThanSource(const QList<GPXList *> &candidates, const QList<GPXList *> &sources)
{
    QList<GPXList *> result = candidates;
    if (sources.size() == 1)
        result.removeAll(sources.first());
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<std::pair<QString, GPXList *>> keyed;
    for (GPXList *list : result)
        keyed.append({listPathText(*list), list});
    std::stable_sort(keyed.begin(), keyed.end(), [&collator](const auto &a, const auto &b) {
        return collator.compare(a.first, b.first) < 0;
    });
    result.clear();
    for (const auto &entry : keyed)
        result.append(entry.second);
    return result;
}

} // namespace fq
