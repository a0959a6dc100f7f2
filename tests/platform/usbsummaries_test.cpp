// USB device summaries read from a fixture sysfs tree: order, interfaces, names and defaults.

#include "common/fixturetree.h"
#include "platform/usbsummaries.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Unpacks the sysfs and udev fixtures into temporary folders that vanish with the object, so it
// must live until the scan is done. The constructor uses EXPECT_TRUE because the ASSERT macros
// can't be used in constructors.
struct FixtureSysfs
{
    QTemporaryDir sysfs;
    QTemporaryDir udev;
    FixtureSysfs()
    {
        const QString data = qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/devices/");
        EXPECT_TRUE(test::buildFixtureTree(data + QStringLiteral("sysfs.tree"), sysfs.path()));
        EXPECT_TRUE(test::buildFixtureTree(data + QStringLiteral("udev.tree"), udev.path()));
    }
};

} // namespace

TEST(USBSummaries, DevicesByBusAndPortWithTheirOwnInterfaces)
{
    FixtureSysfs tree;
    // The second folder stands for the udev data, so the test doesn't depend on the machine's own
    // devices.
    const QList<USBDeviceSummary> devices = scanUSBDevices(tree.sysfs.path() + QStringLiteral("/bus/usb/devices"), tree.udev.path());
    QStringList names;
    for (const USBDeviceSummary &device : devices)
        names << device.productName;
    // The root hub is the host controller, not an attached device; an entry without a vendor ID
    // (2-5) has not finished enumerating. The hub's own interface is its, the Garmin's behind it
    // are the Garmin's.
    ASSERT_EQ(names, (QStringList{"USB2.0 Hub", "GPSMAP 66i", "M105 Optical Mouse", "2-4"}));

    // The list was checked with ASSERT_EQ above, so at() can't run past its end here or below.
    const USBDeviceSummary &hub = devices.at(0);
    ASSERT_EQ(hub.interfaces.size(), 1);
    EXPECT_EQ(hub.interfaces.at(0).interfaceClass, 9);

    const USBDeviceSummary &garmin = devices.at(1);
    EXPECT_EQ(garmin.vendorID, 0x091E);
    EXPECT_EQ(garmin.productID, 0x4F42);
    EXPECT_EQ(garmin.deviceClass, 0);
    // The ID comes from bus 1 and device address 7, not from the port path 1-1.2.
    EXPECT_EQ(garmin.registryID, usbDeviceRegistryID(1, 7));
    ASSERT_EQ(garmin.interfaces.size(), 3);
    EXPECT_EQ(garmin.interfaces.at(0).number, 0);
    EXPECT_EQ(garmin.interfaces.at(1).number, 1);
    EXPECT_EQ(garmin.interfaces.at(2).number, 2);
    EXPECT_EQ(garmin.interfaces.at(0).name, "1-1.2:1.0"); // no interface string: the kernel's name
    EXPECT_EQ(garmin.interfaces.at(1).name, "Still Image");
    EXPECT_EQ(garmin.interfaces.at(2).name, "MTP");
    EXPECT_EQ(garmin.interfaces.at(2).interfaceClass, 0xFF);
    EXPECT_EQ(garmin.interfaces.at(0).subclass, 6);
    EXPECT_EQ(garmin.interfaces.at(0).proto, 0x50);
    // The interface number 2 sits in the low 8 bits, below the device's ID.
    EXPECT_EQ(garmin.interfaces.at(2).registryID, (garmin.registryID << 8) | 2);
    EXPECT_FALSE(garmin.interfaces.at(0).msCompatibleID);

    const USBDeviceSummary &mouse = devices.at(2);
    EXPECT_EQ(mouse.vendorID, 0x046D);
    EXPECT_EQ(mouse.productID, 0xC077);
    // -1 keeps a missing class apart from 0, which the Garmin above really reports.
    EXPECT_EQ(mouse.deviceClass, -1); // no bDeviceClass

    // This device is listed under its kernel name 2-4, and having no interfaces doesn't drop it
    // from the list.
    const USBDeviceSummary &unnamed = devices.at(3);
    EXPECT_EQ(unnamed.registryID, usbDeviceRegistryID(2, 3));
    EXPECT_TRUE(unnamed.interfaces.isEmpty());
}

TEST(USBSummaries, MissingTreeGivesNothing)
{
    // Folders that don't exist give an empty list, not an error.
    EXPECT_TRUE(
        scanUSBDevices(QStringLiteral("/nonexistent-sysfs"), QStringLiteral("/nonexistent-udev")).isEmpty());
}

TEST(USBSummaries, KernelNames)
{
    // The number before the dash is the bus, and the rest is the port path: port 1, then port 2 on
    // the hub there. In 3-10 the port is ten, read as a number and not digit by digit.
    EXPECT_EQ(usbBusAndPorts("1-1.2"), (std::pair<int, QList<int>>{1, {1, 2}}));
    EXPECT_EQ(usbBusAndPorts("3-10"), (std::pair<int, QList<int>>{3, {10}}));
    // A root hub, an interface (recognised by its colon) and a port that is no number must all be
    // refused.
    EXPECT_FALSE(usbBusAndPorts("usb1"));
    EXPECT_FALSE(usbBusAndPorts("1-1.2:1.0"));
    EXPECT_FALSE(usbBusAndPorts("1-x"));
}
