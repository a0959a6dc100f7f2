#pragma once

// What the computer knows about the mounted volume that holds a path: its root, name, capacities,
// whether it is read-only, its file-system format and whether it is removable. Behind a small
// interface so tests can describe any volume they like; SystemVolumeInfo asks the system
// (QStorageInfo, sysfs and udev's database), with both trees configurable for fixture trees.

#include <QString>

class QStorageInfo;

#include <optional>

namespace fq {

// The file-system format of a volume.
class StorageFormat
{
public:
    enum class Kind { other, fat, exFAT, unknown };

    StorageFormat() = default;
    static StorageFormat fat() { return StorageFormat(Kind::fat, {}); }
    static StorageFormat exFAT() { return StorageFormat(Kind::exFAT, {}); }
    static StorageFormat unknown() { return StorageFormat(Kind::unknown, {}); }
    static StorageFormat other(const QString &name) { return StorageFormat(Kind::other, name); }

    // From the type name Linux reports: "vfat"/"msdos" (any case) are FAT, "exfat" exFAT, an
    // empty name unknown, anything else kept as reported. "fuseblk" says only that a FUSE driver
    // mounted a block device, so udev's file-system type (`udevType`) is mapped instead when known.
    static StorageFormat fromTypeName(const QString &typeName, const QString &udevType = {});

    Kind kind() const { return m_kind; }
    // The reported name of an `other` format; empty for the rest.
    QString name() const { return m_name; }
    // For logs and the volume report: "FAT", "exFAT", "unknown" or the reported name.
    QString displayText() const;

    friend bool operator==(const StorageFormat &, const StorageFormat &) = default;

private:
    StorageFormat(Kind kind, QString name) : m_kind(kind), m_name(std::move(name)) {}
    Kind m_kind = Kind::unknown;
    QString m_name;
};

class VolumeInfo
{
public:
    virtual ~VolumeInfo() = default;

    // The mount point of the volume holding `path`; nothing when it cannot be told.
    virtual std::optional<QString> root(const QString &path) const = 0;
    // The volume's label (udev's ID_FS_LABEL, else the system's volume name); empty when none.
    virtual QString name(const QString &path) const = 0;
    virtual std::optional<qint64> totalBytes(const QString &path) const = 0;
    virtual std::optional<qint64> availableBytes(const QString &path) const = 0;
    virtual bool isReadOnly(const QString &path) const = 0;
    virtual StorageFormat format(const QString &path) const = 0;
    // Removable or ejectable, as desktops treat it.
    virtual bool isRemovable(const QString &path) const = 0;
    // The UUID or serial number of the file system (udev's ID_FS_UUID, "1234-ABCD" on FAT), which
    // stays the same wherever and however often the volume is mounted; empty when unknown.
    virtual QString fileSystemUUID(const QString &path) const
    {
        Q_UNUSED(path);
        return {};
    }
};

class SystemVolumeInfo : public VolumeInfo
{
public:
    explicit SystemVolumeInfo(QString sysfsRoot = QStringLiteral("/sys"),
                              QString udevDataRoot = QStringLiteral("/run/udev/data"));

    std::optional<QString> root(const QString &path) const override;
    QString name(const QString &path) const override;
    std::optional<qint64> totalBytes(const QString &path) const override;
    std::optional<qint64> availableBytes(const QString &path) const override;
    bool isReadOnly(const QString &path) const override;
    StorageFormat format(const QString &path) const override;
    bool isRemovable(const QString &path) const override;
    QString fileSystemUUID(const QString &path) const override;

    // Whether the block device (a name under /sys/class/block such as "sdb1" or "mmcblk0p1") is
    // removable: its disk's `removable` is 1, or it hangs under a USB or MMC host, or it is a loop
    // device with a backing file (desktops show disk images as removable, and a loop image can
    // then stand in for a card).
    static bool isRemovableBlockDevice(const QString &sysfsRoot, const QString &blockName);
    // A property of a block device in udev's database ("E:KEY=value" lines of the file b<major>:<minor>).
    static QString udevProperty(const QString &udevDataRoot, quint64 deviceNumber, const QString &key);

private:
    // A udev property of the block device the volume was mounted from; empty for other volumes.
    QString blockDeviceProperty(const QStorageInfo &info, const QString &key) const;

    QString m_sysfsRoot;
    QString m_udevDataRoot;
};

} // namespace fq
