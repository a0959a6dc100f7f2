// The pieces the MTP watcher stands on: sleeping on the boot clock, and the USB device list read
// from a sysfs tree.

#include "platform/bootclock.h"
#include "platform/usbdevicescan.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// done tells a sleep that has ended from one still running. value is the sleep's own result: true
// after the full time, false when it was stopped.
struct SleepOutcome
{
    bool done = false;
    bool value = false;
};

// The token is taken by value so that it lives in the coroutine's frame, because a reference to a
// temporary would dangle after the first suspension. The outcome is written through a pointer and
// must outlive the sleep.
QCoro::Task<> sleepInto(double seconds, std::stop_token stop, SleepOutcome *out)
{
    auto sleep = sleepOnBootClock(seconds, std::move(stop));
    // value is stored before done, since done is what the waiting loop looks at.
    out->value = co_await sleep;
    out->done = true;
}

// Runs the event loop so that the sleep can resume. It gives up after 3 seconds without reporting
// anything, so callers must check done themselves.
void pumpUntilDone(const SleepOutcome &out)
{
    QDeadlineTimer deadline(3000);
    while (!out.done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Writes one file per attribute, each ending in a newline as the kernel's do, so the scan has to
// trim the values.
void writeSysfs(const QString &dir, const QMap<QString, QByteArray> &attributes)
{
    QDir().mkpath(dir);
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        QFile f(dir + "/" + it.key());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(it.value() + "\n");
    }
}

} // namespace

TEST(BootClock, SleepsAndStopsEarly)
{
    QElapsedTimer timer;
    timer.start();
    SleepOutcome slept;
    // The empty stop token can never be triggered, so this sleep runs its full 50 ms. The check
    // below allows 5 ms less for timer rounding.
    sleepInto(0.05, {}, &slept);
    pumpUntilDone(slept);
    EXPECT_TRUE(slept.done && slept.value);
    EXPECT_GE(timer.elapsed(), 45);

    std::stop_source stop;
    SleepOutcome stopped;
    // 60 seconds is far beyond the 3 that pumpUntilDone waits, so done can become true in time
    // just through the stop request.
    sleepInto(60, stop.get_token(), &stopped);
    stop.request_stop();
    pumpUntilDone(stopped);
    EXPECT_TRUE(stopped.done);
    EXPECT_FALSE(stopped.value);
}

TEST(USBDeviceScan, ReadsDevicesAndInterfacesFromSysfs)
{
    QTemporaryDir root;
    const QString base = root.path();
    // busnum and devnum are decimal, while the IDs and classes are hex without a prefix: devnum
    // "12" is address 12, and "091e" is 0x091E.
    writeSysfs(base + "/3-1", {{"busnum", "3"},
                               {"devnum", "12"},
                               {"idVendor", "091e"},
                               {"idProduct", "4f42"},
                               {"product", "eTrex 32x"},
                               {"bDeviceClass", "00"}});
    writeSysfs(base + "/3-1/3-1:1.0", {{"bInterfaceNumber", "00"},
                                       {"bInterfaceClass", "ff"},
                                       {"bInterfaceSubClass", "ff"},
                                       {"bInterfaceProtocol", "00"},
                                       {"interface", "MTP"}});
    writeSysfs(base + "/3-1/3-1:1.1", {{"bInterfaceNumber", "01"},
                                       {"bInterfaceClass", "08"},
                                       {"bInterfaceSubClass", "06"},
                                       {"bInterfaceProtocol", "50"}});
    // Interfaces at the top level and devices without ids are not devices.
    writeSysfs(base + "/3-1:1.0", {{"bInterfaceNumber", "00"}});
    writeSysfs(base + "/3-2", {{"busnum", "3"}});

    const QList<USBDeviceSummary> devices = scanUSBDeviceSummaries(base);
    ASSERT_EQ(devices.size(), 1);
    const USBDeviceSummary &d = devices.first();
    EXPECT_EQ(d.registryID, usbDeviceRegistryID(3, 12));
    EXPECT_EQ(d.vendorID, 0x091E);
    EXPECT_EQ(d.productID, 0x4F42);
    EXPECT_EQ(d.productName, "eTrex 32x");
    ASSERT_EQ(d.interfaces.size(), 2);
    EXPECT_EQ(d.interfaces[0].interfaceClass, 0xFF);
    EXPECT_EQ(d.interfaces[0].name, "MTP");
    EXPECT_EQ(d.interfaces[1].number, 1);
    EXPECT_EQ(d.interfaces[1].interfaceClass, 8);
    // The interface's ID leads back to its device once the interface number is taken off, here for
    // number 1, where the two IDs can't match by chance.
    EXPECT_EQ(usbDeviceOfInterface(d.interfaces[1].registryID), d.registryID);
}
