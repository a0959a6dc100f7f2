#include "platform/usbdevicescan.h"

namespace fq {

QList<USBDeviceSummary> scanUSBDeviceSummaries(const QString &sysfsRoot)
{
    return scanUSBDevices(sysfsRoot, QStringLiteral("/run/udev/data"));
}

} // namespace fq
