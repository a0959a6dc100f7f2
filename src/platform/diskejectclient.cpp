#include "platform/diskejectclient.h"

#include "platform/logcategories.h"
#include "platform/mounttable.h"
#include "platform/volumenotices.h"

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

const QString udisksService = QStringLiteral("org.freedesktop.UDisks2");
const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString loopInterface = QStringLiteral("org.freedesktop.UDisks2.Loop");
const QString partitionInterface = QStringLiteral("org.freedesktop.UDisks2.Partition");

DiskEjectClient *replacementClient = nullptr;

using InterfaceMap = QHash<QString, QVariantMap>;
using ObjectMap = QHash<QString, InterfaceMap>;

ObjectMap readManagedObjects(const QDBusMessage &reply)
{
    ObjectMap objects;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return objects;
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        InterfaceMap interfaces;
        argument.beginMapEntry();
        argument >> path;
        argument.beginMap();
        while (!argument.atEnd()) {
            QString name;
            QVariantMap properties;
            argument.beginMapEntry();
            argument >> name >> properties;
            argument.endMapEntry();
            interfaces.insert(name, properties);
        }
        argument.endMap();
        argument.endMapEntry();
        objects.insert(path.path(), interfaces);
    }
    argument.endMap();
    return objects;
}

QString objectPathProperty(const QVariantMap &properties, const QString &name)
{
    return properties.value(name).value<QDBusObjectPath>().path();
}

bool hasMountedFilesystem(const InterfaceMap &object)
{
    return object.contains(filesystemInterface) &&
           !UDisksMountTracker::decodeMountPoints(
                object.value(filesystemInterface).value(QStringLiteral("MountPoints")))
                .isEmpty();
}

QDBusMessage udisksCall(const QString &path, const QString &interface, const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(udisksService, path, interface, method);
    call << QVariantMap(); // options
    return call;
}

// The answer of a call that needs no value: ejected when it worked.
DiskEjectStatus statusOf(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return udisksErrorStatus(reply.errorName());
    return DiskEjectStatus::ejected();
}

} // namespace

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
    return table.value(errorName, -1000);
}

DiskEjectStatus udisksErrorStatus(const QString &errorName)
{
    if (errorName == u"org.freedesktop.UDisks2.Error.DeviceBusy")
        return DiskEjectStatus::busy();
    return DiskEjectStatus::failed(udisksErrorCode(errorName));
}

DiskEjectStatus unmountErrnoStatus(int error)
{
    if (error == 0 || error == EINVAL || error == ENOENT)
        return DiskEjectStatus::ejected();
    if (error == EBUSY)
        return DiskEjectStatus::busy();
    return DiskEjectStatus::failed(-error);
}

DiskEjectClient &DiskEjectClient::shared()
{
    if (replacementClient)
        return *replacementClient;
    static DiskEjectClient *client = []() -> DiskEjectClient * {
        if (QDBusConnection::systemBus().isConnected() &&
            UDisksVolumeSource::busHasUDisks(QDBusConnection::systemBus().name()))
            return new UDisksEjectClient(QDBusConnection::systemBus().name());
        return new UnmountEjectClient();
    }();
    return *client;
}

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
    const std::optional<MountTableEntry> entry = mountEntryAt(readMountTable(m_tablePath), root);
    if (!entry) {
        qCDebug(lcDevice) << "Not mounted any more, nothing to eject:" << root;
        co_return DiskEjectStatus::ejected();
    }
    QDBusConnection bus(m_connectionName);

    QDBusMessage resolve = QDBusMessage::createMethodCall(
        udisksService, QStringLiteral("/org/freedesktop/UDisks2/Manager"),
        QStringLiteral("org.freedesktop.UDisks2.Manager"), QStringLiteral("ResolveDevice"));
    QVariantMap spec;
    spec.insert(QStringLiteral("path"), entry->source);
    resolve << spec << QVariantMap();
    QDBusPendingCall resolving = bus.asyncCall(resolve);
    const QDBusMessage resolved = co_await resolving;
    if (resolved.type() == QDBusMessage::ErrorMessage)
        co_return udisksErrorStatus(resolved.errorName());
    QString blockPath;
    if (!resolved.arguments().isEmpty()) {
        const QDBusArgument paths = resolved.arguments().constFirst().value<QDBusArgument>();
        paths.beginArray();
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
    if (blockPath.isEmpty()) {
        qCWarning(lcDevice) << "UDisks2 does not know the device of" << root;
        co_return DiskEjectStatus::failed(
            udisksErrorCode(QStringLiteral("org.freedesktop.UDisks2.Error.NotFound")));
    }

    const QDBusMessage listCall = QDBusMessage::createMethodCall(
        udisksService, QStringLiteral("/org/freedesktop/UDisks2"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    QDBusPendingCall listing = bus.asyncCall(listCall);
    const QDBusMessage listReply = co_await listing;
    if (listReply.type() == QDBusMessage::ErrorMessage)
        co_return udisksErrorStatus(listReply.errorName());
    const ObjectMap objects = readManagedObjects(listReply);
    const InterfaceMap block = objects.value(blockPath);
    const QString drivePath = objectPathProperty(block.value(blockInterface), QStringLiteral("Drive"));
    const bool onDrive = !drivePath.isEmpty() && drivePath != u"/" && objects.contains(drivePath);

    // Every mounted file system of the drive goes, this volume's first: a drive is only safe to
    // remove once none of its partitions is mounted.
    QStringList unmount{blockPath};
    if (onDrive) {
        QStringList others;
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            if (it.key() != blockPath && hasMountedFilesystem(it.value()) &&
                objectPathProperty(it.value().value(blockInterface), QStringLiteral("Drive")) == drivePath)
                others.append(it.key());
        }
        others.sort();
        unmount += others;
    }
    for (const QString &path : std::as_const(unmount)) {
        if (!objects.value(path).contains(filesystemInterface))
            continue;
        QDBusPendingCall unmounting =
            bus.asyncCall(udisksCall(path, filesystemInterface, QStringLiteral("Unmount")));
        const QDBusMessage reply = co_await unmounting;
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() == u"org.freedesktop.UDisks2.Error.NotMounted")
            continue; // gone meanwhile: nothing left to do for it
        const DiskEjectStatus status = statusOf(reply);
        if (status.kind != DiskEjectStatus::Kind::ejected) {
            qCDebug(lcDevice) << "Unmount refused:" << reply.errorName();
            co_return status;
        }
    }

    if (!onDrive) {
        // A disk image the user set up: detach its loop device (the partition's table may be it).
        QString loopPath;
        if (block.contains(loopInterface))
            loopPath = blockPath;
        else if (block.contains(partitionInterface)) {
            const QString table =
                objectPathProperty(block.value(partitionInterface), QStringLiteral("Table"));
            if (objects.value(table).contains(loopInterface))
                loopPath = table;
        }
        if (loopPath.isEmpty())
            co_return DiskEjectStatus::ejected();
        QDBusPendingCall deleting =
            bus.asyncCall(udisksCall(loopPath, loopInterface, QStringLiteral("Delete")));
        const QDBusMessage reply = co_await deleting;
        co_return statusOf(reply);
    }

    const QVariantMap drive = objects.value(drivePath).value(driveInterface);
    if (drive.value(QStringLiteral("Ejectable")).toBool()) {
        QDBusPendingCall ejecting =
            bus.asyncCall(udisksCall(drivePath, driveInterface, QStringLiteral("Eject")));
        const QDBusMessage reply = co_await ejecting;
        const DiskEjectStatus status = statusOf(reply);
        if (status.kind != DiskEjectStatus::Kind::ejected)
            co_return status;
    }
    if (!drive.value(QStringLiteral("CanPowerOff")).toBool())
        co_return DiskEjectStatus::ejected();
    // A Garmin shows its memory and its card as two drives of one device: powering it off while
    // the card is still mounted would pull the card out from under its user.
    const QString sibling = drive.value(QStringLiteral("SiblingId")).toString();
    if (!sibling.isEmpty()) {
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            const QString otherDrive =
                objectPathProperty(it.value().value(blockInterface), QStringLiteral("Drive"));
            if (otherDrive.isEmpty() || otherDrive == drivePath || unmount.contains(it.key()) ||
                !hasMountedFilesystem(it.value()))
                continue;
            if (objects.value(otherDrive)
                    .value(driveInterface)
                    .value(QStringLiteral("SiblingId"))
                    .toString() == sibling)
                co_return DiskEjectStatus::ejected();
        }
    }
    QDBusPendingCall poweringOff =
        bus.asyncCall(udisksCall(drivePath, driveInterface, QStringLiteral("PowerOff")));
    const QDBusMessage reply = co_await poweringOff;
    // The file systems are unmounted, so the drive is safe to unplug even when it stays powered.
    if (reply.type() == QDBusMessage::ErrorMessage)
        qCDebug(lcDevice) << "Power-off refused, the drive stays on:" << reply.errorName();
    co_return DiskEjectStatus::ejected();
}

QCoro::Task<DiskEjectStatus> UnmountEjectClient::ejectVolume(QString root)
{
    QFuture<int> future = QtConcurrent::run([root] {
        const int result = ::umount2(QFile::encodeName(root).constData(), 0);
        return result == 0 ? 0 : errno;
    });
    const int error = co_await future;
    co_return unmountErrnoStatus(error);
}

} // namespace fq
