/*
 * Reads UDisks2 data from D-Bus messages and checks whether a bus offers the service. A caller
 * sends managedObjectsCall(), gives the reply to readObjects(), and asks mountPointsOf() or
 * hasMountedFilesystem() about single objects; systemBusWithUDisks() tells beforehand whether the
 * system bus is worth asking. The functions keep no state between calls, and missing or unexpected
 * data comes out as an empty result, not as an error.
 */
#include "platform/udisks.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace fq::udisks {

namespace {

QString stripTrailingNul(const QByteArray &bytes)
{
    // More than one NUL may be dropped: "/media/a" followed by two NULs still gives "/media/a".
    // NULs inside the text stay.
    QByteArray text = bytes;
    while (text.endsWith('\0'))
        text.chop(1);
    return QString::fromUtf8(text);
}

} // namespace

// Consumes exactly one nested map from the argument's read position, so readObjects() can call it
// in the middle of an entry, right after the path.
Interfaces readInterfaces(const QDBusArgument &argument)
{
    Interfaces interfaces;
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

Objects readObjects(const QDBusMessage &reply)
{
    Objects objects;
    // An error reply and a reply without arguments both end as an empty hash, which a caller
    // cannot tell from a bus without objects.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return objects;
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        argument.beginMapEntry();
        argument >> path;
        // The nested map must be read to its end before endMapEntry(), because reading moves a
        // single position through the message.
        const Interfaces interfaces = readInterfaces(argument);
        argument.endMapEntry();
        objects.insert(path.path(), interfaces);
    }
    argument.endMap();
    return objects;
}

QStringList decodeMountPoints(const QVariant &value)
{
    QStringList paths;
    // A D-Bus array of byte arrays arrives undecoded as a QDBusArgument unless its type was
    // registered; the branch below takes the decoded list.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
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
    // An entry holding just a NUL has become empty text here; without this it would make
    // hasMountedFilesystem() true.
    paths.removeAll(QString());
    return paths;
}

QStringList mountPointsOf(const Interfaces &object)
{
    // An absent interface yields an empty map and an absent property an invalid variant, which
    // decodes to an empty list.
    return decodeMountPoints(object.value(QString(filesystemInterface)).value(QStringLiteral("MountPoints")));
}

bool hasMountedFilesystem(const Interfaces &object)
{
    return !mountPointsOf(object).isEmpty();
}

QDBusMessage managedObjectsCall()
{
    return QDBusMessage::createMethodCall(QString(service), QString(rootPath),
                                          QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                          QStringLiteral("GetManagedObjects"));
}

bool busHasUDisks(const QString &connectionName)
{
    QDBusConnection bus(connectionName);
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name(service);
    // The running service is looked for first, which spares the second call below.
    if (bus.interface()->isServiceRegistered(name))
        return true;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    // Blocks the calling thread for up to 2000 ms; a timeout comes back as an error message and so
    // counts as not offered.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toStringList().contains(name);
}

std::optional<QString> systemBusWithUDisks()
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !busHasUDisks(bus.name()))
        return std::nullopt;
    return bus.name();
}

} // namespace fq::udisks
