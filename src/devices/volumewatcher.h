#pragma once

// The Garmin devices and memory cards mounted as volumes, for one main window. Mount notices
// come from the process's VolumeNoticeSource; each new volume is read on a worker (its
// GarminDevice.xml, file listings and Current.gpx) and the results are published on the main
// thread in the order the notices came, so a slow card never holds up the window and lists never
// change order with the reads. A volume that is unmounted while it is being read is dropped.

#include "devices/garmindevice.h"
#include "state/devicewatcher.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>

class QThreadPool;

namespace fq {

class DeviceFileSystem;
class VolumeNoticeSource;

class VolumeWatcher : public DeviceWatcher
{
    Q_OBJECT
public:
    VolumeWatcher(VolumeNoticeSource &source, std::shared_ptr<DeviceFileSystem> fs,
                  QObject *parent = nullptr);
    // Never waits for a read under way: one stuck on a hung card finishes, or not, on its own.
    ~VolumeWatcher() override;

    // Subscribes to the source once, then takes in every volume mounted now; a second call only
    // scans again (volumes gone meanwhile are dropped, new ones read).
    void start() override;

    // Devices with GarminDevice.xml, in order of discovery.
    const QList<GarminDevice> &connectedDevices() const { return m_connectedDevices; }
    // Roots of the volumes that passed the card test, in order of discovery.
    const QStringList &cardVolumes() const { return m_cardVolumes; }
    // The card records of those card volumes that could be built.
    const QList<GarminDevice> &sdCards() const { return m_sdCards; }
    DeviceFileSystem &fs() const { return *m_fs; }
    // The same, for work that may outlive the watcher (a write still running on a worker).
    std::shared_ptr<DeviceFileSystem> sharedFileSystem() const { return m_fs; }

    // Lists a device's or card's GPX and FIT files again; an unknown id changes nothing.
    void refreshFiles(const QUuid &id);
    void refreshCardFiles();

    // The volumes that pass the card test (removable or ejectable, a "Garmin" folder at the root,
    // no Garmin/GarminDevice.xml), in the given order. Safe on any thread.
    static QStringList findCardVolumes(const QStringList &volumes, const DeviceFileSystem &fs);
    QStringList findCardVolumes(const QStringList &volumes) const { return findCardVolumes(volumes, *m_fs); }

    // Whether every notice so far has been published.
    bool isIdle() const { return m_pending.isEmpty(); }

    // Runs on the worker before a volume is read (tests make reads slow with it).
    using ReadHook = std::function<void(const QString &root)>;
    void setReadHook(ReadHook hook) { m_readHook = std::move(hook); }

    // What the worker found on one volume.
    struct Reading
    {
        QString root;
        std::optional<GarminDevice> device;
        bool passesCardTest = false;
        std::optional<GarminDevice> card;
        bool vanished = false; // the file system under the root changed while it was read
        // What was put right of an interrupted earlier write, for the send log.
        QStringList cleanupLines;
    };
    // Reads the volume, after clearing away what an interrupted write of this application left in
    // its GPX folder.
    static Reading readVolume(const QString &root, DeviceFileSystem &fs);

Q_SIGNALS:
    void connectedDevicesChanged();
    void cardVolumesChanged();
    void sdCardsChanged();
    // Every notice so far has been published.
    void becameIdle();

private:
    struct Pending
    {
        bool mount = true;
        QString root;
        QFuture<Reading> reading;
        bool dropped = false;
    };

    void volumeMounted(const QString &root);
    void volumeUnmounted(const QString &root);
    void publishReady();
    void applyReading(const Reading &reading);
    void logCleanup(const Reading &reading);
    void applyUnmount(const QString &root);
    bool isListed(const QString &root) const;

    VolumeNoticeSource &m_source;
    std::shared_ptr<DeviceFileSystem> m_fs;
    QThreadPool *m_pool;
    bool m_subscribed = false;
    QList<std::shared_ptr<Pending>> m_pending;
    ReadHook m_readHook;
    QList<GarminDevice> m_connectedDevices;
    QStringList m_cardVolumes;
    QList<GarminDevice> m_sdCards;
};

} // namespace fq
