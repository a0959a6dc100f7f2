// The device log and the mounted-volumes section: exact lines, sorting, names that never appear.
#include "diagnostics/devicelog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "diagnostics/testsupport/printers.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {

// Every field the log header prints is pinned here, so the whole log can be compared as one exact
// string, independent of the clock and of the machine running the test.
DeviceLogEnvironment fixedEnvironment()
{
    DeviceLogEnvironment environment;
    // The UTC spec matters: it gives the trailing Z in "2025-03-14T09:30:05Z". Local time would
    // not carry that suffix.
    environment.date = QDateTime(QDate(2025, 3, 14), QTime(9, 30, 5), Qt::UTC);
    environment.systemVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm), kernel 6.1.0");
    environment.appVersion = QStringLiteral("1.2 (45)");
    // An empty list is not the same as an unset value: empty prints "none", unset prints
    // "unknown".
    environment.mtpServicesRunning = QStringList();
    return environment;
}

// Imitates one process entry of Linux's /proc: a folder named after the pid, holding a comm file
// with the process name and a closing newline. The tests compare names without that newline, so
// the reader has to strip it.
void writeComm(const QString &root, int pid, const QByteArray &name)
{
    QDir().mkpath(root + QLatin1Char('/') + QString::number(pid));
    QFile file(root + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/comm"));
    // A failed ASSERT returns from this helper alone. The calling test goes on with the entry
    // missing and reports the failure as well.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(name + "\n");
}

} // namespace

TEST(DeviceLog, EmptyLogIsExact)
{
    // With nothing to report, the headings and zero counts still appear, and the text ends right
    // after the "App launch" heading and its newline.
    const QString log = composeDeviceLog({}, {}, fixedEnvironment(), {}, {}, {}, {}, {});
    EXPECT_EQ(log, QStringLiteral("Fernquarry device log\n"
                                  "Please email this file to support@fernquarry.app.\n"
                                  "\n"
                                  "Date: 2025-03-14T09:30:05Z\n"
                                  "System: Debian GNU/Linux 12 (bookworm), kernel 6.1.0\n"
                                  "Fernquarry: 1.2 (45)\n"
                                  "Desktop MTP services running: none\n"
                                  "Other device apps open: none\n"
                                  "\n"
                                  "Garmin USB drives: none\n"
                                  "Garmin USB devices seen: 0\n"
                                  "\n"
                                  "== All USB devices (0) ==\n"
                                  "\n"
                                  "== App launch ==\n"));
    // The same environment with the service list unset, meaning the processes could not be looked
    // up. The line must then say "unknown", since "none" would claim a lookup that did not happen.
    DeviceLogEnvironment unknown = fixedEnvironment();
    unknown.mtpServicesRunning.reset();
    EXPECT_TRUE(
        composeDeviceLog({}, {QStringLiteral("eTrex 32x")}, unknown, {}, {QStringLiteral("s1")}, {}, {}, {})
            .contains(QStringLiteral("Desktop MTP services running: unknown\n")));
}

TEST(DeviceLog, EnvironmentReadsProcessesFromProc)
{
    QTemporaryDir proc;
    writeComm(proc.path(), 12, "gvfsd-mtp");
    writeComm(proc.path(), 40, "BaseCamp.exe");
    writeComm(proc.path(), 41, "gphoto2");
    writeComm(proc.path(), 77, "bash");
    // The real /proc also holds entries that are not pids. This one has no comm file, and
    // gathering must get past it.
    QDir().mkpath(proc.path() + QStringLiteral("/self"));
    // The build number is passed empty, and a question mark takes its place in the version: "1.2
    // (?)".
    const auto environment = DeviceLogEnvironment::gather(QStringLiteral("1.2"), QString(), proc.path());
    EXPECT_EQ(environment.appVersion, QStringLiteral("1.2 (?)"));
    EXPECT_EQ(environment.mtpServicesRunning, QStringList{QStringLiteral("gvfsd-mtp")});
    // A name ending in .exe is reported without the ending and marked as running under Wine, while
    // gphoto2 keeps its own name. The bash entry shows up in neither list.
    EXPECT_EQ(environment.otherDeviceApps,
              (QStringList{QStringLiteral("BaseCamp (Wine)"), QStringLiteral("gphoto2")}));
    // The answer has three states: true when a comm file matches, false when the folder was read
    // without a match, and nullopt when the process folder itself is missing.
    EXPECT_EQ(isProcessRunning(QStringLiteral("bash"), proc.path()), true);
    EXPECT_EQ(isProcessRunning(QStringLiteral("gvfs-mtp-volume-monitor"), proc.path()), false);
    EXPECT_EQ(isProcessRunning(QStringLiteral("bash"), proc.path() + QStringLiteral("/missing")),
              std::nullopt);
    // A missing process folder leaves the service list unset instead of empty, which the log
    // prints as "unknown".
    const auto missing = DeviceLogEnvironment::gather(QStringLiteral("1"), QStringLiteral("2"),
                                                      proc.path() + QStringLiteral("/missing"));
    EXPECT_FALSE(missing.mtpServicesRunning);
}

TEST(DeviceLog, ProbeResultBlock)
{
    // One result is changed step by step: first an opened device, then a failed probe, then a
    // device that reports nothing about itself. Each step clears what the previous one set,
    // because device and error are separate optional fields.
    MTPProbeResult result;
    result.candidate.vendorID = 0x091E;
    result.candidate.productID = 0x4F42;
    result.candidate.productName = QStringLiteral("eTrex 32x");
    USBInterfaceSummary mtp;
    mtp.number = 0;
    // Class 6, subclass 1, protocol 1 is the USB still image interface that MTP devices commonly
    // use. The expected line ends in the [MTP] tag, after the quoted interface name.
    mtp.interfaceClass = 6;
    mtp.subclass = 1;
    mtp.proto = 1;
    mtp.name = QStringLiteral("MTP");
    result.candidate.interfaces = {mtp};
    MTPDevice device;
    device.info.manufacturer = QStringLiteral("Garmin");
    device.info.model = QStringLiteral("fenix 7");
    device.info.deviceVersion = QStringLiteral("12.34");
    device.info.vendorExtensionDescription = QStringLiteral("microsoft.com: 1.0");
    device.info.operationsSupported = {0x1001, 0x9805};
    // The playback formats are left empty on purpose, so one format line reads "none listed" while
    // the capture line shows 3001.
    device.info.captureFormats = {0x3001};
    MTPStorageInfo storage;
    storage.id = 0x00010001;
    // Sizes are in decimal units: 3200000000 bytes read "3.2 GB". The storage has no description,
    // so its ID in hex stands in for the name.
    storage.freeSpace = 3200000000ull;
    storage.maxCapacity = ~0ull;
    device.storages = {storage};
    result.device = device;
    result.steps = {QStringLiteral("opened session")};
    const QStringList lines = probeResultLines(result);
    // The text after " free of " is taken from the output itself, so the wording for an all-ones
    // capacity is not checked. Index 9 is the storage line, counting the leading blank line as 0;
    // a line added above it shifts that index, and it is read before the comparison runs.
    EXPECT_EQ(
        lines,
        (QStringList{QString(), QStringLiteral("== eTrex 32x =="),
                     QStringLiteral("USB IDs: vendor 0x091E, product 0x4F42"),
                     QStringLiteral("  Interface 0: class 0x06 subclass 0x01 protocol 0x01 \"MTP\" [MTP]"),
                     QStringLiteral("Model: Garmin fenix 7, firmware 12.34"),
                     QStringLiteral("MTP extension: microsoft.com: 1.0"),
                     QStringLiteral("Operations: 1001 9805"),
                     QStringLiteral("Object formats it accepts (playback): none listed"),
                     QStringLiteral("Object formats it makes (capture): 3001"),
                     QStringLiteral("  Storage 0x00010001 \"Storage 0x00010001\": 3.2 GB free of ") +
                         lines.at(9).section(QStringLiteral(" free of "), 1),
                     QStringLiteral("Result: opened"), QStringLiteral("  - opened session")}));

    result.device.reset();
    result.error = MTPError::timeout();
    // Class 0xFF is vendor specific. With the name changed too, nothing marks the interface as MTP
    // any more, and the block says that none was accepted.
    result.candidate.interfaces.first().interfaceClass = 0xFF;
    result.candidate.interfaces.first().name = QStringLiteral("Vendor");
    const QStringList failed = probeResultLines(result);
    EXPECT_TRUE(
        failed.contains(QStringLiteral("Not probed: no interface was accepted as MTP (reasons below)")));
    EXPECT_TRUE(failed.contains(QStringLiteral("Result: failed: timeout")));
    // A device without operations gives a line that ends right after the label and its space,
    // unlike the format lines, which say "none listed". The list is searched for whole lines, so
    // the trailing space counts.
    MTPDevice bare;
    result.error.reset();
    result.device = bare;
    EXPECT_TRUE(probeResultLines(result).contains(QStringLiteral("Operations: ")));
}

TEST(DeviceLog, SmallFormatters)
{
    // A model that already begins with the manufacturer is not given it twice. The comparison
    // ignores case and keeps the model's spelling, outer spaces are trimmed, and an empty
    // manufacturer leaves no leading space.
    EXPECT_EQ(joinManufacturerAndModel(QStringLiteral("Garmin"), QStringLiteral("Garmin eTrex 32x")),
              QStringLiteral("Garmin eTrex 32x"));
    EXPECT_EQ(joinManufacturerAndModel(QStringLiteral(" Garmin "), QStringLiteral("fenix 7")),
              QStringLiteral("Garmin fenix 7"));
    EXPECT_EQ(joinManufacturerAndModel(QStringLiteral("garmin"), QStringLiteral("GARMIN Edge")),
              QStringLiteral("GARMIN Edge"));
    EXPECT_EQ(joinManufacturerAndModel(QString(), QStringLiteral("Edge")), QStringLiteral("Edge"));
    EXPECT_EQ(hexCodeList({}), QStringLiteral("none listed"));
    // Codes keep the order they were given in; sorting would put 3001 first.
    EXPECT_EQ(hexCodeList({0xB901, 0x3001}), QStringLiteral("B901 3001"));
    // These are the first eight hex digits of the SHA-256 of "abc". The mounted volumes test
    // expects the same digits for its USB key.
    EXPECT_EQ(usbFingerprint(QStringLiteral("abc")), QStringLiteral("ba7816bf"));

    USBDeviceSummary garmin{1, 0x091E, 0x0003, QStringLiteral("GPS"), 0, {}};
    USBDeviceSummary appleB{2, 0x05AC, 0x0200, QStringLiteral("Keyboard"), 0, {}};
    USBDeviceSummary appleA{
        3, 0x05AC, 0x0100, QStringLiteral("Mouse"), 0, {{0, 0, 3, 1, 2, QStringLiteral("HID"), {}}}};
    // Passed in as 091E:0003, 05AC:0200, 05AC:0100 and expected sorted by vendor, then product, so
    // the last one passed comes first. Interface lines stay directly under their own device.
    EXPECT_EQ(allUSBDevicesLines({garmin, appleB, appleA}),
              (QStringList{QString(), QStringLiteral("== All USB devices (3) =="),
                           QStringLiteral("vendor 0x05AC, product 0x0100, class 0x00 \"Mouse\""),
                           QStringLiteral("  Interface 0: class 0x03 subclass 0x01 protocol 0x02 \"HID\""),
                           QStringLiteral("vendor 0x05AC, product 0x0200, class 0x00 \"Keyboard\""),
                           QStringLiteral("vendor 0x091E, product 0x0003, class 0x00 \"GPS\"")}));
}

TEST(DeviceLog, MountedVolumes)
{
    DriveReportVolume garmin;
    garmin.name = QStringLiteral("GARMIN");
    garmin.isGarmin = true;
    garmin.format = StorageFormat::fat();
    garmin.totalBytes = 1000;
    garmin.removable = true;
    USBTrace trace;
    trace.bsdName = QStringLiteral("sdb1");
    trace.protocolName = QStringLiteral("usb");
    trace.isInternal = false;
    // The path runs from the partition up to the USB device and is printed in this order, joined
    // by " < ".
    trace.classPath = {QStringLiteral("block:partition"), QStringLiteral("block:disk"),
                       QStringLiteral("usb:usb_device")};
    // No product ID is set, so the expected lines show it as 0x0000.
    trace.vendorID = 0x091E;
    trace.locationID = 0x14200000;
    // The key itself is not printed; the section shows its fingerprint, ba7816bf.
    trace.usbKey = QStringLiteral("abc");
    garmin.trace = trace;
    garmin.model = QStringLiteral("eTrex 32x");
    garmin.mapSupport = MapSupport::multipleImg;
    garmin.listing = {QStringLiteral("Garmin/gmapsupp.img 1024")};
    // The ID is already hidden in this input. The section copies the text as it stands, line
    // breaks included.
    garmin.deviceXML = QStringLiteral("<Device>\n<Id>(hidden)</Id>\n</Device>");

    // Not marked as a Garmin, so the short form applies. It shares the trace above, yet its lines
    // leave out the disk name, device path, location and fingerprint, along with the volume's
    // name, its files and even the free bytes set here.
    DriveReportVolume other;
    other.name = QStringLiteral("Holiday Photos");
    other.format = StorageFormat::other(QStringLiteral("ext4"));
    other.freeBytes = 5;
    other.listing = {QStringLiteral("secret.jpg")};
    other.trace = trace;
    other.cardOwner = sdCardOwnerDescription(SDCardOwner::standalone(), {});

    const QString section = mountedVolumesSection({garmin, other});
    EXPECT_EQ(section,
              QStringLiteral("\n== Mounted volumes (2) ==\n\n-- Volume \"GARMIN\" --\n"
                             "File system: FAT (vfat); size 1000 bytes; free unknown; removable: yes\n"
                             "Disk: sdb1, protocol usb, internal: no\n"
                             "Device path: block:partition < block:disk < usb:usb_device\n"
                             "USB device: vendor 0x091E, product 0x0000, location 0x14200000\n"
                             "Serial properties present: none\n"
                             "USB device fingerprint: ba7816bf\n"
                             "Model: eTrex 32x\nMap support (Fernquarry lookup): multipleImg\n"
                             "Files:\n  Garmin/gmapsupp.img 1024\n"
                             "GarminDevice.xml:\n<Device>\n<Id>(hidden)</Id>\n</Device>\n"
                             "\n-- Other volume (not a Garmin; name and files not included) --\n"
                             "File system: ext4; size unknown; removable: no\n"
                             "USB device: vendor 0x091E, product 0x0000\n"
                             "SD card linked to: standalone (not inside a connected Garmin)\n"));
    EXPECT_FALSE(section.contains(QStringLiteral("Holiday")));

    EXPECT_EQ(mountedVolumesSection(MountedDriveVolumes{{garmin}, {}}), mountedVolumesSection({garmin}));
    // When the drives could not be listed, the count reads "unknown" and the reason follows, so a
    // failed lookup does not look like a computer with no drives.
    EXPECT_EQ(mountedVolumesSection(MountedDriveVolumes{{}, QStringLiteral("The mount table could not be read.")}),
              QStringLiteral("\n== Mounted volumes (unknown) ==\nThe mount table could not be read.\n"));

    DriveReportVolume bare;
    bare.isGarmin = true;
    bare.name = QStringLiteral("CARD");
    // Three cases that must read differently: a trace without USB IDs is a disk not on USB, no
    // trace at all means udev gave no information, and a USB trace without a key has no
    // fingerprint.
    bare.trace = USBTrace{};
    EXPECT_TRUE(volumeLines(bare).contains(QStringLiteral("USB device: not on USB")));
    bare.trace.reset();
    EXPECT_TRUE(volumeLines(bare).contains(QStringLiteral("Disk: no udev information")));
    bare.trace = trace;
    bare.trace->usbKey.reset();
    EXPECT_TRUE(volumeLines(bare).contains(QStringLiteral("USB device fingerprint: none")));

    GarminDevice first;
    first.id = QUuid::createUuid();
    first.modelName = QStringLiteral("Edge 840");
    // The second ID belongs to no device in the list, so a question mark takes the place of its
    // name.
    EXPECT_EQ(sdCardOwnerDescription(SDCardOwner::ambiguous({first.id, QUuid::createUuid()}), {first}),
              QStringLiteral("ambiguous, would ask: Edge 840, ?"));
    EXPECT_EQ(sdCardOwnerDescription(SDCardOwner::device(first.id), {first}),
              QStringLiteral("device: Edge 840"));
}
