/*
 * Turns the form of a problem report or suggestion into one report, previews it, sends it and
 * records how that went. make() composes the device log at once, then gatherLogs() has a worker
 * fetch the volume section and the app log; both logs are held raw until buildReport() redacts
 * them. preparePreview() stores the built report, and send() sends that stored copy rather than
 * the form, so it has to come first. The phase goes from editing to sending and ends as sent or
 * failed; emailInstead() acts only after a failure.
 */
#include "diagnostics/reportproblemmodel.h"

#include "diagnostics/devicelog.h"
#include "platform/applogfile.h"
#include "platform/filereveal.h"
#include "preferences/apikeyfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace fq {

namespace {

struct GatheredLogs
{
    QString volumes;
    QString appLog;
};

} // namespace

// Members the caller has set are kept, so a test can replace one service and take the rest from
// here. openURL gets no default, which is why emailInstead() checks it before calling.
ReportProblemServices ReportProblemServices::withDefaults() const
{
    ReportProblemServices services = *this;
    if (services.appVersion.isEmpty())
        services.appVersion = QCoreApplication::applicationVersion();
    if (services.appBuild.isEmpty())
        services.appBuild = QStringLiteral("?");
    if (services.homePath.isEmpty())
        services.homePath = QDir::homePath();
    if (services.storedKeys.isEmpty()) {
        // The user's own service keys: a log line that quotes one must not carry it out.
        for (APIKeyKind kind : allAPIKeyKinds()) {
            const QString key = APIKeyFile::shared().key(kind);
            if (!key.isEmpty())
                services.storedKeys << key;
        }
    }
    if (services.appLogPath.isEmpty()) {
        services.appLogPath = AppLogFile::installedPath();
        if (services.appLogPath.isEmpty())
            services.appLogPath = AppLogFile::defaultPath();
    }
    if (!services.transport)
        services.transport = std::make_shared<NetworkReportTransport>();
    if (!services.collectVolumes)
        services.collectVolumes = [](const QList<GarminDevice> &devices) { return collectDriveReportVolumes(devices); };
    if (!services.revealFile)
        services.revealFile = [](const QString &path) { revealInFileManager(path); };
    return services;
}

ReportProblemModel::ReportProblemModel(std::optional<ReportContext> context, const QStringList &deviceModels,
                                       QString fallbackFolder, ReportProblemServices services,
                                       QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_fallbackFolder(std::move(fallbackFolder)),
      m_services(services.withDefaults())
{
    // Reads m_services, where the defaults are already filled in, and not the argument, whose
    // version and build may still be empty.
    m_system = currentReportSystemInfo(deviceModels, m_services.appVersion, m_services.appBuild);
}

ReportProblemModel::~ReportProblemModel() = default;

ReportProblemModel *ReportProblemModel::make(std::optional<ReportContext> context,
                                             const ReportDeviceSources &sources,
                                             ReportProblemServices services, QObject *parent)
{
    // Kept apart from the MTP names because the device log takes the drives' names alone, while
    // the report lists both.
    QStringList driveNames;
    for (const GarminDevice &device : sources.connectedDevices)
        driveNames << device.modelName;
    const QStringList deviceModels = driveNames + sources.mtpModelNames;
    auto *model = new ReportProblemModel(std::move(context), deviceModels, downloadsFolder(),
                                         std::move(services), parent);
    // m_gathering starts out true, so a suggestion has to clear it here or it would seem to be
    // gathering for good.
    if (model->isSuggestion()) {
        model->prepareForSuggestion();
        return model;
    }
    const ReportProblemServices &s = model->m_services;
    const DeviceLogEnvironment environment =
        DeviceLogEnvironment::gather(s.appVersion, s.appBuild, s.procRoot);
    const QString deviceLog =
        composeDeviceLog(sources.probeResults, driveNames, environment, sources.usbDevices,
                         sources.sendTraceLines, sources.driveSendLines, sources.nameTraceLines,
                         sources.launchLines);
    model->gatherLogs(deviceLog, sources.connectedDevices);
    return model;
}

void ReportProblemModel::gatherLogs(const QString &deviceLogText, const QList<GarminDevice> &devices)
{
    setGathering(true);
    // A result counts only while its number is the latest. With calls 1 and 2 running, the result
    // of 1 is dropped even if it arrives last.
    const quint64 generation = ++m_gatherGeneration;
    // The worker gets copies only: when the sheet closes first, the model and this watcher go
    // and the worker's result is simply dropped.
    auto *watcher = new QFutureWatcher<GatheredLogs>(this);
    // Connected before setFuture(), so that a worker that finishes quickly cannot do so unnoticed.
    connect(watcher, &QFutureWatcher<GatheredLogs>::finished, this,
            [this, watcher, generation, deviceLogText] {
                watcher->deleteLater();
                // A stale result leaves the gathering flag alone as well; that belongs to whoever
                // raised the number.
                if (generation != m_gatherGeneration)
                    return;
                const GatheredLogs logs = watcher->result();
                applyGathered(deviceLogText + logs.volumes, logs.appLog);
            });
    const DriveReportCollector collect = m_services.collectVolumes;
    const QString logPath = m_services.appLogPath;
    watcher->setFuture(QtConcurrent::run([collect, devices, logPath] {
        GatheredLogs logs;
        logs.volumes = mountedVolumesSection(collect(devices));
        // 86400 seconds is one day; of the entries in that span the newest 3000 at most are taken.
        logs.appLog = recentAppLogText(QDateTime::currentDateTimeUtc().addSecs(-86400), 3000, logPath);
        return logs;
    }));
}

void ReportProblemModel::applyGathered(const QString &deviceLog, const QString &appLog)
{
    m_deviceLog = deviceLog;
    m_appLog = appLog;
    // Both logs are stored before either signal goes out, so a listener that reads them sees the
    // pair complete.
    Q_EMIT logsChanged();
    setGathering(false);
}

bool ReportProblemModel::isSuggestion() const
{
    return m_context && *m_context == ReportContext::featureRequest();
}

void ReportProblemModel::prepareForSuggestion()
{
    // With both switches off, buildReport() leaves the logs out even if they had been gathered
    // already.
    setIncludeDeviceLog(false);
    setIncludeAppLog(false);
    ++m_gatherGeneration; // a gathering still running no longer counts
    setGathering(false);
}

std::variant<ProblemReport, ProblemReportError> ReportProblemModel::buildReport() const
{
    // Asks only for a name, a single @ and a domain with a dot inside it, all without blanks. It
    // does not show that the address exists.
    static const QRegularExpression address(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    const QString text = m_text.trimmed();
    if (text.isEmpty())
        return ProblemReportError::missingText;
    const QString email = m_email.trimmed();
    if (!email.isEmpty() && !address.match(email).hasMatch())
        return ProblemReportError::invalidEmail;

    ProblemReport report;
    report.schema = 1;
    report.text = text;
    if (!email.isEmpty())
        report.email = email;
    report.system = m_system;
    report.context = m_context;
    // A log still being gathered is simply absent, so a report can be built at any time. Redaction
    // has to come before the cut to the budget: a path or key cut in half might no longer be
    // recognised.
    if (m_includeDeviceLog && m_deviceLog)
        report.deviceLog = redactLogText(*m_deviceLog, m_services.homePath, m_services.storedKeys);
    if (m_includeAppLog && m_appLog)
        report.appLog = redactLogText(*m_appLog, m_services.homePath, m_services.storedKeys);
    return fitReportToBudget(report, reportByteLimit);
}

bool ReportProblemModel::preparePreview()
{
    auto built = buildReport();
    if (auto *error = std::get_if<ProblemReportError>(&built)) {
        const QString text = problemReportErrorText(*error);
        if (m_validationError != text) {
            m_validationError = text;
            Q_EMIT validationErrorChanged();
        }
        return false;
    }
    ProblemReport report = std::get<ProblemReport>(std::move(built));
    // An unset preview differs from every report, so the first one is always announced; later an
    // identical report emits nothing.
    if (m_preview != report) {
        m_preview = std::move(report);
        Q_EMIT previewChanged();
    }
    if (m_validationError) {
        m_validationError.reset();
        Q_EMIT validationErrorChanged();
    }
    return true;
}

QCoro::Task<void> ReportProblemModel::send()
{
    // No method here sets the phase back to editing, so one send gets through in the life of a
    // model, whether it succeeds or fails.
    if (!m_preview || m_phase.kind != Phase::Kind::editing)
        co_return;
    setPhase(Phase::sending());
    // The model can be deleted while the coroutine is suspended; after the co_await no member may
    // be touched until this pointer has been checked.
    QPointer<ReportProblemModel> self(this);
    // The frame keeps the transport alive even when the sheet closes while the report travels.
    const std::shared_ptr<ReportTransport> transport = m_services.transport;
    // Held in the frame, so the call after the final phase change reads nothing from the model.
    const std::function<void(const QString &)> reveal = m_services.revealFile;
    QCoro::Task<ReportSendOutcome> sending = transport->send(*m_preview, m_idempotencyKey, m_fallbackFolder);
    const ReportSendOutcome outcome = co_await sending;
    if (!self)
        co_return;
    if (outcome.kind == ReportSendOutcome::Kind::sent) {
        setPhase(Phase::sent(outcome.reference));
        co_return;
    }
    setPhase(Phase::failed(outcome.reason, outcome.savedFile));
    if (outcome.savedFile && reveal)
        reveal(*outcome.savedFile);
}

void ReportProblemModel::emailInstead()
{
    if (m_phase.kind != Phase::Kind::failed || !m_preview)
        return;
    const auto link = supportMailLink(*m_preview, m_phase.savedFile);
    if (link && m_services.openURL)
        m_services.openURL(*link);
}

void ReportProblemModel::setText(const QString &text)
{
    if (m_text == text)
        return;
    // The stored preview does not follow the form: new text is sent only after preparePreview()
    // has run again.
    m_text = text;
    Q_EMIT textChanged();
}

void ReportProblemModel::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void ReportProblemModel::setIncludeDeviceLog(bool on)
{
    if (m_includeDeviceLog == on)
        return;
    m_includeDeviceLog = on;
    Q_EMIT includeDeviceLogChanged();
}

void ReportProblemModel::setIncludeAppLog(bool on)
{
    if (m_includeAppLog == on)
        return;
    m_includeAppLog = on;
    Q_EMIT includeAppLogChanged();
}

void ReportProblemModel::setGathering(bool on)
{
    // The flag is true from construction, so the first gatherLogs() emits nothing here and only
    // the end of gathering is signalled.
    if (m_gathering == on)
        return;
    m_gathering = on;
    Q_EMIT gatheringChanged();
}

void ReportProblemModel::setPhase(const Phase &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

} // namespace fq
