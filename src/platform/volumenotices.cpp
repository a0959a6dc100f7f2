/*
 * Tells the process which volumes were mounted or unmounted, from either UDisks2 signals or the
 * kernel's mount table. Both sources work the same way: they remember the last known mount points,
 * compare each new report with them through diffVolumeLists(), and emit a signal for each
 * difference, unmounts first. start() records what is already mounted without announcing it, so
 * notices cover later changes. The UDisks2 source also checks new mount points against the mount
 * table before announcing them.
 */
#include "platform/volumenotices.h"

#include "platform/logcategories.h"
#include "platform/mounttable.h"
#include "platform/udisks.h"

#include <QDBusArgument>
#include <QDBusConnection>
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

// Borrowed from the caller of setShared() and not deleted here; null means the default source is
// used.
VolumeNoticeSource *replacementSource = nullptr;

// Checks for UDisks2 on the system bus once, when the default source is built.
VolumeNoticeSource *makeDefaultSource()
{
    if (const std::optional<QString> bus = udisks::systemBusWithUDisks()) {
        qCDebug(lcDevice) << "Volume notices come from UDisks2";
        return new UDisksVolumeSource(*bus);
    }
    qCDebug(lcDevice) << "Volume notices come from the mount table";
    return new MountTableVolumeSource();
}

} // namespace

// Starting the source is left to the caller. A reference obtained earlier keeps pointing at its
// old source after setShared().
VolumeNoticeSource &VolumeNoticeSource::shared()
{
    if (replacementSource)
        return *replacementSource;
    // Built on the first call that finds no replacement, then kept for the life of the process;
    // setting and clearing a replacement returns to this same object.
    static VolumeNoticeSource *source = makeDefaultSource();
    return *source;
}

void VolumeNoticeSource::setShared(VolumeNoticeSource *source)
{
    replacementSource = source;
}

// The sets make lookups quick, while walking the lists keeps their order. The checks against the
// result drop duplicates: from [A, B] to [B, C, C] gives unmounted [A] and mounted [C].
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

// The notifier goes before the descriptor it watches is closed; left to the QObject base, it would
// be deleted only afterwards.
MountTableVolumeSource::~MountTableVolumeSource()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

// Once started, this is the list the notices were worked out from, not a fresh read, so it agrees
// with what listeners have been told.
QStringList MountTableVolumeSource::mountedVolumes() const
{
    return m_started ? m_volumes : mountedVolumePaths(m_tablePath);
}

void MountTableVolumeSource::start()
{
    if (m_started)
        return;
    m_started = true;
    // The starting list for the first comparison; without it, reread() would announce every volume
    // already mounted.
    m_volumes = mountedVolumePaths(m_tablePath);
    // The kernel marks its own table file with POLLPRI when a mount changes; any other file (a
    // copy, a test's table) never gets that mark and is read every 2 s instead.
    if (m_tablePath.startsWith(u"/proc/"))
        m_fd = ::open(QFile::encodeName(m_tablePath).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0) {
        // Qt watches for POLLPRI through the Exception type; a Read notifier would wait for a
        // different condition.
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            // Reading the file to its end clears the mark.
            char buffer[4096];
            ::lseek(m_fd, 0, SEEK_SET);
            // The bytes are thrown away, since reread() goes to the table by its path.
            while (::read(m_fd, buffer, sizeof buffer) > 0) {
            }
            reread();
        });
        if (m_notifier->isValid())
            return;
        // An invalid notifier would never fire, so it is dropped and the timer below takes over.
        // The descriptor stays open until the destructor closes it.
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
    // A table that cannot be read this time says nothing about what went: the volumes stay as
    // they were until a read succeeds.
    const std::optional<QStringList> read = readMountedVolumePaths(m_tablePath);
    if (!read) {
        qCWarning(lcDevice) << "The mount table could not be read:" << m_tablePath;
        return;
    }
    const QStringList &now = *read;
    const VolumeListChange change = diffVolumeLists(m_volumes, now);
    // Stored before the signals go out, so a slot that calls mountedVolumes() sees the new list,
    // and a nested reread() does not repeat these notices.
    m_volumes = now;
    for (const QString &root : change.unmounted)
        Q_EMIT volumeUnmounted(root);
    for (const QString &root : change.mounted)
        Q_EMIT volumeMounted(root);
}

// The timer exists only once start() has fallen back to it, so this is also false before start().
bool MountTableVolumeSource::isPolling() const
{
    return m_pollTimer != nullptr;
}

// ---- UDisks2 --------------------------------------------------------------------------------

VolumeListChange UDisksMountTracker::update(const QString &objectPath, const QStringList &mountPoints)
{
    // Compared before the new list is stored. An unknown object counts as having no mount points,
    // so all it reports is new. With ["/a"] stored, a report of ["/a", "/b"] yields only "/b" as
    // mounted, and repeating that report yields nothing.
    const VolumeListChange change = diffVolumeLists(m_mountPoints.value(objectPath), mountPoints);
    if (mountPoints.isEmpty())
        m_mountPoints.remove(objectPath);
    else
        m_mountPoints.insert(objectPath, mountPoints);
    return change;
}

// An empty report turns all the remembered mount points into unmounts and drops the entry, so a
// second removal yields an empty change.
VolumeListChange UDisksMountTracker::remove(const QString &objectPath)
{
    return update(objectPath, {});
}

UDisksVolumeSource::UDisksVolumeSource(const QString &connectionName, QString tablePath, QObject *parent)
    : VolumeNoticeSource(parent), m_connectionName(connectionName), m_tablePath(std::move(tablePath))
{
}

// Reads the table on each call, before or after start(); the tracker is not consulted because it
// is keyed by object and has no overall order.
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
    // The signals are connected before the object list is requested, so a change made while that
    // call is under way is still delivered.
    bus.connect(udisks::service, udisks::rootPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                QStringLiteral("InterfacesAdded"), this, SLOT(interfacesAdded(QDBusMessage)));
    bus.connect(udisks::service, udisks::rootPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                QStringLiteral("InterfacesRemoved"), this, SLOT(interfacesRemoved(QDBusMessage)));
    // Every object's property changes of the Filesystem interface (arg0 is the interface name).
    bus.connect(udisks::service, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), {udisks::filesystemInterface}, QString(), this,
                SLOT(propertiesChanged(QDBusMessage)));

    // What is mounted now, so that the first change of each object is told against it.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(udisks::managedObjectsCall()), this);
    // With `this` as context, the callback is not run once the source has been destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            // Without the list the signals still work, but an object's first report then counts
            // all its mount points as new.
            qCWarning(lcDevice) << "UDisks2 did not list its objects:" << reply.errorMessage();
            return;
        }
        const udisks::Objects objects = udisks::readObjects(reply);
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            // The returned change is ignored on purpose: these volumes were mounted before
            // watching began, so they only set the baseline.
            if (it.value().contains(udisks::filesystemInterface))
                m_tracker.update(it.key(), udisks::mountPointsOf(it.value()));
        }
    });
}

void UDisksVolumeSource::interfacesAdded(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString path = arguments.at(0).value<QDBusObjectPath>().path();
    const udisks::Interfaces interfaces = udisks::readInterfaces(arguments.at(1).value<QDBusArgument>());
    if (!interfaces.contains(udisks::filesystemInterface))
        return;
    // An object may be known already, for example from the initial list; the tracker then lets
    // through only what differs.
    announce(m_tracker.update(path, udisks::mountPointsOf(interfaces)));
}

void UDisksVolumeSource::interfacesRemoved(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString path = arguments.at(0).value<QDBusObjectPath>().path();
    // The second argument names the interfaces that went. Losing any other interface leaves the
    // object's mount points as they are.
    if (arguments.at(1).toStringList().contains(udisks::filesystemInterface))
        announce(m_tracker.remove(path));
}

// The arguments are the interface name, the changed values and the names of properties invalidated
// without a value. The object is identified by the message's own path, as it is not among the
// arguments.
void UDisksVolumeSource::propertiesChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 3 || arguments.at(0).toString() != udisks::filesystemInterface)
        return;
    const QString path = message.path();
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    if (changed.contains(QStringLiteral("MountPoints"))) {
        announce(
            m_tracker.update(path, udisks::decodeMountPoints(changed.value(QStringLiteral("MountPoints")))));
        return;
    }
    if (!arguments.at(2).toStringList().contains(QStringLiteral("MountPoints")))
        return;
    // Only invalidated: ask for the value.
    QDBusMessage get = QDBusMessage::createMethodCall(
        udisks::service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString(udisks::filesystemInterface) << QStringLiteral("MountPoints");
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(m_connectionName).asyncCall(get), this);
    // The path is captured by value because the reply arrives after this method has returned. The
    // comparison happens then, against whatever the tracker holds at that moment.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // A failed call leaves the last known mount points in place, so nothing is announced as
        // unmounted by mistake.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        // Get wraps its result in a D-Bus variant, which must be unpacked before decoding.
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        announce(m_tracker.update(path, udisks::decodeMountPoints(value)));
    });
}

void UDisksVolumeSource::announce(const VolumeListChange &change)
{
    // Unmounts are sent without consulting the table, since a root that has gone can no longer be
    // looked up there.
    for (const QString &root : change.unmounted)
        Q_EMIT volumeUnmounted(root);
    // Saves reading the table when there is nothing to check against it.
    if (change.mounted.isEmpty())
        return;
    // UDisks2 lists every place a file system shows up, bind mounts included: only the volume
    // mounts of the table count. Without a table to ask, UDisks2's word is taken as it stands.
    const std::optional<QStringList> volumes = readMountedVolumePaths(m_tablePath);
    if (!volumes)
        qCWarning(lcDevice) << "The mount table could not be read:" << m_tablePath;
    for (const QString &root : change.mounted) {
        // If UDisks2 reports "/a" and "/b" and the table's volumes include only "/a", only "/a" is
        // announced; with an unreadable table both are.
        if (!volumes || volumes->contains(root))
            Q_EMIT volumeMounted(root);
        else
            qCDebug(lcDevice) << "Not a volume mount, passed over:" << root;
    }
}

} // namespace fq
