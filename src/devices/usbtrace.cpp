/*
 * Finds the block device behind a mount, then climbs its sysfs folders until it meets a USB
 * device, whose bus, ports and serial number form the key. The card matching at the end works on
 * such keys alone and touches no files. Values that can't be read leave their fields unset instead
 * of failing the trace, so a trace may be only partly filled.
 */
#include "devices/usbtrace.h"

#include "devices/volumeinfo.h"
#include "platform/kernelfiles.h"
#include "platform/mounttable.h"
#include "platform/usbsummaries.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace fq {

namespace {

// DEVTYPE from a sysfs folder's uevent.
QString deviceType(const QString &folder)
{
    const std::optional<QByteArray> text = readKernelValue(folder + u"/uevent");
    if (!text)
        return {};
    // The value starts after the 8 characters of "DEVTYPE=", so "DEVTYPE=usb_device" gives
    // "usb_device". Without such a line the result is empty, and the class path then shows the
    // subsystem alone.
    for (const QByteArray &line : text->split('\n')) {
        if (line.startsWith("DEVTYPE="))
            return QString::fromUtf8(line.mid(8)).trimmed();
    }
    return {};
}

// The link's target is the subsystem's folder, whose last component is its name. Folders without
// the link give an empty string, and the walk in traceBlockDevice passes over them.
QString subsystemOf(const QString &folder)
{
    const QFileInfo link(folder + u"/subsystem");
    if (!link.isSymLink())
        return {};
    return QFileInfo(link.symLinkTarget()).fileName();
}

// locationID of a USB device folder: its bus and the ports of its devpath ("1.2").
std::optional<qint64> locationOf(const QString &usbDeviceFolder)
{
    const std::optional<QByteArray> busText = readKernelValue(usbDeviceFolder + u"/busnum");
    bool ok = false;
    const int bus = busText ? busText->toInt(&ok) : 0;
    if (!ok) {
        // The folder's own name ("1-1.2") carries both.
        const auto place = usbBusAndPorts(QFileInfo(usbDeviceFolder).fileName());
        if (!place)
            return std::nullopt;
        return usbLocationID(place->first, place->second);
    }
    QList<int> ports;
    const std::optional<QByteArray> devpath = readKernelValue(usbDeviceFolder + u"/devpath");
    // A root hub has the devpath "0": it sits behind no port, so its location is the bus byte
    // alone.
    if (devpath && !devpath->isEmpty() && *devpath != "0") {
        for (const QByteArray &part : devpath->split('.')) {
            const int port = part.toInt(&ok);
            // One unreadable port voids the whole location, since leaving it out would give the
            // location of another place on the bus.
            if (!ok)
                return std::nullopt;
            ports.append(port);
        }
    }
    return usbLocationID(bus, ports);
}

std::optional<QString> serialOf(const QString &usbDeviceFolder)
{
    const std::optional<QByteArray> serial = readKernelValue(usbDeviceFolder + u"/serial");
    if (!serial)
        return std::nullopt;
    return QString::fromUtf8(*serial);
}

} // namespace

qint64 usbLocationID(int bus, const QList<int> &ports)
{
    // Bus 1 with ports 1 and 2 gives 0x0101020000000000: the bus is shifted by 56 bits, the first
    // port by 48, the second by 40. The seventh port lands in the lowest byte, so deeper ones are
    // left out. From bus 128 on the signed result is negative.
    quint64 location = quint64(quint8(bus)) << 56;
    for (qsizetype i = 0; i < ports.size() && i < 7; ++i)
        location |= quint64(quint8(ports.at(i))) << (48 - 8 * i);
    return qint64(location);
}

std::optional<QString> makeUSBKey(std::optional<qint64> locationID, const std::optional<QString> &serial)
{
    if (!locationID && !serial)
        return std::nullopt;
    // The location is written in decimal: bus 1, ports 1 and 2 and no serial number give
    // "72341268037894144/?".
    return (locationID ? QString::number(*locationID) : QStringLiteral("?")) + u'/' +
           (serial ? *serial : QStringLiteral("?"));
}

QString usbKeyFingerprint(const QString &key)
{
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(4).toHex());
}

USBTraceReader::USBTraceReader(QString sysfsRoot, QString udevDataRoot, QString mountTablePath)
    : m_sysfsRoot(std::move(sysfsRoot)), m_udevDataRoot(std::move(udevDataRoot)),
      m_mountTablePath(std::move(mountTablePath))
{
}

std::optional<QString> USBTraceReader::usbKey(const QString &usbDeviceFolder)
{
    return makeUSBKey(locationOf(usbDeviceFolder), serialOf(usbDeviceFolder));
}

std::optional<QString> USBTraceReader::blockDeviceOf(const QString &root) const
{
    // An unreadable mount table counts as an empty one, so it gives the same answer as a folder
    // where nothing is mounted. Cleaning the path drops a trailing slash that would otherwise
    // spoil the comparison with the table.
    const std::optional<MountTableEntry> entry = mountEntryAt(
        readMountTable(m_mountTablePath).value_or(QList<MountTableEntry>()), QDir::cleanPath(root));
    if (!entry || !isBlockDeviceMount(*entry))
        return std::nullopt;
    // /dev/disk/by-label/… and /dev/mapper/… lead to the kernel's own name.
    const QString canonical = QFileInfo(entry->source).canonicalFilePath();
    // The canonical path is empty when the source doesn't exist here; the last part of the name in
    // the table serves then.
    const QString name = QFileInfo(canonical.isEmpty() ? entry->source : canonical).fileName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

USBTrace USBTraceReader::traceBlockDevice(const QString &blockName) const
{
    USBTrace trace;
    trace.bsdName = blockName;
    // Entries in class/block are links into the devices tree, so the climb needs the resolved path
    // to meet the real parents. The root is resolved as well, or the prefix test of the loop would
    // fail when the root itself is reached through a link.
    const QString top = QFileInfo(m_sysfsRoot).canonicalFilePath();
    QString level = QFileInfo(m_sysfsRoot + u"/class/block/" + blockName).canonicalFilePath();
    // Such a trace carries the block name and nothing else.
    if (top.isEmpty() || level.isEmpty() || blockName.contains(u'/'))
        return trace;

    if (const std::optional<QByteArray> dev = readKernelValue(level + u"/dev"); dev && !dev->isEmpty()) {
        // udev files its records on block devices under "b" and the device number: a dev value of
        // "8:17" is looked up as "b8:17".
        const QString bus =
            udevDatabaseProperty(m_udevDataRoot, u'b' + QString::fromLatin1(*dev), QStringLiteral("ID_BUS"));
        if (!bus.isEmpty())
            trace.protocolName = bus;
    }
    trace.isInternal = !SystemVolumeInfo::isRemovableBlockDevice(m_sysfsRoot, blockName);

    // Each pass goes one folder up, so the climb ends at the devices folder at the latest and
    // never leaves the sysfs root.
    while (level.startsWith(top + u'/') && level != top + u"/devices") {
        const QString subsystem = subsystemOf(level);
        if (!subsystem.isEmpty()) {
            const QString type = deviceType(level);
            trace.classPath.append(type.isEmpty() ? subsystem : subsystem + u':' + type);
            // The interface folder between the disk and the USB device is in the subsystem "usb"
            // too, so the type has to be checked as well. Stopping at the first match keeps the
            // hubs further up, which are also USB devices, from replacing it.
            if (subsystem == u"usb" && type == u"usb_device") {
                trace.vendorID = readKernelNumber(level + u"/idVendor", 16);
                trace.productID = readKernelNumber(level + u"/idProduct", 16);
                trace.locationID = locationOf(level);
                if (QFileInfo::exists(level + u"/serial"))
                    trace.serialPropertyNames.append(QStringLiteral("serial"));
                trace.usbKey = usbKey(level);
                break;
            }
        }
        level = QFileInfo(level).path();
    }
    return trace;
}

std::optional<USBTrace> USBTraceReader::trace(const QString &root) const
{
    const std::optional<QString> block = blockDeviceOf(root);
    if (!block)
        return std::nullopt;
    return traceBlockDevice(*block);
}

std::optional<QString> USBTraceReader::usbKeyForVolume(const QString &root) const
{
    const std::optional<USBTrace> found = trace(root);
    // None can mean either that no block device is mounted there or that the climb met no USB
    // device with a key.
    return found ? found->usbKey : std::nullopt;
}

SDCardOwner SDCardAssociation::owner(const Volume &card, const QList<Device> &devices)
{
    if (card.usbKey) {
        QList<QUuid> matching;
        for (const Device &device : devices) {
            if (device.usbKey && *device.usbKey == *card.usbKey)
                matching.append(device.id);
        }
        if (matching.size() == 1)
            return SDCardOwner::device(matching.constFirst());
        if (matching.size() > 1)
            return SDCardOwner::ambiguous(matching);
    }
    // A device with another key is ruled out, one without a key can't be. With card key A and
    // devices with key B and no key, the keyless one alone is returned, still as ambiguous because
    // nothing confirms it.
    QList<QUuid> unknown;
    for (const Device &device : devices) {
        if (!device.usbKey)
            unknown.append(device.id);
    }
    if (!unknown.isEmpty())
        return SDCardOwner::ambiguous(unknown);
    return SDCardOwner::standalone();
}

QString deviceNameForID(const QUuid &id, const QList<GarminDevice> &drives)
{
    for (const GarminDevice &drive : drives) {
        if (drive.id == id)
            return drive.modelName;
    }
    return QStringLiteral("?");
}

QString sdCardOwnerDescription(const SDCardOwner &owner, const QList<GarminDevice> &drives)
{
    switch (owner.kind) {
    case SDCardOwner::Kind::device:
        // value(0) gives a null id for an empty list, where at(0) would be out of range.
        return QStringLiteral("device: ") + deviceNameForID(owner.devices.value(0), drives);
    case SDCardOwner::Kind::ambiguous: {
        QStringList names;
        for (const QUuid &id : owner.devices)
            names.append(deviceNameForID(id, drives));
        return QStringLiteral("ambiguous, would ask: ") + names.join(QStringLiteral(", "));
    }
    case SDCardOwner::Kind::standalone:
        break;
    }
    return QStringLiteral("standalone (not inside a connected Garmin)");
}

} // namespace fq
