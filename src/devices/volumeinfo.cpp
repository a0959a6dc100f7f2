/*
 * Answers questions about the volume that holds a path by combining three sources: QStorageInfo
 * for sizes and mount data, udev's database for label, UUID and the format behind FUSE, and sysfs
 * for whether the disk can be removed. Each query asks the system again, so answers follow mounts
 * and unmounts but two calls may disagree. A volume that can't be found gives an empty, unknown,
 * false or missing value, not an error.
 */
#include "devices/volumeinfo.h"

#include "platform/kernelfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fq {

namespace {

// Case matters only for the comparison: "VFAT" is FAT, while an unlisted type such as "ext4" keeps
// the spelling it came with.
StorageFormat mapTypeName(const QString &typeName)
{
    const QString lower = typeName.toLower();
    if (lower == u"vfat" || lower == u"msdos")
        return StorageFormat::fat();
    if (lower == u"exfat")
        return StorageFormat::exFAT();
    if (typeName.isEmpty())
        return StorageFormat::unknown();
    return StorageFormat::other(typeName);
}

QStorageInfo storageOf(const QString &path)
{
    QStorageInfo info(path);
    return info;
}

} // namespace

StorageFormat StorageFormat::fromTypeName(const QString &typeName, const QString &udevType)
{
    // "fuseblk" names the way of mounting, not the format. With the udev type "exfat" the result
    // is exFAT; without a udev type it stays other("fuseblk").
    if (typeName.compare(u"fuseblk", Qt::CaseInsensitive) == 0 && !udevType.isEmpty())
        return mapTypeName(udevType);
    return mapTypeName(typeName);
}

QString StorageFormat::displayText() const
{
    switch (m_kind) {
    case Kind::fat:
        return QStringLiteral("FAT");
    case Kind::exFAT:
        return QStringLiteral("exFAT");
    case Kind::unknown:
        return QStringLiteral("unknown");
    case Kind::other:
        return m_name;
    }
    return {};
}

SystemVolumeInfo::SystemVolumeInfo(QString sysfsRoot, QString udevDataRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_udevDataRoot(std::move(udevDataRoot))
{
}

std::optional<QString> SystemVolumeInfo::root(const QString &path) const
{
    const QStorageInfo info = storageOf(path);
    if (!info.isValid())
        return std::nullopt;
    return info.rootPath();
}

QString SystemVolumeInfo::blockDeviceProperty(const QStorageInfo &info, const QString &key) const
{
    struct stat st;
    const QByteArray device = info.device();
    // Mounts such as tmpfs have no node under /dev, and st_rdev identifies a device only when the
    // path is a device node, so both are checked before the lookup.
    if (!info.isValid() || !device.startsWith("/dev/") || ::stat(device.constData(), &st) != 0 ||
        !S_ISBLK(st.st_mode))
        return {};
    return udevProperty(m_udevDataRoot, st.st_rdev, key);
}

QString SystemVolumeInfo::name(const QString &path) const
{
    const QStorageInfo info = storageOf(path);
    if (!info.isValid())
        return {};
    const QString label = blockDeviceProperty(info, QStringLiteral("ID_FS_LABEL"));
    // Qt's own name for the volume serves when udev knows no label or the volume is on no block
    // device.
    return label.isEmpty() ? info.name() : label;
}

QString SystemVolumeInfo::fileSystemUUID(const QString &path) const
{
    return blockDeviceProperty(storageOf(path), QStringLiteral("ID_FS_UUID"));
}

std::optional<qint64> SystemVolumeInfo::totalBytes(const QString &path) const
{
    const QStorageInfo info = storageOf(path);
    // A negative size means that it is unknown; zero is passed on as a real size.
    if (!info.isValid() || info.bytesTotal() < 0)
        return std::nullopt;
    return info.bytesTotal();
}

std::optional<qint64> SystemVolumeInfo::availableBytes(const QString &path) const
{
    const QStorageInfo info = storageOf(path);
    // Available is what this user may still write, which can be less than what is free.
    if (!info.isValid() || info.bytesAvailable() < 0)
        return std::nullopt;
    return info.bytesAvailable();
}

bool SystemVolumeInfo::isReadOnly(const QString &path) const
{
    const QStorageInfo info = storageOf(path);
    // False also covers a volume that can't be found, so it doesn't prove that writing will work.
    return info.isValid() && info.isReadOnly();
}

StorageFormat SystemVolumeInfo::format(const QString &path) const
{
    const QStorageInfo info = storageOf(path);
    if (!info.isValid())
        return StorageFormat::unknown();
    const QString type = QString::fromUtf8(info.fileSystemType());
    QString udevType;
    // Only this type hides the real format, so udev isn't asked for others. If the node can't be
    // examined, udevType stays empty and the type name is used as it is.
    if (type.compare(u"fuseblk", Qt::CaseInsensitive) == 0) {
        struct stat st;
        const QByteArray device = info.device();
        if (::stat(device.constData(), &st) == 0 && S_ISBLK(st.st_mode))
            udevType = udevProperty(m_udevDataRoot, st.st_rdev, QStringLiteral("ID_FS_TYPE"));
    }
    return StorageFormat::fromTypeName(type, udevType);
}

bool SystemVolumeInfo::isRemovable(const QString &path) const
{
    const QStorageInfo info = storageOf(path);
    if (!info.isValid())
        return false;
    const QString device = QString::fromLocal8Bit(info.device());
    if (!device.startsWith(u"/dev/"))
        return false;
    // /dev/disk/by-label/... and device-mapper names lead to the kernel's own name.
    const QString canonical = QFileInfo(device).canonicalFilePath();
    const QString blockName = QFileInfo(canonical.isEmpty() ? device : canonical).fileName();
    return isRemovableBlockDevice(m_sysfsRoot, blockName);
}

bool SystemVolumeInfo::isRemovableBlockDevice(const QString &sysfsRoot, const QString &blockName)
{
    // The name becomes part of a path, and these values would lead away from the entry of a single
    // block device.
    if (blockName.isEmpty() || blockName.contains(u'/') || blockName == u".." || blockName == u".")
        return false;
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    const QString entry = QFileInfo(sysfsRoot + u"/class/block/" + blockName).canonicalFilePath();
    if (root.isEmpty() || entry.isEmpty())
        return false;
    // A partition's disk is the folder above it.
    QString disk = entry;
    // The "removable" value belongs to the disk, so for ".../block/sdb/sdb1" the checks go on with
    // ".../block/sdb".
    if (QFileInfo::exists(entry + u"/partition"))
        disk = QFileInfo(entry).path();

    // Only a "1" settles it: USB hard disks commonly report "0", so the bus is looked for in the
    // path next.
    if (readKernelText(disk + u"/removable") == u"1")
        return true;

    // Only the part below the sysfs root is searched, so that a root kept under a folder named
    // "usb1" doesn't make every disk in it removable.
    const QString relative = disk.startsWith(root + u'/') ? disk.mid(root.size() + 1) : disk;
    const QStringList components = relative.split(u'/', Qt::SkipEmptyParts);
    for (const QString &component : components) {
        // usb1, usb2 … are the USB buses' root hubs; mmc_host holds SD and MMC readers.
        if ((component.startsWith(u"usb") && component.size() > 3 && component.at(3).isDigit()) ||
            component == u"mmc_host")
            return true;
    }

    const QString diskName = QFileInfo(disk).fileName();
    // A loop device counts as removable while a file is attached to it; without one there is no
    // backing file to read.
    if (diskName.startsWith(u"loop"))
        return !readKernelText(disk + u"/loop/backing_file").isEmpty();
    return false;
}

QString SystemVolumeInfo::udevProperty(const QString &udevDataRoot, quint64 deviceNumber, const QString &key)
{
    // Device number 8:17 becomes the record name "b8:17".
    return udevDatabaseProperty(
        udevDataRoot,
        u'b' + QString::number(major(deviceNumber)) + u':' + QString::number(minor(deviceNumber)), key);
}

} // namespace fq
