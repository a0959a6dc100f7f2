#pragma once

// The attached USB devices of a sysfs devices folder: scanUSBDevices() with udev's own database.

#include "platform/usbsummaries.h"

namespace fq {

QList<USBDeviceSummary>
scanUSBDeviceSummaries(const QString &sysfsRoot = QStringLiteral("/sys/bus/usb/devices"));

} // namespace fq
