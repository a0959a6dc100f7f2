#pragma once

// How the application opens the Maps sheet of a sidebar row, and the question asked when the user
// quits while a map is being copied.

#include "devicemaps/ui/devicemapssheet.h"

#include <QPointer>

#include <functional>

class QMessageBox;

namespace fq {

struct MapsSheetEnvironment
{
    QWidget *window = nullptr;      // the sheet's parent
    QList<GarminDevice> devices;    // the drive devices connected now
    QString libraryFolder;          // holds "installed-maps.json" and "MapBackups"
    std::shared_ptr<DeviceFileSystem> fs; // the local file system when null
    DeviceMapsServices services;          // the system's facts unless a test sets them
    DeviceMapsSheet::ReportMaker reportMaker;
};

// Opens the sheet of a target: the library folder's installed-maps ledger (one shared ledger per
// file), a model over the devices connected now, and an onClose that dismisses and frees the
// sheet. Shown window-modal without waiting here.
DeviceMapsSheet *makeMapsSheet(const MapsTarget &target, const MapsSheetEnvironment &environment);

// Lets a test change what the next sheets are made with (a slow file system, scripted facts);
// empty restores the plain environment.
void setMapsSheetEnvironmentHook(std::function<void(MapsSheetEnvironment &)> hook);

// The target of a sidebar row's volume: the connected device mounted there, else a lone card.
MapsTarget mapsTargetForVolume(const QString &mountPath, const QList<GarminDevice> &devices);

// Asks the guard's quit question in a message box over the window `parent` gives ("Keep
// Copying" is the default); opened with open(), never a nested event loop.
void installMapQuitQuestion(std::function<QWidget *()> parent);
// The quit question while it is shown.
QMessageBox *mapQuitQuestion();

} // namespace fq
