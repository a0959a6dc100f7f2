/*
 * Builds a plain-text device log on request, shows it in a sheet and saves it to a file. gather()
 * collects the watchers' results and the serial numbers they know on the calling thread, then a
 * worker adds the section on mounted volumes along with the serials found there. Back from the
 * worker, the combined text is masked and kept in m_text, which showSheet() displays and save()
 * receives. m_gathering stays set from the start of gather() until that masking is done, so
 * requests in between are dropped.
 */
#include "sidebar/devicelogmodifier.h"

#include "widgets/appcolors.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "devices/devicesendchecks.h"
#include "devices/volumewatcher.h"
#include "diagnostics/devicelog.h"
#include "mtp/usbmtpdevicewatcher.h"
#include "platform/filereveal.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace fq {

QString hideSerials(QString text, const QStringList &serials)
{
    // Short serials are left alone, since replacing a fragment such as "12" would also blank
    // unrelated numbers in the log. The size is measured after trimming, so " 1234 " counts as
    // four characters and is masked.
    for (const QString &serial : serials) {
        const QString trimmed = serial.trimmed();
        if (trimmed.size() >= 4)
            text.replace(trimmed, QStringLiteral("(hidden)"));
    }
    return text;
}

namespace {

struct VolumeSection
{
    QString text;
    QStringList serials;
};

// The serial half of a USB key ("<location>/<serial>").
void collectKeySerial(const std::optional<QString> &key, QStringList &serials)
{
    if (!key)
        return;
    // Everything after the first slash is the serial, further slashes included: "20-1/AB/7" gives
    // "AB/7". A key without a slash gives an empty string, and neither that nor a "?" is
    // collected.
    const QString serial = key->section(u'/', 1);
    if (!serial.isEmpty() && serial != u"?")
        serials << serial;
}

} // namespace

DeviceLogModifier::DeviceLogModifier(QWidget &window, AppState &state, Environment environment,
                                     QObject *parent)
    : QObject(parent), m_window(window), m_state(state), m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("deviceLogModifier"));
    CommandBus::shared().observe(QStringLiteral("FernquarrySendDeviceLog"), this, [this](const Command &) {
        // The command reaches every main window; a hidden one stays out of it.
        if (m_window.isVisible())
            gather();
    });
}

void DeviceLogModifier::gather()
{
    if (m_gathering)
        return;
    // Set before the worker starts and cleared in the continuation below; m_gatherings counts only
    // the requests that got past the check above.
    m_gathering = true;
    ++m_gatherings;

    QList<MTPProbeResult> results;
    QList<USBDeviceSummary> usb;
    QStringList sendLines;
    QStringList nameLines;
    QStringList serials;
    // The cast gives null for another kind of watcher, and this source then adds nothing to the
    // log.
    if (const auto *mtp = qobject_cast<const USBMTPDeviceWatcher *>(m_state.mtpWatcher())) {
        results = mtp->lastResults();
        usb = mtp->lastUSBDevices();
        sendLines = mtp->lastSendTrace();
        nameLines = mtp->lastNameReadTrace() + mtp->healthTrace();
        for (const MTPDevice &device : mtp->devices())
            serials << device.info.serialNumber;
    }
    // Probe results carry their own device info, so their serials are collected as well. A serial
    // listed twice does no harm: the second replacement finds nothing left.
    for (const MTPProbeResult &result : std::as_const(results)) {
        if (result.device)
            serials << result.device->info.serialNumber;
    }
    sendLines += DeviceSendChecks::shared().logLines(DeviceSendChecks::Path::mtp);
    const QStringList driveLines = DeviceSendChecks::shared().logLines(DeviceSendChecks::Path::drive);
    QList<GarminDevice> devices;
    QStringList models;
    if (const auto *drives = qobject_cast<const VolumeWatcher *>(m_state.deviceWatcher())) {
        devices = drives->connectedDevices();
        for (const GarminDevice &device : std::as_const(devices)) {
            models << device.modelName;
            if (device.unitID)
                serials << *device.unitID;
        }
        for (const GarminDevice &card : drives->sdCards()) {
            if (card.unitID)
                serials << *card.unitID;
        }
    }
    const DeviceLogEnvironment environment =
        DeviceLogEnvironment::gather(m_environment.appVersion, m_environment.appBuild);
    const QStringList launchLines = m_environment.launchLines ? m_environment.launchLines() : QStringList();
    const QString text =
        composeDeviceLog(results, models, environment, usb, sendLines, driveLines, nameLines, launchLines);

    // Everything the coroutine needs comes in as a parameter, not a capture: parameters are copied
    // into its frame, while the closure itself is a temporary that is gone once this statement
    // ends. The QPointer lets it notice that the modifier was destroyed during the wait.
    [](QPointer<DeviceLogModifier> self, QString text, QList<GarminDevice> devices, QStringList serials,
       std::function<MountedDriveVolumes(const QList<GarminDevice> &)> volumes) -> QCoro::Task<void> {
        // The walk over every mounted volume runs on a worker.
        QFuture<VolumeSection> future = QtConcurrent::run([devices, volumes] {
            const MountedDriveVolumes found = volumes ? volumes(devices) : collectDriveReportVolumes(devices);
            VolumeSection section;
            section.text = mountedVolumesSection(found);
            for (const DriveReportVolume &volume : found.volumes) {
                if (volume.trace)
                    collectKeySerial(volume.trace->usbKey, section.serials);
            }
            return section;
        });
        // The continuation runs back on the thread that called gather(), so the members and the
        // sheet can be touched from here on.
        const VolumeSection section = co_await future;
        if (!self)
            co_return;
        // Whatever slipped into a line is masked here, where the log is put together.
        self->m_text = hideSerials(text + section.text, serials + section.serials);
        self->m_gathering = false;
        self->showSheet();
    }(this, text, devices, serials, m_environment.volumes);
}

void DeviceLogModifier::showSheet()
{
    // A request while the sheet is open replaces its text.
    if (m_sheet) {
        if (auto *view = m_sheet->findChild<QPlainTextEdit *>())
            view->setPlainText(m_text);
        Q_EMIT sheetShown();
        return;
    }
    auto *sheet = new QDialog(m_window.window());
    sheet->setObjectName(QStringLiteral("deviceLogSheet"));
    sheet->setWindowTitle(tr("Device log"));
    sheet->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself on closing, which also clears the QPointer m_sheet; the next
    // request then builds a new sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFixedSize(640, 520);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto *title = new QLabel(tr("Device log"), sheet);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);
    auto *note =
        new QLabel(tr("This is everything in the log. It has no routes, tracks, waypoint names or file "
                      "contents. Device serial numbers are hidden."),
                   sheet);
    note->setWordWrap(true);
    AppColors::keepSecondaryText(note);
    layout->addWidget(note);
    auto *view = new QPlainTextEdit(sheet);
    view->setObjectName(QStringLiteral("deviceLogText"));
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(fixed.pointSizeF() * 0.85);
    view->setFont(fixed);
    view->setPlainText(m_text);
    layout->addWidget(view, 1);
    auto *buttons = new QDialogButtonBox(sheet);
    buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton *save = buttons->addButton(tr("Save Log…"), QDialogButtonBox::AcceptRole);
    save->setDefault(true);
    save->setAutoDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    QPointer<DeviceLogModifier> self(this);
    connect(buttons, &QDialogButtonBox::accepted, sheet, [self, sheet] {
        // Read when the button is pressed, so a text replaced while the sheet was open is the one
        // saved.
        const QString text = self ? self->m_text : QString();
        sheet->accept();
        if (self)
            self->save(text);
    });
    layout->addWidget(buttons);
    m_sheet = sheet;
    sheet->open();
    view->setFocus();
    Q_EMIT sheetShown();
}

void DeviceLogModifier::save(const QString &text)
{
    const QString message = tr("Save the log, then email it to ") + m_environment.supportAddress + u'.';
    const QString suggested = QStringLiteral("Fernquarry device log.txt");
    QPointer<DeviceLogModifier> self(this);
    // Shared by the injected chooser and the file dialog. It may run long after save() has
    // returned, so it owns a copy of the text and checks that the modifier still exists; an empty
    // path means the choice was cancelled.
    auto write = [self, text](const QString &path) {
        if (!self || path.isEmpty())
            return;
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed write leaves an existing log as it was.
        QSaveFile file(path);
        bool ok = file.open(QIODevice::WriteOnly);
        if (ok)
            ok = file.write(text.toUtf8()) >= 0 && file.commit();
        if (!ok) {
            self->m_state.setImportError(tr("Could not save the device log: ") + file.errorString());
            self->m_state.setShowImportError(true);
            return;
        }
        if (self->m_environment.reveal)
            self->m_environment.reveal(path);
        else
            revealInFileManager(path);
        Q_EMIT self->saved(path);
    };
    if (m_environment.chooseFile) {
        m_environment.chooseFile(suggested, message, write);
        return;
    }
    auto *dialog = new QFileDialog(m_window.window(), message);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(tr("Plain text (*.txt)"));
    dialog->selectFile(suggested);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // fileSelected is emitted only when a file is accepted, so cancelling the dialog writes
    // nothing. With this as the context object, the connection ends with the modifier.
    connect(dialog, &QFileDialog::fileSelected, this, write);
    dialog->open();
}

} // namespace fq
