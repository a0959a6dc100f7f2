#include "platform/volumenotices.h"

#include "platform/logcategories.h"
#include "platform/mounttable.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace fq {

namespace {

const QString udisksService = QStringLiteral("org.freedesktop.UDisks2");
const QString udisksRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString objectManagerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

VolumeNoticeSource *replacementSource = nullptr;

VolumeNoticeSource *makeDefaultSource()
{
    const QString bus = QStringLiteral("qt_default_system_bus");
    if (QDBusConnection::systemBus().isConnected() && UDisksVolumeSource::busHasUDisks(bus)) {
        qCDebug(lcDevice) << "Volume notices come from UDisks2";
        return new UDisksVolumeSource(QDBusConnection::systemBus().name());
    }
    qCDebug(lcDevice) << "Volume notices come from the mount table";
    return new MountTableVolumeSource();
}

QString stripTrailingNul(const QByteArray &bytes)
{
    QByteArray text = bytes;
    while (text.endsWith('\0'))
        text.chop(1);
    return QString::fromUtf8(text);
}

// The a{sa{sv}} of an InterfacesAdded signal or of one GetManagedObjects entry.
QHash<QString, QVariantMap> readInterfaceMap(const QDBusArgument &argument)
{
    QHash<QString, QVariantMap> interfaces;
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
    return interfaces;
}

} // namespace

VolumeNoticeSource &VolumeNoticeSource::shared()
{
    if (replacementSource)
        return *replacementSource;
    static VolumeNoticeSource *source = makeDefaultSource();
    return *source;
}

void VolumeNoticeSource::setShared(VolumeNoticeSource *source)
{
    replacementSource = source;
}

VolumeListChange diffVolumeLists(const QStringList &before, const QStringList &after)
{
    VolumeListChange change;
    const QSet<QString> old(before.begin(), before.end());
    const QSet<QString> now(after.begin(), after.end());
    for (const QString &root : before) {
        if (!now.contains(root) && !change.unmounted.contains(root))
            change.unmounted.append(root);
    }
    for (const QString &root : after) {
        if (!old.contains(root) && !change.mounted.contains(root))
            change.mounted.append(root);
    }
    return change;
}

// ---- The mount table ------------------------------------------------------------------------

MountTableVolumeSource::MountTableVolumeSource(QString tablePath, QObject *parent)
    : VolumeNoticeSource(parent), m_tablePath(std::move(tablePath))
{
}

MountTableVolumeSource::~MountTableVolumeSource()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList MountTableVolumeSource::mountedVolumes() const
{
    return m_started ? m_volumes : mountedVolumePaths(m_tablePath);
}

void MountTableVolumeSource::start()
{
    if (m_started)
        return;
    m_started = true;
    m_volumes = mountedVolumePaths(m_tablePath);
    // The kernel marks its own table file with POLLPRI when a mount changes; any other file (a
    // copy, a test's table) never gets that mark and is read every 2 s instead.
    if (m_tablePath.startsWith(u"/proc/"))
        m_fd = ::open(QFile::encodeName(m_tablePath).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            // Reading the file to its end clears the mark.
            char buffer[4096];
            ::lseek(m_fd, 0, SEEK_SET);
            while (::read(m_fd, buffer, sizeof buffer) > 0) {
            }
            reread();
        });
        if (m_notifier->isValid())
            return;
        delete m_notifier;
        m_notifier = nullptr;
    }
    qCDebug(lcDevice) << "The mount table cannot be watched; reading it every 2 s";
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(2000);
    connect(m_pollTimer, &QTimer::timeout, this, &MountTableVolumeSource::reread);
    m_pollTimer->start();
}

void MountTableVolumeSource::reread()
{
    const QStringList now = mountedVolumePaths(m_tablePath);
    const VolumeListChange change = diffVolumeLists(m_volumes, now);
    m_volumes = now;
    for (const QString &root : change.unmounted)
        Q_EMIT volumeUnmounted(root);
    for (const QString &root : change.mounted)
        Q_EMIT volumeMounted(root);
}

bool MountTableVolumeSource::isPolling() const
{
    return m_pollTimer != nullptr;
}

// ---- UDisks2 --------------------------------------------------------------------------------

VolumeListChange UDisksMountTracker::update(const QString &objectPath, const QStringList &mountPoints)
{
    const VolumeListChange change = diffVolumeLists(m_mountPoints.value(objectPath), mountPoints);
    if (mountPoints.isEmpty())
        m_mountPoints.remove(objectPath);
    else
        m_mountPoints.insert(objectPath, mountPoints);
    return change;
}

VolumeListChange UDisksMountTracker::remove(const QString &objectPath)
{
    return update(objectPath, {});
}

QStringList UDisksMountTracker::decodeMountPoints(const QVariant &value)
{
    QStringList paths;
    if (value.canConvert<QDBusArgument>() && value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QByteArray bytes;
            argument >> bytes;
            paths.append(stripTrailingNul(bytes));
        }
        argument.endArray();
    } else if (value.metaType() == QMetaType::fromType<QList<QByteArray>>()) {
        for (const QByteArray &bytes : value.value<QList<QByteArray>>())
            paths.append(stripTrailingNul(bytes));
    }
    paths.removeAll(QString());
    return paths;
}

UDisksVolumeSource::UDisksVolumeSource(const QString &connectionName, QString tablePath, QObject *parent)
    : VolumeNoticeSource(parent), m_connectionName(connectionName), m_tablePath(std::move(tablePath))
{
}

bool UDisksVolumeSource::busHasUDisks(const QString &connectionName)
{
    QDBusConnection bus(connectionName);
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(udisksService))
        return true;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toStringList().contains(udisksService);
}

QStringList UDisksVolumeSource::mountedVolumes() const
{
    return mountedVolumePaths(m_tablePath);
}

void UDisksVolumeSource::start()
{
    if (m_started)
        return;
    m_started = true;
    QDBusConnection bus(m_connectionName);
    bus.connect(udisksService, udisksRoot, objectManagerInterface, QStringLiteral("InterfacesAdded"), this,
                SLOT(interfacesAdded(QDBusMessage)));
    bus.connect(udisksService, udisksRoot, objectManagerInterface, QStringLiteral("InterfacesRemoved"), this,
                SLOT(interfacesRemoved(QDBusMessage)));
    // Every object's property changes of the Filesystem interface (arg0 is the interface name).
    bus.connect(udisksService, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
                {filesystemInterface}, QString(), this, SLOT(propertiesChanged(QDBusMessage)));

    // What is mounted now, so that the first change of each object is told against it.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        udisksService, udisksRoot, objectManagerInterface, QStringLiteral("GetManagedObjects"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCWarning(lcDevice) << "UDisks2 did not list its objects:" << reply.errorMessage();
            return;
        }
        const QDBusArgument objects = reply.arguments().constFirst().value<QDBusArgument>();
        objects.beginMap();
        while (!objects.atEnd()) {
            QDBusObjectPath path;
            objects.beginMapEntry();
            objects >> path;
            const QHash<QString, QVariantMap> interfaces = readInterfaceMap(objects);
            objects.endMapEntry();
            if (interfaces.contains(filesystemInterface)) {
                m_tracker.update(
                    path.path(),
                    UDisksMountTracker::decodeMountPoints(
                        interfaces.value(filesystemInterface).value(QStringLiteral("MountPoints"))));
            }
        }
        objects.endMap();
    });
}

void UDisksVolumeSource::interfacesAdded(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString path = arguments.at(0).value<QDBusObjectPath>().path();
    const QHash<QString, QVariantMap> interfaces = readInterfaceMap(arguments.at(1).value<QDBusArgument>());
    if (!interfaces.contains(filesystemInterface))
        return;
    announce(m_tracker.update(
        path, UDisksMountTracker::decodeMountPoints(
                  interfaces.value(filesystemInterface).value(QStringLiteral("MountPoints")))));
}

void UDisksVolumeSource::interfacesRemoved(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString path = arguments.at(0).value<QDBusObjectPath>().path();
    if (arguments.at(1).toStringList().contains(filesystemInterface))
        announce(m_tracker.remove(path));
}

void UDisksVolumeSource::propertiesChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 3 || arguments.at(0).toString() != filesystemInterface)
        return;
    const QString path = message.path();
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    if (changed.contains(QStringLiteral("MountPoints"))) {
        announce(m_tracker.update(
            path, UDisksMountTracker::decodeMountPoints(changed.value(QStringLiteral("MountPoints")))));
        return;
    }
    if (!arguments.at(2).toStringList().contains(QStringLiteral("MountPoints")))
        return;
    // Only invalidated: ask for the value.
    QDBusMessage get =
        QDBusMessage::createMethodCall(udisksService, path, propertiesInterface, QStringLiteral("Get"));
    get << filesystemInterface << QStringLiteral("MountPoints");
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(m_connectionName).asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        announce(m_tracker.update(path, UDisksMountTracker::decodeMountPoints(value)));
    });
}

void UDisksVolumeSource::announce(const VolumeListChange &change)
{
    for (const QString &root : change.unmounted)
        Q_EMIT volumeUnmounted(root);
    if (change.mounted.isEmpty())
        return;
    // UDisks2 lists every place a file system shows up, bind mounts included: only the volume
    // mounts of the table count.
    const QStringList volumes = mountedVolumePaths(m_tablePath);
    for (const QString &root : change.mounted) {
        if (volumes.contains(root))
            Q_EMIT volumeMounted(root);
        else
            qCDebug(lcDevice) << "Not a volume mount, passed over:" << root;
    }
}

} // namespace fq
