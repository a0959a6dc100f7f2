#pragma once

// The files of the kernel (/proc, /sys) and of udev's device database (/run/udev/data). The
// kernel's files report a size of 0 (or of one page) whatever they hold, so they are read until a
// read gives nothing: never by their reported size, and never with QFile::atEnd(), which is true
// before the first byte of a /proc file.

#include <QByteArray>
#include <QString>

#include <optional>

namespace fq {

// The whole file, up to `maxBytes`; none when it cannot be opened or a read fails, with errno in
// `error` when given.
std::optional<QByteArray> readKernelFile(const QString &path, int *error = nullptr,
                                         qsizetype maxBytes = 16 * 1024 * 1024);
// A one-value file (a sysfs attribute, /proc/<pid>/comm, the device tree's model): its text up to
// the first NUL, without surrounding white space; none when it cannot be read.
std::optional<QByteArray> readKernelValue(const QString &path);
// The same as text; empty when it cannot be read.
QString readKernelText(const QString &path);
// A value as a number in `base` (sysfs writes IDs in hexadecimal without "0x"); none when it
// cannot be read or is no number.
std::optional<qint64> readKernelNumber(const QString &path, int base);

// A property ("E:KEY=value") of a device in udev's database, whose file is named by the device's
// kind and number ("b8:17" for a block device, "c189:5" for a character device); empty when
// missing.
QString udevDatabaseProperty(const QString &udevDataRoot, const QString &deviceFile, const QString &key);

} // namespace fq
