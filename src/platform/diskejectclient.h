#pragma once

// Unmounting and ejecting one mounted volume, the way the desktop's own "Eject" does it: through
// UDisks2 on the system bus where it runs (it needs no privileges for removable drives and
// powers the drive off safely), else with umount2(2). The answer of one volume comes once, on
// the thread that awaits it.

#include <QCoroTask>
#include <QString>

namespace fq {

struct DiskEjectStatus
{
    enum class Kind { ejected, busy, failed };
    Kind kind = Kind::ejected;
    // failed: a negative number, -errno for umount2 or for a mount table that could not be read,
    // or one from udisksErrorCode().
    qint32 code = 0;
    // The system's own words for the failure, where it gave any (logs, and the sentence of a
    // failure that has no number of its own). Not part of the comparison.
    QString detail;

    static DiskEjectStatus ejected() { return {}; }
    static DiskEjectStatus busy() { return {Kind::busy, 0, {}}; }
    static DiskEjectStatus failed(qint32 code, QString detail = {})
    {
        return {Kind::failed, code, std::move(detail)};
    }
    bool operator==(const DiskEjectStatus &other) const { return kind == other.kind && code == other.code; }
};

// The number of a UDisks2 or D-Bus error that has none of its own in the table below.
inline constexpr qint32 unknownEjectErrorCode = -1000;

// The fixed number of a UDisks2 error ("org.freedesktop.UDisks2.Error.NotAuthorized" …); any
// other error name, D-Bus's own included, gives unknownEjectErrorCode.
qint32 udisksErrorCode(const QString &errorName);
// DeviceBusy is busy; every other error is failed with its number and `message` as its detail.
DiskEjectStatus udisksErrorStatus(const QString &errorName, const QString &message = {});
// EBUSY is busy; a root that is no mount point any more counts as ejected; else -errno.
DiskEjectStatus unmountErrnoStatus(int error);

class DiskEjectClient
{
public:
    virtual ~DiskEjectClient() = default;

    // Unmounts the volume mounted at `root` and, where it can, ejects or powers off what holds
    // it. A root that the kernel's mount table no longer shows counts as ejected; when the table
    // cannot be read, the eject fails with its errno.
    virtual QCoro::Task<DiskEjectStatus> ejectVolume(QString root) = 0;

    // The process's client: UDisks2 where the system bus has it, umount2 otherwise.
    static DiskEjectClient &shared();
    // Another client in place of the shared one (tests); null restores the default. Not owned.
    static void setShared(DiskEjectClient *client);
};

// Through UDisks2: the volume's block device (Manager.ResolveDevice of the mount's source), its
// drive, Filesystem.Unmount of every mounted file system of that drive, then Drive.Eject when the
// drive is ejectable and Drive.PowerOff when it can be powered off and no drive of the same
// physical device (SiblingId) still has a mounted file system. A loop device is unmounted and
// detached (Loop.Delete). A refusal after which the kernel's table no longer shows the volume
// (a loop device that detached itself with the unmount, a reply lost on the way) is no failure:
// the volume is gone, which is what the user asked for. Only Drive.Eject's refusal stands then.
class UDisksEjectClient : public DiskEjectClient
{
public:
    explicit UDisksEjectClient(QString connectionName,
                               QString tablePath = QStringLiteral("/proc/self/mountinfo"));
    QCoro::Task<DiskEjectStatus> ejectVolume(QString root) override;

private:
    QString m_connectionName;
    QString m_tablePath;
};

// umount2(2) on a worker thread; only unmounts (ejecting needs privileges a user has not).
class UnmountEjectClient : public DiskEjectClient
{
public:
    explicit UnmountEjectClient(QString tablePath = QStringLiteral("/proc/self/mountinfo"));
    QCoro::Task<DiskEjectStatus> ejectVolume(QString root) override;

private:
    QString m_tablePath;
};

} // namespace fq
