#pragma once

// The kernel's mount table (/proc/self/mountinfo) read as plain records, and the volumes in it:
// the mounts of block devices, without pseudo and network file systems and without the second
// and later mounts of one file system (bind mounts).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace fq {

struct MountTableEntry
{
    int mountID = 0;
    int parentID = 0;
    quint32 major = 0;
    quint32 minor = 0;
    QString root;       // the folder of the file system that is mounted here ("/" for all of it)
    QString mountPoint; // escapes decoded
    QString fileSystemType;
    QString source; // "/dev/sdb1", "tmpfs", "server:/export" …

    bool operator==(const MountTableEntry &) const = default;
};

// The default table of this process.
inline constexpr char systemMountTablePath[] = "/proc/self/mountinfo";

// Decodes the octal escapes the kernel writes for space, tab, line break and backslash ("\040").
QString decodeMountTableField(const QByteArray &field);
// One record per well-formed line, in the table's order; malformed lines are skipped.
QList<MountTableEntry> parseMountTable(const QByteArray &text);
// Whether the entry is a mount of a block device (not proc, sysfs, tmpfs, overlay, squashfs,
// cgroup, autofs, network or FUSE file systems other than fuseblk).
bool isBlockDeviceMount(const MountTableEntry &entry);
// The volumes among the entries, in table order: block-device mounts, each file system once.
QList<MountTableEntry> volumeMounts(const QList<MountTableEntry> &entries);
// Reads and parses a table file to its end; none when it cannot be read, with errno in `error`
// when given.
std::optional<QList<MountTableEntry>>
readMountTable(const QString &path = QString::fromLatin1(systemMountTablePath), int *error = nullptr);
// The mount points of volumeMounts() of the table; none when it cannot be read.
std::optional<QStringList>
readMountedVolumePaths(const QString &path = QString::fromLatin1(systemMountTablePath));
// The same, empty when the table cannot be read.
QStringList mountedVolumePaths(const QString &path = QString::fromLatin1(systemMountTablePath));
// The entry whose mount point is `mountPoint` (the last one, which is what is visible there).
std::optional<MountTableEntry> mountEntryAt(const QList<MountTableEntry> &entries, const QString &mountPoint);

} // namespace fq
