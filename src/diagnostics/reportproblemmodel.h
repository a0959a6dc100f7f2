#pragma once

// The state and logic behind the sheet in which the user writes a problem report or a feature
// suggestion: the form, the logs gathered for it, validation, the preview (the exact report that
// will be sent), sending it once and the outcome. No widgets: the sheet binds to it.

#include "state/reportcontext.h"
#include "devices/drivereport.h"
#include "devices/garmindevice.h"
#include "diagnostics/problemreport.h"
#include "diagnostics/reportupload.h"
#include "mtp/mtpprobe.h"
#include "platform/usbsummaries.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace fq {

// Finds every mounted volume and describes it for the report; runs on a worker thread.
using DriveReportCollector = std::function<MountedDriveVolumes(const QList<GarminDevice> &devices)>;

// What a problem report's device log is composed from, as the main window knows it.
struct ReportDeviceSources
{
    QList<GarminDevice> connectedDevices; // the drive watcher's devices, in list order
    QStringList mtpModelNames;            // the MTP watcher's devices' display names, in list order
    QList<MTPProbeResult> probeResults;   // the MTP watcher's last results
    QList<USBDeviceSummary> usbDevices;   // the MTP watcher's last list of USB devices
    QStringList sendTraceLines;           // last MTP send trace, then the send log's MTP lines
    QStringList driveSendLines;           // the send log's lines about USB drives
    QStringList nameTraceLines;           // last GPX name-read trace, then the health trace
    QStringList launchLines;              // the launch log's recent lines
};

// The services the model uses, each replaceable by a test.
struct ReportProblemServices
{
    QString appVersion;                         // default: the application's version
    QString appBuild;                           // default: "?"
    QString homePath;                           // default: the user's home folder
    QStringList storedKeys;                     // default: the service keys in the key file
    QString appLogPath;                         // default: the installed log file, else its default place
    std::shared_ptr<ReportTransport> transport; // default: NetworkReportTransport
    DriveReportCollector collectVolumes;        // default: the mounted volumes of this computer
    std::function<void(const QString &path)> revealFile; // default: the file manager
    std::function<void(const QUrl &url)> openURL;        // default: nothing (the sheet sets it)
    QString procRoot = QStringLiteral("/proc");

    // Fills every empty member with its default.
    ReportProblemServices withDefaults() const;
};

class ReportProblemModel : public QObject
{
    Q_OBJECT
public:
    struct Phase
    {
        enum class Kind { editing, sending, sent, failed };
        Kind kind = Kind::editing;
        QString reference;
        QString reason;
        std::optional<QString> savedFile;

        static Phase editing() { return {}; }
        static Phase sending() { return {Kind::sending, {}, {}, {}}; }
        static Phase sent(const QString &reference) { return {Kind::sent, reference, {}, {}}; }
        static Phase failed(const QString &reason, std::optional<QString> savedFile)
        {
            return {Kind::failed, {}, reason, std::move(savedFile)};
        }
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    ReportProblemModel(std::optional<ReportContext> context, const QStringList &deviceModels,
                       QString fallbackFolder, ReportProblemServices services = {},
                       QObject *parent = nullptr);
    ~ReportProblemModel() override;

    // The main window's model: device models from the sources, Downloads as the fallback, and for
    // a problem report the device log composed now and the logs gathered in the background.
    static ReportProblemModel *make(std::optional<ReportContext> context, const ReportDeviceSources &sources,
                                    ReportProblemServices services = {}, QObject *parent = nullptr);

    // Starts gathering: the mounted-volume section and the app log on a worker; returns at once.
    void gatherLogs(const QString &deviceLogText, const QList<GarminDevice> &devices);
    bool isSuggestion() const;
    void prepareForSuggestion();
    // The report of the form as it stands, or why it cannot be made.
    std::variant<ProblemReport, ProblemReportError> buildReport() const;
    bool preparePreview();
    // Sends the preview once; later calls (and calls without a preview) do nothing.
    QCoro::Task<void> send();
    void emailInstead();

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    bool includeDeviceLog() const { return m_includeDeviceLog; }
    void setIncludeDeviceLog(bool on);
    bool includeAppLog() const { return m_includeAppLog; }
    void setIncludeAppLog(bool on);
    const std::optional<ReportContext> &context() const { return m_context; }
    const ReportSystemInfo &system() const { return m_system; }
    const std::optional<QString> &deviceLog() const { return m_deviceLog; }
    const std::optional<QString> &appLog() const { return m_appLog; }
    bool gathering() const { return m_gathering; }
    const Phase &phase() const { return m_phase; }
    const std::optional<QString> &validationError() const { return m_validationError; }
    const std::optional<ProblemReport> &preview() const { return m_preview; }
    QUuid idempotencyKey() const { return m_idempotencyKey; }
    QString fallbackFolder() const { return m_fallbackFolder; }
    const ReportProblemServices &services() const { return m_services; }
    void setURLOpener(std::function<void(const QUrl &)> openURL) { m_services.openURL = std::move(openURL); }

Q_SIGNALS:
    void textChanged();
    void emailChanged();
    void includeDeviceLogChanged();
    void includeAppLogChanged();
    void logsChanged();
    void gatheringChanged();
    void phaseChanged();
    void validationErrorChanged();
    void previewChanged();

private:
    void setGathering(bool on);
    void setPhase(const Phase &phase);
    void applyGathered(const QString &deviceLog, const QString &appLog);

    QString m_text;
    QString m_email;
    bool m_includeDeviceLog = true;
    bool m_includeAppLog = true;
    const std::optional<ReportContext> m_context;
    ReportSystemInfo m_system;
    std::optional<QString> m_deviceLog;
    std::optional<QString> m_appLog;
    bool m_gathering = true;
    Phase m_phase;
    std::optional<QString> m_validationError;
    std::optional<ProblemReport> m_preview;
    const QUuid m_idempotencyKey = QUuid::createUuid();
    const QString m_fallbackFolder;
    ReportProblemServices m_services;
    quint64 m_gatherGeneration = 0;
};

} // namespace fq
