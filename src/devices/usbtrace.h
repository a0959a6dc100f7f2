#pragma once

// From a mounted volume down to the USB device that carries it: the block device under the
// mount, its parents in sysfs up to the first USB device, and that device's USB key. A card and a
// device volume with the same key sit in one physical USB device, so a card is matched to the
// Garmin that holds it.
//
// The key is "<locationID>/<serial>" with "?" for a missing half. locationID packs the bus (top
// byte) and one byte per port of the device's path from the root hub (up to seven tiers), so the
// two LUNs of one device share it. The serial number makes the key personal: logs and reports
// show only usbKeyFingerprint() of it.

#include "devices/garmindevice.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace fq {

struct USBTrace
{
    std::optional<QString> bsdName;      // the kernel's name of the block device ("sdb1")
    std::optional<QString> protocolName; // udev's ID_BUS ("usb", "ata", "scsi"…)
    std::optional<bool> isInternal;      // the disk is neither removable nor on USB or a card reader
    QStringList classPath;               // "subsystem:devtype" of each level, the block device first
    std::optional<qint64> vendorID;
    std::optional<qint64> productID;
    std::optional<qint64> locationID;
    QStringList serialPropertyNames; // "serial" when the USB device reports a serial number
    std::optional<QString> usbKey;

    bool operator==(const USBTrace &) const = default;
};

// locationID of a USB device on `bus` reached through `ports` (root-hub port first).
qint64 usbLocationID(int bus, const QList<int> &ports);
// The key from its halves; none when both are missing.
std::optional<QString> makeUSBKey(std::optional<qint64> locationID, const std::optional<QString> &serial);
// The first 8 hexadecimal digits of the SHA-256 of the key: enough to tell keys apart in a
// report, without the serial number.
QString usbKeyFingerprint(const QString &key);

// Reads traces from sysfs, udev's database and the mount table; all three are configurable so
// tests can use fixture trees. Keeps no state; safe on any thread.
class USBTraceReader
{
public:
    explicit USBTraceReader(QString sysfsRoot = QStringLiteral("/sys"),
                            QString udevDataRoot = QStringLiteral("/run/udev/data"),
                            QString mountTablePath = QStringLiteral("/proc/self/mountinfo"));

    // The trace of the volume mounted at `root`; none when no block device is mounted there.
    std::optional<USBTrace> trace(const QString &root) const;
    // The trace of a block device by its kernel name; the USB fields stay empty when the walk
    // meets no USB device.
    USBTrace traceBlockDevice(const QString &blockName) const;
    std::optional<QString> usbKeyForVolume(const QString &root) const;
    // The key of a USB device's sysfs folder.
    static std::optional<QString> usbKey(const QString &usbDeviceFolder);

    // The kernel's name of the block device mounted at `root`; none when it is no block device.
    std::optional<QString> blockDeviceOf(const QString &root) const;

private:
    QString m_sysfsRoot;
    QString m_udevDataRoot;
    QString m_mountTablePath;
};

// Who holds a memory card.
struct SDCardOwner
{
    enum class Kind { device, ambiguous, standalone };
    Kind kind = Kind::standalone;
    QList<QUuid> devices; // device: the one; ambiguous: the candidates in the given order

    static SDCardOwner device(const QUuid &id) { return {Kind::device, {id}}; }
    static SDCardOwner ambiguous(const QList<QUuid> &ids) { return {Kind::ambiguous, ids}; }
    static SDCardOwner standalone() { return {}; }
    bool operator==(const SDCardOwner &) const = default;
};

namespace SDCardAssociation {

struct Volume
{
    QString url;
    std::optional<QString> usbKey;
};

struct Device
{
    QUuid id;
    std::optional<QString> usbKey;
};

// The device with the card's key owns it; several with that key may; without a match, any
// device that has no key may; with none of those the card stands alone.
SDCardOwner owner(const Volume &card, const QList<Device> &devices);

} // namespace SDCardAssociation

// The model name of the first drive with that id; "?" when none has it.
QString deviceNameForID(const QUuid &id, const QList<GarminDevice> &drives);
// One line for the volume report: "device: <name>", "ambiguous, would ask: <names>" or
// "standalone (not inside a connected Garmin)".
QString sdCardOwnerDescription(const SDCardOwner &owner, const QList<GarminDevice> &drives);

} // namespace fq
