#include "sidebar/devicessectionmodel.h"

#include "devices/bytecount.h"
#include "devices/volumewatcher.h"

#include <QFileInfo>

namespace fq {

namespace {

QString kindGroupTitle(DeviceContents::Kind kind)
{
    switch (kind) {
    case DeviceContents::Kind::route:
        return DevicesSectionModel::tr("Routes");
    case DeviceContents::Kind::track:
        return DevicesSectionModel::tr("Tracks");
    case DeviceContents::Kind::waypoint:
        break;
    }
    return DevicesSectionModel::tr("Waypoints");
}

QString counted(const QString &title, qsizetype count)
{
    return title + QStringLiteral(" (") + QString::number(count) + u')';
}

} // namespace

DevicesSectionModel::DevicesSectionModel(VolumeWatcher *watcher, QObject *parent)
    : QAbstractListModel(parent), m_watcher(watcher)
{
    if (watcher) {
        freeSpace = [this](const QString &mountPath) {
            return m_watcher ? DeviceContents::freeSpace(mountPath, m_watcher->fs()) : std::nullopt;
        };
        connect(watcher, &DeviceWatcher::devicesChanged, this, &DevicesSectionModel::rebuild);
    }
    rebuild();
}

int DevicesSectionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DevicesSectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The tree shows joined rows one level deep: depth is drawn as indentation.
        return QString(QString(row.depth * 4, u' ') + row.text);
    case Qt::ToolTipRole:
        return row.kind == RowKind::healthNote ? QVariant(row.text) : QVariant();
    case RowKindRole:
        return int(row.kind);
    case DepthRole:
        return row.depth;
    case DeviceIdRole:
        return row.device;
    case FileRole:
        return row.file;
    case MountPathRole:
        return row.mountPath;
    default:
        return {};
    }
}

int DevicesSectionModel::findRow(RowKind kind, const QUuid &device) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).kind == kind && (device.isNull() || m_rows.at(i).device == device))
            return i;
    }
    return -1;
}

QStringList DevicesSectionModel::texts() const
{
    QStringList texts;
    for (int i = 0; i < m_rows.size(); ++i)
        texts << data(index(i), Qt::DisplayRole).toString();
    return texts;
}

void DevicesSectionModel::reload()
{
    m_items.clear();
    rebuild();
}

void DevicesSectionModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    const QList<GarminDevice> devices = m_watcher ? m_watcher->connectedDevices() : QList<GarminDevice>();
    const QStringList cardVolumes = m_watcher ? m_watcher->cardVolumes() : QStringList();
    const QList<GarminDevice> cards = m_watcher ? m_watcher->sdCards() : QList<GarminDevice>();
    if (devices.isEmpty() && cardVolumes.isEmpty()) {
        m_rows.append({RowKind::emptyNote, 0, tr("No device detected."), {}, {}, {}});
        m_rows.append({RowKind::helpLink, 0, tr("Why isn't my device showing?"), {}, {}, {}});
    }
    for (const GarminDevice &device : devices)
        appendDevice(device);
    for (const GarminDevice &card : cards)
        appendDevice(card);
    endResetModel();
}

void DevicesSectionModel::appendDevice(const GarminDevice &device)
{
    const auto row = [&device](RowKind kind, int depth, const QString &text, const QString &file = {}) {
        return Row{kind, depth, text, device.id, file, device.mountPath};
    };
    m_rows.append(row(RowKind::device, 0, device.modelName));
    if (const std::optional<qint64> free = freeSpace ? freeSpace(device.mountPath) : std::nullopt)
        m_rows.append(row(RowKind::freeSpace, 1, formatByteCount(*free) + tr(" free")));
    for (const QString &note : device.healthNotices)
        m_rows.append(row(RowKind::healthNote, 1, note));
    m_rows.append(row(RowKind::maps, 1, tr("Maps…")));

    if (device.gpxFiles.isEmpty()) {
        m_rows.append(row(RowKind::noGPXFiles, 1, tr("No GPX files found.")));
    } else {
        // Entries are read again only when the list of files changes.
        auto cached = m_items.constFind(device.id);
        if (cached == m_items.constEnd() || cached->first != device.gpxFiles)
            cached = m_items.insert(device.id, {device.gpxFiles, DeviceContents::items(device.gpxFiles)});
        const QList<DeviceContents::Item> &items = cached->second;
        for (DeviceContents::Kind kind : DeviceContents::allKinds()) {
            QList<DeviceContents::Item> ofKind;
            for (const DeviceContents::Item &item : items) {
                if (item.kind == kind)
                    ofKind.append(item);
            }
            if (ofKind.isEmpty())
                continue;
            m_rows.append(row(RowKind::kindGroup, 1, counted(kindGroupTitle(kind), ofKind.size())));
            for (const DeviceContents::Item &item : std::as_const(ofKind))
                m_rows.append(row(RowKind::item, 2, item.name, item.fileURL));
        }
        m_rows.append(row(RowKind::filesGroup, 1, counted(tr("Files"), device.gpxFiles.size())));
        for (const QString &file : device.gpxFiles)
            m_rows.append(row(RowKind::file, 2, QFileInfo(file).completeBaseName(), file));
    }
    if (!device.fitFiles.isEmpty()) {
        m_rows.append(row(RowKind::activitiesGroup, 1, counted(tr("Activities"), device.fitFiles.size())));
        for (const QString &file : device.fitFiles)
            m_rows.append(row(RowKind::activity, 2, QFileInfo(file).completeBaseName(), file));
    }
}

} // namespace fq
