/*
 * Turns the watcher's published state into plain row structures, and a row's payload back into an
 * action. Each row carries a variant map with its kind and registry ID; the handlers read that map
 * and look the device up afresh, so a device or file row whose device has gone does nothing.
 * Transfers run in coroutines that hold copies of their arguments and test a QPointer to this
 * object after the wait before touching it. Watcher signals are folded into one changed() per
 * event-loop turn. A send passes the sending switch, the flattening and the backup question, in
 * that order, before startSend hands it to the watcher.
 */
#include "sidebar/mtpdevicerows.h"

#include "state/tourcontroller.h"
#include "devices/sendselection.h"
#include "mtp/persistentmtpsessions.h"
#include "mtp/usbmtpdevicewatcher.h"
#include "platform/mtperror.h"
#include "preferences/preferences.h"
#include "sidebar/mtprowrules.h"
#include "sidebar/sidebaralerthost.h"
#include "widgets/mnemonics.h"

#include <QCoroTask>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace fq {

namespace {

// The stored exception is thrown again only to sort it by type, since an exception_ptr can't be
// inspected directly. It must not be null: rethrowing a null pointer is undefined, so callers test
// it first.
QString mtpErrorText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MTPError &error) {
        return error.userMessage();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QObject::tr("Unknown error.");
}

// The file key is left out when empty; a reader asking for it then gets an empty string. The ID is
// read back with toULongLong, which keeps all 64 bits.
QVariantMap mtpPayload(const QString &kind, quint64 registryID, const QString &file = {})
{
    QVariantMap payload{{QStringLiteral("kind"), kind},
                        {QStringLiteral("registry"), QVariant::fromValue(registryID)}};
    if (!file.isEmpty())
        payload.insert(QStringLiteral("file"), file);
    return payload;
}

// Sets the four parts every row has; the tooltip and the children stay with the caller. The
// payload comes by value, so a caller can go on changing its own map.
DevicesSectionModel::ExtraRow mtpRow(const QString &key, const QString &text, const QString &symbol,
                                     QVariantMap payload)
{
    DevicesSectionModel::ExtraRow row;
    row.key = key;
    row.text = text;
    row.symbol = symbol;
    row.payload = std::move(payload);
    return row;
}

} // namespace

// The alert host is kept as a reference and must outlive this object. Any of the actions may be
// left unset: each is tested before it is called.
MTPDeviceRows::MTPDeviceRows(SidebarAlertHost &alerts, Actions actions, QObject *parent)
    : QObject(parent), m_alerts(alerts), m_actions(std::move(actions))
{
}

void MTPDeviceRows::setWatcher(USBMTPDeviceWatcher *watcher)
{
    // Without this return a second call with the same watcher would send changed() again and
    // rebuild the rows for nothing.
    if (m_watcher == watcher)
        return;
    // The old watcher may live on elsewhere, and its signals would otherwise still cause rebuilds
    // here.
    if (m_watcher)
        disconnect(m_watcher, nullptr, this, nullptr);
    m_watcher = watcher;
    if (watcher) {
        // The braced list needs one common pointer type. devicesChanged is named through another
        // class and so is connected on its own below.
        for (auto signal :
             {&USBMTPDeviceWatcher::problemsChanged, &USBMTPDeviceWatcher::healthNoticesChanged,
              &USBMTPDeviceWatcher::fileNamesChanged, &USBMTPDeviceWatcher::isScanningChanged,
              &USBMTPDeviceWatcher::transferLabelChanged, &USBMTPDeviceWatcher::transferProgressChanged})
            connect(watcher, signal, this, &MTPDeviceRows::scheduleChanged);
        connect(watcher, &MTPDeviceWatcher::devicesChanged, this, &MTPDeviceRows::scheduleChanged);
    }
    // Sent at once, not scheduled, and also for a null watcher, so the old watcher's rows go
    // straight away. The highlights in m_selected stay as they are.
    Q_EMIT changed();
}

void MTPDeviceRows::scheduleChanged()
{
    // Progress arrives in bursts: the rows are made again once per turn of the event loop.
    if (m_changeScheduled)
        return;
    // Of five progress signals in one turn, the first sets the flag and starts the timer, the
    // other four return above, and one changed() follows.
    m_changeScheduled = true;
    // Passing this as the context drops the pending call if the object is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so a change raised by a slot of changed() schedules a new
        // round and isn't lost.
        m_changeScheduled = false;
        Q_EMIT changed();
    });
}

// Counts opened devices only: with nothing but problems this is false, although rows() still
// returns their rows.
bool MTPDeviceRows::hasDevices() const
{
    return m_watcher && !m_watcher->devices().isEmpty();
}

// Returns a copy, so callers can keep the device in menus, alerts and coroutines while the watcher
// publishes a new list.
std::optional<MTPDevice> MTPDeviceRows::device(quint64 registryID) const
{
    if (!m_watcher)
        return std::nullopt;
    for (const MTPDevice &device : m_watcher->devices()) {
        if (device.registryID() == registryID)
            return device;
    }
    return std::nullopt;
}

// Built from nothing on each call: devices in the watcher's order, then problems. A device's
// children come as heading lines, transfer progress, health notes, the error or "no files" text,
// and files.
std::vector<DevicesSectionModel::ExtraRow> MTPDeviceRows::rows() const
{
    std::vector<DevicesSectionModel::ExtraRow> rows;
    if (!m_watcher)
        return rows;
    // Read once, so every row of one build agrees even if the preference changes in between.
    const bool sendingOn = isMTPSendEnabled();
    for (const MTPDevice &device : m_watcher->devices()) {
        const quint64 id = device.registryID();
        // Problem rows use another prefix below, so ID 7 gives "mtp:7" or "mtpproblem:7" and the
        // two can't clash.
        const QString key = QStringLiteral("mtp:") + QString::number(id);
        DevicesSectionModel::ExtraRow row = mtpRow(key, mtpDeviceDisplayName(device),
                                                   QStringLiteral("externaldrive.connected.to.line.below"),
                                                   mtpPayload(QStringLiteral("device"), id));
        row.toolTip = MTPRowRules::headingHelp(device, sendingOn);
        // Heading lines are keyed by position. With storages known and sending on there are four,
        // "line:0" to "line:3"; without storages the free-space line is missing and the later ones
        // move up by one.
        int line = 0;
        for (const QString &text : MTPRowRules::headingLines(device, sendingOn)) {
            // activate() and contextMenuFor() have no branch for "info", so a click does nothing,
            // but acceptsDrop() still takes a drop here for the device.
            QVariantMap payload = mtpPayload(QStringLiteral("info"), id);
            payload.insert(QStringLiteral("muted"), true);
            payload.insert(QStringLiteral("caption"), true);
            row.children.push_back(
                mtpRow(QStringLiteral("line:") + QString::number(line++), text, {}, payload));
        }
        // One transfer runs at a time: every MTP row shows its bar.
        if (m_watcher->transferProgress() && m_watcher->transferLabel()) {
            QVariantMap payload = mtpPayload(QStringLiteral("progress"), id);
            payload.insert(QStringLiteral("progress"), *m_watcher->transferProgress());
            payload.insert(QStringLiteral("caption"), true);
            row.children.push_back(
                mtpRow(QStringLiteral("progress"), *m_watcher->transferLabel(), {}, payload));
        }
        // A note's key is made from its text, so a repeated notice would give two children the
        // same key. Notices A, B, A give two rows, A and B.
        QStringList notices;
        for (const QString &notice : m_watcher->healthNotices().value(id)) {
            if (notices.contains(notice))
                continue;
            notices << notice;
            QVariantMap payload = mtpPayload(QStringLiteral("note"), id);
            payload.insert(QStringLiteral("muted"), true);
            payload.insert(QStringLiteral("caption"), true);
            payload.insert(QStringLiteral("wrap"), true);
            DevicesSectionModel::ExtraRow note =
                mtpRow(QStringLiteral("note:") + notice, notice, QStringLiteral("info.circle"), payload);
            note.toolTip = notice;
            row.children.push_back(note);
        }
        // An error's message wins over the "no files" text. Files listed in spite of an error
        // still follow below it.
        if (device.listingError || device.files.isEmpty()) {
            QVariantMap payload = mtpPayload(QStringLiteral("info"), id);
            payload.insert(QStringLiteral("muted"), true);
            const QString text = device.listingError
                                     ? device.listingError->userMessage()
                                     : QObject::tr("No GPX or FIT files found in ") + device.gpxFolder + u'.';
            row.children.push_back(mtpRow(QStringLiteral("nofiles"), text, {}, payload));
        }
        // A device without a preview yet gives an empty optional, which equals no ID, so nothing
        // is highlighted. The ID of a file that has since gone likewise matches no entry.
        const std::optional<QString> selected = m_selected.value(id);
        for (const MTPFileEntry &entry : device.files) {
            QVariantMap payload = mtpPayload(QStringLiteral("file"), id, entry.id());
            payload.insert(QStringLiteral("selected"), selected == entry.id());
            // Keyed by the entry's ID and not its title, so files with the same title stay apart.
            // The cached title may be missing; fileTitle then falls back on the file name.
            DevicesSectionModel::ExtraRow file =
                mtpRow(QStringLiteral("file:") + entry.id(),
                       MTPRowRules::fileTitle(entry, m_watcher->cachedTitle(entry, id)),
                       MTPRowRules::fileSymbol(entry), payload);
            file.toolTip = entry.folderPath + u'/' + entry.filename;
            row.children.push_back(file);
        }
        rows.push_back(std::move(row));
    }
    for (const MTPProbeResult &problem : m_watcher->problems()) {
        const quint64 id = problem.candidate.registryID;
        DevicesSectionModel::ExtraRow row =
            mtpRow(QStringLiteral("mtpproblem:") + QString::number(id), MTPRowRules::problemName(problem),
                   QStringLiteral("exclamationmark.triangle"), mtpPayload(QStringLiteral("problem"), id));
        row.toolTip = MTPRowRules::problemHelp(problem);
        QVariantMap text = mtpPayload(QStringLiteral("info"), id);
        text.insert(QStringLiteral("muted"), true);
        text.insert(QStringLiteral("caption"), true);
        DevicesSectionModel::ExtraRow error =
            mtpRow(QStringLiteral("error"), MTPRowRules::problemText(problem), {}, text);
        // Repeated on the child, so the remedy shows over either line of the problem.
        error.toolTip = row.toolTip;
        row.children.push_back(std::move(error));
        QVariantMap again = mtpPayload(QStringLiteral("tryAgain"), id);
        again.insert(QStringLiteral("lime"), true);
        again.insert(QStringLiteral("caption"), true);
        // The disabled flag and the title follow the same scanning state, so "Checking…" can't be
        // pressed.
        again.insert(QStringLiteral("disabled"), m_watcher->isScanning());
        row.children.push_back(mtpRow(QStringLiteral("tryAgain"),
                                      MTPRowRules::tryAgainTitle(m_watcher->isScanning()), {}, again));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Only "tryAgain" and "file" rows react. "tryAgain" is handled before the lookup because its ID
// belongs to a problem, which device() doesn't search.
void MTPDeviceRows::activate(const QVariantMap &payload)
{
    if (!m_watcher)
        return;
    const QString kind = payload.value(QStringLiteral("kind")).toString();
    if (kind == u"tryAgain") {
        // Asked again although the row is disabled during a scan: the rows are rebuilt a turn
        // later, so a click can still arrive from the older state.
        if (!m_watcher->isScanning())
            m_watcher->scheduleScan(0);
        return;
    }
    if (kind != u"file")
        return;
    const std::optional<MTPDevice> found = device(payload.value(QStringLiteral("registry")).toULongLong());
    if (!found)
        return;
    const QString file = payload.value(QStringLiteral("file")).toString();
    // The ID is looked for in the current listing, so a file that vanished after the row was drawn
    // is passed over silently.
    for (const MTPFileEntry &entry : found->files) {
        if (entry.id() == file) {
            preview(*found, entry);
            return;
        }
    }
}

// Returns null where a row has no menu, so the caller must test the result. The menu belongs to
// the given parent. Its actions hold copies of the device and file, because the watcher may
// publish a new list while the menu is open.
QMenu *MTPDeviceRows::contextMenuFor(const QVariantMap &payload, QWidget *parent)
{
    if (!m_watcher)
        return nullptr;
    const std::optional<MTPDevice> found = device(payload.value(QStringLiteral("registry")).toULongLong());
    const QString kind = payload.value(QStringLiteral("kind")).toString();
    const bool sendingOn = isMTPSendEnabled();
    QPointer<MTPDeviceRows> self(this);
    if (kind == u"device" && found) {
        auto *menu = new QMenu(parent);
        menu->setObjectName(QStringLiteral("mtpDeviceMenu"));
        const MTPDevice device = *found;
        // nullopt asks for the library's selection. With no resolver set the list is empty, and
        // sendItems answers with its "Nothing to send" alert.
        QAction *send = menu->addAction(tr("Send Selected Items Here (Beta)"), this, [this, device] {
            sendItems(device,
                      m_actions.resolveItems ? m_actions.resolveItems(std::nullopt) : QList<LibraryItem>());
        });
        // With sending off the entry stays visible but disabled, whereas the delete entry of a
        // file is left out altogether.
        send->setEnabled(sendingOn);
        // The watcher is tested at the click, since it can be replaced or destroyed while the menu
        // is open.
        menu->addAction(tr("Refresh"), this, [self] {
            if (self && self->m_watcher)
                self->m_watcher->scheduleScan(0);
        });
        return menu;
    }
    if (kind == u"file" && found) {
        const QString file = payload.value(QStringLiteral("file")).toString();
        for (const MTPFileEntry &entry : found->files) {
            if (entry.id() != file)
                continue;
            auto *menu = new QMenu(parent);
            menu->setObjectName(QStringLiteral("mtpFileMenu"));
            const MTPDevice device = *found;
            menu->addAction(tr("Preview on Map"), this, [this, device, entry] { preview(device, entry); });
            menu->addAction(tr("Copy to Library"), this,
                            [this, device, entry] { copyToLibrary(device, entry); });
            menu->addSeparator();
            if (MTPRowRules::offersDelete(entry, sendingOn))
                menu->addAction(tr("Delete from Device… (Beta)"), this,
                                [this, device, entry] { requestDelete(device, {entry}); });
            return menu;
        }
    }
    return nullptr;
}

// Any row under an open device takes a drop for that device: its heading, captions, notes and
// files alike. The sending switch isn't asked here; sendItems explains it when it is off.
bool MTPDeviceRows::acceptsDrop(const QVariantMap &payload) const
{
    const QString kind = payload.value(QStringLiteral("kind")).toString();
    return kind != u"problem" && kind != u"tryAgain" &&
           device(payload.value(QStringLiteral("registry")).toULongLong()).has_value();
}

// The device is looked up again, as it may have gone since acceptsDrop() said yes. The one dropped
// payload is wrapped in a list because the resolver takes several.
void MTPDeviceRows::drop(const QVariantMap &payload, const LibraryItemTransfer &transfer)
{
    const std::optional<MTPDevice> found = device(payload.value(QStringLiteral("registry")).toULongLong());
    if (!found)
        return;
    const QList<LibraryItem> items = m_actions.resolveItems
                                         ? m_actions.resolveItems(QList<LibraryItemTransfer>{transfer})
                                         : QList<LibraryItem>();
    sendItems(*found, items);
}

void MTPDeviceRows::preview(const MTPDevice &device, const MTPFileEntry &entry)
{
    if (!m_watcher)
        return;
    // The lambda captures nothing: its parameters are copied into the coroutine's frame, while
    // captures would die with the temporary lambda at the end of this statement. Discarding the
    // returned task leaves the coroutine running. The raw watcher pointer is used only to start
    // the transfer, not after the wait.
    [](QPointer<MTPDeviceRows> self, USBMTPDeviceWatcher *watcher, MTPDevice device,
       MTPFileEntry entry) -> QCoro::Task<void> {
        QString path;
        std::exception_ptr failure;
        try {
            QCoro::Task<QString> receive = watcher->receive(entry, device);
            path = co_await receive;
        } catch (...) {
            // Kept for later, so success and failure both pass the self test below before anything
            // of this object is used.
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            // The highlight stays where it was.
            if (self->m_actions.onError)
                self->m_actions.onError(mtpErrorText(failure));
            co_return;
        }
        // Stored before changed(), so the rebuilt rows already show it. There is one highlight per
        // device: a new preview replaces the earlier one.
        self->m_selected.insert(device.registryID(), entry.id());
        Q_EMIT self->changed();
        if (self->m_actions.onPreview)
            self->m_actions.onPreview(path);
    }(this, m_watcher, device, entry);
}

// Fetches the file the same way as preview(), but leaves the highlight alone and sends no
// changed().
void MTPDeviceRows::copyToLibrary(const MTPDevice &device, const MTPFileEntry &entry)
{
    if (!m_watcher)
        return;
    [](QPointer<MTPDeviceRows> self, USBMTPDeviceWatcher *watcher, MTPDevice device,
       MTPFileEntry entry) -> QCoro::Task<void> {
        QString path;
        std::exception_ptr failure;
        try {
            QCoro::Task<QString> receive = watcher->receive(entry, device);
            path = co_await receive;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            if (self->m_actions.onError)
                self->m_actions.onError(mtpErrorText(failure));
            co_return;
        }
        if (self->m_actions.onCopyToLibrary)
            self->m_actions.onCopyToLibrary(path);
    }(this, m_watcher, device, entry);
}

void MTPDeviceRows::requestDelete(const MTPDevice &device, const QList<MTPFileEntry> &entries)
{
    if (entries.isEmpty() || !m_watcher)
        return;
    QPointer<MTPDeviceRows> self(this);
    // The builder holds copies and a guarded pointer, so it depends neither on the caller's
    // arguments nor on this object still being there.
    m_alerts.present(SidebarAlertHost::deleteFile, [self, device, entries](QWidget *window) {
        auto *box = new QMessageBox(QMessageBox::Warning, MTPRowRules::deleteTitle(entries),
                                    MTPRowRules::deleteTitle(entries), QMessageBox::NoButton, window);
        box->setObjectName(QStringLiteral("mtpDeleteAlert"));
        box->setInformativeText(MTPRowRules::deleteMessage(entries));
        // A button label reads "&" as a shortcut mark, so the device's name is escaped before it
        // goes in.
        QPushButton *remove = box->addButton(
            tr("Delete from ") + escapeMnemonics(mtpDeviceDisplayName(device)), QMessageBox::DestructiveRole);
        // Cancel is the default button, so pressing Enter doesn't delete.
        box->setDefaultButton(box->addButton(QMessageBox::Cancel));
        connect(
            box, &QMessageBox::buttonClicked, box, [self, device, entries, remove](QAbstractButton *button) {
                // Buttons are compared by pointer, so anything but the delete button ends here.
                // The watcher is tested again because it may have gone while the question stood
                // open.
                if (button != remove || !self || !self->m_watcher)
                    return;
                [](QPointer<MTPDeviceRows> self, USBMTPDeviceWatcher *watcher, MTPDevice device,
                   QList<MTPFileEntry> entries) -> QCoro::Task<void> {
                    QStringList left;
                    std::exception_ptr failure;
                    try {
                        QCoro::Task<QStringList> removal = watcher->deleteFiles(entries, device);
                        left = co_await removal;
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    if (!self)
                        co_return;
                    // An exception is reported before any leftovers. If the call returns a.gpx and
                    // b.gpx instead, the text reads "Could not delete: a.gpx, b.gpx".
                    if (failure && self->m_actions.onError)
                        self->m_actions.onError(mtpErrorText(failure));
                    else if (!left.isEmpty() && self->m_actions.onError)
                        self->m_actions.onError(tr("Could not delete: ") + left.join(QStringLiteral(", ")));
                    // Sent after a failure too, so a listener learns that the attempt ended; a
                    // cancelled question sends nothing.
                    Q_EMIT self->deleteFinished();
                }(self, self->m_watcher, device, entries);
            });
        return box;
    });
}

// Menu and drop both end here, so every precondition of a send is checked in this one place.
// startSend is reached directly or from the backup question's Continue button.
void MTPDeviceRows::sendItems(const MTPDevice &device, const QList<LibraryItem> &items)
{
    if (!isMTPSendEnabled()) {
        if (m_actions.onError)
            m_actions.onError(QString::fromUtf8(MTPRowRules::sendingOffMessage));
        return;
    }
    const QList<LibraryItem> flat = DeviceTransfer::flattenSelection(items);
    if (flat.isEmpty()) {
        m_alerts.present(SidebarAlertHost::fileExists, [](QWidget *window) {
            auto *box = new QMessageBox(QMessageBox::Information, tr("Nothing to send"),
                                        tr("Nothing to send"), QMessageBox::Ok, window);
            box->setObjectName(QStringLiteral("nothingToSendAlert"));
            box->setInformativeText(
                tr("Select routes, tracks, waypoints, a list or a folder in your library, then "
                   "send them to the device."));
            return box;
        });
        return;
    }
    // Taken from the selection as given, not from the flattened list that is sent.
    const std::optional<QString> containerName = DeviceSendPlan::singleContainerName(items);
    // The key holds vendor and product only, so a second unit of the same model isn't asked about
    // again.
    const QString key = MTPRowRules::backupNoteKey(device.candidate);
    if (Preferences::boolean(key, false)) {
        startSend(device, flat, containerName);
        return;
    }
    // The first send to a model: a word about backups first.
    QPointer<MTPDeviceRows> self(this);
    m_alerts.present(SidebarAlertHost::fileExists, [self, device, flat, containerName, key](QWidget *window) {
        auto *box = new QMessageBox(QMessageBox::Information, tr("MTP support is new"),
                                    tr("MTP support is new"), QMessageBox::NoButton, window);
        box->setObjectName(QStringLiteral("backupNoteAlert"));
        box->setInformativeText(tr("MTP support is new. Back up important files on your Garmin first."));
        QPushButton *proceed = box->addButton(tr("Continue"), QMessageBox::AcceptRole);
        box->addButton(QMessageBox::Cancel);
        connect(box, &QMessageBox::buttonClicked, box,
                [self, device, flat, containerName, key, proceed](QAbstractButton *button) {
                    if (button != proceed || !self)
                        return;
                    // Only Continue sets the flag, so after Cancel the question returns with the
                    // next send. It is set before sending, so a failed transfer doesn't bring the
                    // question back.
                    Preferences::setBoolean(key, true);
                    self->startSend(device, flat, containerName);
                });
        return box;
    });
}

void MTPDeviceRows::startSend(MTPDevice device, QList<LibraryItem> items,
                              std::optional<QString> containerName)
{
    // Tested here because the watcher may have gone while the backup question was open.
    if (!m_watcher)
        return;
    const DeviceSendPlan::Result plan = DeviceSendPlan::plan(items, containerName);
    const DeviceSendPlan::ItemsLogText itemsText = DeviceSendPlan::itemsLogText(items);
    // The watcher comes as a QPointer here, because trace lines are written to it after the wait,
    // when it may no longer exist.
    [](QPointer<MTPDeviceRows> self, QPointer<USBMTPDeviceWatcher> watcher, MTPDevice device,
       DeviceSendPlan::Result plan, DeviceSendPlan::ItemsLogText itemsText) -> QCoro::Task<void> {
        MTPBatchResult result;
        std::exception_ptr failure;
        try {
            // Read-back for every file exactly when two or more items go.
            QCoro::Task<MTPBatchResult> batch =
                watcher->sendBatch(plan.files, device, itemsText.text, itemsText.several);
            result = co_await batch;
        } catch (...) {
            failure = std::current_exception();
        }
        const QString name = mtpDeviceDisplayName(device);
        if (failure) {
            const QString text = mtpErrorText(failure);
            // The trace needs only the watcher, so it is written even if this object has gone.
            if (watcher)
                watcher->appendSendTrace(QStringLiteral("Error shown: ") + text);
            if (self && self->m_actions.onError)
                self->m_actions.onError(text);
            // Tested a second time because onError runs outside code that could delete this
            // object. The empty notice is the same one a send with nothing to say gives.
            if (self)
                Q_EMIT self->sendFinished(QString());
            co_return;
        }
        // Reached whenever the batch ended without an exception, whether or not this object still
        // exists.
        TourController::shared().report(TourEvent::sentToDevice);
        const QString notice =
            MTPRowRules::sendNoticeText(result.sent, result.skipped, result.cancelled, plan.simplification);
        if (watcher)
            watcher->appendSendTrace(
                notice.isEmpty() ? QStringLiteral("No \"Sent to\" alert: nothing to report")
                                 : QStringLiteral("\"Sent to ") + name + QStringLiteral("\" alert shown"));
        if (!self)
            co_return;
        if (!notice.isEmpty()) {
            // The builder holds only the two texts, so the alert needs nothing from this object.
            // With an empty notice there is no alert, but sendFinished still follows.
            self->m_alerts.present(SidebarAlertHost::trackSimplified, [name, notice](QWidget *window) {
                auto *box = new QMessageBox(QMessageBox::Information, tr("Sent to ") + name,
                                            tr("Sent to ") + name, QMessageBox::Ok, window);
                box->setObjectName(QStringLiteral("sentToAlert"));
                box->setInformativeText(notice);
                return box;
            });
        }
        Q_EMIT self->sendFinished(notice);
    }(this, m_watcher, device, plan, itemsText);
}

} // namespace fq
