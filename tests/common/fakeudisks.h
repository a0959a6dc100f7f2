#pragma once

// A stand-in UDisks2 service on a private D-Bus daemon the test starts: objects with their
// interfaces and properties, the object manager, ResolveDevice, and the methods that unmount,
// eject, power off and detach, each of which can be told to answer with an error.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace fq::test {

class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A new connection to the bus under this name.
    QDBusConnection connect(const QString &name) const;

private:
    QProcess m_daemon;
    QString m_address;
    mutable QStringList m_names;
};

class FakeUDisks : public QDBusVirtualObject
{
    Q_OBJECT
public:
    static constexpr char blockInterface[] = "org.freedesktop.UDisks2.Block";
    static constexpr char driveInterface[] = "org.freedesktop.UDisks2.Drive";
    static constexpr char filesystemInterface[] = "org.freedesktop.UDisks2.Filesystem";
    static constexpr char loopInterface[] = "org.freedesktop.UDisks2.Loop";
    static constexpr char partitionInterface[] = "org.freedesktop.UDisks2.Partition";

    // Registers the service on the connection.
    explicit FakeUDisks(QDBusConnection connection);
    ~FakeUDisks() override;

    // A block device with a file system, on a drive ("" or "/" for none), mounted at the points.
    void addFilesystem(const QString &name, const QString &devicePath, const QString &drive,
                       const QStringList &mountPoints);
    void addDrive(const QString &name, bool ejectable, bool canPowerOff, const QString &siblingId);
    void addInterface(const QString &name, const QString &interface, const QVariantMap &properties = {});
    static QString objectPath(const QString &name);
    // The next call of `method` on the object named `name` answers with this error.
    void failNext(const QString &name, const QString &method, const QString &errorName);
    // Sends PropertiesChanged for the file system's mount points (an unmount sends it too).
    void setMountPoints(const QString &name, const QStringList &mountPoints);

    // "Unmount sdb1", "Eject garmin", … in call order.
    QStringList calls;
    // Runs when a file system is unmounted, with its name and the points it was mounted at (a test
    // that mounted them for real unmounts them here, as the real service would).
    std::function<void(const QString &name, const QStringList &mountPoints)> onUnmount;

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QDBusConnection m_connection;
    QMap<QString, QMap<QString, QVariantMap>> m_objects; // by object path
    QHash<QString, QString> m_failures;                  // "path method" → error name
};

} // namespace fq::test
