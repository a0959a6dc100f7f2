#pragma once

// Holds off what would leave a half-written map on a device: unmounting the volume a map is being
// copied to, and quitting. Every running copy is registered with the volumes it writes to from
// its start to its end. While a volume is registered, a descriptor held open on it makes a plain
// unmount fail ("target is busy"), and our own eject path is refused with a sentence that names
// the reason. Quitting with copies running asks first; "Quit Anyway" stops the copies and lets
// the application end only once every one of them has cleaned up.

#include "devicemaps/volumebusyholder.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace fq {

class CancelFlag;

// One copy as the guard sees it: it can be stopped, and it says when it has ended. The owner of
// the copy calls finish() once its clean-up is done.
class MapTransferTask : public QObject
{
    Q_OBJECT
public:
    explicit MapTransferTask(std::shared_ptr<CancelFlag> flag, QObject *parent = nullptr);
    ~MapTransferTask() override;

    // A task deleted later, on the thread it lives on, once the last holder lets go.
    static std::shared_ptr<MapTransferTask> make(std::shared_ptr<CancelFlag> flag);

    // Asks the copy to stop at its next check.
    void cancel();
    bool isCancelled() const;
    bool isFinished() const { return m_finished; }
    // Marks the end; `finished` is emitted once.
    void finish();

    // Tells whether the worker behind the copy has returned (its partial file removed); the
    // logout wait polls it, since no event is handled then.
    void setWorkFinishedProbe(std::function<bool()> probe) { m_workFinished = std::move(probe); }
    // Blocks up to `timeout` for the worker; true when it has returned (or there is none).
    bool waitForWork(std::chrono::milliseconds timeout) const;

Q_SIGNALS:
    void finished();

private:
    std::shared_ptr<CancelFlag> m_flag;
    std::function<bool()> m_workFinished;
    bool m_finished = false;
};

class MapTransferGuard : public QObject
{
    Q_OBJECT
public:
    enum class QuitReply { terminateNow, terminateLater };

    // Asks the user whether to quit while maps are copied; `answer(true)` is "Quit Anyway",
    // `answer(false)` "Keep Copying". Installed by the user interface (tests answer directly).
    using QuitQuestion = std::function<void(std::function<void(bool quitAnyway)> answer)>;

    static MapTransferGuard &shared();
    MapTransferGuard(QObject *parent = nullptr);
    ~MapTransferGuard() override;

    static QString dissenterText();

    // Registers a copy (replacing one with the same id) and holds its volumes.
    void begin(const QUuid &id, std::shared_ptr<MapTransferTask> task, const QStringList &volumes);
    // Forgets a copy and lets go of volumes no other copy writes to.
    void end(const QUuid &id);
    QList<std::shared_ptr<MapTransferTask>> activeTasks() const;
    bool isActive() const { return !m_active.isEmpty(); }

    // Whether a copy writes to the volume; roots compare as QDir::cleanPath spells them.
    bool isBlocked(const QString &root) const { return m_holder.isBlocked(root); }
    // The eject veto: the dissenter text for a blocked root, else nothing.
    std::optional<QString> ejectVeto(const QString &root) const;
    const VolumeBusyHolder &holder() const { return m_holder; }

    void setQuitQuestion(QuitQuestion question) { m_question = std::move(question); }

    // With no copy running: terminateNow, and `done` is never called. Otherwise the question is
    // asked (without waiting here) and terminateLater returned; `done(false)` follows "Keep
    // Copying", `done(true)` follows "Quit Anyway" once every stopped copy has finished. Without
    // a question installed the copies are stopped as if "Quit Anyway" had been chosen.
    QuitReply confirmQuit(std::function<void(bool mayQuit)> done);

    // Logging out: there is no later reply. Stops every copy and waits at most `timeout` in all
    // for their workers to clean up.
    void stopForLogout(std::chrono::milliseconds timeout);

private:
    struct Entry
    {
        std::shared_ptr<MapTransferTask> task;
        QStringList volumes;
    };
    void refresh();
    void quitAnyway(std::function<void(bool)> done);

    QHash<QUuid, Entry> m_active;
    QList<QUuid> m_order; // begin order, so the tasks are taken as they started
    VolumeBusyHolder m_holder;
    QuitQuestion m_question;
};

} // namespace fq
