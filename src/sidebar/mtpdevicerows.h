#pragma once

// The MTP block at the top of the sidebar's "Devices": one row per Garmin opened over MTP (its
// heading lines, the progress of the transfer under way, health notes and files titled by their
// track start) and one problem row per Garmin that could not be opened, with "Try again". The rows
// preview, copy and delete device files and take library items by drop or menu, through the four
// actions the devices section hands over. Every transfer goes through the watcher, which runs one
// at a time and never lets a stalled device freeze the window.

#include "state/libraryitem.h"
#include "library/libraryitempayload.h"
#include "mtp/usbmtpdevicewatcher.h"
#include "sidebar/devicessectionmodel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QMenu;

namespace fq {

class SidebarAlertHost;

class MTPDeviceRows : public QObject
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void(const QString &path)> onPreview;
        std::function<void(const QString &path)> onCopyToLibrary;
        // Dropped payloads to library items; none: the library's selection.
        std::function<QList<LibraryItem>(const std::optional<QList<LibraryItemTransfer>> &)> resolveItems;
        std::function<void(const QString &text)> onError;
    };

    MTPDeviceRows(SidebarAlertHost &alerts, Actions actions, QObject *parent = nullptr);

    void setWatcher(USBMTPDeviceWatcher *watcher);
    USBMTPDeviceWatcher *watcher() const { return m_watcher; }

    // The block's rows for the section model, and whether any device is open.
    std::vector<DevicesSectionModel::ExtraRow> rows() const;
    bool hasDevices() const;

    // A row's payload (its kind, its device, its file).
    void activate(const QVariantMap &payload);
    QMenu *contextMenuFor(const QVariantMap &payload, QWidget *parent);
    bool acceptsDrop(const QVariantMap &payload) const;
    void drop(const QVariantMap &payload, const LibraryItemTransfer &transfer);

    std::optional<MTPDevice> device(quint64 registryID) const;
    void sendItems(const MTPDevice &device, const QList<LibraryItem> &items);
    void preview(const MTPDevice &device, const MTPFileEntry &entry);
    void copyToLibrary(const MTPDevice &device, const MTPFileEntry &entry);
    void requestDelete(const MTPDevice &device, const QList<MTPFileEntry> &entries);
    // The highlighted file of a device ("storage/handle").
    std::optional<QString> selectedID(quint64 registryID) const { return m_selected.value(registryID); }

Q_SIGNALS:
    // The rows' content changed (the watcher published, a highlight moved).
    void changed();
    // A send ended; its notice ("" when there was nothing to say).
    void sendFinished(const QString &notice);
    void deleteFinished();

private:
    void startSend(MTPDevice device, QList<LibraryItem> items, std::optional<QString> containerName);
    void scheduleChanged();

    SidebarAlertHost &m_alerts;
    Actions m_actions;
    QPointer<USBMTPDeviceWatcher> m_watcher;
    QHash<quint64, std::optional<QString>> m_selected;
    bool m_changeScheduled = false;
};

} // namespace fq
