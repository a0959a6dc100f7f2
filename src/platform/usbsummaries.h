#pragma once

// Plain descriptions of attached USB devices and of the Garmin devices among them. The USB scan
// fills them from sysfs without opening anything; the MTP side picks its interface from them.
//
// Identities: a device's `registryID` is (bus number << 32) | device address, so it is new each
// time a device is plugged in; an interface's is (device registryID << 8) | interface number.

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace fq {

struct USBInterfaceSummary
{
    quint64 registryID = 0;
    qint64 number = -1;
    qint64 interfaceClass = -1;
    qint64 subclass = -1;
    qint64 proto = -1;
    QString name;
    // The Microsoft OS compatible ID the device reports for this interface number, when asked.
    std::optional<QString> msCompatibleID;

    bool operator==(const USBInterfaceSummary &) const = default;
};

struct USBDeviceSummary
{
    quint64 registryID = 0;
    qint64 vendorID = 0;
    qint64 productID = 0;
    QString productName;
    qint64 deviceClass = -1;
    QList<USBInterfaceSummary> interfaces;

    bool operator==(const USBDeviceSummary &) const = default;

    // Every attached USB device, read from sysfs without opening any of them. Never fails: what
    // cannot be read takes its default, and an unreadable tree gives an empty list.
    static QList<USBDeviceSummary> scanAll();
};

// The scan over a given devices folder (/sys/bus/usb/devices) and udev database (fixture trees in
// tests): the entries with an idVendor (the root hubs of the host controllers left out), ordered by
// bus and port path, each with its own interfaces (the "<device>:<config>.<interface>" entries) ordered
// by number. Product name: the device's `product`, else udev's ID_MODEL_FROM_DATABASE, else the
// kernel's name for it; interface name: its `interface`, else the kernel's name.
QList<USBDeviceSummary> scanUSBDevices(const QString &devicesFolder, const QString &udevDataRoot);

// The bus number and the port numbers of a USB device's kernel name ("1-4.2" is bus 1, ports 4
// and 2); nothing for names of other kinds.
std::optional<std::pair<int, QList<int>>> usbBusAndPorts(const QString &kernelName);

struct USBGarminCandidate
{
    quint64 registryID = 0;
    qint64 vendorID = 0;
    qint64 productID = 0;
    QString productName;
    QList<USBInterfaceSummary> interfaces;
    // How the Microsoft OS descriptor probe went; absent when no probe was made.
    std::optional<QString> msOSNote;

    bool operator==(const USBGarminCandidate &) const = default;
};

// The bus number and device address encoded in a device registry ID.
inline int usbBusNumber(quint64 deviceRegistryID)
{
    return int(deviceRegistryID >> 32);
}
inline int usbDeviceAddress(quint64 deviceRegistryID)
{
    return int(deviceRegistryID & 0xFFFFFFFFu);
}
inline quint64 usbDeviceRegistryID(int bus, int address)
{
    return (quint64(quint32(bus)) << 32) | quint32(address);
}
// The device an interface registry ID belongs to.
inline quint64 usbDeviceOfInterface(quint64 interfaceRegistryID)
{
    return interfaceRegistryID >> 8;
}

} // namespace fq
