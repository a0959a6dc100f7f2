#pragma once

// The names and data shapes of UDisks2 on D-Bus, shared by the volume notices and the ejector:
// its objects as GetManagedObjects lists them, the mount points of a file system, and whether a
// bus offers the service.

#include <QHash>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QDBusArgument;
class QDBusMessage;

namespace fq::udisks {

inline constexpr QLatin1String service("org.freedesktop.UDisks2");
inline constexpr QLatin1String rootPath("/org/freedesktop/UDisks2");
inline constexpr QLatin1String blockInterface("org.freedesktop.UDisks2.Block");
inline constexpr QLatin1String driveInterface("org.freedesktop.UDisks2.Drive");
inline constexpr QLatin1String filesystemInterface("org.freedesktop.UDisks2.Filesystem");
inline constexpr QLatin1String loopInterface("org.freedesktop.UDisks2.Loop");
inline constexpr QLatin1String partitionInterface("org.freedesktop.UDisks2.Partition");

// One object's interfaces with their properties (D-Bus a{sa{sv}}).
using Interfaces = QHash<QString, QVariantMap>;
// Every object by its path.
using Objects = QHash<QString, Interfaces>;

Interfaces readInterfaces(const QDBusArgument &argument);
// The objects of a GetManagedObjects reply; empty for an error reply.
Objects readObjects(const QDBusMessage &reply);

// The "MountPoints" property (D-Bus aay of NUL-ended paths) as texts; the trailing NUL is
// dropped. Accepts a QDBusArgument or a QList<QByteArray> inside the variant.
QStringList decodeMountPoints(const QVariant &value);
// The mount points of the object's file system; empty when it has none or it is not mounted.
QStringList mountPointsOf(const Interfaces &object);
// Whether the object has a file system that is mounted somewhere.
bool hasMountedFilesystem(const Interfaces &object);
// The object manager's GetManagedObjects call.
QDBusMessage managedObjectsCall();

// Whether the bus of that connection has the UDisks2 service, running or activatable.
bool busHasUDisks(const QString &connectionName);
// The name of the system bus's connection when that bus offers UDisks2; none otherwise.
std::optional<QString> systemBusWithUDisks();

} // namespace fq::udisks
