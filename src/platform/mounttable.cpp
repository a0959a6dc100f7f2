#include "platform/mounttable.h"

#include "platform/kernelfiles.h"

#include <QSet>

#include <optional>

namespace fq {

namespace {

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// File systems that are no volume a user could plug in: kernel views, memory, containers,
// images of the system itself, and file systems that live on another computer.
const QSet<QString> &pseudoFileSystems()
{
    static const QSet<QString> names{
        QStringLiteral("proc"),      QStringLiteral("sysfs"),      QStringLiteral("tmpfs"),
        QStringLiteral("devtmpfs"),  QStringLiteral("devpts"),     QStringLiteral("ramfs"),
        QStringLiteral("overlay"),   QStringLiteral("squashfs"),   QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),   QStringLiteral("autofs"),     QStringLiteral("nfs"),
        QStringLiteral("nfs4"),      QStringLiteral("cifs"),       QStringLiteral("smb3"),
        QStringLiteral("smbfs"),     QStringLiteral("sshfs"),      QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),   QStringLiteral("tracefs"),    QStringLiteral("configfs"),
        QStringLiteral("pstore"),    QStringLiteral("bpf"),        QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"), QStringLiteral("fusectl"),    QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"),  QStringLiteral("rpc_pipefs"), QStringLiteral("nsfs"),
        QStringLiteral("9p"),        QStringLiteral("virtiofs"),   QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("davfs"),      QStringLiteral("afs"),
        QStringLiteral("selinuxfs"), QStringLiteral("fuse")};
    return names;
}

} // namespace

QString decodeMountTableField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size() && isOctal(field.at(i + 1)) && isOctal(field.at(i + 2)) &&
            isOctal(field.at(i + 3))) {
            out.append(char(((field.at(i + 1) - '0') << 6) | ((field.at(i + 2) - '0') << 3) |
                            (field.at(i + 3) - '0')));
            i += 3;
        } else {
            out.append(c);
        }
    }
    return QString::fromUtf8(out);
}

QList<MountTableEntry> parseMountTable(const QByteArray &text)
{
    QList<MountTableEntry> entries;
    for (const QByteArray &line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        // 36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
        if (fields.size() < 7 || separator < 0 || separator + 2 >= fields.size())
            continue;
        MountTableEntry entry;
        bool okID = false, okParent = false, okMajor = false, okMinor = false;
        entry.mountID = fields.at(0).toInt(&okID);
        entry.parentID = fields.at(1).toInt(&okParent);
        const QList<QByteArray> device = fields.at(2).split(':');
        if (device.size() == 2) {
            entry.major = device.at(0).toUInt(&okMajor);
            entry.minor = device.at(1).toUInt(&okMinor);
        }
        if (!okID || !okParent || !okMajor || !okMinor)
            continue;
        entry.root = decodeMountTableField(fields.at(3));
        entry.mountPoint = decodeMountTableField(fields.at(4));
        entry.fileSystemType = decodeMountTableField(fields.at(separator + 1));
        entry.source = decodeMountTableField(fields.at(separator + 2));
        entries.append(entry);
    }
    return entries;
}

bool isBlockDeviceMount(const MountTableEntry &entry)
{
    const QString type = entry.fileSystemType;
    if (pseudoFileSystems().contains(type))
        return false;
    // FUSE file systems are folders of programs (sshfs, gvfs, portals), except fuseblk, which is a
    // FUSE driver on a real block device (NTFS and exFAT drivers).
    if (type.startsWith(u"fuse.") || (type.startsWith(u"fuse") && type != u"fuseblk"))
        return false;
    return entry.source.startsWith(u"/dev/");
}

QList<MountTableEntry> volumeMounts(const QList<MountTableEntry> &entries)
{
    QList<MountTableEntry> volumes;
    QSet<quint64> seen;
    for (const MountTableEntry &entry : entries) {
        if (!isBlockDeviceMount(entry))
            continue;
        const quint64 device = (quint64(entry.major) << 32) | entry.minor;
        // A later mount of a file system already mounted is a bind mount of it or of one of its
        // folders; so is a first mount of a folder other than the root, except btrfs subvolumes.
        if (seen.contains(device))
            continue;
        seen.insert(device);
        if (entry.root != u"/" && entry.fileSystemType != u"btrfs")
            continue;
        volumes.append(entry);
    }
    return volumes;
}

std::optional<QList<MountTableEntry>> readMountTable(const QString &path, int *error)
{
    const std::optional<QByteArray> text = readKernelFile(path, error);
    if (!text)
        return std::nullopt;
    return parseMountTable(*text);
}

std::optional<QStringList> readMountedVolumePaths(const QString &path)
{
    const std::optional<QList<MountTableEntry>> entries = readMountTable(path);
    if (!entries)
        return std::nullopt;
    QStringList paths;
    for (const MountTableEntry &entry : volumeMounts(*entries))
        paths.append(entry.mountPoint);
    return paths;
}

QStringList mountedVolumePaths(const QString &path)
{
    return readMountedVolumePaths(path).value_or(QStringList());
}

std::optional<MountTableEntry> mountEntryAt(const QList<MountTableEntry> &entries, const QString &mountPoint)
{
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).mountPoint == mountPoint)
            return entries.at(i);
    }
    return std::nullopt;
}

} // namespace fq
