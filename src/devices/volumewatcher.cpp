#include "devices/volumewatcher.h"

#include "devices/currentgpxnotices.h"
#include "devices/devicefilesystem.h"
#include "devices/devicesendchecks.h"
#include "devices/devicetransfer.h"
#include "platform/logcategories.h"
#include "platform/volumenotices.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace fq {

VolumeWatcher::VolumeWatcher(VolumeNoticeSource &source, std::shared_ptr<DeviceFileSystem> fs,
                             QObject *parent)
    : DeviceWatcher(parent), m_source(source), m_fs(std::move(fs)), m_pool(new QThreadPool(this))
{
    // Two volumes may be read at once; one that stalls does not hold up the others' reads.
    m_pool->setMaxThreadCount(2);
    for (auto signal : {&VolumeWatcher::connectedDevicesChanged, &VolumeWatcher::cardVolumesChanged,
                        &VolumeWatcher::sdCardsChanged})
        connect(this, signal, this, &DeviceWatcher::devicesChanged);
}

namespace {

// Pools whose reads were still running when their watcher went. A read stuck on a hung card may
// never return, and deleting its pool would wait for it: closing a window or quitting must not.
// They are deleted once idle, when a later watcher goes; a hung one stays until the process ends.
QList<QThreadPool *> &abandonedPools()
{
    static QList<QThreadPool *> pools;
    return pools;
}

} // namespace

VolumeWatcher::~VolumeWatcher()
{
    QList<QThreadPool *> &abandoned = abandonedPools();
    abandoned.removeIf([](QThreadPool *pool) {
        if (pool->activeThreadCount() > 0)
            return false;
        delete pool;
        return true;
    });
    // Reads not yet started never start; one under way finishes on its own, its result unread.
    m_pool->clear();
    m_pool->setParent(nullptr);
    if (m_pool->activeThreadCount() > 0)
        abandoned.append(m_pool);
    else
        delete m_pool;
}

void VolumeWatcher::start()
{
    if (!m_subscribed) {
        m_subscribed = true;
        connect(&m_source, &VolumeNoticeSource::volumeMounted, this, &VolumeWatcher::volumeMounted);
        connect(&m_source, &VolumeNoticeSource::volumeUnmounted, this, &VolumeWatcher::volumeUnmounted);
        m_source.start();
    }
    const QStringList mounted = m_source.mountedVolumes();
    QStringList listed;
    for (const GarminDevice &device : std::as_const(m_connectedDevices))
        listed.append(device.mountPath);
    listed += m_cardVolumes;
    for (const QString &root : std::as_const(listed)) {
        if (!mounted.contains(root))
            volumeUnmounted(root);
    }
    for (const QString &root : mounted)
        volumeMounted(root);
}

VolumeWatcher::Reading VolumeWatcher::readVolume(const QString &root, DeviceFileSystem &fs)
{
    Reading reading;
    reading.root = root;
    const std::optional<quint64> before = fs.volumeIdentity(root);
    // A device back after a send or a delete was cut short: its GPX folder is put right before
    // its files are listed, so a file put back is listed and nothing half-written stays hidden.
    const auto cleanUp = [&](GarminDevice &record) {
        reading.cleanupLines = DeviceTransfer::cleanUpInterruptedWrites(record.gpxFolderPath, fs);
        if (!reading.cleanupLines.isEmpty())
            record.gpxFiles = GarminDevice::listGPXFiles(record.gpxFolderPath);
        record.healthNotices = currentGPXNotices(record.gpxFolderPath);
    };
    reading.device = GarminDevice::fromVolume(root, fs);
    if (reading.device) {
        cleanUp(*reading.device);
    } else {
        reading.passesCardTest = !findCardVolumes({root}, fs).isEmpty();
        if (reading.passesCardTest) {
            reading.card = GarminDevice::cardFromVolume(root, fs);
            if (reading.card)
                cleanUp(*reading.card);
        }
    }
    // A volume pulled out during the read leaves its empty mount folder behind: what was read
    // then describes a folder on the computer's own disk, or half a device.
    const std::optional<quint64> after = fs.volumeIdentity(root);
    reading.vanished = !before || before != after ||
                       (reading.device && reading.device->volumeIdentity != before) ||
                       (reading.card && reading.card->volumeIdentity != before);
    return reading;
}

bool VolumeWatcher::isListed(const QString &root) const
{
    for (const GarminDevice &device : m_connectedDevices) {
        if (device.mountPath == root)
            return true;
    }
    return m_cardVolumes.contains(root);
}

void VolumeWatcher::volumeMounted(const QString &root)
{
    // Known already, or being read: a repeated notice adds nothing. An unmount queued after the
    // last read of this root undoes that read, so the volume is read again.
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        const auto &pending = m_pending.at(i);
        if (pending->root != root)
            continue;
        if (pending->mount && !pending->dropped)
            return;
        break;
    }
    if (isListed(root) && !std::any_of(m_pending.cbegin(), m_pending.cend(), [&root](const auto &pending) {
            return !pending->mount && pending->root == root;
        }))
        return;

    auto pending = std::make_shared<Pending>();
    pending->mount = true;
    pending->root = root;
    const std::shared_ptr<DeviceFileSystem> fs = m_fs;
    const ReadHook hook = m_readHook;
    pending->reading = QtConcurrent::run(m_pool, [root, fs, hook] {
        if (hook)
            hook(root);
        return readVolume(root, *fs);
    });
    m_pending.append(pending);
    auto *watcher = new QFutureWatcher<Reading>(this);
    connect(watcher, &QFutureWatcher<Reading>::finished, this, [this, watcher] {
        watcher->deleteLater();
        publishReady();
    });
    watcher->setFuture(pending->reading);
}

void VolumeWatcher::volumeUnmounted(const QString &root)
{
    for (const auto &pending : std::as_const(m_pending)) {
        if (pending->mount && pending->root == root)
            pending->dropped = true;
    }
    auto pending = std::make_shared<Pending>();
    pending->mount = false;
    pending->root = root;
    m_pending.append(pending);
    publishReady();
}

void VolumeWatcher::publishReady()
{
    bool published = false;
    while (!m_pending.isEmpty()) {
        const std::shared_ptr<Pending> head = m_pending.constFirst();
        if (head->mount && !head->reading.isFinished())
            break;
        m_pending.removeFirst();
        published = true;
        if (head->mount)
            logCleanup(head->reading.result());
        if (!head->mount) {
            applyUnmount(head->root);
        } else if (head->dropped) {
            qCDebug(lcDevice) << "Dropped" << head->root << "- it was unmounted while being read";
        } else {
            applyReading(head->reading.result());
        }
    }
    if (published && m_pending.isEmpty())
        Q_EMIT becameIdle();
}

void VolumeWatcher::logCleanup(const Reading &reading)
{
    // What was cleared away happened on the device, whether or not the reading is taken in.
    const GarminDevice *record = reading.device ? &*reading.device : reading.card ? &*reading.card : nullptr;
    if (!record)
        return;
    const QString label = DeviceTransfer::deviceNameFromPath(record->gpxFolderPath);
    for (const QString &line : reading.cleanupLines)
        DeviceSendChecks::shared().addLogLine(line, label);
}

void VolumeWatcher::applyReading(const Reading &reading)
{
    const QString &root = reading.root;
    if (reading.vanished) {
        qCDebug(lcDevice) << "Dropped" << root << "- its file system went away while being read";
        return;
    }
    for (const GarminDevice &device : std::as_const(m_connectedDevices)) {
        if (device.mountPath == root)
            return;
    }
    if (reading.device) {
        qCDebug(lcDevice) << "Took in device" << reading.device->modelName << "at" << root;
        m_connectedDevices.append(*reading.device);
        Q_EMIT connectedDevicesChanged();
        return;
    }
    if (m_cardVolumes.contains(root) || !reading.passesCardTest)
        return;
    m_cardVolumes.append(root);
    Q_EMIT cardVolumesChanged();
    if (!reading.card) {
        qCDebug(lcDevice) << "Took in card volume" << root << "without a card record";
        return;
    }
    qCDebug(lcDevice) << "Took in card" << reading.card->modelName << "at" << root;
    m_sdCards.append(*reading.card);
    Q_EMIT sdCardsChanged();
}

void VolumeWatcher::applyUnmount(const QString &root)
{
    const auto atRoot = [&root](const GarminDevice &device) { return device.mountPath == root; };
    const qsizetype devices = m_connectedDevices.removeIf(atRoot);
    const qsizetype volumes = m_cardVolumes.removeAll(root);
    const qsizetype cards = m_sdCards.removeIf(atRoot);
    if (devices + volumes + cards > 0)
        qCDebug(lcDevice) << "Dropped" << root << "- unmounted";
    if (devices)
        Q_EMIT connectedDevicesChanged();
    if (volumes)
        Q_EMIT cardVolumesChanged();
    if (cards)
        Q_EMIT sdCardsChanged();
}

void VolumeWatcher::refreshFiles(const QUuid &id)
{
    for (GarminDevice &device : m_connectedDevices) {
        if (device.id != id)
            continue;
        device.gpxFiles = GarminDevice::listGPXFiles(device.gpxFolderPath);
        device.fitFiles = GarminDevice::listFITFiles(device.mountPath);
        Q_EMIT connectedDevicesChanged();
        return;
    }
    for (qsizetype i = 0; i < m_sdCards.size(); ++i) {
        if (m_sdCards.at(i).id != id)
            continue;
        m_sdCards[i].gpxFiles = GarminDevice::listGPXFiles(m_sdCards.at(i).gpxFolderPath);
        Q_EMIT sdCardsChanged();
        m_sdCards[i].fitFiles = GarminDevice::listFITFiles(m_sdCards.at(i).mountPath);
        Q_EMIT sdCardsChanged();
        return;
    }
}

void VolumeWatcher::refreshCardFiles()
{
    QList<QUuid> ids;
    for (const GarminDevice &card : std::as_const(m_sdCards))
        ids.append(card.id);
    for (const QUuid &id : ids)
        refreshFiles(id);
}

QStringList VolumeWatcher::findCardVolumes(const QStringList &volumes, const DeviceFileSystem &fs)
{
    QStringList cards;
    for (const QString &root : volumes) {
        if (!fs.isRemovableVolume(root))
            continue;
        if (!QFileInfo(root + u"/Garmin").isDir())
            continue;
        if (QFileInfo::exists(root + u"/Garmin/GarminDevice.xml"))
            continue;
        cards.append(root);
    }
    return cards;
}

} // namespace fq
