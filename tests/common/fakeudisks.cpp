/*
 * Plays the UDisks2 service to a D-Bus client out of an in-memory map of objects. PrivateBus
 * starts a dbus-daemon child and opens named connections to its address; FakeUDisks takes a
 * connection, claims the service name on it and answers for the tree below the root. A test fills
 * m_objects through the add methods and may arm errors. handleMessage then serves lookups from
 * that map, records the remaining calls, and refuses them, unmounts or plainly agrees.
 */
#include "common/fakeudisks.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace fq::test {

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString root = QStringLiteral("/org/freedesktop/UDisks2");

// UDisks2 sends paths as byte arrays with a closing NUL, so "/mnt/a" becomes seven bytes; the
// Unmount branch drops that byte again.
QList<QByteArray> nulEnded(const QStringList &paths)
{
    QList<QByteArray> bytes;
    for (const QString &path : paths)
        bytes << path.toUtf8() + '\0';
    return bytes;
}

} // namespace

PrivateBus::PrivateBus()
{
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon as this QProcess's own child, so the destructor's kill reaches it;
    // the address comes on standard output.
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000))
        return;
    QByteArray line;
    // The address may arrive in pieces, so reading goes on until its line is complete or a wait
    // fails.
    while (!line.contains('\n') && m_daemon.waitForReadyRead(5000))
        line += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(line).trimmed();
}

PrivateBus::~PrivateBus()
{
    // Qt holds named connections in a process-wide table until they are disconnected, so the names
    // go before the daemon does.
    for (const QString &name : std::as_const(m_names))
        QDBusConnection::disconnectFromBus(name);
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect(const QString &name) const
{
    m_names.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

FakeUDisks::FakeUDisks(QDBusConnection connection) : m_connection(connection)
{
    // QtDBus must know both types before it can marshal mount points and an object's interfaces.
    qDBusRegisterMetaType<QList<QByteArray>>();
    qDBusRegisterMetaType<QMap<QString, QVariantMap>>();
    // SubPath brings calls for paths below the root here too. The object comes before the service
    // name, so a client that sees the name finds it answering.
    m_connection.registerVirtualObject(root, this, QDBusConnection::SubPath);
    m_connection.registerService(service);
}

FakeUDisks::~FakeUDisks()
{
    m_connection.unregisterService(service);
    m_connection.unregisterObject(root, QDBusConnection::UnregisterTree);
}

QString FakeUDisks::objectPath(const QString &name)
{
    // "sdb1" becomes /org/freedesktop/UDisks2/block_devices/sdb1; a full path passes through
    // unchanged.
    return name.startsWith(u'/') ? name : root + QStringLiteral("/block_devices/") + name;
}

void FakeUDisks::addFilesystem(const QString &name, const QString &devicePath, const QString &drive,
                               const QStringList &mountPoints)
{
    QVariantMap block;
    block.insert(QStringLiteral("Device"), QByteArray(devicePath.toUtf8() + '\0'));
    block.insert(QStringLiteral("Drive"),
                 QVariant::fromValue(QDBusObjectPath(drive.isEmpty() || drive == u"/"
                                                         ? QStringLiteral("/")
                                                         : root + QStringLiteral("/drives/") + drive)));
    m_objects[objectPath(name)].insert(QString::fromLatin1(blockInterface), block);
    QVariantMap filesystem;
    filesystem.insert(QStringLiteral("MountPoints"), QVariant::fromValue(nulEnded(mountPoints)));
    m_objects[objectPath(name)].insert(QString::fromLatin1(filesystemInterface), filesystem);
}

void FakeUDisks::addDrive(const QString &name, bool ejectable, bool canPowerOff, const QString &siblingId)
{
    QVariantMap drive;
    drive.insert(QStringLiteral("Ejectable"), ejectable);
    drive.insert(QStringLiteral("CanPowerOff"), canPowerOff);
    drive.insert(QStringLiteral("SiblingId"), siblingId);
    m_objects[root + QStringLiteral("/drives/") + name].insert(QString::fromLatin1(driveInterface), drive);
}

void FakeUDisks::addInterface(const QString &name, const QString &interface, const QVariantMap &properties)
{
    m_objects[objectPath(name)].insert(interface, properties);
}

void FakeUDisks::failNext(const QString &name, const QString &method, const QString &errorName)
{
    // A bare name means a block device if one is already in m_objects, otherwise a drive. Add the
    // device first: arming "sdb1" before addFilesystem would key the error under /drives/sdb1.
    const QString path = name.contains(u'/') ? name
                                             : (m_objects.contains(objectPath(name))
                                                    ? objectPath(name)
                                                    : root + QStringLiteral("/drives/") + name);
    m_failures.insert(path + u' ' + method, errorName);
}

void FakeUDisks::setMountPoints(const QString &name, const QStringList &mountPoints)
{
    const QString path = objectPath(name);
    m_objects[path][QString::fromLatin1(filesystemInterface)].insert(
        QStringLiteral("MountPoints"), QVariant::fromValue(nulEnded(mountPoints)));
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    QVariantMap changed;
    changed.insert(QStringLiteral("MountPoints"), QVariant::fromValue(nulEnded(mountPoints)));
    signal << QString::fromLatin1(filesystemInterface) << changed << QStringList();
    m_connection.send(signal);
}

QString FakeUDisks::introspect(const QString &) const
{
    return {};
}

bool FakeUDisks::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString path = message.path();
    const QString member = message.member();
    const QString name = path.section(u'/', -1);

    if (member == u"GetManagedObjects") {
        // The map is written by hand because its keys must go out as object paths, while m_objects
        // holds them as strings.
        QDBusArgument objects;
        objects.beginMap(QMetaType::fromType<QDBusObjectPath>(),
                         QMetaType::fromType<QMap<QString, QVariantMap>>());
        for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it) {
            objects.beginMapEntry();
            objects << QDBusObjectPath(it.key()) << it.value();
            objects.endMapEntry();
        }
        objects.endMap();
        connection.send(message.createReply(QVariant::fromValue(objects)));
        return true;
    }
    if (member == u"ResolveDevice") {
        const QVariantMap spec = qdbus_cast<QVariantMap>(message.arguments().value(0));
        // Device values are stored with a closing NUL, so the wanted path needs one to match. An
        // unknown device gives an empty list, not an error.
        const QByteArray wanted = spec.value(QStringLiteral("path")).toString().toUtf8() + '\0';
        QList<QDBusObjectPath> found;
        for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it) {
            if (it.value()
                    .value(QString::fromLatin1(blockInterface))
                    .value(QStringLiteral("Device"))
                    .toByteArray() == wanted)
                found << QDBusObjectPath(it.key());
        }
        connection.send(message.createReply(QVariant::fromValue(found)));
        return true;
    }
    // Recorded before the failure lookup, so refused calls are listed too. take() then removes the
    // armed error, and the next such call goes through.
    calls << member + u' ' + name;
    const QString failure = m_failures.take(path + u' ' + member);
    if (!failure.isEmpty()) {
        connection.send(message.createErrorReply(failure, QStringLiteral("refused by the test")));
        return true;
    }
    if (member == u"Unmount") {
        QVariantMap &filesystem = m_objects[path][QString::fromLatin1(filesystemInterface)];
        // An object with no file system reads as having no mount points and is refused here too.
        if (filesystem.value(QStringLiteral("MountPoints")).value<QList<QByteArray>>().isEmpty()) {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.UDisks2.Error.NotMounted"), QStringLiteral("not mounted")));
            return true;
        }
        QStringList mountPoints;
        for (const QByteArray &point :
             filesystem.value(QStringLiteral("MountPoints")).value<QList<QByteArray>>())
            mountPoints << QString::fromUtf8(point.chopped(1));
        // The hook runs before the reply, so a real mount can be gone by the time the caller hears
        // of success.
        if (onUnmount)
            onUnmount(name, mountPoints);
        connection.send(message.createReply());
        setMountPoints(name, {});
        return true;
    }
    // Other methods, such as Eject, succeed with an empty reply and leave m_objects as it was.
    connection.send(message.createReply());
    return true;
}

} // namespace fq::test
