/*
 * Brings a mounted volume to the point where it can be unplugged, either by a chain of UDisks2
 * calls over D-Bus or by a plain umount2, and reduces each outcome to ejected, busy or failed. The
 * kernel's mount table is the arbiter for both ways: UDisks2's route reads it first to find the
 * device and again after a refusal, while the umount2 route reads it only to confirm an errno that
 * means "not mounted". The order of the D-Bus steps matters: resolve the device, list the objects
 * once, unmount, and only then detach, eject or power off.
 */
#include "platform/diskejectclient.h"

#include "platform/logcategories.h"
#include "platform/mounttable.h"
#include "platform/udisks.h"

#include <QCoroDBusPendingCall>
#include <QCoroFuture>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QFile>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <sys/mount.h>

namespace fq {

namespace {

// Read and written without a lock, so it must not be changed while another thread may be calling
// shared().
DiskEjectClient *replacementClient = nullptr;

// What the kernel's table says of a root: the entry mounted there, or nothing when it is gone. A
// table that cannot be read tells nothing, and an eject must then not claim the volume went.
struct MountLookup
{
    // Empty has two meanings: with error 0 the root is not mounted, with any other error nobody
    // knows. Look at error before concluding anything from an empty entry.
    std::optional<MountTableEntry> entry;
    int error = 0; // errno of a table that could not be read
};

MountLookup lookUpMount(const QString &tablePath, const QString &root)
{
    MountLookup lookup;
    const std::optional<QList<MountTableEntry>> entries = readMountTable(tablePath, &lookup.error);
    if (!entries) {
        // Callers take error 0 as a table that was read. A failure that left no errno would
        // therefore look like a volume that is gone, so it is given EIO.
        if (lookup.error == 0)
            lookup.error = EIO;
        qCWarning(lcDevice).noquote()
            << "The mount table" << tablePath << "could not be read (" << qt_error_string(lookup.error)
            << "); whether" << root << "is still mounted cannot be told";
        return lookup;
    }
    lookup.entry = mountEntryAt(*entries, root);
    return lookup;
}

// A missing property, or a whole missing interface passed in as an empty map, gives an empty path
// rather than an error. Callers test for that.
QString objectPathProperty(const QVariantMap &properties, const QString &name)
{
    return properties.value(name).value<QDBusObjectPath>().path();
}

// Fits only methods whose sole argument is the options map, as Unmount, Delete, Eject and PowerOff
// are used here. ResolveDevice takes a device specification first and is built by hand.
QDBusMessage udisksCall(const QString &path, const QString &interface, const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(udisks::service, path, interface, method);
    call << QVariantMap(); // options
    return call;
}

// The answer of a call that needs no value: ejected when it worked.
DiskEjectStatus statusOf(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return udisksErrorStatus(reply.errorName(), reply.errorMessage());
    return DiskEjectStatus::ejected();
}

// Sets *driveRefused only when Drive.Eject itself is refused and otherwise leaves it alone, so the
// caller initialises it and keeps it alive until the task has finished. The strings are taken by
// value because the coroutine outlives the call that starts it.
QCoro::Task<DiskEjectStatus> ejectThroughUDisks(QString connectionName, QString tablePath, QString root,
                                                bool *driveRefused);

} // namespace

// All numbers lie below -1000, well clear of the negated errno values that share
// DiskEjectStatus::code. For example, Timedout gives -1013 and a name not listed gives -1000. Keep
// existing numbers when adding one, or old reports change their meaning.
qint32 udisksErrorCode(const QString &errorName)
{
    // One number per refusal, so that a user's report tells them apart; the values mean nothing
    // beyond this table.
    static const QHash<QString, qint32> table{
        {QStringLiteral("org.freedesktop.UDisks2.Error.Failed"), -1001},
        {QStringLiteral("org.freedesktop.UDisks2.Error.Cancelled"), -1002},
        {QStringLiteral("org.freedesktop.UDisks2.Error.AlreadyCancelled"), -1003},
        {QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized"), -1004},
        {QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"), -1005},
        {QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"), -1006},
        {QStringLiteral("org.freedesktop.UDisks2.Error.AlreadyMounted"), -1007},
        {QStringLiteral("org.freedesktop.UDisks2.Error.NotMounted"), -1008},
        {QStringLiteral("org.freedesktop.UDisks2.Error.OptionNotPermitted"), -1009},
        {QStringLiteral("org.freedesktop.UDisks2.Error.MountedByOtherUser"), -1010},
        {QStringLiteral("org.freedesktop.UDisks2.Error.AlreadyUnmounting"), -1011},
        {QStringLiteral("org.freedesktop.UDisks2.Error.NotSupported"), -1012},
        {QStringLiteral("org.freedesktop.UDisks2.Error.Timedout"), -1013},
        {QStringLiteral("org.freedesktop.UDisks2.Error.WouldWakeup"), -1014},
        {QStringLiteral("org.freedesktop.UDisks2.Error.NotFound"), -1015},
        {QStringLiteral("org.freedesktop.DBus.Error.NoReply"), -1016},
        {QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), -1017},
        {QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), -1018},
        {QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), -1019},
        {QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), -1020},
    };
    return table.value(errorName, unknownEjectErrorCode);
}

DiskEjectStatus udisksErrorStatus(const QString &errorName, const QString &message)
{
    // Tested before the table is consulted, because DeviceBusy has no number there and would
    // otherwise come out as a failure with the unknown code.
    if (errorName == u"org.freedesktop.UDisks2.Error.DeviceBusy")
        return DiskEjectStatus::busy();
    return DiskEjectStatus::failed(udisksErrorCode(errorName), message);
}

DiskEjectStatus unmountErrnoStatus(int error)
{
    // EINVAL is what umount2 gives for a path that is no mount point, and ENOENT for a path that
    // does not exist. EINVAL can have other causes too, so UnmountEjectClient checks the mount
    // table before it passes this answer on.
    if (error == 0 || error == EINVAL || error == ENOENT)
        return DiskEjectStatus::ejected();
    if (error == EBUSY)
        return DiskEjectStatus::busy();
    return DiskEjectStatus::failed(-error, qt_error_string(error));
}

DiskEjectClient &DiskEjectClient::shared()
{
    // Comes before the static below, so that a replacement set early keeps the system bus from
    // being probed at all.
    if (replacementClient)
        return *replacementClient;
    // The choice is made once, on the first call that gets here, and holds for the life of the
    // process: a UDisks2 that appears later is not noticed. The client is never deleted, so
    // references to it stay valid until exit.
    static DiskEjectClient *client = []() -> DiskEjectClient * {
        if (const std::optional<QString> bus = udisks::systemBusWithUDisks())
            return new UDisksEjectClient(*bus);
        return new UnmountEjectClient();
    }();
    return *client;
}

// Affects later calls of shared() only; a reference obtained earlier still leads to the client it
// was taken from.
void DiskEjectClient::setShared(DiskEjectClient *client)
{
    replacementClient = client;
}

UDisksEjectClient::UDisksEjectClient(QString connectionName, QString tablePath)
    : m_connectionName(std::move(connectionName)), m_tablePath(std::move(tablePath))
{
}

QCoro::Task<DiskEjectStatus> UDisksEjectClient::ejectVolume(QString root)
{
    bool driveRefused = false;
    QCoro::Task<DiskEjectStatus> ejecting =
        ejectThroughUDisks(m_connectionName, m_tablePath, root, &driveRefused);
    const DiskEjectStatus status = co_await std::move(ejecting);
    // A refusal by the drive comes after the unmounting, when the table would show the volume
    // gone. Without this flag the check below would turn that refusal into a success.
    if (status.kind == DiskEjectStatus::Kind::ejected || driveRefused)
        co_return status;
    // The kernel has the last word on whether the volume went: `mount -o loop` detaches its loop
    // device with the unmount, so detaching it again is refused after the volume is already gone.
    const MountLookup lookup = lookUpMount(m_tablePath, root);
    // Both conditions are needed: an unreadable table also has no entry, and then the refusal has
    // to stand.
    if (lookup.error == 0 && !lookup.entry) {
        qCDebug(lcDevice).noquote() << "UDisks2 refused (" << status.code << status.detail
                                    << "), yet the volume is gone:" << root;
        co_return DiskEjectStatus::ejected();
    }
    co_return status;
}

namespace {

// Works through the steps in order and returns at the first answer that settles the matter. A
// refused unmount ends everything, whereas a refused power-off changes nothing in the result.
QCoro::Task<DiskEjectStatus> ejectThroughUDisks(QString connectionName, QString tablePath, QString root,
                                                bool *driveRefused)
{
    const MountLookup lookup = lookUpMount(tablePath, root);
    if (lookup.error != 0)
        co_return DiskEjectStatus::failed(-lookup.error, qt_error_string(lookup.error));
    const std::optional<MountTableEntry> &entry = lookup.entry;
    if (!entry) {
        qCDebug(lcDevice) << "Not mounted any more, nothing to eject:" << root;
        co_return DiskEjectStatus::ejected();
    }
    QDBusConnection bus(connectionName);

    QDBusMessage resolve = QDBusMessage::createMethodCall(
        udisks::service, QStringLiteral("/org/freedesktop/UDisks2/Manager"),
        QStringLiteral("org.freedesktop.UDisks2.Manager"), QStringLiteral("ResolveDevice"));
    QVariantMap spec;
    // The mount's source, such as /dev/sdb1, is the key by which UDisks2 finds its own object for
    // the device.
    spec.insert(QStringLiteral("path"), entry->source);
    resolve << spec << QVariantMap();
    QDBusPendingCall resolving = bus.asyncCall(resolve);
    const QDBusMessage resolved = co_await resolving;
    if (resolved.type() == QDBusMessage::ErrorMessage)
        co_return udisksErrorStatus(resolved.errorName(), resolved.errorMessage());
    QString blockPath;
    if (!resolved.arguments().isEmpty()) {
        const QDBusArgument paths = resolved.arguments().constFirst().value<QDBusArgument>();
        paths.beginArray();
        // Only the first match is used. The others are read and dropped, which brings the reader
        // to the end of the array before it is closed.
        if (!paths.atEnd()) {
            QDBusObjectPath first;
            paths >> first;
            blockPath = first.path();
        }
        while (!paths.atEnd()) {
            QDBusObjectPath more;
            paths >> more;
        }
        paths.endArray();
    }
    // Covers a reply without arguments as well as an empty list. The result is a failure with
    // -1015, since no later step can work without a block object.
    if (blockPath.isEmpty()) {
        qCWarning(lcDevice) << "UDisks2 does not know the device of" << root;
        co_return DiskEjectStatus::failed(
            udisksErrorCode(QStringLiteral("org.freedesktop.UDisks2.Error.NotFound")));
    }

    // One snapshot serves all the decisions below and is not refreshed after the unmounts, so it
    // goes on showing file systems as mounted that have since gone.
    QDBusPendingCall listing = bus.asyncCall(udisks::managedObjectsCall());
    const QDBusMessage listReply = co_await listing;
    if (listReply.type() == QDBusMessage::ErrorMessage)
        co_return udisksErrorStatus(listReply.errorName(), listReply.errorMessage());
    const udisks::Objects objects = udisks::readObjects(listReply);
    const udisks::Interfaces block = objects.value(blockPath);
    const QString drivePath =
        objectPathProperty(block.value(udisks::blockInterface), QStringLiteral("Drive"));
    // UDisks2 writes "/" for "no object". That, a missing property and a drive absent from the
    // listing all lead to the loop device branch instead of the drive steps.
    const bool onDrive = !drivePath.isEmpty() && drivePath != u"/" && objects.contains(drivePath);

    // Every mounted file system of the drive goes, this volume's first: a drive is only safe to
    // remove once none of its partitions is mounted.
    QStringList unmount{blockPath};
    if (onDrive) {
        QStringList others;
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            if (it.key() != blockPath && udisks::hasMountedFilesystem(it.value()) &&
                objectPathProperty(it.value().value(udisks::blockInterface), QStringLiteral("Drive")) ==
                    drivePath)
                others.append(it.key());
        }
        // Gives the remaining partitions a fixed order whatever order the listing has. If sdb2 is
        // being ejected and sdb3 and sdb1 are mounted too, the order is sdb2, sdb1, sdb3.
        others.sort();
        unmount += others;
    }
    for (const QString &path : std::as_const(unmount)) {
        if (!objects.value(path).contains(udisks::filesystemInterface))
            continue;
        QDBusPendingCall unmounting =
            bus.asyncCall(udisksCall(path, udisks::filesystemInterface, QStringLiteral("Unmount")));
        const QDBusMessage reply = co_await unmounting;
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() == u"org.freedesktop.UDisks2.Error.NotMounted")
            continue; // gone meanwhile: nothing left to do for it
        const DiskEjectStatus status = statusOf(reply);
        // Stops at the first refusal: what was unmounted before it stays unmounted, the rest is
        // not tried, and the drive is neither ejected nor powered off.
        if (status.kind != DiskEjectStatus::Kind::ejected) {
            qCDebug(lcDevice) << "Unmount refused:" << reply.errorName();
            co_return status;
        }
    }

    if (!onDrive) {
        // A disk image the user set up: detach its loop device (the partition's table may be it).
        QString loopPath;
        if (block.contains(udisks::loopInterface))
            loopPath = blockPath;
        else if (block.contains(udisks::partitionInterface)) {
            // In a partitioned image the volume is a partition such as loop0p1, and the loop
            // interface sits on the object of its table, loop0. That is the one to detach.
            const QString table =
                objectPathProperty(block.value(udisks::partitionInterface), QStringLiteral("Table"));
            if (objects.value(table).contains(udisks::loopInterface))
                loopPath = table;
        }
        if (loopPath.isEmpty())
            co_return DiskEjectStatus::ejected();
        QDBusPendingCall deleting =
            bus.asyncCall(udisksCall(loopPath, udisks::loopInterface, QStringLiteral("Delete")));
        const QDBusMessage reply = co_await deleting;
        co_return statusOf(reply);
    }

    // A drive object without this interface gives an empty map, whose flags read as false: the
    // unmounting is then the whole job.
    const QVariantMap drive = objects.value(drivePath).value(udisks::driveInterface);
    if (drive.value(QStringLiteral("Ejectable")).toBool()) {
        QDBusPendingCall ejecting =
            bus.asyncCall(udisksCall(drivePath, udisks::driveInterface, QStringLiteral("Eject")));
        const QDBusMessage reply = co_await ejecting;
        const DiskEjectStatus status = statusOf(reply);
        if (status.kind != DiskEjectStatus::Kind::ejected) {
            // Unmounted, yet the drive itself refused: that refusal is the answer.
            *driveRefused = true;
            co_return status;
        }
    }
    if (!drive.value(QStringLiteral("CanPowerOff")).toBool())
        co_return DiskEjectStatus::ejected();
    // A Garmin shows its memory and its card as two drives of one device: powering it off while
    // the card is still mounted would pull the card out from under its user.
    const QString sibling = drive.value(QStringLiteral("SiblingId")).toString();
    // Without this test, an empty id would match other drives that have none, and unrelated disks
    // would keep this one powered.
    if (!sibling.isEmpty()) {
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            const QString otherDrive =
                objectPathProperty(it.value().value(udisks::blockInterface), QStringLiteral("Drive"));
            // Leaves out this drive and the file systems handled above, which the snapshot still
            // lists as mounted. What remains are mounted file systems on other drives, and one
            // with the same SiblingId is enough to leave the power on.
            if (otherDrive.isEmpty() || otherDrive == drivePath || unmount.contains(it.key()) ||
                !udisks::hasMountedFilesystem(it.value()))
                continue;
            if (objects.value(otherDrive)
                    .value(udisks::driveInterface)
                    .value(QStringLiteral("SiblingId"))
                    .toString() == sibling)
                co_return DiskEjectStatus::ejected();
        }
    }
    QDBusPendingCall poweringOff =
        bus.asyncCall(udisksCall(drivePath, udisks::driveInterface, QStringLiteral("PowerOff")));
    const QDBusMessage reply = co_await poweringOff;
    // The file systems are unmounted, so the drive is safe to unplug even when it stays powered.
    if (reply.type() == QDBusMessage::ErrorMessage)
        qCDebug(lcDevice) << "Power-off refused, the drive stays on:" << reply.errorName();
    co_return DiskEjectStatus::ejected();
}

} // namespace

UnmountEjectClient::UnmountEjectClient(QString tablePath) : m_tablePath(std::move(tablePath)) {}

QCoro::Task<DiskEjectStatus> UnmountEjectClient::ejectVolume(QString root)
{
    // umount2 can block while data is written out, so it runs on a pool thread. The lambda copies
    // the path and the table name and uses nothing of the client object.
    QFuture<DiskEjectStatus> future = QtConcurrent::run([root, table = m_tablePath] {
        // No flags means neither a forced nor a lazy unmount: a file system in use answers EBUSY
        // and stays mounted.
        if (::umount2(QFile::encodeName(root).constData(), 0) == 0)
            return DiskEjectStatus::ejected();
        // Saved at once, since later calls may overwrite errno and the value is needed again at
        // the end.
        const int error = errno;
        const DiskEjectStatus status = unmountErrnoStatus(error);
        if (status.kind != DiskEjectStatus::Kind::ejected)
            return status;
        // "Not a mount point" is only taken as gone when the kernel's table agrees.
        const MountLookup lookup = lookUpMount(table, root);
        if (lookup.error != 0)
            return DiskEjectStatus::failed(-lookup.error, qt_error_string(lookup.error));
        // If the table still lists the root, umount2's own error is reported after all, for
        // example -22 for EINVAL.
        return lookup.entry ? DiskEjectStatus::failed(-error, qt_error_string(error)) : status;
    });
    co_return co_await future;
}

} // namespace fq
