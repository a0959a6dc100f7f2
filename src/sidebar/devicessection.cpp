/*
 * Joins the rows of drives, cards and MTP devices to the sidebar and carries out what the user
 * does on them. Clicks, menus, drops and the eject button come in through the tree, are mapped to
 * rows of the section's own model, and end in a preview, copy, deletion, ejection or send. MTP
 * rows are handed on to m_mtp; drives are handled here. Changes on a drive end in
 * refreshDevices(), which reads the rows again. Sends and questions outlive the call that starts
 * them, so they hold the section weakly and check it after each wait.
 */
#include "sidebar/devicessection.h"

#include "devices/devicesendchecks.h"
#include "devices/devicetransfer.h"
#include "devices/sendselection.h"
#include "devices/standalonecards.h"
#include "devices/volumeejector.h"
#include "devices/volumewatcher.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/libraryitempayload.h"
#include "library/modelcontext.h"
#include "mtp/usbmtpdevicewatcher.h"
#include "sidebar/devicefileactions.h"
#include "sidebar/devicesendresultspanel.h"
#include "sidebar/libraryidmatcher.h"
#include "sidebar/mtpdevicerows.h"
#include "sidebar/mtprowrules.h"
#include "sidebar/sidebaralerthost.h"
#include "sidebar/sidebarimport.h"
#include "sidebar/sidebarrowdelegate.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/tourcontroller.h"
#include "widgets/appcolors.h"
#include "widgets/mnemonics.h"
#include "widgets/symbolicon.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroFuture>
#include <QCoroTask>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPromise>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace fq {

namespace {

using RowKind = DevicesSectionModel::RowKind;
using SidebarSend::ClashAnswer;

// The name of the drive or card a path lies on, as its row shows it; none when it lies on none.
std::optional<QString> deviceOfPath(const DevicesSectionModel &model, const QString &path)
{
    // Names come from the model and not from the device alone, so an error names the drive as its
    // row does; modelName stands in when the model has no name for it.
    const QHash<QUuid, QString> names = model.displayNames();
    for (const GarminDevice &device : model.shownDrives()) {
        // The closing slash keeps one mount point from matching another that merely begins like
        // it: "/media/GARMIN/" doesn't match "/media/GARMIN2/a.gpx".
        const QString root = device.mountPath.endsWith(u'/') ? device.mountPath : device.mountPath + u'/';
        if (path.startsWith(root))
            return names.value(device.id, device.modelName);
    }
    return std::nullopt;
}

// The question about a clashing name, answered Cancel when the section has gone meanwhile.
QCoro::Task<ClashAnswer> askOrCancel(QPointer<DevicesSection> section,
                                     std::function<QCoro::Task<ClashAnswer>(QString)> ask, QString fileName)
{
    // The callback passed as ask uses the section without a check of its own, so this test has to
    // stay directly before the call, with no wait between them.
    if (!section)
        co_return ClashAnswer::cancel;
    QCoro::Task<ClashAnswer> question = ask(std::move(fileName));
    co_return co_await question;
}

// A word-wrapped label that grows to its text's height in the fixed width of a sheet.
QLabel *sheetText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Order matters here: m_mtp exists before the model is told to ask it for rows, and the model is
// handed to the sidebar before expandNewDevices() is connected to its resets, so the tree knows
// the new rows when they are to be opened.
DevicesSection::DevicesSection(SidebarView &sidebar, VolumeWatcher *watcher, AppState &state,
                               ModelContext &context, QString supportAddress, DiskEjectClient *ejector,
                               StandaloneCardFinder *cards)
    : QObject(&sidebar), m_sidebar(sidebar), m_state(state), m_context(context), m_watcher(watcher),
      m_supportAddress(std::move(supportAddress)), m_ejector(ejector),
      m_model(new DevicesSectionModel(watcher, this, cards))
{
    // The MTP block comes first in the section; its actions are the section's own.
    MTPDeviceRows::Actions actions;
    // The section hands itself to the MTP rows through these callbacks, so a preview, a copy or an
    // error from an MTP device takes the same path as one from a drive.
    actions.onPreview = [this](const QString &path) { previewFile(path); };
    actions.onCopyToLibrary = [this](const QString &path) { copyToLibrary(path); };
    actions.resolveItems = [this](const std::optional<QList<LibraryItemTransfer>> &transfers) {
        return resolveMTPSendItems(transfers);
    };
    actions.onError = [this](const QString &text) { reportDeviceError(text); };
    m_mtp = new MTPDeviceRows(sidebar.alerts(), std::move(actions), this);
    m_model->extraRows = [this] { return m_mtp->rows(); };
    m_model->extraRowsAreDevices = [this] { return m_mtp->hasDevices(); };
    connect(m_mtp, &MTPDeviceRows::changed, m_model, &DevicesSectionModel::rebuild);
    connect(m_mtp, &MTPDeviceRows::sendFinished, this, [this] { m_model->rebuild(); });

    // The send verdicts of drives and MTP devices, at the bottom of the column.
    m_results = new DeviceSendResultsPanel(sidebar.bottomSlot());
    if (QLayout *bottom = sidebar.bottomSlot()->layout())
        bottom->addWidget(m_results);
    // The verdicts stay when a drive goes, ejected or pulled out at once after a send: its
    // warnings are still what the user needs to read, under its name and that it is not connected.
    // Only the panel's Close forgets them.
    m_results->setAttachedDrives([this] {
        // Asked anew at each reload of the panel. The place is the identity of the GPX folder, the
        // key that the panel compares with the place of each verdict.
        QList<DeviceSendResultsPanel::AttachedDrive> drives;
        const QHash<QUuid, QString> names = m_model->displayNames();
        for (const GarminDevice &drive : m_model->shownDrives())
            drives.append({drive.gpxFolderIdentity, names.value(drive.id, drive.modelName)});
        return drives;
    });
    // A drive that comes or goes resets the model but changes no verdict, so the panel needs this
    // to bring its headings up to date.
    connect(m_model, &QAbstractItemModel::modelReset, m_results, &DeviceSendResultsPanel::reload);

    sidebar.model().setDevicesSource(m_model);
    SidebarTreeView *tree = sidebar.tree();
    connect(tree, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        // The tree shows library rows too. sourceIndexOf() leads back to the model a row came
        // from, and rows of other models are left to their own handlers.
        const QModelIndex row = m_sidebar.model().sourceIndexOf(index);
        if (row.model() == m_model)
            activate(row);
    });
    // The sidebar's own menu covers library rows; device rows get theirs here.
    connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint &pos) {
        const QModelIndex row = m_sidebar.model().sourceIndexOf(tree->indexAt(pos));
        if (row.model() != m_model)
            return;
        if (QMenu *menu = contextMenuFor(row, tree)) {
            // popup() returns at once, so the menu can't be a local object; it deletes itself when
            // it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(tree->viewport()->mapToGlobal(pos));
        }
    });
    // A device row's eject button; a press there is the button's, not the row's.
    tree->viewport()->installEventFilter(this);
    // The file being previewed is marked in its device's files.
    const auto markPreviewed = [this] {
        // With no file selected the model gets an empty path, which takes the mark away.
        const std::optional<QUrl> url = m_state.selectedDeviceFileURL();
        m_model->setSelectedFile(url ? url->toLocalFile() : QString());
    };
    connect(&state, &AppState::selectedDeviceFileURLChanged, this, markPreviewed);
    // Run once by hand, because a file may have been selected before the section was built and no
    // signal would tell of it.
    markPreviewed();
    // The tree has taken the new rows by then (it listens first): open what is new.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DevicesSection::expandNewDevices);
    // Rows that were there before the connection above get opened here.
    expandNewDevices();

    // Library items dropped on a device or card row go to that device.
    sidebar.setJoinedDrop(
        [this](const QModelIndex &index, const QMimeData *data) {
            // This first function says whether a row would take the drop; the second delivers it
            // through receiveDrop(), which checks the row again.
            const QModelIndex row = m_sidebar.model().sourceIndexOf(index);
            if (row.model() != m_model || !LibraryItemTransfer::fromMimeData(data))
                return false;
            // A whole MTP row takes drops, its files too; of a drive only the device row does.
            if (m_model->rowKind(row) == RowKind::extra)
                return m_mtp->acceptsDrop(row.data(DevicesSectionModel::ExtraPayloadRole).toMap());
            return m_model->rowKind(row) == RowKind::device;
        },
        [this](const QModelIndex &index, const QMimeData *data) {
            const std::optional<LibraryItemTransfer> transfer = LibraryItemTransfer::fromMimeData(data);
            return transfer && receiveDrop(m_sidebar.model().sourceIndexOf(index), *transfer);
        });
    // The library rows' "Send to <model>" entries, named as the rows are.
    sidebar.setConnectedDevices([this] {
        // The ids made here come back in the send hook's request. Drives use their UUID as text,
        // which starts with a brace and so can't be mistaken for the "mtp:" form.
        QList<SidebarDevice> devices;
        const QHash<QUuid, QString> names = m_model->displayNames();
        for (const GarminDevice &device : sendTargets())
            devices.append({device.id.toString(), names.value(device.id, device.modelName)});
        if (m_mtp->watcher()) {
            for (const MTPDevice &device : m_mtp->watcher()->devices())
                devices.append({QStringLiteral("mtp:") + QString::number(device.registryID()),
                                mtpDeviceDisplayName(device)});
        }
        return devices;
    });
    // Drives and MTP devices differ in what they are given: an MTP device gets the folder or list
    // whole, a drive gets the items inside it. When the request names no container, its own items
    // are sent as they are.
    sidebar.setSendHook([this](const SidebarSendRequest &request) {
        QList<LibraryItem> items = request.items;
        if (request.device.id.startsWith(QStringLiteral("mtp:"))) {
            // An MTP row takes the folder or list itself, as it takes a dropped one.
            if (Folder *folder = m_context.model<Folder>(request.container))
                items = {LibraryItem(folder)};
            else if (GPXList *list = m_context.model<GPXList>(request.container))
                items = {LibraryItem(list)};
            // Skips the four characters of "mtp:" and reads the rest as a number, so "mtp:17"
            // looks up 17. A device that has gone since the menu was built isn't found, and
            // nothing is sent.
            if (const std::optional<MTPDevice> device = m_mtp->device(request.device.id.mid(4).toULongLong()))
                m_mtp->sendItems(*device, items);
            return;
        }
        // The container is resolved again here, so a folder or list sends what it holds now and
        // the request's own items are replaced.
        if (request.container) {
            if (const Folder *folder = m_context.model<Folder>(request.container))
                items = DeviceContents::folderItems(*folder);
            else if (const GPXList *list = m_context.model<GPXList>(request.container))
                items = DeviceContents::listItems(*list);
        }
        // The drives are looked up afresh by id. One unplugged since the menu opened matches
        // nothing, and the loop ends without a send.
        for (const GarminDevice &device : sendTargets()) {
            if (device.id.toString() == request.device.id) {
                sendItems(items, device);
                return;
            }
        }
    });
}

QList<GarminDevice> DevicesSection::sendTargets() const
{
    // Cards with a Garmin folder that stand alone have rows of their own and take sends too.
    return m_model->shownDrives();
}

// Watches the viewport because an item view gets its mouse events there. Returning true keeps an
// event from the tree, so pressing the eject button neither selects nor activates the row beneath
// it.
bool DevicesSection::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched != m_sidebar.tree()->viewport() ||
        (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
         type != QEvent::MouseButtonDblClick))
        return QObject::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint pos = mouse->position().toPoint();
    SidebarTreeView *tree = m_sidebar.tree();
    const QModelIndex index = tree->indexAt(pos);
    const bool onEject =
        index.isValid() && SidebarRowDelegate::ejectRect(tree->visualRect(index), index).contains(pos);
    // Handled before the position is looked at: after a press on the button the pointer may have
    // moved off it, and that release still has to be kept from the tree. Clearing the flag limits
    // this to one release per press.
    if (type == QEvent::MouseButtonRelease) {
        const bool swallow = m_swallowRelease;
        m_swallowRelease = false;
        return swallow;
    }
    // Other mouse buttons pass through, so a right click on the eject button still reaches the
    // row's menu.
    if (!onEject || mouse->button() != Qt::LeftButton)
        return false;
    const QModelIndex row = m_sidebar.model().sourceIndexOf(index);
    // The second press of a double click arrives as MouseButtonDblClick, so it is swallowed
    // without asking for a second ejection.
    if (type == QEvent::MouseButtonPress && row.model() == m_model)
        eject(row.data(DevicesSectionModel::DeviceIdRole).toUuid(),
              row.data(DevicesSectionModel::MountPathRole).toString());
    // The tree never saw this press, so it must not see the release that belongs to it.
    m_swallowRelease = true;
    return true;
}

QModelIndex DevicesSection::treeIndex(const QModelIndex &row) const
{
    return m_sidebar.model().indexForSource(row);
}

// Runs after each model reset, which makes the tree lose track of the old rows. Rows are
// recognised by their joined key and not by position, since a device that comes or goes moves the
// others.
void DevicesSection::expandNewDevices()
{
    QSet<QString> keys;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const QModelIndex row = m_model->index(i, 0);
        const RowKind kind = m_model->rowKind(row);
        if (kind != RowKind::device && kind != RowKind::extra)
            continue;
        const QString key = row.data(SidebarTreeModel::JoinedKeyRole).toString();
        keys.insert(key);
        // A device row starts open; what the user closed stays closed while the device stays.
        if (!m_seenDeviceKeys.contains(key))
            m_sidebar.tree()->expand(treeIndex(row));
    }
    // Replaced and not added to: a device that went is forgotten and opens again when it returns.
    // With A and B seen and B unplugged, the set is just A, so B counts as new the next time.
    m_seenDeviceKeys = keys;
    // The section's own row is opened at each call, whichever devices are new.
    m_sidebar.tree()->expand(m_sidebar.model().devicesSectionIndex());
}

// What a click does depends on the kind of row. Kinds that aren't listed, such as a device row, do
// nothing here and leave the click to the tree.
void DevicesSection::activate(const QModelIndex &row)
{
    switch (m_model->rowKind(row)) {
    case RowKind::extra: {
        const QVariantMap payload = row.data(DevicesSectionModel::ExtraPayloadRole).toMap();
        // A note from an MTP device gets the same popover as a drive's health note; other MTP rows
        // are handled by m_mtp.
        if (payload.value(QStringLiteral("kind")).toString() == u"note")
            showNote(row.data(Qt::DisplayRole).toString(), m_sidebar.tree()->visualRect(treeIndex(row)));
        else
            m_mtp->activate(payload);
        break;
    }
    case RowKind::helpLink:
        showHelp();
        break;
    case RowKind::maps:
    case RowKind::standaloneCard:
        // The second argument is a callback for the receiver to run once maps have changed. It can
        // run long after this click, so it holds the section weakly.
        if (onShowMaps)
            onShowMaps(row.data(DevicesSectionModel::MountPathRole).toString(), [self = QPointer(this)] {
                if (self)
                    self->refreshDevices();
            });
        break;
    case RowKind::item:
    case RowKind::file:
    case RowKind::activity:
        previewFile(row.data(DevicesSectionModel::FileRole).toString());
        break;
    case RowKind::healthNote:
        showNote(row.data(Qt::DisplayRole).toString(), m_sidebar.tree()->visualRect(treeIndex(row)));
        break;
    default:
        break;
    }
}

// Returns null for a row without a menu. The caller shows the menu and sees to its deletion.
QMenu *DevicesSection::contextMenuFor(const QModelIndex &row, QWidget *parent)
{
    if (m_model->rowKind(row) == RowKind::extra)
        return m_mtp->contextMenuFor(row.data(DevicesSectionModel::ExtraPayloadRole).toMap(), parent);
    // Paths, ids and items are copied out of the row now. The actions may fire after a model
    // reset, when the index would no longer be valid.
    const QString file = row.data(DevicesSectionModel::FileRole).toString();
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("deviceRowMenu"));
    switch (m_model->rowKind(row)) {
    case RowKind::device: {
        const QUuid device = row.data(DevicesSectionModel::DeviceIdRole).toUuid();
        const QString mountPath = row.data(DevicesSectionModel::MountPathRole).toString();
        QAction *ejectAction = menu->addAction(symbolIcon(QStringLiteral("eject")), tr("Eject"), this,
                                               [this, device, mountPath] { this->eject(device, mountPath); });
        // Greyed out while an ejection of this drive runs; eject() refuses a second one as well.
        ejectAction->setEnabled(!isEjecting(device));
        break;
    }
    case RowKind::item: {
        // Without an item behind the row the menu still offers Preview and Copy, which need just
        // the file's path, but no deletion.
        const std::optional<DeviceContents::Item> item = m_model->itemAt(row);
        menu->addAction(tr("Preview"), this, [this, file] { previewFile(file); });
        menu->addAction(tr("Copy File to Library"), this, [this, file] { copyToLibrary(file); });
        // The device's own current track is never offered for deletion.
        if (item && !isCurrentGPXName(file)) {
            menu->addSeparator();
            // An ampersand in an item's name, as in "B&B", would be taken for a keyboard mnemonic
            // if it weren't escaped.
            menu->addAction(escapeMnemonics(DeviceFileActions::deleteItemTitle(item->name)), this,
                            [this, item] { requestItemDeletion(*item); });
        }
        break;
    }
    case RowKind::file:
        menu->addAction(tr("Preview"), this, [this, file] { previewFile(file); });
        menu->addAction(tr("Copy to Library"), this, [this, file] { copyToLibrary(file); });
        // The device's own current track is never offered for deletion, as its entries aren't.
        if (!isCurrentGPXName(file)) {
            menu->addSeparator();
            menu->addAction(tr("Delete from Device…"), this, [this, file] { requestFileDeletion(file); });
        }
        break;
    case RowKind::activity:
        menu->addAction(tr("Preview"), this, [this, file] { previewFile(file); });
        menu->addAction(tr("Copy to Library"), this, [this, file] { copyToLibrary(file); });
        break;
    default:
        // The menu was made before the kind of row was known, so it has to go again here.
        delete menu;
        return nullptr;
    }
    return menu;
}

// The id stands in m_ejecting from here until the ejector's callback, which guards against a
// second request and drives the row's busy state through the model. Both are undone in that
// callback, whether the ejection worked or not.
void DevicesSection::eject(const QUuid &device, const QString &mountPath)
{
    if (m_ejecting.contains(device))
        return;
    m_ejecting.insert(device);
    m_model->setEjecting(device, true);
    QPointer<DevicesSection> self(this);
    // A send to the drive holds it as a map copy does, and says so rather than "something is
    // still using it".
    const VolumeEjector::Veto veto = [self, maps = ejectVeto](const QString &root) -> std::optional<QString> {
        // m_sending counts sends by mount path, and the same key is looked up here. A send still
        // waiting its turn counts too, so the drive isn't let go between two queued sends.
        if (self && self->m_sending.value(root) > 0)
            return SidebarSend::stillSendingMessage();
        // ejectVeto was copied when the ejection began, so replacing it afterwards doesn't affect
        // this one.
        return maps ? maps(root) : std::nullopt;
    };
    VolumeEjector::eject(
        {mountPath}, this,
        [self, device](std::optional<VolumeEjector::Failure> failure) {
            if (!self)
                return;
            // The busy state is cleared before the alert appears, so the user can try again at
            // once.
            self->m_ejecting.remove(device);
            self->m_model->setEjecting(device, false);
            if (failure)
                self->showAlert(SidebarAlertHost::deviceError, tr("Couldn't eject"), failure->message());
            // Sent after a failure as well as after success; a listener learns that the attempt is
            // over, not that the drive is gone.
            Q_EMIT self->ejectFinished(device);
        },
        m_ejector, veto);
}

// The file is marked first and read second. When reading fails the preview document is set to
// none, so the map doesn't go on showing the file looked at before.
void DevicesSection::previewFile(const QString &path)
{
    m_state.setSelectedDeviceFileURL(QUrl::fromLocalFile(path));
    DeviceReadError error;
    const std::optional<GPXDocument> document = DeviceTransfer::readDocument(path, &error);
    m_state.setDevicePreviewDocument(document);
    // A damaged file: the preview goes, the file stays marked.
    if (!document)
        reportDeviceError(error.description(), deviceOfPath(*m_model, path));
}

// There are three outcomes: a failure is reported, a likely duplicate leads to a question, and an
// import report means that the copy was made. "Copy Again" comes back here with force set to true.
void DevicesSection::copyToLibrary(const QString &path, bool force)
{
    const DeviceFileActions::CopyOutcome outcome = DeviceFileActions::copyToLibrary(path, force, m_context);
    if (const auto *failed = std::get_if<DeviceFileActions::CopyFailed>(&outcome)) {
        reportDeviceError(failed->message, deviceOfPath(*m_model, path));
        return;
    }
    if (std::holds_alternative<DeviceFileActions::CopyLooksLikeExisting>(outcome)) {
        QPointer<DevicesSection> self(this);
        // The alert host is given a function that builds the box, not the box itself, so the
        // question may appear later than this call. What the function needs is captured by value,
        // and the section weakly.
        m_sidebar.alerts().present(SidebarAlertHost::alreadyInLibrary, [self, path](QWidget *window) {
            auto *box = new QMessageBox(QMessageBox::Question, tr("Already in your library"),
                                        DeviceFileActions::alreadyInLibraryMessage(path),
                                        QMessageBox::NoButton, window);
            box->setObjectName(QStringLiteral("alreadyInLibraryAlert"));
            QPushButton *again = box->addButton(tr("Copy Again"), QMessageBox::AcceptRole);
            box->addButton(QMessageBox::Cancel);
            connect(box, &QMessageBox::buttonClicked, box, [self, path, again](QAbstractButton *button) {
                // Cancel, Escape and closing the window all end without the "again" button, and
                // then nothing is copied.
                if (button == again && self)
                    self->copyToLibrary(path, true);
            });
            return box;
        });
        return;
    }
    // The two other outcomes have returned by now, so the variant holds the report.
    const ImportReport &report = std::get<ImportReport>(outcome);
    // The sidebar takes in the new items before the map is told to show them.
    m_sidebar.synchronise();
    m_state.showAllOnMap();
    // A fresh UUID differs from the last one, so the map sees a change even when two copies follow
    // each other directly.
    m_state.setZoomToFitTrigger(QUuid::createUuid());
    // Announced through the importer's signal, so a copy from a device is reported in the same way
    // as an import.
    Q_EMIT m_sidebar.importer().importReported(report);
}

// The menu already leaves this action out for the current track. The test is repeated here and in
// deleteFile(), so that neither can be reached for it by another way.
void DevicesSection::requestFileDeletion(const QString &path)
{
    if (isCurrentGPXName(path))
        return;
    QPointer<DevicesSection> self(this);
    m_sidebar.alerts().present(SidebarAlertHost::deleteFile, [self, path](QWidget *window) {
        auto *box =
            new QMessageBox(QMessageBox::Warning, tr("Delete file?"),
                            DeviceFileActions::deleteFileMessage(path), QMessageBox::NoButton, window);
        box->setObjectName(QStringLiteral("deleteFileAlert"));
        QPushButton *remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
        // Cancel is the default button, so pressing Enter deletes nothing.
        box->setDefaultButton(box->addButton(QMessageBox::Cancel));
        connect(box, &QMessageBox::buttonClicked, box, [self, path, remove](QAbstractButton *button) {
            if (button == remove && self)
                self->deleteFile(path);
        });
        return box;
    });
}

// Like requestFileDeletion(), but for one entry inside a file. The item is copied into the box,
// since the rows may be read again while the question is open.
void DevicesSection::requestItemDeletion(const DeviceContents::Item &item)
{
    if (isCurrentGPXName(item.fileURL))
        return;
    QPointer<DevicesSection> self(this);
    m_sidebar.alerts().present(SidebarAlertHost::deleteFromDevice, [self, item](QWidget *window) {
        auto *box =
            new QMessageBox(QMessageBox::Warning, tr("Delete from device?"),
                            DeviceFileActions::deleteItemMessage(item.name), QMessageBox::NoButton, window);
        box->setObjectName(QStringLiteral("deleteFromDeviceAlert"));
        QPushButton *remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
        box->setDefaultButton(box->addButton(QMessageBox::Cancel));
        connect(box, &QMessageBox::buttonClicked, box, [self, item, remove](QAbstractButton *button) {
            if (button == remove && self)
                self->deleteItem(item);
        });
        return box;
    });
}

// Runs after the user has agreed. It tests the name once more and needs the watcher, whose file
// system does the deleting.
void DevicesSection::deleteFile(const QString &path)
{
    if (!m_watcher || isCurrentGPXName(path))
        return;
    if (const std::optional<DeviceTransferError> error = DeviceTransfer::deleteFile(path, m_watcher->fs()))
        reportDeviceError(error->description(), deviceOfPath(*m_model, path));
    // Listed again whatever happened, so a row never shows a file that is gone.
    refreshDevices();
}

// Takes one entry out of its file and may leave the others there, so the refresh below has to read
// the entries again and not just the list of files.
void DevicesSection::deleteItem(const DeviceContents::Item &item)
{
    if (!m_watcher || isCurrentGPXName(item.fileURL))
        return;
    if (const std::optional<DeviceReadError> error = DeviceContents::deleteItem(item, m_watcher->fs()))
        reportDeviceError(error->description(), deviceOfPath(*m_model, item.fileURL));
    refreshDevices();
}

// First the watcher lists the files of each device and card, then the model reads their entries,
// and when that is done rowsReloaded is sent and "then" is run. If the section goes before that,
// "then" is not called.
void DevicesSection::refreshDevices(std::function<void()> then)
{
    if (m_watcher) {
        // The loop runs over a local copy, so a change to the watcher's own list during a refresh
        // can't upset it.
        const QList<GarminDevice> devices = m_watcher->connectedDevices();
        for (const GarminDevice &device : devices)
            m_watcher->refreshFiles(device.id);
        m_watcher->refreshCardFiles();
    }
    // An entry deleted from a file that keeps others leaves the file list as it was: read the
    // entries again all the same. They are read on a worker; the rows follow when it is done.
    m_model->reload();
    whenRowsRead([self = QPointer(this), then = std::move(then)] {
        if (!self)
            return;
        // Sent before "then", so listeners already know the new rows when the caller goes on.
        Q_EMIT self->rowsReloaded();
        if (then)
            then();
    });
}

// Shows the question and waits until it has closed or been dropped. The parameters are taken by
// value because they have to live in the coroutine's frame through the wait, when the caller's own
// strings may be gone.
QCoro::Task<ClashAnswer> DevicesSection::askClash(QString fileName, QString device, QString driveName)
{
    // Shared with the box's button handler, which writes the answer while the coroutine waits. It
    // starts as Cancel, so closing the question in any other way writes nothing more.
    auto answer = std::make_shared<ClashAnswer>(ClashAnswer::cancel);
    // Set when the box is built. If it is still false after the wait, the question was dropped
    // before anyone saw it, and that is what the log line below records.
    auto shown = std::make_shared<bool>(false);
    // The promise lives only with the question: finished when the alert has closed, and dropped
    // unfinished (which cancels its future) when a newer question took its place before it was
    // shown, or when the sidebar went first. Either way the send goes on with the answer, Cancel
    // unless a button said otherwise; were this coroutine to hold the promise too, a dropped
    // question would hold its send for ever.
    auto closed = std::make_shared<QPromise<void>>();
    // The future is taken while the promise is still held here, since the coroutine gives up its
    // share before it waits.
    QFuture<void> answered = closed->future();
    closed->start();
    m_sidebar.alerts().present(
        SidebarAlertHost::fileExists,
        [answer, shown, fileName, driveName](QWidget *window) {
            *shown = true;
            auto *box =
                new QMessageBox(QMessageBox::Question, tr("File already exists"),
                                SidebarSend::alreadyExistsMessage(fileName), QMessageBox::NoButton, window);
            box->setObjectName(QStringLiteral("fileExistsAlert"));
            // Which drive: two of one model may be plugged in.
            box->setInformativeText(SidebarSend::sendingToMessage(driveName));
            QPushButton *replace = box->addButton(tr("Replace"), QMessageBox::DestructiveRole);
            QPushButton *keepBoth = box->addButton(tr("Keep Both"), QMessageBox::AcceptRole);
            box->setDefaultButton(box->addButton(QMessageBox::Cancel));
            connect(box, &QMessageBox::buttonClicked, box,
                    [answer, replace, keepBoth](QAbstractButton *button) {
                        *answer = button == replace    ? ClashAnswer::replace
                                  : button == keepBoth ? ClashAnswer::keepBoth
                                                       : ClashAnswer::cancel;
                    });
            return box;
        },
        [closed] { closed->finish(); });
    // From here on the callback given to the alert host holds the promise, so dropping the
    // callback ends the wait.
    closed.reset();
    // The section may have been destroyed during the wait. What follows uses parameters, the
    // shared values and the shared checks, and must not touch a member.
    co_await answered;
    if (!*shown)
        DeviceSendChecks::shared().addLogLine(
            u"Stopped before " + fileName +
                u": a newer \"File already exists\" question took the place "
                u"of its own, so the rest of this send was not written",
            device);
    // A dropped question ends as Cancel, which stops the send at this file and leaves the files
    // already written in place.
    co_return *answer;
}

// Runs "then" once: at once when no read is going on, else at the end of the current one. Callers
// therefore can't count on it running later than this call. The connection belongs to the section
// and goes with it.
void DevicesSection::whenRowsRead(std::function<void()> then)
{
    if (!m_model->isReading()) {
        then();
        return;
    }
    // The handler has to know its own connection, which exists only once connect() has returned.
    // The shared pointer is captured empty and filled by the assignment.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_model, &DevicesSectionModel::contentsRead, this, [connection, then] {
        // Disconnected first, because "then" may start another read, whose end would otherwise
        // call this handler again.
        disconnect(*connection);
        then();
    });
}

// Starts a send and returns without waiting for it. The order is: count the drive as in use, queue
// behind the last send to the same folder, write the files, release the drive, show errors and
// notices, read the rows again, and then send sendFinished.
void DevicesSection::sendItems(const QList<LibraryItem> &items, const GarminDevice &device)
{
    if (!m_watcher)
        return;
    // Taken now, while the drive is surely listed; the questions and errors of this send use it
    // even if the drive has gone by then.
    const QString name = m_model->displayNames().value(device.id, device.modelName);
    // The drive counts as in use from now until the send has ended, its questions included.
    ++m_sending[device.mountPath];
    // Sends to one folder run one after another, each from its first question to its last read-back:
    // a send started while another runs finds what that one wrote, and asks about a name it took,
    // as it would have had it started later. Their free-space checks count each other's files too.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Puts this send's future in the map and takes out the one before it. With sends A, B and C to
    // one folder, A finds an empty entry, B waits for A and C waits for B. cleanPath() makes
    // "/media/G/GPX/" and "/media/G/GPX" the same key; sends to different folders don't wait for
    // each other.
    QFuture<void> before = std::exchange(m_lastSendTo[QDir::cleanPath(device.gpxFolderPath)], done->future());
    // The lambda captures nothing and gets its values as parameters. A coroutine keeps its
    // parameters in its own frame, but captures would go with the temporary lambda at the end of
    // this statement, while the send is still running.
    [](QPointer<DevicesSection> self, QList<LibraryItem> items, GarminDevice device, QString name,
       QFuture<void> before, std::shared_ptr<QPromise<void>> done) -> QCoro::Task<void> {
        // Finished when this send ends, whichever way it ends, so the next one never waits for ever.
        const auto finish = qScopeGuard([done] { done->finish(); });
        // For the first send to a folder this is a default-made future, which counts as finished,
        // so it starts without a wait.
        if (!before.isFinished())
            co_await before;
        // If the section went while this send was queued, nothing is written. The guard above
        // still finishes the promise, so a send queued behind it moves on too.
        if (!self)
            co_return;
        SidebarSend::Environment environment;
        // Held through a shared pointer, so the file system stays alive for as long as the send
        // uses it.
        environment.fs = self->m_watcher->sharedFileSystem();
        const QString label = DeviceTransfer::deviceNameFromPath(device.gpxFolderPath);
        // Two names go along: the label made from the folder's path is for the log, and the row's
        // name is for the user's question.
        environment.askClash = [self, label, name](QString fileName) {
            return askOrCancel(
                self,
                [self, label, name](QString file) { return self->askClash(std::move(file), label, name); },
                std::move(fileName));
        };
        QCoro::Task<SidebarSend::Outcome> run = SidebarSend::send(items, device, environment);
        // All waiting for files and questions happens here. The section may be gone afterwards,
        // hence the check below before it is used.
        const SidebarSend::Outcome outcome = co_await run;
        if (!items.isEmpty())
            TourController::shared().report(TourEvent::sentToDevice);
        if (!self)
            co_return;
        // Counted down before the alerts and the refresh, so the drive can be ejected as soon as
        // this send has stopped writing. Two sends make 2, the end of the first leaves 1 and still
        // blocks the ejection, and the end of the second removes the entry.
        if (--self->m_sending[device.mountPath] <= 0)
            self->m_sending.remove(device.mountPath);
        // An error and a notice don't exclude each other: the tracks may have been thinned and
        // written before a later file failed.
        if (outcome.error)
            self->reportDeviceError(*outcome.error, name);
        if (outcome.notice)
            self->showAlert(SidebarAlertHost::trackSimplified, tr("Track simplified"), *outcome.notice);
        // Finished once the rows show what the send left on the device.
        self->refreshDevices([self, outcome] {
            if (self)
                Q_EMIT self->sendFinished(outcome);
        });
    }(this, items, device, name, std::move(before), std::move(done));
}

void DevicesSection::setMTPWatcher(USBMTPDeviceWatcher *watcher)
{
    m_mtp->setWatcher(watcher);
}

// Given transfers mean a drop; no value means that the row's own menu was used and the library's
// selection is sent. A drop is also written to the send log, with what it came to.
QList<LibraryItem>
DevicesSection::resolveMTPSendItems(const std::optional<QList<LibraryItemTransfer>> &transfers)
{
    if (transfers) {
        // Finds library items by the persistent ids in a transfer. It stays in this function, and
        // the callback below borrows it during the call.
        LibraryIDMatcher matcher(m_state.libraryItems());
        const DeviceContents::ResolvedDrop resolved = DeviceContents::resolveSelection(
            *transfers, [&matcher](const PersistentIdentifier &id) { return matcher.item(id); });
        DeviceSendChecks::shared().addLogLine(
            DeviceContents::dropSummary(resolved.items, resolved.label, transfers->size()),
            QStringLiteral("MTP"), DeviceSendChecks::Path::mtp);
        // The row gets what was dropped, lists and folders whole: it names the file after the one
        // list or folder and expands folders to any depth itself.
        return resolved.selection;
    }
    // The row's own menu: the library's selection, in the library's order.
    QList<LibraryItem> selected;
    const QSet<ObjectId> ids = m_state.selectedItems();
    // Walks the library and not the selection, because a set has no order to keep. Selected ids
    // that are no longer in the library drop out here, and an empty selection gives an empty list.
    for (const LibraryItem &item : m_state.libraryItems()) {
        if (ids.contains(item.id()))
            selected.append(item);
    }
    return selected;
}

// Returns true when the drop was handed to a device, and false when the row doesn't take it or
// this drag has already been delivered there.
bool DevicesSection::receiveDrop(const QModelIndex &row, const LibraryItemTransfer &transfer)
{
    if (row.model() == m_model && m_model->rowKind(row) == RowKind::extra) {
        const QVariantMap payload = row.data(DevicesSectionModel::ExtraPayloadRole).toMap();
        if (!m_mtp->acceptsDrop(payload))
            return false;
        // One drag is delivered at most once per device.
        const QString device = payload.value(QStringLiteral("registry")).toString();
        if (m_lastMTPDragID.value(device) == transfer.dragID)
            return false;
        // Noted before the drop is handed on, so a second delivery of the same drag is refused
        // even while the first is being dealt with.
        m_lastMTPDragID.insert(device, transfer.dragID);
        m_mtp->drop(payload, transfer);
        return true;
    }
    // Of the rows of a drive, the device row alone takes drops; its files and entries turn them
    // away.
    if (row.model() != m_model || m_model->rowKind(row) != RowKind::device)
        return false;
    // A row can outlast its drive for a moment; without a device there is nothing to send to.
    const std::optional<GarminDevice> device = m_model->deviceAt(row);
    if (!device)
        return false;
    // One drag is delivered at most once per row.
    const auto last = m_lastDragID.constFind(device->id);
    // The last drag is kept per device, so one drag may still go to two devices, and a new drag of
    // the same items to the same device is sent again.
    if (last != m_lastDragID.cend() && *last == transfer.dragID)
        return false;
    m_lastDragID.insert(device->id, transfer.dragID);
    LibraryIDMatcher matcher(m_state.libraryItems());
    const DeviceContents::ResolvedDrop resolved = DeviceContents::resolveSelection(
        {transfer}, [&matcher](const PersistentIdentifier &id) { return matcher.item(id); });
    DeviceSendChecks::shared().addLogLine(DeviceContents::dropSummary(resolved.items, resolved.label, 1),
                                          device->modelName);
    // The items go out as one flat list, with dropped folders and lists already resolved into what
    // they contain.
    sendItems(resolved.items, *device);
    return true;
}

// The message and device are kept in members as the latest error. The alert works from a context
// made out of them here, so its "Report This Problem…" button still describes this error after a
// newer one has replaced the members.
void DevicesSection::reportDeviceError(const QString &message, const std::optional<QString> &device)
{
    m_errorMessage = message;
    m_errorDevice = device;
    // Only when the error names no device does the report fall back to the first drive.
    if (!m_errorDevice && m_watcher && !m_watcher->connectedDevices().isEmpty())
        m_errorDevice = m_watcher->connectedDevices().first().modelName;
    const ReportContext context = DeviceFileActions::problemReport(m_errorMessage, m_errorDevice);
    m_sidebar.alerts().present(SidebarAlertHost::deviceError, [context](QWidget *window) {
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Device error"), context.message,
                                    QMessageBox::NoButton, window);
        box->setObjectName(QStringLiteral("deviceErrorAlert"));
        QPushButton *report = box->addButton(tr("Report This Problem…"), QMessageBox::ActionRole);
        box->setDefaultButton(box->addButton(QMessageBox::Ok));
        connect(box, &QMessageBox::buttonClicked, box, [context, report](QAbstractButton *button) {
            // The report goes out over the command bus with the whole context attached, so the
            // button works without the section.
            if (button == report)
                CommandBus::shared().post(QStringLiteral("FernquarryReportProblem"), {},
                                          QVariant::fromValue(context));
        });
        return box;
    });
}

QDialog *DevicesSection::alert() const
{
    return m_sidebar.alerts().current();
}

// The order is one of the alert host's constants and is handed on to it. The title serves as
// window title and main text, and the text goes underneath as further information.
void DevicesSection::showAlert(int order, const QString &title, const QString &text)
{
    m_sidebar.alerts().present(order, [title, text](QWidget *window) {
        auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, window);
        box->setObjectName(QStringLiteral("devicesAlert"));
        box->setInformativeText(text);
        return box;
    });
}

// Shows a note's full text in a popover beside its row, with a button to copy the route's name
// when the text contains one. The popover closes at a click outside it and then deletes itself.
void DevicesSection::showNote(const QString &text, const QRect &anchor)
{
    // One popover at a time.
    delete m_note.data();
    auto *popover = new QFrame(m_sidebar.window(), Qt::Popup);
    popover->setObjectName(QStringLiteral("healthNotePopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setFixedWidth(320);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    auto *symbol = new QLabel(popover);
    symbol->setPixmap(symbolPixmap(QStringLiteral("info.circle"),
                                   popover->palette().color(QPalette::WindowText), 16,
                                   popover->devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignTop);
    line->addWidget(symbol, 0, Qt::AlignTop);
    QLabel *label = sheetText(text, popover);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(label, 1);
    layout->addLayout(line);
    // No value means that the text names no route, and then the button is left out.
    if (const std::optional<QString> route = DeviceFileActions::routeName(text)) {
        auto *copy = new QPushButton(tr("Copy route name"), popover);
        copy->setObjectName(QStringLiteral("copyRouteName"));
        connect(copy, &QPushButton::clicked, popover,
                [route] { QApplication::clipboard()->setText(*route); });
        layout->addWidget(copy, 0, Qt::AlignLeft);
    }
    // The style has to be applied before measuring, or the height would be worked out with the
    // wrong fonts.
    popover->ensurePolished();
    // Wrapped text has no height of its own until a width is given, so the layout is asked for its
    // height at the popover's fixed 320.
    popover->setFixedHeight(layout->totalHeightForWidth(320));
    // Beside the note, its arrow side towards the row's trailing edge.
    QWidget *viewport = m_sidebar.tree()->viewport();
    // A row that isn't laid out in the tree has no valid rectangle; the popover then opens at the
    // top right corner of the list.
    const QPoint at = anchor.isValid() ? viewport->mapToGlobal(QPoint(anchor.right(), anchor.top()))
                                       : viewport->mapToGlobal(QPoint(viewport->width(), 0));
    popover->move(at);
    // Remembered so that the next note can close this one. The popover deletes itself on closing,
    // and the pointer turns null with it.
    m_note = popover;
    popover->show();
}

// A second call while the help is open brings the sheet to the front and builds no other.
void DevicesSection::showHelp()
{
    if (m_help) {
        m_help->raise();
        return;
    }
    QPointer<QDialog> *slot = &m_help;
    const QString support = m_supportAddress;
    m_sidebar.alerts().present(SidebarAlertHost::mtpHelp, [slot, support](QWidget *window) {
        auto *sheet = new QDialog(window);
        sheet->setObjectName(QStringLiteral("deviceHelpSheet"));
        sheet->setWindowTitle(tr("Device not showing?"));
        auto *layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(16);
        QLabel *title = sheetText(tr("Device not showing?"), sheet);
        QFont titleFont = title->font();
        // A 10-point font gives a 14-point title.
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
        titleFont.setBold(true);
        title->setFont(titleFont);
        layout->addWidget(title);
        layout->addWidget(
            sheetText(tr("Fernquarry works with Garmin devices that appear as a USB drive (GPSMAP, eTrex, "
                         "older Zūmo) and with newer devices that use MTP (Edge 540 / 840 / 1040, Zūmo XT / "
                         "XT2, DriveSmart, Montana 7xx, GPSMAP 65 / 66, Forerunner and fēnix watches)."),
                      sheet));
        QLabel *supportText =
            sheetText(tr("Support for MTP devices is new, and sending or deleting files on them is in beta. "
                         "If yours is not listed, choose Help > Send Device Log… and email the file to ") +
                          support + u'.',
                      sheet);
        AppColors::keepSecondaryText(supportText);
        layout->addWidget(supportText);
        auto *rule = new QFrame(sheet);
        rule->setFrameShape(QFrame::HLine);
        layout->addWidget(rule);
        QLabel *tips = sheetText(tr("Tips"), sheet);
        QFont tipsFont = tips->font();
        tipsFont.setBold(true);
        tips->setFont(tipsFont);
        layout->addWidget(tips);
        auto *tipList = new QVBoxLayout;
        tipList->setSpacing(4);
        const QStringList tipTexts{tr("Eject the device in the file manager and quit gphoto2, Shotwell or "
                                      "digiKam. They can hold the "
                                      "device connection. Then unplug the device and plug it in again."),
                                   tr("Try a different USB cable or port.")};
        for (const QString &tip : tipTexts) {
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            auto *bulb = new QLabel(sheet);
            bulb->setObjectName(QStringLiteral("tipSymbol"));
            bulb->setPixmap(symbolPixmap(QStringLiteral("lightbulb"),
                                         sheet->palette().color(QPalette::WindowText), 14,
                                         sheet->devicePixelRatioF()));
            row->addWidget(bulb, 0, Qt::AlignTop);
            QLabel *text = sheetText(tip, sheet);
            QFont callout = text->font();
            // A 10-point font gives 9.2 points for the tips.
            callout.setPointSizeF(callout.pointSizeF() * 0.92);
            text->setFont(callout);
            row->addWidget(text, 1);
            tipList->addLayout(row);
        }
        layout->addLayout(tipList);
        auto *buttons = new QDialogButtonBox(sheet);
        QPushButton *done = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
        done->setDefault(true);
        connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
        layout->addWidget(buttons);
        // The wrapped texts decide the height at the sheet's fixed width, so no tip is cut off; the
        // window's fonts and style apply first.
        sheet->ensurePolished();
        // The height already counts the margins and spacing of the layout. If a text, font or
        // margin is changed, it must happen before this line, because the sheet can't grow
        // afterwards.
        sheet->setFixedSize(400, layout->totalHeightForWidth(400));
        *slot = sheet;
        return sheet;
    });
}

} // namespace fq
