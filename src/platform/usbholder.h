#pragma once

// Which other program holds a USB device open: the file manager's MTP backend, gphoto2, a photo
// manager. Found by the links in /proc/<pid>/fd that point at the device's node, for the
// processes this user may look into.

#include <QString>
#include <optional>

namespace fq {

struct USBDeviceHolder
{
    qint64 pid = 0;
    QString command; // /proc/<pid>/comm
    bool operator==(const USBDeviceHolder &) const = default;
};

// The first process other than `ownPid` with /dev/bus/usb/BBB/DDD open.
std::optional<USBDeviceHolder> findUSBDeviceHolder(int bus, int address, const QString &procRoot = "/proc",
                                                   qint64 ownPid = -1);

// The holder as a sentence names it: the desktop's MTP and camera workers are "The file manager".
QString usbHolderDisplayName(const QString &command);

} // namespace fq
