#pragma once

// The attached USB devices, read from sysfs without opening any of them. A device whose
// attributes cannot be read is left out; the listing as a whole never fails.

#include "platform/usbsummaries.h"

namespace fq {

QList<USBDeviceSummary>
scanUSBDeviceSummaries(const QString &sysfsRoot = QStringLiteral("/sys/bus/usb/devices"));

} // namespace fq
