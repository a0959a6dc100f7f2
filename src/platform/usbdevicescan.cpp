/*
 * Builds a sorted list of USB devices and their interfaces from the text attributes in a sysfs
 * directory. Each matching directory name becomes one device once its bus, address, vendor and
 * product can be read, and its interface subdirectories are then added to it. Numbers go through
 * sysfsNumber(), where -1 stands for missing or malformed.
 */
#include "platform/usbdevicescan.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace fq {

namespace {

std::optional<QByteArray> readSysfsAttribute(const QString &dir, const char *name)
{
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Attribute files end in a newline, which trimmed() removes before the text is parsed or
    // shown.
    return file.readAll().trimmed();
}

// The base follows how the kernel prints the attribute: "12" in devnum is decimal 12, while "12"
// in idVendor is hexadecimal, 18. An empty or malformed text gives the fallback, as an absent file
// does.
qint64 sysfsNumber(const QString &dir, const char *name, int base, qint64 fallback)
{
    const auto text = readSysfsAttribute(dir, name);
    if (!text)
        return fallback;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok, base);
    return ok ? value : fallback;
}

} // namespace

QList<USBDeviceSummary> scanUSBDeviceSummaries(const QString &sysfsRoot)
{
    // Devices are "1-2" or "1-2.3" (root hubs "usb1"); interfaces carry a ":" and are read per device.
    static const QRegularExpression deviceName(QStringLiteral("^(usb\\d+|\\d+-[\\d.]+)$"));
    QList<USBDeviceSummary> devices;
    QDir root(sysfsRoot);
    QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    // The order is by text, so "1-10" comes before "1-2"; it makes the result independent of the
    // directory's own order.
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        if (!deviceName.match(name).hasMatch())
            continue;
        const QString dir = root.filePath(name);
        const qint64 bus = sysfsNumber(dir, "busnum", 10, -1);
        const qint64 address = sysfsNumber(dir, "devnum", 10, -1);
        const qint64 vendor = sysfsNumber(dir, "idVendor", 16, -1);
        const qint64 product = sysfsNumber(dir, "idProduct", 16, -1);
        // A device unplugged during the scan loses its files and is dropped here, so these four
        // fields are not negative in the result.
        if (bus < 0 || address < 0 || vendor < 0 || product < 0)
            continue;
        USBDeviceSummary device;
        device.registryID = usbDeviceRegistryID(int(bus), int(address));
        device.vendorID = vendor;
        device.productID = product;
        device.productName = QString::fromUtf8(readSysfsAttribute(dir, "product").value_or(QByteArray()));
        // Class 0 is a real value, so -1 marks an unreadable one; the device is kept either way.
        device.deviceClass = sysfsNumber(dir, "bDeviceClass", 16, -1);
        // For device "1-2" the pattern "1-2:*" finds "1-2:1.0" but not the interfaces of "1-2.3".
        QStringList interfaces = QDir(dir).entryList({name + QStringLiteral(":*")},
                                                     QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
        std::sort(interfaces.begin(), interfaces.end());
        for (const QString &interfaceName : std::as_const(interfaces)) {
            const QString idir = dir + QLatin1Char('/') + interfaceName;
            USBInterfaceSummary interface;
            interface.number = sysfsNumber(idir, "bInterfaceNumber", 16, -1);
            if (interface.number < 0)
                continue;
            // The low 8 bits hold the interface number and the bits above them the device's ID:
            // device ID 0x105 with interface 2 gives 0x10502. An interface without a number has no
            // such ID and is skipped above.
            interface.registryID = (device.registryID << 8) | quint64(interface.number & 0xFF);
            interface.interfaceClass = sysfsNumber(idir, "bInterfaceClass", 16, -1);
            interface.subclass = sysfsNumber(idir, "bInterfaceSubClass", 16, -1);
            interface.proto = sysfsNumber(idir, "bInterfaceProtocol", 16, -1);
            interface.name = QString::fromUtf8(readSysfsAttribute(idir, "interface").value_or(QByteArray()));
            device.interfaces << interface;
        }
        devices << device;
    }
    return devices;
}

} // namespace fq
