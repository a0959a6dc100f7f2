/*
 * Fills two callbacks of the devices section, so that its rows can ask whether a volume may be
 * ejected and can open the maps sheet for a mount path. The window, the connected devices and the
 * report data are read when a callback runs, not at wiring time.
 */
#include "app/devicemapswiring.h"

#include "app/contentview.h"
#include "app/launchlog.h"
#include "app/reportproblemmodifier.h"
#include "state/appstate.h"
#include "devicemaps/maptransferguard.h"
#include "devicemaps/ui/devicemapssheet.h"
#include "devicemaps/ui/mapssheetopener.h"
#include "devices/volumewatcher.h"
#include "library/librarystore.h"
#include "sidebar/devicessection.h"

#include <QPointer>

namespace fq {

void wireDeviceMaps(DevicesSection &section, ContentView &content)
{
    section.ejectVeto = [](const QString &root) { return MapTransferGuard::shared().ejectVeto(root); };
    QPointer<ContentView> view(&content);
    // The section may call this after the content is gone; the guarded pointer then turns the
    // request into a no-op, and `changed` is not called.
    section.onShowMaps = [view](const QString &mountPath, std::function<void()> changed) {
        if (!view)
            return;
        // Stays empty when the window's watcher is not a VolumeWatcher; the target is then looked
        // up from the mount path with no devices.
        QList<GarminDevice> devices;
        if (auto *watcher = qobject_cast<VolumeWatcher *>(view->appState()->deviceWatcher()))
            devices = watcher->connectedDevices();
        MapsSheetEnvironment environment;
        environment.window = view->window();
        environment.devices = devices;
        environment.libraryFolder = LibraryStore().folder;
        // Runs later than the sheet's creation, so the content is tested again; without it, or
        // without a modifier among its children, the report gets default-constructed services.
        environment.reportMaker = [view](const ReportContext &context, const QList<GarminDevice> &drives,
                                         QObject *parent) {
            ReportDeviceSources sources;
            sources.connectedDevices = drives;
            sources.launchLines = LaunchLog::shared().recentLines();
            ReportProblemServices services;
            if (auto *modifier = view ? view->findChild<ReportProblemModifier *>() : nullptr)
                services = modifier->services();
            return ReportProblemModel::make(context, sources, services, parent);
        };
        DeviceMapsSheet *sheet = makeMapsSheet(mapsTargetForVolume(mountPath, devices), environment);
        if (!sheet) {
            // With no sheet there will be no signal to wait for, so the caller is told at once.
            if (changed)
                changed();
        } else if (changed) {
            // A map written or removed changes the volume's files and free space: the device's
            // rows follow at once, and once more when the sheet has gone (it is hidden and
            // deleted, never finished).
            QObject::connect(sheet->model(), &DeviceMapsModel::rowsChanged, sheet, [changed] { changed(); });
            // The slot uses only its own copy of `changed`, since the sheet's derived parts are
            // already destroyed when this signal fires.
            QObject::connect(sheet, &QObject::destroyed, [changed] { changed(); });
        }
    };
}

} // namespace fq
