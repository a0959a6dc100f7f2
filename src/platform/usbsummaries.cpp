/*
 * Builds plain summaries of the attached USB devices from a sysfs tree, reading attribute files
 * only. The scan keeps the entries whose names parse as a bus and port path, fills a summary from
 * each device's folder, then adds the interface folders found directly inside it. The parsed bus
 * and ports travel beside each summary as the sort key and are dropped before the list is
 * returned. Apart from a missing vendor ID file, which drops the entry, an unreadable value takes
 * a default.
 */
#include "platform/usbsummaries.h"

#include "platform/kernelfiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace fq {

namespace {

// Parses without needing a 0x prefix, so "10" is 16 here but 10 in readDecimal(). `missing` stands
// in when no number can be read.
qint64 readHex(const QString &path, qint64 missing)
{
    return readKernelNumber(path, 16).value_or(missing);
}

qint64 readDecimal(const QString &path, qint64 missing)
{
    return readKernelNumber(path, 10).value_or(missing);
}

// Whether `name` is "<device>:<config>.<interface>" of the device `device`.
bool isInterfaceOf(const QString &name, const QString &device)
{
    // With the colon in the prefix, device "1-4" accepts "1-4:1.0" but not "1-4.2", the folder of
    // a device behind it.
    if (!name.startsWith(device + u':'))
        return false;
    const QStringList parts = name.mid(device.size() + 1).split(u'.');
    if (parts.size() != 2)
        return false;
    bool okConfig = false, okInterface = false;
    parts.at(0).toInt(&okConfig);
    parts.at(1).toInt(&okInterface);
    return okConfig && okInterface;
}

} // namespace

std::optional<std::pair<int, QList<int>>> usbBusAndPorts(const QString &kernelName)
{
    const qsizetype dash = kernelName.indexOf(u'-');
    // "usb1" has no dash and "1-4:1.0" has a colon, so both are refused here.
    if (dash <= 0 || kernelName.contains(u':'))
        return std::nullopt;
    bool ok = false;
    const int bus = kernelName.left(dash).toInt(&ok);
    if (!ok)
        return std::nullopt;
    QList<int> ports;
    // "1-4.2" leaves "4.2", hence ports 4 and 2. "1-" leaves one empty part, which fails to parse.
    for (const QString &part : kernelName.mid(dash + 1).split(u'.')) {
        const int port = part.toInt(&ok);
        if (!ok)
            return std::nullopt;
        ports.append(port);
    }
    return std::pair{bus, ports};
}

QList<USBDeviceSummary> USBDeviceSummary::scanAll()
{
    return scanUSBDevices(QStringLiteral("/sys/bus/usb/devices"), QStringLiteral("/run/udev/data"));
}

QList<USBDeviceSummary> scanUSBDevices(const QString &devicesFolder, const QString &udevDataRoot)
{
    const QDir devices(devicesFolder);
    const QStringList names = devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);

    struct Found
    {
        int bus;
        QList<int> ports;
        USBDeviceSummary summary;
    };
    QList<Found> found;
    for (const QString &name : names) {
        const auto place = usbBusAndPorts(name);
        if (!place)
            continue; // interfaces and the host controllers' root hubs ("usb1")
        // Resolves the link to the real device folder; the path is empty when the device has gone
        // since the listing.
        const QString folder = QFileInfo(devices.filePath(name)).canonicalFilePath();
        // An entry without a vendor ID is no device that has finished enumerating.
        if (folder.isEmpty() || !QFileInfo::exists(folder + u"/idVendor"))
            continue;
        USBDeviceSummary summary;
        // The bus number in the name stands in for an unreadable busnum; the address has no such
        // substitute and becomes 0.
        const qint64 busnum = readDecimal(folder + u"/busnum", place->first);
        const qint64 devnum = readDecimal(folder + u"/devnum", 0);
        summary.registryID = usbDeviceRegistryID(int(busnum), int(devnum));
        summary.vendorID = readHex(folder + u"/idVendor", 0);
        summary.productID = readHex(folder + u"/idProduct", 0);
        summary.deviceClass = readHex(folder + u"/bDeviceClass", -1);
        summary.productName = readKernelText(folder + u"/product");
        if (summary.productName.isEmpty()) {
            const QString dev = readKernelText(folder + u"/dev"); // "189:5"
            // The udev key is 'c' plus the device number, here "c189:5".
            if (!dev.isEmpty())
                summary.productName =
                    udevDatabaseProperty(udevDataRoot, u'c' + dev, QStringLiteral("ID_MODEL_FROM_DATABASE"));
        }
        if (summary.productName.isEmpty())
            summary.productName = name;

        // Only the entries directly in the device's folder are its interfaces: a device behind a
        // hub inside it has folders of its own further down.
        const QStringList children = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &child : children) {
            if (!isInterfaceOf(child, name))
                continue;
            const QString path = folder + u'/' + child;
            USBInterfaceSummary interface;
            interface.number = readHex(path + u"/bInterfaceNumber", -1);
            interface.interfaceClass = readHex(path + u"/bInterfaceClass", -1);
            interface.subclass = readHex(path + u"/bInterfaceSubClass", -1);
            interface.proto = readHex(path + u"/bInterfaceProtocol", -1);
            interface.name = readKernelText(path + u"/interface");
            if (interface.name.isEmpty())
                interface.name = child;
            // Device 0x100000005 with interface 2 gives 0x10000000502. The cast to eight bits
            // keeps a missing number (-1) to 0xFF, so its sign bits cannot overwrite the device
            // part.
            interface.registryID = (summary.registryID << 8) | quint64(quint8(interface.number));
            summary.interfaces.append(interface);
        }
        std::stable_sort(
            summary.interfaces.begin(), summary.interfaces.end(),
            [](const USBInterfaceSummary &a, const USBInterfaceSummary &b) { return a.number < b.number; });
        found.append({place->first, place->second, summary});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        // Port lists compare number by number: 1-4, 1-4.2, 1-10. Sorting the names as text would
        // put 1-10 first.
        return a.bus != b.bus ? a.bus < b.bus : a.ports < b.ports;
    });
    QList<USBDeviceSummary> summaries;
    summaries.reserve(found.size());
    for (const Found &f : found)
        summaries.append(f.summary);
    return summaries;
}

} // namespace fq
