/*
 * Builds the plain-text device report that a user sends to support, from data gathered elsewhere
 * plus a look at the running processes. DeviceLogEnvironment::gather takes a snapshot of the date,
 * versions and process names, and composeDeviceLog turns it, the probe results, the USB list and
 * the trace lines into one text. The mounted volumes are a separate text from
 * mountedVolumesSection, which composeDeviceLog does not call. The helpers return lists of lines,
 * and the two composing functions join them with line feeds and end with one. Values that could
 * not be read are mostly spelled out as "unknown" or "?", so a reader can tell them from zero or
 * none.
 */
#include "diagnostics/devicelog.h"

#include "devices/bytecount.h"
#include "diagnostics/diagnosticswords.h"
#include "mtp/mtpinterface.h"
#include "platform/kernelfiles.h"
#include "platform/sha256.h"
#include "preferences/preferences.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <algorithm>
#include <limits>

namespace fq {

namespace {

// Digits is a minimum width, not a limit: hex(0x91E, 4) gives "0x091E", while a longer value keeps
// all its digits. The prefix is added after toUpper so its x stays lower case. A negative value
// would wrap in the unsigned cast and print sixteen digits.
QString hex(qint64 value, int digits)
{
    return QStringLiteral("0x") +
           QString::number(quint64(value), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// Without the 0x prefix, because these codes are printed in long runs separated by blanks; 0x1001
// becomes "1001" and 0x5 becomes "0005".
QString hexCode(quint16 code)
{
    return QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString interfaceLine(const USBInterfaceSummary &interface)
{
    // All five values go into one arg call, which fills the places in a single pass. With chained
    // calls, a "%1" inside a name reported by the device could be taken for a place to fill.
    return QStringLiteral("  Interface %1: class %2 subclass %3 protocol %4 \"%5\"")
        .arg(QString::number(interface.number), hex(interface.interfaceClass, 2), hex(interface.subclass, 2),
             hex(interface.proto, 2), interface.name);
}

QString byteText(quint64 bytes)
{
    // The formatter is given a signed count. Without the cap, a device reporting 2^64 - 1 bytes
    // would come out as -1; with it, the largest signed value is shown.
    const quint64 cap = quint64(std::numeric_limits<qint64>::max());
    return formatByteCount(qint64(std::min(bytes, cap)));
}

// Exact bytes, unlike byteText's formatted count. A size of zero prints "0 bytes"; only a missing
// one prints "unknown".
QString sizeText(const std::optional<qint64> &bytes)
{
    return bytes ? QString::number(*bytes) + QStringLiteral(" bytes") : QStringLiteral("unknown");
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString mapSupportCaseName(MapSupport support)
{
    // There is no default branch, so the compiler can warn when an enumerator is added. A value
    // outside the enum still ends at the "unknown" below.
    switch (support) {
    case MapSupport::notSupported:
        return QStringLiteral("notSupported");
    case MapSupport::singleGmapsupp:
        return QStringLiteral("singleGmapsupp");
    case MapSupport::multipleImg:
        return QStringLiteral("multipleImg");
    case MapSupport::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace

QString reportSupportAddress()
{
    return Preferences::text(QStringLiteral("supportEmail"), QStringLiteral("support@fernquarry.app"));
}

// Collects the short command names under procRoot. Nothing is returned when the folder is missing
// or holds no numeric entry, which callers must keep apart from a set that merely lacks the name
// they look for.
std::optional<QSet<QString>> runningProcessNames(const QString &procRoot)
{
    QDir proc(procRoot);
    if (!proc.exists())
        return std::nullopt;
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QSet<QString> names;
    bool sawProcess = false;
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // Set before the name is read: a process may exit between the listing and the read,
        // leaving comm empty. Its folder still proves that this is a process tree.
        sawProcess = true;
        const QString comm = readKernelText(procRoot + QLatin1Char('/') + entry + QStringLiteral("/comm"));
        if (!comm.isEmpty())
            names.insert(comm);
    }
    if (!sawProcess)
        return std::nullopt; // not a process folder (or hidden from us): we cannot tell
    return names;
}

std::optional<bool> isProcessRunning(const QString &name, const QString &procRoot)
{
    const auto names = runningProcessNames(procRoot);
    if (!names)
        return std::nullopt;
    // Linux cuts comm to 15 characters, so a longer name must be cut the same way to match:
    // "gvfs-mtp-volume-monitor" is looked up as "gvfs-mtp-volume". Programs that share their first
    // 15 characters cannot be told apart here.
    return names->contains(name.left(15));
}

QString systemVersionText()
{
    return QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion();
}

DeviceLogEnvironment DeviceLogEnvironment::gather(const QString &appVersion, const QString &appBuild,
                                                  const QString &procRoot)
{
    DeviceLogEnvironment environment;
    environment.date = QDateTime::currentDateTimeUtc();
    environment.systemVersion = systemVersionText();
    // Both parts are filled in separately, so a missing build still leaves the version readable,
    // as in "2.1 (?)".
    environment.appVersion = (appVersion.isEmpty() ? QStringLiteral("?") : appVersion) +
                             QStringLiteral(" (") + (appBuild.isEmpty() ? QStringLiteral("?") : appBuild) +
                             QLatin1Char(')');
    // One snapshot serves both loops, so services and apps are judged at the same moment and the
    // process folder is walked once.
    const auto names = runningProcessNames(procRoot);
    if (names) {
        QStringList services;
        for (const QString &service : diagnosticswords::mtpServiceProcesses()) {
            // The comparison uses the cut name, but the list keeps the full one for the report.
            if (names->contains(service.left(15)))
                services << service;
        }
        // Set even when the list is empty. composeDeviceLog prints "none" for an empty list and
        // "unknown" when this was left unset because the processes could not be read.
        environment.mtpServicesRunning = services;
        for (const auto &app : diagnosticswords::otherDeviceApps()) {
            for (const QString &process : app.processes) {
                if (names->contains(process.left(15))) {
                    environment.otherDeviceApps << app.name;
                    // One running process is enough; going on would list an app with several
                    // processes more than once.
                    break;
                }
            }
        }
    }
    return environment;
}

// The order of the lines is the layout of the report. The three trace sections appear only when
// they have lines, whereas the USB device list and the launch section keep their headings even
// when empty. Empty strings in the list become the blank lines between sections.
QString composeDeviceLog(const QList<MTPProbeResult> &probeResults, const QStringList &driveNames,
                         const DeviceLogEnvironment &environment, const QList<USBDeviceSummary> &usbDevices,
                         const QStringList &sendTraceLines, const QStringList &driveSendLines,
                         const QStringList &nameTraceLines, const QStringList &launchLines)
{
    QStringList lines;
    lines << QStringLiteral("Fernquarry device log")
          << QStringLiteral("Please email this file to ") + reportSupportAddress() + QLatin1Char('.')
          << QString();
    // Converted to UTC whatever time zone the caller's date carries, so logs from different places
    // can be compared.
    lines << QStringLiteral("Date: ") + environment.date.toUTC().toString(Qt::ISODate);
    lines << diagnosticswords::systemLabel() + environment.systemVersion;
    lines << QStringLiteral("Fernquarry: ") + environment.appVersion;
    QString services = QStringLiteral("unknown");
    if (environment.mtpServicesRunning)
        services = environment.mtpServicesRunning->isEmpty()
                       ? QStringLiteral("none")
                       : environment.mtpServicesRunning->join(QStringLiteral(", "));
    lines << diagnosticswords::mtpServicesLabel() + services;
    lines << QStringLiteral("Other device apps open: ") +
                 (environment.otherDeviceApps.isEmpty()
                      ? QStringLiteral("none")
                      : environment.otherDeviceApps.join(QStringLiteral(", ")));
    lines << QString();
    lines << QStringLiteral("Garmin USB drives: ") +
                 (driveNames.isEmpty() ? QStringLiteral("none") : driveNames.join(QStringLiteral(", ")));
    lines << QStringLiteral("Garmin USB devices seen: ") + QString::number(probeResults.size());
    for (const MTPProbeResult &result : probeResults)
        lines << probeResultLines(result);
    if (!sendTraceLines.isEmpty())
        lines << QString() << QStringLiteral("== Last send to an MTP device ==") << sendTraceLines;
    if (!driveSendLines.isEmpty())
        lines << QString() << QStringLiteral("== Sends to USB drives ==") << driveSendLines;
    if (!nameTraceLines.isEmpty())
        lines << QString() << QStringLiteral("== GPX names on MTP devices ==") << nameTraceLines;
    lines << allUSBDevicesLines(usbDevices);
    lines << QString() << QStringLiteral("== App launch ==") << launchLines;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Covers one probed device, in order: USB identity, interfaces, what the opened device told about
// itself, the outcome and the probe's steps. The middle part is left out when no device was
// opened.
QStringList probeResultLines(const MTPProbeResult &result)
{
    const USBGarminCandidate &candidate = result.candidate;
    QStringList lines;
    lines << QString() << QStringLiteral("== ") + candidate.productName + QStringLiteral(" ==");
    lines << QStringLiteral("USB IDs: vendor %1, product %2")
                 .arg(hex(candidate.vendorID, 4), hex(candidate.productID, 4));
    for (const USBInterfaceSummary &interface : candidate.interfaces)
        lines << interfaceLine(interface) +
                     (classifyMTPInterface(interface).accepted ? QStringLiteral(" [MTP]") : QString());
    // The reasons are the steps printed at the end of this block, so those must stay after this
    // line.
    if (!mtpInterface(candidate))
        lines << QStringLiteral("Not probed: no interface was accepted as MTP (reasons below)");
    if (result.device) {
        const MTPDeviceInfo &info = result.device->info;
        lines << QStringLiteral("Model: ") + joinManufacturerAndModel(info.manufacturer, info.model) +
                     QStringLiteral(", firmware ") + info.deviceVersion;
        lines << QStringLiteral("MTP extension: ") + info.vendorExtensionDescription;
        QStringList operations;
        for (quint16 code : info.operationsSupported)
            operations << hexCode(code);
        lines << QStringLiteral("Operations: ") + operations.join(QLatin1Char(' '));
        lines << QStringLiteral("Object formats it accepts (playback): ") + hexCodeList(info.playbackFormats);
        lines << QStringLiteral("Object formats it makes (capture): ") + hexCodeList(info.captureFormats);
        for (const MTPStorageInfo &storage : result.device->storages) {
            QString name = storage.description;
            // The first text that is not empty wins: the description, then the volume label, then
            // a name made from the id, such as "Storage 0x00010001".
            if (name.isEmpty())
                name = storage.volumeLabel;
            if (name.isEmpty())
                name = QStringLiteral("Storage ") + hex(storage.id, 8);
            lines << QStringLiteral("  Storage %1 \"%2\": %3 free of %4")
                         .arg(hex(storage.id, 8), name, byteText(storage.freeSpace),
                              byteText(storage.maxCapacity));
        }
    }
    // The error alone decides this line. A result holding both a device and an error prints the
    // device's details above and still reads as failed.
    lines << (result.error ? QStringLiteral("Result: failed: ") + result.error->plainDescription()
                           : QStringLiteral("Result: opened"));
    for (const QString &step : result.steps)
        lines << QStringLiteral("  - ") + step;
    return lines;
}

QStringList allUSBDevicesLines(const QList<USBDeviceSummary> &devices)
{
    QList<USBDeviceSummary> sorted = devices;
    // Sorted by vendor, then product, so the same set of models is listed alike whatever order the
    // system found them in. The stable sort keeps devices with equal IDs in the order they were
    // given.
    std::stable_sort(sorted.begin(), sorted.end(), [](const USBDeviceSummary &a, const USBDeviceSummary &b) {
        return std::pair(a.vendorID, a.productID) < std::pair(b.vendorID, b.productID);
    });
    QStringList lines;
    lines << QString()
          << QStringLiteral("== All USB devices (") + QString::number(devices.size()) +
                 QStringLiteral(") ==");
    for (const USBDeviceSummary &device : std::as_const(sorted)) {
        lines << QStringLiteral("vendor %1, product %2, class %3 \"%4\"")
                     .arg(hex(device.vendorID, 4), hex(device.productID, 4), hex(device.deviceClass, 2),
                          device.productName);
        for (const USBInterfaceSummary &interface : device.interfaces)
            lines << interfaceLine(interface);
    }
    return lines;
}

// Avoids naming the maker twice: "Garmin" and "GARMIN Edge 530" give "GARMIN Edge 530", while
// "Garmin" and "Edge 530" give "Garmin Edge 530". The comparison ignores case, but the spelling of
// the device is kept.
QString joinManufacturerAndModel(const QString &manufacturerText, const QString &modelText)
{
    // Blanks and tabs go, line breaks stay (as the support reader would want to see them).
    auto trimBlanks = [](QString text) {
        auto isBlank = [](QChar c) {
            // QChar::isSpace also accepts line and paragraph separators, vertical tabs, form feeds
            // and next-line characters, so they are excluded one by one. QString::trimmed would
            // strip them too, which is why it is not used.
            return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QChar(0x2028) &&
                   c != QChar(0x2029) && c != QChar(0x0B) && c != QChar(0x0C) && c != QChar(0x85);
        };
        qsizetype start = 0;
        qsizetype end = text.size();
        // The start < end test stops the scan on text made only of blanks; both ends then meet and
        // the result is empty.
        while (start < end && isBlank(text.at(start)))
            ++start;
        while (end > start && isBlank(text.at(end - 1)))
            --end;
        return text.mid(start, end - start);
    };
    const QString manufacturer = trimBlanks(manufacturerText);
    const QString model = trimBlanks(modelText);
    if (manufacturer.isEmpty())
        return model;
    if (model.toLower().startsWith(manufacturer.toLower()))
        return model;
    return manufacturer + QLatin1Char(' ') + model;
}

// Keeps the order in which the device listed its codes. An empty list is put into words so that
// the line does not look cut off.
QString hexCodeList(const QList<quint16> &codes)
{
    if (codes.isEmpty())
        return QStringLiteral("none listed");
    QStringList parts;
    for (quint16 code : codes)
        parts << hexCode(code);
    return parts.join(QLatin1Char(' '));
}

QString storageFormatReportName(const StorageFormat &format)
{
    switch (format.kind()) {
    case StorageFormat::Kind::fat:
        return diagnosticswords::fatFormatName();
    case StorageFormat::Kind::exFAT:
        return QStringLiteral("exFAT");
    case StorageFormat::Kind::unknown:
        return QStringLiteral("unknown");
    case StorageFormat::Kind::other:
        break;
    }
    return format.name();
}

// Starts with a blank line and ends with a line feed, so it can be put straight after a text that
// ends its last line, as composeDeviceLog does.
QString mountedVolumesSection(const QList<DriveReportVolume> &volumes)
{
    QStringList lines;
    lines << QString()
          << QStringLiteral("== Mounted volumes (") + QString::number(volumes.size()) +
                 QStringLiteral(") ==");
    for (const DriveReportVolume &volume : volumes)
        lines << volumeLines(volume);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString mountedVolumesSection(const MountedDriveVolumes &found)
{
    // When the mount table gave trouble, its message replaces the list and the heading says
    // "unknown" instead of a count. A count of 0 would read as if no volume were mounted.
    if (found.tableTrouble.isEmpty())
        return mountedVolumesSection(found.volumes);
    return QStringLiteral("\n== Mounted volumes (unknown) ==\n") + found.tableTrouble + QLatin1Char('\n');
}

QStringList volumeLines(const DriveReportVolume &volume)
{
    // This test must come first: everything below may print the volume's name, files and device
    // details, which the report promises to leave out for other volumes.
    if (!volume.isGarmin)
        return otherVolumeLines(volume);
    QStringList lines;
    lines << QString() << QStringLiteral("-- Volume \"") + volume.name + QStringLiteral("\" --");
    lines << QStringLiteral("File system: ") + storageFormatReportName(volume.format) +
                 QStringLiteral("; size ") + sizeText(volume.totalBytes) + QStringLiteral("; free ") +
                 sizeText(volume.freeBytes) + QStringLiteral("; removable: ") + yesNo(volume.removable);
    if (volume.trace) {
        const USBTrace &trace = *volume.trace;
        // Each value may be missing on its own and then shows "?". For the internal flag this
        // keeps "not known" apart from "no".
        lines << QStringLiteral("Disk: ") + trace.bsdName.value_or(QStringLiteral("?")) +
                     QStringLiteral(", protocol ") + trace.protocolName.value_or(QStringLiteral("?")) +
                     QStringLiteral(", internal: ") +
                     (trace.isInternal ? yesNo(*trace.isInternal) : QStringLiteral("?"));
        lines << diagnosticswords::devicePathLabel() + trace.classPath.join(QStringLiteral(" < "));
        // A vendor ID is what marks the disk as a USB one. Once it is there, a missing product or
        // location prints as zeros, for example product 0x0000.
        if (!trace.vendorID) {
            lines << QStringLiteral("USB device: not on USB");
        } else {
            lines << QStringLiteral("USB device: vendor %1, product %2, location %3")
                         .arg(hex(*trace.vendorID, 4), hex(trace.productID.value_or(0), 4),
                              hex(trace.locationID.value_or(0), 8));
            // Only the names of the serial properties are listed, not their values. The USB key
            // likewise appears only as a short hash.
            lines << QStringLiteral("Serial properties present: ") +
                         (trace.serialPropertyNames.isEmpty()
                              ? QStringLiteral("none")
                              : trace.serialPropertyNames.join(QStringLiteral(", ")));
            lines << QStringLiteral("USB device fingerprint: ") +
                         (trace.usbKey ? usbFingerprint(*trace.usbKey) : QStringLiteral("none"));
        }
    } else {
        lines << diagnosticswords::noDiskInformation();
    }
    if (volume.model)
        lines << QStringLiteral("Model: ") + *volume.model;
    if (volume.mapSupport)
        lines << QStringLiteral("Map support (Fernquarry lookup): ") + mapSupportCaseName(*volume.mapSupport);
    if (volume.cardOwner)
        lines << QStringLiteral("SD card linked to: ") + *volume.cardOwner;
    if (!volume.listing.isEmpty()) {
        lines << QStringLiteral("Files:");
        for (const QString &line : volume.listing)
            lines << QStringLiteral("  ") + line;
    }
    if (volume.deviceXML)
        lines << QStringLiteral("GarminDevice.xml:") << *volume.deviceXML;
    return lines;
}

// The reduced form for volumes not marked as Garmin. It leaves out the name, free space, disk and
// device path, fingerprint, file listing and XML, so a field added to volumeLines should be copied
// here only if it tells nothing private.
QStringList otherVolumeLines(const DriveReportVolume &volume)
{
    QStringList lines;
    lines << QString() << QStringLiteral("-- Other volume (not a Garmin; name and files not included) --");
    lines << QStringLiteral("File system: ") + storageFormatReportName(volume.format) +
                 QStringLiteral("; size ") + sizeText(volume.totalBytes) + QStringLiteral("; removable: ") +
                 yesNo(volume.removable);
    if (volume.trace && volume.trace->vendorID)
        lines << QStringLiteral("USB device: vendor %1, product %2")
                     .arg(hex(*volume.trace->vendorID, 4), hex(volume.trace->productID.value_or(0), 4));
    else
        lines << QStringLiteral("USB device: not on USB");
    if (volume.cardOwner)
        lines << QStringLiteral("SD card linked to: ") + *volume.cardOwner;
    return lines;
}

QString usbFingerprint(const QString &usbKey)
{
    // The first 4 bytes of the SHA-256 give 8 lower-case hex digits. Equal keys give equal
    // fingerprints, so a device can be recognised across two logs; with only 32 bits kept,
    // different keys can on rare occasions match.
    return QString::fromLatin1(
        Sha256::hash(usbKey.toUtf8()).left(4).toHex());
}

} // namespace fq
