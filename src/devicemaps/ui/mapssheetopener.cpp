/*
 * Builds the Maps sheet for a target and installs the question asked when the user quits during a
 * copy. Opening a sheet copies the given environment, lets the test hook alter the copy, then
 * builds ledger, model and sheet from it in that order. Two function-local statics outlive the
 * calls: the hook, and a guarded pointer to the open quit question, which keeps a second box from
 * being stacked on the first.
 */
#include "devicemaps/ui/mapssheetopener.h"

#include "devicemaps/maptransferguard.h"

#include <QMessageBox>
#include <QPushButton>

namespace fq {

namespace {

// A QPointer turns null by itself when the box deletes itself on closing, so nothing has to reset
// it before the next quit can ask again.
QPointer<QMessageBox> &quitQuestionBox()
{
    static QPointer<QMessageBox> box;
    return box;
}

std::function<void(MapsSheetEnvironment &)> &environmentHook()
{
    static std::function<void(MapsSheetEnvironment &)> hook;
    return hook;
}

} // namespace

void setMapsSheetEnvironmentHook(std::function<void(MapsSheetEnvironment &)> hook)
{
    environmentHook() = std::move(hook);
}

// Mount paths are compared as exact strings, so a differing spelling of the same folder falls
// through to the card target.
MapsTarget mapsTargetForVolume(const QString &mountPath, const QList<GarminDevice> &devices)
{
    for (const GarminDevice &device : devices) {
        if (device.mountPath == mountPath)
            return MapsTarget::forDevice(device);
    }
    return MapsTarget::forCard(mountPath);
}

DeviceMapsSheet *makeMapsSheet(const MapsTarget &target, const MapsSheetEnvironment &given)
{
    // The hook gets this copy, never the caller's environment. It has to run before the fields are
    // read below, or its changes would not reach the services and the file system.
    MapsSheetEnvironment environment = given;
    if (environmentHook())
        environmentHook()(environment);
    DeviceMapsServices services = environment.services;
    // A folder already set in the services wins; the environment's folder only fills an empty one.
    // The ledger and the model then work from the same services value.
    if (services.libraryFolder.isEmpty())
        services.libraryFolder = environment.libraryFolder;
    services = services.withDefaults();
    std::shared_ptr<DeviceFileSystem> fs = environment.fs ? environment.fs : std::make_shared<LocalFileSystem>();
    const std::shared_ptr<InstalledMapsLedger> ledger =
        InstalledMapsLedger::openInLibraryFolder(services.libraryFolder);
    auto *model = new DeviceMapsModel(target, environment.devices, ledger, fs, services);
    auto *sheet = new DeviceMapsSheet(model, {}, environment.window);
    QPointer<DeviceMapsSheet> guarded(sheet);
    // Replaces the default: the sheet goes once dismissed; a copy still running keeps its own
    // task and guard entry and writes nothing into the freed model.
    sheet->setOnClose([guarded] {
        if (!guarded)
            return;
        guarded->hide();
        // The callback is stored inside the sheet and may be running from one of the sheet's own
        // handlers, so deletion waits for the event loop instead of destroying both in mid-call.
        guarded->deleteLater();
    });
    if (environment.reportMaker)
        sheet->setReportMaker(environment.reportMaker);
    sheet->open();
    return sheet;
}

void installMapQuitQuestion(std::function<QWidget *()> parent)
{
    MapTransferGuard::shared().setQuitQuestion([parent](std::function<void(bool)> answer) {
        if (QMessageBox *open = quitQuestionBox()) {
            open->raise(); // asked already; that answer decides
            return;
        }
        // The parent is looked up for each question, not at installation, so the box goes over
        // whichever window is current then.
        QWidget *window = parent ? parent() : nullptr;
        auto *box = new QMessageBox(QMessageBox::Warning, QObject::tr("Fernquarry"),
                                    QObject::tr("A map is still being copied to your device"), QMessageBox::NoButton,
                                    window);
        box->setObjectName(QStringLiteral("mapQuitQuestion"));
        box->setInformativeText(QObject::tr("If you quit now, the copy stops and the unfinished map is removed. Maps "
                                            "already on the device are not affected."));
        QPushButton *keep = box->addButton(QObject::tr("Keep Copying"), QMessageBox::RejectRole);
        QPushButton *quit = box->addButton(QObject::tr("Quit Anyway"), QMessageBox::DestructiveRole);
        box->setDefaultButton(keep);
        // Escape presses "Keep Copying" and so answers false, the same as the default button.
        box->setEscapeButton(keep);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Window modality blocks nothing without a parent window, so the whole application is
        // blocked in that case.
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        QObject::connect(box, &QMessageBox::buttonClicked, box,
                         [quit, answer](QAbstractButton *button) { answer(button == quit); });
        quitQuestionBox() = box;
        box->open();
    });
}

QMessageBox *mapQuitQuestion()
{
    return quitQuestionBox();
}

} // namespace fq
