#pragma once

// The UUID or serial number that a volume keeps in its own file system, read from its block
// device with libblkid: what tells two memory cards apart that were used in turn in one reader
// slot, where the device number (and so every figure the kernel derives from it) stays the same.

#include <QString>

namespace fq {

// The volume of the file system whose device number is `deviceNumber` (a stat's st_dev): its UUID
// as blkid gives it ("1234-ABCD" on FAT and exFAT, the usual form on ext4), else its serial
// number. Empty when the volume has neither, when it has no block device (a network or memory
// file system) or when its device can't be read, as by a user without access to it.
QString volumeSerialOfDevice(quint64 deviceNumber);

} // namespace fq
