#pragma once

// Where the volume watchers of all windows learn that a volume was mounted or unmounted. One
// source serves the process: with a system bus that has UDisks2, its object manager's signals
// (the Filesystem interface's MountPoints, diffed); otherwise the kernel's mount table, re-read
// whenever the kernel marks it changed, or every 2 s when that cannot be watched.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QSocketNotifier;
class QTimer;
class QDBusMessage;

namespace fq {

class VolumeNoticeSource : public QObject
{
    Q_OBJECT
public:
    explicit VolumeNoticeSource(QObject *parent = nullptr) : QObject(parent) {}

    // The volume roots mounted now, in the mount table's order.
    virtual QStringList mountedVolumes() const = 0;
    // Starts delivering notices; later calls change nothing.
    virtual void start() = 0;

    // The process's source: UDisks2 where the system bus offers it, the mount table otherwise.
    static VolumeNoticeSource &shared();
    // Puts another source in place of the shared one (tests); null goes back to the default.
    // The caller keeps ownership.
    static void setShared(VolumeNoticeSource *source);

Q_SIGNALS:
    void volumeMounted(const QString &root);
    void volumeUnmounted(const QString &root);
};

// Notices from comparing two lists of mounted roots: the roots that went (in the old order), then
// the roots that came (in the new order).
struct VolumeListChange
{
    QStringList unmounted;
    QStringList mounted;
    bool operator==(const VolumeListChange &) const = default;
};
VolumeListChange diffVolumeLists(const QStringList &before, const QStringList &after);

// The mount table, watched through the kernel's change mark on the table file (poll's POLLPRI),
// or polled every 2 s when the file cannot be watched.
class MountTableVolumeSource : public VolumeNoticeSource
{
    Q_OBJECT
public:
    explicit MountTableVolumeSource(QString tablePath = QStringLiteral("/proc/self/mountinfo"),
                                    QObject *parent = nullptr);
    ~MountTableVolumeSource() override;

    QStringList mountedVolumes() const override;
    void start() override;
    // Reads the table again and sends the notices of what changed since the last read.
    void reread();
    bool isPolling() const;

private:
    QString m_tablePath;
    QStringList m_volumes;
    bool m_started = false;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_pollTimer = nullptr;
};

// The UDisks2 side, as plain logic: the mount points each object path reported last, and the
// notices that a new report brings.
class UDisksMountTracker
{
public:
    // An object's Filesystem interface now reports these mount points (empty: none).
    VolumeListChange update(const QString &objectPath, const QStringList &mountPoints);
    // The object or its Filesystem interface went away.
    VolumeListChange remove(const QString &objectPath);
    QStringList mountPoints(const QString &objectPath) const { return m_mountPoints.value(objectPath); }

private:
    QHash<QString, QStringList> m_mountPoints;
};

// Notices from UDisks2 on a bus (the system bus in the application, a private bus in tests). The
// first list of mounted volumes comes from the mount table, in its order.
class UDisksVolumeSource : public VolumeNoticeSource
{
    Q_OBJECT
public:
    UDisksVolumeSource(const QString &connectionName,
                       QString tablePath = QStringLiteral("/proc/self/mountinfo"), QObject *parent = nullptr);

    QStringList mountedVolumes() const override;
    void start() override;

private Q_SLOTS:
    void interfacesAdded(const QDBusMessage &message);
    void interfacesRemoved(const QDBusMessage &message);
    void propertiesChanged(const QDBusMessage &message);

private:
    void announce(const VolumeListChange &change);

    QString m_connectionName;
    QString m_tablePath;
    bool m_started = false;
    UDisksMountTracker m_tracker;
};

} // namespace fq
