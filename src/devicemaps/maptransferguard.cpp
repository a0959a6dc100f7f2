/*
 * Keeps count of the map copies running and holds the volumes they write to, so unmounting and
 * quitting wait for them. begin() and end() change the table of copies and then pass all their
 * volumes to the busy holder, which ejectVeto() asks. Quitting cancels the tasks and replies
 * through their finished signals, so it needs a running event loop. Logging out cancels them too,
 * but polls the workers.
 */
#include "devicemaps/maptransferguard.h"

#include "devicemaps/mapinstaller.h"
#include "platform/logcategories.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

namespace fq {

MapTransferTask::MapTransferTask(std::shared_ptr<CancelFlag> flag, QObject *parent)
    : QObject(parent), m_flag(std::move(flag))
{
}

MapTransferTask::~MapTransferTask() = default;

std::shared_ptr<MapTransferTask> MapTransferTask::make(std::shared_ptr<CancelFlag> flag)
{
    // The deleter uses deleteLater() because the last holder may let go on another thread or
    // inside a slot of the task itself.
    return std::shared_ptr<MapTransferTask>(new MapTransferTask(std::move(flag)),
                                            [](MapTransferTask *task) { task->deleteLater(); });
}

void MapTransferTask::cancel()
{
    if (m_flag)
        m_flag->cancel();
}

bool MapTransferTask::isCancelled() const
{
    return m_flag && m_flag->isCancelled();
}

void MapTransferTask::finish()
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls finish() again returns early and isFinished() is
    // already true for listeners.
    m_finished = true;
    Q_EMIT finished();
}

bool MapTransferTask::waitForWork(std::chrono::milliseconds timeout) const
{
    // Without a probe there is nothing to wait for, which counts as done.
    if (m_finished || !m_workFinished)
        return true;
    QElapsedTimer clock;
    clock.start();
    while (!m_workFinished()) {
        // Checked after the probe, so a timeout of 0 still probes once.
        if (clock.elapsed() >= timeout.count())
            return false;
        QThread::msleep(10);
    }
    return true;
}

MapTransferGuard &MapTransferGuard::shared()
{
    static MapTransferGuard *guard = new MapTransferGuard; // lives for the whole run
    return *guard;
}

MapTransferGuard::MapTransferGuard(QObject *parent) : QObject(parent) {}

MapTransferGuard::~MapTransferGuard() = default;

QString MapTransferGuard::dissenterText()
{
    return QStringLiteral(
        "Fernquarry is copying a map to this device. Wait for it to finish, or cancel it in Fernquarry.");
}

void MapTransferGuard::begin(const QUuid &id, std::shared_ptr<MapTransferTask> task, const QStringList &volumes)
{
    // A replaced id keeps its old place in the order.
    if (!m_active.contains(id))
        m_order.append(id);
    m_active.insert(id, Entry{std::move(task), volumes});
    refresh();
}

void MapTransferGuard::end(const QUuid &id)
{
    m_active.remove(id);
    m_order.removeAll(id);
    refresh();
}

QList<std::shared_ptr<MapTransferTask>> MapTransferGuard::activeTasks() const
{
    QList<std::shared_ptr<MapTransferTask>> tasks;
    for (const QUuid &id : m_order)
        tasks.append(m_active.value(id).task);
    return tasks;
}

std::optional<QString> MapTransferGuard::ejectVeto(const QString &root) const
{
    if (isBlocked(root))
        return dissenterText();
    return std::nullopt;
}

void MapTransferGuard::refresh()
{
    QStringList volumes;
    // Two copies may name the same volume; it stays listed until the second one ends.
    for (const Entry &entry : std::as_const(m_active))
        volumes += entry.volumes;
    m_holder.update(volumes);
}

MapTransferGuard::QuitReply MapTransferGuard::confirmQuit(std::function<void(bool mayQuit)> done)
{
    if (m_active.isEmpty())
        return QuitReply::terminateNow;
    if (!m_question) {
        quitAnyway(std::move(done));
        return QuitReply::terminateLater;
    }
    // The answer may come after the guard is gone.
    QPointer<MapTransferGuard> self(this);
    m_question([self, done = std::move(done)](bool quit) mutable {
        if (!self)
            return;
        if (!quit) {
            done(false); // the copies go on
            return;
        }
        self->quitAnyway(std::move(done));
    });
    return QuitReply::terminateLater;
}

void MapTransferGuard::quitAnyway(std::function<void(bool)> done)
{
    const QList<std::shared_ptr<MapTransferTask>> tasks = activeTasks();
    qCInfo(lcDevice) << "Quitting: stopping" << tasks.size() << "map copies";
    auto waiting = std::make_shared<int>(0);
    auto reply = std::make_shared<std::function<void(bool)>>(std::move(done));
    for (const std::shared_ptr<MapTransferTask> &task : tasks) {
        task->cancel();
        // A task can finish inside cancel(); waiting for its signal then would wait for ever.
        if (task->isFinished())
            continue;
        ++*waiting;
        connect(task.get(), &MapTransferTask::finished, this, [waiting, reply] {
            // The function is emptied before it is called, so the reply goes out once.
            if (--*waiting == 0 && *reply)
                std::exchange(*reply, nullptr)(true);
        });
    }
    if (*waiting == 0 && *reply)
        std::exchange(*reply, nullptr)(true);
}

void MapTransferGuard::stopForLogout(std::chrono::milliseconds timeout)
{
    const QList<std::shared_ptr<MapTransferTask>> tasks = activeTasks();
    for (const std::shared_ptr<MapTransferTask> &task : tasks)
        task->cancel();
    QElapsedTimer clock;
    clock.start();
    for (const std::shared_ptr<MapTransferTask> &task : tasks) {
        // All tasks share one deadline: with 3000 ms, a first wait of 2000 leaves 1000 for the
        // next.
        const auto left = std::max<qint64>(0, timeout.count() - clock.elapsed());
        if (!task->waitForWork(std::chrono::milliseconds(left)))
            qCWarning(lcDevice) << "Logging out while a map copy is still cleaning up";
    }
}

} // namespace fq
