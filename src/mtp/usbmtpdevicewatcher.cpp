/*
 * Runs USB scans, background title and health passes, and single device steps for the main thread,
 * handing the blocking work to worker pools. A USB event or a request starts a delay, then a
 * rescan probes on a worker, its results are published through store(), and a background pass
 * starts whose findings come back as posted calls. A scan or a step first cancels that pass and
 * waits for it, then checks again that the watcher is free, because other main-thread work can run
 * during the wait. Code that touches the watcher after a wait, or from a posted call, goes through
 * a QPointer, since the watcher may be gone by then.
 */
#include "mtp/usbmtpdevicewatcher.h"

#include "mtp/mtpdelete.h"
#include "mtp/mtpinterface.h"
#include "mtp/mtpreceive.h"
#include "mtp/mtpsessionscope.h"
#include "platform/bootclock.h"
#include "platform/logcategories.h"
#include "platform/usbdevicescan.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent>

namespace fq {

namespace {

// Filled on the worker and handed over whole, so the scan never writes the watcher's fields from
// another thread. If listing the devices throws, both lists stay empty; if finding the candidates
// throws, only the summaries are filled.
struct MTPScanOutcome
{
    QList<USBDeviceSummary> summaries;
    QList<MTPProbeResult> results;
};

// Posts `f` to the main thread (from any thread).
template <typename F> void postToMainThread(F f)
{
    // Without an application object `f` is dropped. The call is queued even from the main thread,
    // so `f` never runs inside its caller.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

// True when probing found no MTP interface but at least one interface has USB class 8, mass
// storage. One such interface is enough whatever the others are: classes 3 and 8 together still
// give true.
bool isMassStorageOnly(const MTPProbeResult &result)
{
    if (!result.error || result.error->kind() != MTPError::Kind::noMTPInterface)
        return false;
    return std::any_of(result.candidate.interfaces.begin(), result.candidate.interfaces.end(),
                       [](const USBInterfaceSummary &i) { return i.interfaceClass == 8; });
}

} // namespace

// Fills the replaceable functions with their defaults. Scans and steps copy them when they start,
// so a replacement affects later work and not what is already running. The title locale and time
// zone are taken once, here.
USBMTPDeviceWatcher::USBMTPDeviceWatcher(std::unique_ptr<USBEventSource> source, QObject *parent)
    : MTPDeviceWatcher(parent), m_source(std::move(source))
{
    opener = [](const USBInterfaceSummary &interface) { return openUSBHostMTPPipe(interface); };
    usbScan = [] { return scanUSBDeviceSummaries(); };
    findCandidates = [](const QList<USBDeviceSummary> &summaries) {
        return findGarminCandidates(summaries, [](quint64 id) { return readMSOSCompatibleID(id); });
    };
    probe = [](const USBGarminCandidate &candidate, const MTPPipeOpener &open, PersistentMTPSession *kept) {
        return probeMTPDevice(candidate, open, kept);
    };
    sleeper = bootClockSleeper();
    titleFormat = {QLocale().name(), QTimeZone::systemTimeZone()};
    if (m_source)
        connect(m_source.get(), &USBEventSource::usbEvent, this, &USBMTPDeviceWatcher::handleUSBEvent);
}

// Asks the pending scan and the running pass to stop but waits for neither. That works because the
// workers hold copies of what they need and their posted results check a QPointer first.
USBMTPDeviceWatcher::~USBMTPDeviceWatcher()
{
    if (m_pendingScan)
        m_pendingScan->request_stop();
    if (m_nameTask)
        m_nameTask->cancel->store(true);
    closeEventSource();
}

void USBMTPDeviceWatcher::closeEventSource()
{
    if (m_source)
        m_source->close();
}

// Having no source counts as success, so a watcher without one still reports its port as open.
bool USBMTPDeviceWatcher::openPort()
{
    return !m_source || m_source->open();
}

void USBMTPDeviceWatcher::addMatchingNotification(const QString &type)
{
    if (m_source)
        m_source->arm(type);
}

// Published fields.

void USBMTPDeviceWatcher::setDevices(const QList<MTPDevice> &devices)
{
    store(m_devices, devices, &USBMTPDeviceWatcher::devicesChanged);
}
void USBMTPDeviceWatcher::setIsScanning(bool on)
{
    store(m_isScanning, on, &USBMTPDeviceWatcher::isScanningChanged);
}
void USBMTPDeviceWatcher::setLastSendTrace(const QStringList &lines)
{
    store(m_lastSendTrace, lines, &USBMTPDeviceWatcher::lastSendTraceChanged);
}
void USBMTPDeviceWatcher::setBatchesRunning(int count)
{
    store(m_batchesRunning, count, &USBMTPDeviceWatcher::batchesRunningChanged);
}
void USBMTPDeviceWatcher::setTransferringFileID(const std::optional<QString> &id)
{
    store(m_transferringFileID, id, &USBMTPDeviceWatcher::transferringFileIDChanged);
}
void USBMTPDeviceWatcher::setTransferLabel(const std::optional<QString> &label)
{
    store(m_transferLabel, label, &USBMTPDeviceWatcher::transferLabelChanged);
}
void USBMTPDeviceWatcher::setTransferProgress(const std::optional<double> &progress)
{
    store(m_transferProgress, progress, &USBMTPDeviceWatcher::transferProgressChanged);
}
void USBMTPDeviceWatcher::setStalledWork(int count)
{
    store(m_stalledWork, count, &USBMTPDeviceWatcher::stalledWorkChanged);
}

void USBMTPDeviceWatcher::appendSendTrace(const QString &text)
{
    // Changed in place and signalled directly instead of through store(), because adding a line
    // always changes the list.
    m_lastSendTrace << batchLogTime(QDateTime::currentDateTime()) + QLatin1Char(' ') + text;
    Q_EMIT lastSendTraceChanged();
}

// Registry 7, storage 65537, handle 12 and size 2048 give "7/65537/12/2048". The size is part of
// the key so that a handle now holding a file of another size does not get the old file's title.
QString USBMTPDeviceWatcher::titleKey(const MTPFileEntry &entry, quint64 registryID)
{
    return QString::number(registryID) + QLatin1Char('/') + QString::number(entry.storageID) +
           QLatin1Char('/') + QString::number(entry.handle) + QLatin1Char('/') + QString::number(entry.size);
}

std::optional<QString> USBMTPDeviceWatcher::cachedTitle(const MTPFileEntry &entry, quint64 registryID) const
{
    const auto found = m_fileNames.constFind(titleKey(entry, registryID));
    // Here a remembered title wins over the entry's own; a scan does the reverse and uses the
    // cache just for files without a title.
    if (found != m_fileNames.constEnd())
        return *found;
    return entry.title;
}

// Scanning.

void USBMTPDeviceWatcher::handleUSBEvent()
{
    // An event during a send is logged and still schedules a scan; rescan() itself puts the scan
    // off while the watcher is busy.
    if (m_batchesRunning > 0)
        appendSendTrace(QStringLiteral("USB device event (plugged in, unplugged or re-enumerated)"));
    // Each event replaces the scan that is still waiting, so a burst leads to one scan: events at
    // 0, 0.4 and 1.0 seconds start it at about 2.5.
    scheduleScan(1.5);
}

void USBMTPDeviceWatcher::scheduleScan(double seconds)
{
    // A scan whose probing has begun is not stopped by this: it finishes and applies its results.
    if (m_pendingScan)
        m_pendingScan->request_stop();
    std::stop_source source;
    // Copies of a stop_source share one stop state, so the stored copy can later stop the token
    // given to scanAfter().
    m_pendingScan = source;
    // The returned task is dropped and runs on by itself, so nobody would see an exception from
    // it; scanAfter() therefore catches and logs them all.
    scanAfter(seconds, source.get_token());
}

QCoro::Task<> USBMTPDeviceWatcher::scanAfter(double seconds, std::stop_token stop)
{
    QPointer<USBMTPDeviceWatcher> self(this);
    try {
        if (seconds > 0) {
            auto sleep = sleeper(seconds, stop);
            if (!co_await sleep)
                co_return;
        } else {
            // Not at once: a scan replaced before the event loop comes round never runs.
            WakeLatch turn = nextEventLoopTurn();
            co_await turn;
        }
        // The scan may have been replaced, or the watcher destroyed, while this coroutine was
        // waiting.
        if (stop.stop_requested() || !self)
            co_return;
        auto scan = self->rescan();
        co_await scan;
    } catch (const std::exception &e) {
        qCWarning(lcDevice) << "MTP scan failed:" << e.what();
    } catch (...) {
        qCWarning(lcDevice) << "MTP scan failed";
    }
}

// Acts as a slow poll: after two seconds rescan() looks again and comes back here if the watcher
// is still held, until it is free. A long send therefore gets one trace line for each try.
void USBMTPDeviceWatcher::deferScan()
{
    if (m_batchesRunning > 0)
        appendSendTrace(QStringLiteral("Rescan asked for during the send; waits until it ends"));
    scheduleScan(2.0);
}

QCoro::Task<> USBMTPDeviceWatcher::rescan()
{
    // A scan that is probing holds the devices as a transfer does: the new one waits its turn, so
    // two scans never overlap and the published lists are always the newest scan's.
    if (isBusy() || m_isScanning) {
        deferScan();
        co_return;
    }
    // Counts a scan once it passes the first check, even if the second check below then puts it
    // off.
    ++m_scansStarted;
    QPointer<USBMTPDeviceWatcher> self(this);
    auto stopping = stopNameTask();
    co_await stopping;
    if (!self)
        co_return;
    // A step or another scan may have taken the watcher during the wait. Nothing suspends between
    // this check and setIsScanning(true), so the claim cannot be lost in between.
    if (isBusy() || m_isScanning) {
        deferScan();
        co_return;
    }
    setIsScanning(true);
    // Read here on the main thread, like the other values the worker captures, so the worker does
    // not reach into the watcher.
    PersistentMTPSessions *sessions = keptSessions;
    const bool useKept = isMTPSendEnabled();
    auto future = QtConcurrent::run(mtpWorkPool(), [scan = usbScan, find = findCandidates, probeOne = probe,
                                                    open = opener, sessions, useKept] {
        MTPScanOutcome outcome;
        QSet<quint64> keep;
        try {
            outcome.summaries = scan();
            const QList<USBGarminCandidate> candidates = find(outcome.summaries);
            for (const USBGarminCandidate &candidate : candidates) {
                std::shared_ptr<PersistentMTPSession> kept;
                if (useKept && sessions) {
                    kept = sessions->keptSession(candidate, open);
                    // Entered before the probe, so a device whose probe fails still keeps its
                    // session. If the scan itself throws, the set is still empty and
                    // closeSessions() is told to keep none.
                    keep.insert(candidate.registryID);
                }
                try {
                    outcome.results << probeOne(candidate, open, kept.get());
                } catch (...) {
                    // A throwing probe becomes that candidate's failed result, and the remaining
                    // candidates are still probed.
                    outcome.results << MTPProbeResult::failure(
                        candidate, MTPError::protocolError(describeMTPFailure(std::current_exception())), {});
                }
            }
        } catch (...) {
            // The outcome is still returned, so a failed scan publishes an empty device list, as
            // if nothing were plugged in.
            qCWarning(lcDevice) << "USB scan failed:" << describeMTPFailure(std::current_exception());
        }
        // Sessions of devices that are gone (all of them when sessions are not kept) close
        // here, on the worker: closing may wait on the device.
        if (sessions)
            sessions->closeSessions(keep);
        return outcome;
    });
    const MTPScanOutcome outcome = co_await future;
    if (!self)
        co_return;
    store(m_lastUSBDevices, outcome.summaries, &USBMTPDeviceWatcher::lastUSBDevicesChanged);
    // Must come before startNameAndHealthTask(), which builds its jobs from the devices published
    // here.
    applyScanResults(outcome.results);
    setIsScanning(false);
    startNameAndHealthTask();
}

void USBMTPDeviceWatcher::applyScanResults(const QList<MTPProbeResult> &results)
{
    store(m_lastResults, results, &USBMTPDeviceWatcher::lastResultsChanged);
    QSet<quint64> usable;
    for (const MTPProbeResult &result : results) {
        if (result.device)
            usable.insert(result.candidate.registryID);
    }
    // Health state is kept just for devices that are usable now: checked {5, 9} with usable {5}
    // leaves {5}. A device missing from one scan is thus checked afresh when it returns.
    store(m_healthChecked, m_healthChecked & usable, &USBMTPDeviceWatcher::healthCheckedChanged);
    QHash<quint64, QStringList> notices = m_healthNotices;
    notices.removeIf([&](auto it) { return !usable.contains(it.key()); });
    store(m_healthNotices, notices, &USBMTPDeviceWatcher::healthNoticesChanged);

    QList<MTPDevice> devices;
    QList<MTPProbeResult> problems;
    for (const MTPProbeResult &result : results) {
        if (result.device) {
            MTPDevice device = *result.device;
            for (MTPFileEntry &file : device.files) {
                // A title that came with the probe stays; the cache fills in the others, so names
                // read by an earlier pass survive a rescan.
                if (file.title)
                    continue;
                const auto cached = m_fileNames.constFind(titleKey(file, device.registryID()));
                if (cached != m_fileNames.constEnd())
                    file.title = *cached;
            }
            // A device offering mass storage instead of MTP is not shown as a problem, though its
            // result stays in the last results.
            devices << device;
        } else if (!isMassStorageOnly(result)) {
            problems << result;
        }
    }
    setDevices(devices);
    store(m_problems, problems, &USBMTPDeviceWatcher::problemsChanged);
}

// The title-and-health pass.

QCoro::Task<> USBMTPDeviceWatcher::stopNameTask()
{
    if (!m_nameTask)
        co_return;
    m_nameTask->cancel->store(true);
    // Copied because m_nameTask may be replaced or cleared while this coroutine waits.
    QFuture<void> done = m_nameTask->done;
    // The cancel flag's address identifies the pass. If pass A was waited for and a scan has
    // meanwhile started pass B, the pointers differ and B stays registered.
    const std::shared_ptr<std::atomic<bool>> waitedFor = m_nameTask->cancel;
    QPointer<USBMTPDeviceWatcher> self(this);
    co_await done;
    // Only forget the pass we waited for; a scan may already have started a new one.
    if (self && m_nameTask && m_nameTask->cancel == waitedFor)
        m_nameTask.reset();
}

// Null when sessions are not kept or sending is turned off.
std::shared_ptr<PersistentMTPSession> USBMTPDeviceWatcher::keptSessionFor(const USBGarminCandidate &candidate)
{
    if (!keptSessions || !isMTPSendEnabled())
        return nullptr;
    return keptSessions->keptSession(candidate, opener);
}

// The pass calls these functions from its worker thread. Each one just posts, and the QPointer is
// tested inside the posted call, on the main thread where the watcher lives and dies.
MTPTitlePassSink USBMTPDeviceWatcher::titlePassSink()
{
    QPointer<USBMTPDeviceWatcher> self(this);
    MTPTitlePassSink sink;
    sink.appendNameReadTrace = [self](const QString &line) {
        postToMainThread([self, line] {
            if (self) {
                self->m_lastNameReadTrace << line;
                Q_EMIT self->lastNameReadTraceChanged();
            }
        });
    };
    sink.appendHealthTrace = [self](const QString &line) {
        postToMainThread([self, line] {
            if (self) {
                self->m_healthTrace << line;
                Q_EMIT self->healthTraceChanged();
            }
        });
    };
    sink.applyTitle = [self](const QString &title, const MTPFileEntry &entry, quint64 registryID) {
        postToMainThread([self, title, entry, registryID] {
            if (self)
                self->applyTitle(title, entry, registryID);
        });
    };
    sink.applyHealthOutcome = [self](const CurrentGPXCheckOutcome &outcome, quint64 registryID) {
        postToMainThread([self, outcome, registryID] {
            if (self)
                self->applyHealthOutcome(outcome, registryID);
        });
    };
    sink.noteHealthCheckDuringSend = [self] {
        postToMainThread([self] {
            if (self && self->m_batchesRunning > 0)
                self->appendSendTrace(QStringLiteral("Current.gpx check started during the send"));
        });
    };
    return sink;
}

// Cancels the earlier pass without waiting for it, then replaces its record. Callers that need the
// old pass to have ended must await stopNameTask() first, as rescan() does.
void USBMTPDeviceWatcher::startNameAndHealthTask()
{
    if (m_nameTask)
        m_nameTask->cancel->store(true);
    MTPSessionMap sessions;
    QList<MTPTitleJob> jobs;
    for (const MTPDevice &device : std::as_const(m_devices)) {
        MTPTitleJob job{device.registryID(), device.candidate, device.files};
        for (MTPFileEntry &file : job.files) {
            // Known titles are filled into the job's copy, so the pass can tell which files still
            // lack one.
            if (!file.title) {
                const auto cached = m_fileNames.constFind(titleKey(file, job.registryID));
                if (cached != m_fileNames.constEnd())
                    file.title = *cached;
            }
        }
        jobs << job;
        sessions.insert(job.registryID, keptSessionFor(device.candidate));
    }
    // Set before the pass starts, so that its first posted line lands in the fresh trace and not
    // in the previous one.
    store(m_lastNameReadTrace,
          jobs.isEmpty() ? QStringList{QStringLiteral("GPX names: no MTP device to read")} : QStringList{},
          &USBMTPDeviceWatcher::lastNameReadTraceChanged);
    // Shared with the worker, which takes it by reference for the whole pass; the captured pointer
    // keeps the flag alive after m_nameTask has moved on.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    QFuture<void> done =
        QtConcurrent::run(mtpBackgroundPool(), [jobs, open = opener, sessions, sink = titlePassSink(),
                                                checked = m_healthChecked, cancel, format = titleFormat] {
            try {
                runNameAndHealthPass(jobs, open, sessions, sink, checked, *cancel, format);
            } catch (...) {
                qCWarning(lcDevice) << "GPX names pass failed:"
                                    << describeMTPFailure(std::current_exception());
            }
        });
    m_nameTask = NameTask{done, cancel};
}

// The result may arrive after a newer scan, so the device and file are looked up again in the
// current list, and the title is dropped if either is gone.
void USBMTPDeviceWatcher::applyTitle(const QString &title, const MTPFileEntry &entry, quint64 registryID)
{
    for (qsizetype d = 0; d < m_devices.size(); ++d) {
        if (m_devices.at(d).registryID() != registryID)
            continue;
        QList<MTPFileEntry> &files = m_devices[d].files;
        for (MTPFileEntry &file : files) {
            if (file.id() != entry.id())
                continue;
            const QString key = titleKey(file, registryID);
            // value() returns an empty string for a missing key, so contains() is needed to tell
            // "not stored" from a stored empty title.
            if (m_fileNames.value(key) != title || !m_fileNames.contains(key)) {
                m_fileNames.insert(key, title);
                Q_EMIT fileNamesChanged();
            }
            if (file.title != title) {
                file.title = title;
                Q_EMIT devicesChanged();
            }
            return;
        }
        return;
    }
}

void USBMTPDeviceWatcher::applyHealthOutcome(const CurrentGPXCheckOutcome &outcome, quint64 registryID)
{
    if (const auto *notices = std::get_if<CurrentGPXCheckOutcome::Notices>(&outcome.value)) {
        QHash<quint64, QStringList> all = m_healthNotices;
        all.insert(registryID, notices->notices);
        store(m_healthNotices, all, &USBMTPDeviceWatcher::healthNoticesChanged);
    }
    // A cancelled check leaves the device unmarked, so a later pass can try again; every other
    // outcome marks it as checked.
    if (std::holds_alternative<CurrentGPXCheckOutcome::Cancelled>(outcome.value))
        return;
    QSet<quint64> checked = m_healthChecked;
    checked.insert(registryID);
    store(m_healthChecked, checked, &USBMTPDeviceWatcher::healthCheckedChanged);
}

// Device steps.

USBMTPDeviceWatcher::Progress USBMTPDeviceWatcher::stepProgress(const QString &id)
{
    QPointer<USBMTPDeviceWatcher> self(this);
    return [self, id](quint64 done, quint64 total) {
        // Called from the worker. A total of 0 gives 0.0 instead of a division by zero; 512 of
        // 2048 gives 0.25.
        const double fraction = total < 1 ? 0.0 : double(done) / double(total);
        postToMainThread([self, id, fraction] {
            // Progress still queued when its step has ended no longer matches the current id and
            // is dropped.
            if (self && self->m_transferringFileID == id)
                self->setTransferProgress(fraction);
        });
    };
}

QCoro::Task<> USBMTPDeviceWatcher::runTransferStepErased(QString id, QString label,
                                                         std::optional<double> deadline,
                                                         std::function<void(const Progress &)> work)
{
    // Running batches are deliberately absent from this test: deleteFiles() raises the batch count
    // before its own step, which would otherwise refuse itself.
    const auto busy = [this] { return m_transferringFileID || m_isScanning || m_stalledWork != 0; };
    if (busy())
        throw MTPError::busyInFernquarry();
    QPointer<USBMTPDeviceWatcher> self(this);
    auto stopping = stopNameTask();
    co_await stopping;
    if (!self)
        throw MTPError::busyInFernquarry();
    // Checked again because the watcher may have been taken during the wait. No suspension lies
    // between here and setTransferringFileID(), which claims it.
    if (busy())
        throw MTPError::busyInFernquarry();

    setTransferringFileID(id);
    // Shared because the work can outlive both this coroutine and the watcher once a deadline has
    // passed.
    auto stall = std::make_shared<StallState>();
    setTransferLabel(label);
    setTransferProgress(0.0);
    const Progress progress = stepProgress(id);

    std::function<void()> finished;
    if (deadline) {
        finished = [self, stall] {
            // Set at once, before the posted call has had its turn, so the stall branch below can
            // already see that the work is over. The `stalled` and `finished` flags are touched on
            // the main thread alone.
            stall->workEnded.store(true);
            postToMainThread([self, stall] {
                // Gives back the count taken in the stall branch; until then stalledWork keeps new
                // steps and scans out.
                if (stall->stalled && self) {
                    self->setStalledWork(self->m_stalledWork - 1);
                    self->appendSendTrace(QStringLiteral("The step that stopped responding has now ended"));
                }
                stall->finished = true;
            });
        };
    }
    auto race = runMTPStepRace(
        deadline, [work = std::move(work), progress] { work(progress); }, std::move(finished), sleeper);
    const std::exception_ptr failure = co_await race;
    // With the watcher gone there is no state to clear, but the caller still gets the step's
    // result or failure.
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    setTransferringFileID(std::nullopt);
    setTransferLabel(std::nullopt);
    setTransferProgress(std::nullopt);
    if (!failure)
        co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const MTPStalled &) {
        // Counts a stall only while the work still runs. Normally stalledWork goes from 0 to 1
        // here and back to 0 when the work ends. If the work ended just as the timer won, the
        // count stays 0, because the posted call may already have run and could not lower it.
        if (!stall->workEnded.load() && !stall->finished) {
            stall->stalled = true;
            setStalledWork(m_stalledWork + 1);
        }
    } catch (const MTPError &e) {
        // Both kinds mean the published devices or files are out of date, so a scan is due soon.
        if (e.kind() == MTPError::Kind::disconnected || e.kind() == MTPError::Kind::fileChanged)
            scheduleScan(0.5);
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

// Runs without a deadline, so a receive is never counted as stalled. The work captures the shared
// session pointer, which keeps the session object alive while the worker uses it.
QCoro::Task<QString> USBMTPDeviceWatcher::receive(MTPFileEntry entry, MTPDevice device)
{
    const QString folder = mtpTemporaryFolder(device.candidate.registryID);
    const std::shared_ptr<PersistentMTPSession> kept = keptSessionFor(device.candidate);
    const USBGarminCandidate candidate = device.candidate;
    auto step = runTransferStep<QString>(
        entry.id(), QStringLiteral("Receiving ") + entry.filename, std::nullopt,
        [kept, candidate, entry, folder, open = opener](const Progress &progress) -> QString {
            return withMTPSession(kept.get(), candidate, open, 10.0, [&](MTPSession &session) {
                return receiveFile(session, entry, folder, progress);
            });
        });
    co_return co_await step;
}

QCoro::Task<QStringList> USBMTPDeviceWatcher::deleteFiles(QList<MTPFileEntry> entries, MTPDevice device)
{
    if (!isMTPSendEnabled())
        throw MTPError::writesPaused();
    const std::shared_ptr<PersistentMTPSession> kept = keptSessionFor(device.candidate);
    // Held around the whole operation, so isBusy() puts scans off even before the step has claimed
    // the watcher and after it has let go.
    setBatchesRunning(m_batchesRunning + 1);
    QPointer<USBMTPDeviceWatcher> self(this);
    std::exception_ptr failure;
    QStringList notDeleted;
    try {
        auto step = runTransferStep<QStringList>(
            QStringLiteral("delete"),
            QStringLiteral("Deleting %1 file(s)").arg(QString::number(entries.size())), std::nullopt,
            [kept, entries](const Progress &) {
                return kept->withSession(
                    60.0, [&](MTPSession &session) { return deleteDeviceFiles(entries, session); });
            });
        notDeleted = co_await step;
    } catch (...) {
        // Kept for later so that the batch count comes down and the rescan is scheduled on failure
        // too; otherwise isBusy() would stay true and block every later scan.
        failure = std::current_exception();
    }
    if (self) {
        setBatchesRunning(m_batchesRunning - 1);
        // Needed after a failure as well, since some files may have been deleted before it. The
        // count is lowered first, so this batch no longer holds the scan back.
        scheduleScan(0.5);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return notDeleted;
}

} // namespace fq
