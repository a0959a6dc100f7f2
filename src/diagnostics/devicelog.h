#pragma once

// The device log: a plain-text diagnostic of this computer and of every Garmin and USB device the
// program has seen, for support staff; and the mounted-volumes section that describes each
// mounted volume (Garmin volumes in full, others without name or files). Every line format is
// fixed, since people read these logs side by side. Formatting is pure; only gathering the
// environment looks at the running system.

#include "devices/drivereport.h"
#include "mtp/mtpprobe.h"
#include "platform/usbsummaries.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace fq {

// The support address reports and logs point to (the setting "supportEmail").
QString reportSupportAddress();

struct DeviceLogEnvironment
{
    QDateTime date;
    QString systemVersion; // distribution and kernel
    QString appVersion;    // "1.2 (45)"
    // The desktop services that claim MTP devices found running; absent when /proc could not be read.
    std::optional<QStringList> mtpServicesRunning;
    QStringList otherDeviceApps;

    // Reads /proc under `procRoot` once. `appVersion` and `appBuild` name this build.
    static DeviceLogEnvironment gather(const QString &appVersion, const QString &appBuild,
                                       const QString &procRoot = QStringLiteral("/proc"));
};

// The executable names (as /proc/<pid>/comm gives them, at most 15 characters) of the running
// processes; nothing when the folder cannot be read.
std::optional<QSet<QString>> runningProcessNames(const QString &procRoot = QStringLiteral("/proc"));
// Whether a process with that executable name runs; nothing when that cannot be told.
std::optional<bool> isProcessRunning(const QString &name, const QString &procRoot = QStringLiteral("/proc"));
// "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"
QString systemVersionText();

QString composeDeviceLog(const QList<MTPProbeResult> &probeResults, const QStringList &driveNames,
                         const DeviceLogEnvironment &environment, const QList<USBDeviceSummary> &usbDevices,
                         const QStringList &sendTraceLines, const QStringList &driveSendLines,
                         const QStringList &nameTraceLines, const QStringList &launchLines);

QStringList probeResultLines(const MTPProbeResult &result);
QStringList allUSBDevicesLines(const QList<USBDeviceSummary> &devices);
QString joinManufacturerAndModel(const QString &manufacturer, const QString &model);
QString hexCodeList(const QList<quint16> &codes);

QString mountedVolumesSection(const QList<DriveReportVolume> &volumes);
// The same, or why the mount table gave none.
QString mountedVolumesSection(const MountedDriveVolumes &found);
QStringList volumeLines(const DriveReportVolume &volume);
QStringList otherVolumeLines(const DriveReportVolume &volume);
QString storageFormatReportName(const StorageFormat &format);
// The first 4 bytes of the SHA-256 of the key, as 8 lower-case hex digits.
QString usbFingerprint(const QString &usbKey);

} // namespace fq
