#pragma once

// The rows under the sidebar's "Devices": for each Garmin drive a row with its model and free
// space, then its health notes, "Maps…", the routes, tracks and waypoints in its GPX files by
// kind, its files and its activities; then the memory cards in the same shape; or, with nothing
// connected, "No device detected." and the help link. The rows are flat (the tree shows joined
// rows one level deep), each carrying its depth, its kind and what an action needs.

#include "devices/devicecontents.h"
#include "devices/garmindevice.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace fq {

class VolumeWatcher;

class DevicesSectionModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class RowKind {
        emptyNote,
        helpLink,
        device,
        freeSpace,
        healthNote,
        maps,
        noGPXFiles,
        kindGroup,
        item,
        filesGroup,
        file,
        activitiesGroup,
        activity
    };
    enum Role {
        RowKindRole = Qt::UserRole + 100, // RowKind as int
        DepthRole,                        // 0 for a device row, 1 below it, 2 inside a group
        DeviceIdRole,                     // QUuid of the row's device or card
        FileRole,                         // the file path of a file, activity or entry row
        MountPathRole,                    // the device's volume
    };

    // Follows the watcher's lists; the free space comes from `freeSpace` (the volume's by default).
    explicit DevicesSectionModel(VolumeWatcher *watcher, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    RowKind rowKind(int row) const { return m_rows.value(row).kind; }
    // The first row of a kind (and device, when given); -1 when there is none.
    int findRow(RowKind kind, const QUuid &device = {}) const;
    // The row texts in order, for tests and logs.
    QStringList texts() const;

    // Reads the devices' entries and free space again (after a send, a delete, the maps sheet).
    void reload();

    std::function<std::optional<qint64>(const QString &mountPath)> freeSpace;

private:
    struct Row
    {
        RowKind kind = RowKind::emptyNote;
        int depth = 0;
        QString text;
        QUuid device;
        QString file;
        QString mountPath;
    };
    void rebuild();
    void appendDevice(const GarminDevice &device);

    QPointer<VolumeWatcher> m_watcher;
    QList<Row> m_rows;
    // Entries per device, read when the device's file list changes.
    QHash<QUuid, QPair<QStringList, QList<DeviceContents::Item>>> m_items;
};

} // namespace fq
