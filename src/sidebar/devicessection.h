#pragma once

// The "Devices" section of the sidebar: its rows (DevicesSectionModel) joined under the tree's
// "Devices", and what they do. A device row's eject button ejects it; a click on a file, activity
// or entry previews it on the map (the library's selection stays) and marks the file; a
// health note opens a popover with its full text; the help link opens the help sheet; "Maps…"
// opens the device maps. The rows' menus copy files into the library, delete files or entries
// after asking (never the device's own Current.gpx), and eject. Library items go to a drive or
// card from the library rows' "Send to <model>" entries or by a drop on its row. After every send,
// delete and maps sheet the devices' files are listed again and the rows reload. Errors show in
// the "Device error" alert, whose "Report This Problem…" names the device the error came from. A
// drive is named as its row names it, in the Send menus, questions and results alike; an eject
// during a send to the drive is refused with a sentence that says so.
// The send verdicts of every device show in the results panel under the column until its Close.

#include "devices/volumeejector.h"
#include "sidebar/devicesend.h"
#include "sidebar/devicessectionmodel.h"
#include "state/reportcontext.h"

#include <QDialog>
#include <QFrame>
#include <QFuture>
#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSet>

class QMenu;
class QMimeData;

namespace fq {

class AppState;
class DeviceSendResultsPanel;
class DiskEjectClient;
class MTPDeviceRows;
class USBMTPDeviceWatcher;
class ModelContext;
class SidebarView;
struct LibraryItemTransfer;

class DevicesSection : public QObject
{
    Q_OBJECT
public:
    // `supportAddress` ends the help sheet's support sentence. The shared eject client is used
    // unless one is given; the cards' owners are found by `cards` when given.
    DevicesSection(SidebarView &sidebar, VolumeWatcher *watcher, AppState &state, ModelContext &context,
                   QString supportAddress, DiskEjectClient *ejector = nullptr,
                   StandaloneCardFinder *cards = nullptr);

    DevicesSectionModel &model() const { return *m_model; }
    MTPDeviceRows &mtpRows() const { return *m_mtp; }
    DeviceSendResultsPanel *resultsPanel() const { return m_results; }
    // The MTP block follows this watcher (the window's, once the application has made it).
    void setMTPWatcher(USBMTPDeviceWatcher *watcher);
    // What an MTP send takes: dropped payloads resolved (and logged), or the library's selection.
    QList<LibraryItem> resolveMTPSendItems(const std::optional<QList<LibraryItemTransfer>> &transfers);

    // What a click on a row does (rows of the model, not of the tree).
    void activate(const QModelIndex &row);
    // The row's context menu; null for rows without one.
    QMenu *contextMenuFor(const QModelIndex &row, QWidget *parent);
    // The tree's row of a model row.
    QModelIndex treeIndex(const QModelIndex &row) const;

    void eject(const QUuid &device, const QString &mountPath);
    bool isEjecting(const QUuid &device) const { return m_ejecting.contains(device); }
    void previewFile(const QString &path);
    void copyToLibrary(const QString &path, bool force = false);
    // Asks before deleting; a request for Current.gpx does nothing.
    void requestFileDeletion(const QString &path);
    void requestItemDeletion(const DeviceContents::Item &item);
    void showHelp();
    void showNote(const QString &text, const QRect &anchor = {});

    // Sends the items to the drive or card; `done` runs when the send has ended (tests await it).
    void sendItems(const QList<LibraryItem> &items, const GarminDevice &device);
    // A drop of library items on a device or card row. The same drag is taken once per row.
    bool receiveDrop(const QModelIndex &row, const LibraryItemTransfer &transfer);

    // The error alert, with the device the error came from (none: the first connected drive).
    void reportDeviceError(const QString &message, const std::optional<QString> &device = std::nullopt);

    // While shown; null otherwise.
    QDialog *helpSheet() const { return m_help; }
    QFrame *notePopover() const { return m_note; }
    QDialog *alert() const;

    // Opens the device maps sheet of a volume (the application sets it). `changed` runs whenever
    // a map was written or removed, and when the sheet has gone (the rows reload then).
    std::function<void(const QString &mountPath, std::function<void()> changed)> onShowMaps;
    // Refuses the eject of a volume a map is being copied to.
    VolumeEjector::Veto ejectVeto;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void ejectFinished(const QUuid &device);
    void sendFinished(const fq::SidebarSend::Outcome &outcome);
    void rowsReloaded();

private:
    void showAlert(int order, const QString &title, const QString &text);
    // Lists the devices' files again and reads their rows; `then` runs once the rows show them.
    void refreshDevices(std::function<void()> then = {});
    void whenRowsRead(std::function<void()> then);
    void deleteFile(const QString &path);
    void deleteItem(const DeviceContents::Item &item);
    void expandNewDevices();
    // Asks about a name already on the drive called `driveName`; `device` labels the send-log line
    // of a question that a newer one replaced before it was shown (the send then ends as Cancel
    // ends it).
    QCoro::Task<SidebarSend::ClashAnswer> askClash(QString fileName, QString device, QString driveName);
    QList<GarminDevice> sendTargets() const;

    SidebarView &m_sidebar;
    AppState &m_state;
    ModelContext &m_context;
    QPointer<VolumeWatcher> m_watcher;
    QString m_supportAddress;
    DiskEjectClient *m_ejector;
    DevicesSectionModel *m_model;
    QSet<QUuid> m_ejecting;
    // The sends running, by the drive's mount folder: its eject waits for them.
    QHash<QString, int> m_sending;
    // The end of the last send started to each GPX folder: a send waits for the one before it.
    QHash<QString, QFuture<void>> m_lastSendTo;
    bool m_swallowRelease = false;
    QSet<QString> m_seenDeviceKeys;
    // The drag each row took last, by the row's device.
    QHash<QUuid, QUuid> m_lastDragID;
    QHash<QString, QUuid> m_lastMTPDragID;
    MTPDeviceRows *m_mtp = nullptr;
    DeviceSendResultsPanel *m_results = nullptr;
    QPointer<QDialog> m_help;
    QPointer<QFrame> m_note;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_errorDevice;
};

} // namespace fq
