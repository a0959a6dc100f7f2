#pragma once

// The one watcher of Garmin devices that speak MTP over USB. It hears USB devices arrive and
// leave, scans a moment later, probes the Garmins and publishes the usable devices and the
// problems; it runs every device step (receive, delete, send) one at a time under an optional
// deadline, so a device that stops answering never freezes the window; and after each scan it
// reads GPX titles and checks each device's Current.gpx in the background.
//
// Everything here lives on the main thread. Each published field has its own change signal, and
// storing an equal value emits nothing.

#include "state/mtpdevicewatcher.h"
#include "mtp/mtpprobe.h"
#include "mtp/mtpsend.h"
#include "mtp/mtptitlepass.h"
#include "mtp/mtpwatchdog.h"
#include "mtp/persistentmtpsessions.h"
#include "platform/usbeventsource.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace fq {

class USBMTPDeviceWatcher : public MTPDeviceWatcher
{
    Q_OBJECT
public:
    using Progress = MTPSession::Progress;
    using USBScan = std::function<QList<USBDeviceSummary>()>;
    using CandidateFinder = std::function<QList<USBGarminCandidate>(const QList<USBDeviceSummary> &)>;
    using Prober = std::function<MTPProbeResult(const USBGarminCandidate &, const MTPPipeOpener &,
                                                PersistentMTPSession *)>;
    using SendDeadline = std::function<double(qint64 bytes)>;

    // Without a source the watcher opens none (tests drive handleUSBEvent themselves).
    explicit USBMTPDeviceWatcher(std::unique_ptr<USBEventSource> source = {}, QObject *parent = nullptr);
    ~USBMTPDeviceWatcher() override;

    // Published.
    const QList<MTPDevice> &devices() const { return m_devices; }
    const QList<MTPProbeResult> &problems() const { return m_problems; }
    const QList<MTPProbeResult> &lastResults() const { return m_lastResults; }
    const QHash<quint64, QStringList> &healthNotices() const { return m_healthNotices; }
    const QSet<quint64> &healthChecked() const { return m_healthChecked; }
    const QStringList &healthTrace() const { return m_healthTrace; }
    const QList<USBDeviceSummary> &lastUSBDevices() const { return m_lastUSBDevices; }
    const QStringList &lastSendTrace() const { return m_lastSendTrace; }
    const QHash<QString, QString> &fileNames() const { return m_fileNames; }
    const QStringList &lastNameReadTrace() const { return m_lastNameReadTrace; }
    bool isScanning() const { return m_isScanning; }
    const std::optional<QString> &transferringFileID() const { return m_transferringFileID; }
    const std::optional<QString> &transferLabel() const { return m_transferLabel; }
    const std::optional<double> &transferProgress() const { return m_transferProgress; }
    int batchesRunning() const { return m_batchesRunning; }
    int stalledWork() const { return m_stalledWork; }

    // Written by the transfer operations.
    void setLastSendTrace(const QStringList &lines);
    void setBatchesRunning(int count);
    void setTransferringFileID(const std::optional<QString> &id);
    void setTransferLabel(const std::optional<QString> &label);
    void setTransferProgress(const std::optional<double> &progress);
    void setStalledWork(int count);

    int scansStarted() const { return m_scansStarted; }
    bool isBusy() const { return m_transferringFileID || m_batchesRunning > 0 || m_stalledWork > 0; }

    // Replaceable for tests and other transports.
    SendDeadline sendDeadline = defaultSendDeadline;
    MTPPipeOpener opener;
    PersistentMTPSessions *keptSessions = &PersistentMTPSessions::shared();
    USBScan usbScan;
    CandidateFinder findCandidates;
    Prober probe;
    // Scan delays and step deadlines; the boot clock in the application.
    Sleeper sleeper;

    void scheduleScan(double seconds) override;
    void handleUSBEvent();
    QCoro::Task<> rescan();
    QCoro::Task<> stopNameTask();
    bool hasNameTask() const { return bool(m_nameTask); }
    // The running (or last) title-and-health pass; a finished future when there is none.
    QFuture<void> nameTaskDone() const { return m_nameTask ? m_nameTask->done : QtFuture::makeReadyFuture(); }
    void applyScanResults(const QList<MTPProbeResult> &results);
    void appendSendTrace(const QString &text);
    void startNameAndHealthTask();

    static QString titleKey(const MTPFileEntry &entry, quint64 registryID);
    std::optional<QString> cachedTitle(const MTPFileEntry &entry, quint64 registryID) const;

    // One device step: refused while another step, a scan or a stalled step holds the watcher;
    // with a deadline, raced against the timer (MTPStalled when the timer wins).
    template <typename T>
    QCoro::Task<T> runTransferStep(QString id, QString label, std::optional<double> deadline,
                                   std::function<T(const Progress &)> work)
    {
        auto slot = std::make_shared<std::optional<T>>();
        auto step = runTransferStepErased(
            std::move(id), std::move(label), deadline,
            [work = std::move(work), slot](const Progress &progress) { *slot = work(progress); });
        co_await step;
        co_return std::move(**slot);
    }
    QCoro::Task<> runTransferStepErased(QString id, QString label, std::optional<double> deadline,
                                        std::function<void(const Progress &)> work);

    // Copies a device file into the device's temporary folder here; returns where it lies.
    QCoro::Task<QString> receive(MTPFileEntry entry, MTPDevice device);
    // Deletes device files; returns the names of those not deleted.
    QCoro::Task<QStringList> deleteFiles(QList<MTPFileEntry> entries, MTPDevice device);

    // Sends the planned files one after another into the device's GPX folder, under names that
    // clash with nothing there; stops at the first failure (a stall becomes one plain sentence).
    QCoro::Task<MTPBatchResult> sendBatch(QList<PlannedDeviceFile> files, MTPDevice device,
                                          std::optional<QString> itemsText, bool readBack);
    // One file: an attempt, a check of a half-sent object and one more attempt when the device
    // stopped answering; the verdict recorded and the send log appended.
    QCoro::Task<std::pair<MTPFileEntry, DeviceSendCheck>> sendOneFile(PlannedDeviceFile file,
                                                                      MTPDevice device, bool readBack);
    // Copies the sent file back here and counts it; never throws.
    QCoro::Task<DeviceSendCheck> readBackSentFile(DeviceSendCheck check, MTPFileEntry entry,
                                                  PlannedDeviceFile file, MTPDevice device,
                                                  QStringList *readBackLog);
    // Where send verdicts go.
    DeviceSendChecks *sendChecks = &DeviceSendChecks::shared();

    // Stops the USB event source (at quit).
    void closeEventSource();

    // The title-and-health pass is handed these; the current locale and zone in the application.
    MTPTitleFormat titleFormat;

Q_SIGNALS:
    void problemsChanged();
    void lastResultsChanged();
    void healthNoticesChanged();
    void healthCheckedChanged();
    void healthTraceChanged();
    void lastUSBDevicesChanged();
    void lastSendTraceChanged();
    void fileNamesChanged();
    void lastNameReadTraceChanged();
    void isScanningChanged();
    void transferringFileIDChanged();
    void transferLabelChanged();
    void transferProgressChanged();
    void batchesRunningChanged();
    void stalledWorkChanged();

protected:
    bool openPort() override;
    void addMatchingNotification(const QString &type) override;

private:
    template <typename V, typename Signal> void store(V &field, const V &value, Signal signal)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*signal)();
    }
    void setDevices(const QList<MTPDevice> &devices);
    void setIsScanning(bool on);
    void deferScan();
    QCoro::Task<> scanAfter(double seconds, std::stop_token stop);
    Progress stepProgress(const QString &id);
    MTPTitlePassSink titlePassSink();
    void applyTitle(const QString &title, const MTPFileEntry &entry, quint64 registryID);
    void applyHealthOutcome(const CurrentGPXCheckOutcome &outcome, quint64 registryID);
    std::shared_ptr<PersistentMTPSession> keptSessionFor(const USBGarminCandidate &candidate);
    QCoro::Task<MTPFileEntry> sendAttemptStep(const PlannedDeviceFile &file, const MTPDevice &device,
                                              std::shared_ptr<MTPTrace> trace,
                                              std::shared_ptr<PersistentMTPSession> kept,
                                              std::shared_ptr<MTPSendAttempt> attempt, bool sendDates,
                                              double deadline);

    std::unique_ptr<USBEventSource> m_source;
    QList<MTPDevice> m_devices;
    QList<MTPProbeResult> m_problems;
    QList<MTPProbeResult> m_lastResults;
    QHash<quint64, QStringList> m_healthNotices;
    QSet<quint64> m_healthChecked;
    QStringList m_healthTrace;
    QList<USBDeviceSummary> m_lastUSBDevices;
    QStringList m_lastSendTrace;
    QHash<QString, QString> m_fileNames;
    QStringList m_lastNameReadTrace;
    bool m_isScanning = false;
    std::optional<QString> m_transferringFileID;
    std::optional<QString> m_transferLabel;
    std::optional<double> m_transferProgress;
    int m_batchesRunning = 0;
    int m_stalledWork = 0;
    int m_scansStarted = 0;

    std::optional<std::stop_source> m_pendingScan;
    struct NameTask
    {
        QFuture<void> done;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    std::optional<NameTask> m_nameTask;
};

} // namespace fq
