#include "app/reportproblemmodifier.h"

#include "app/appinfo.h"
#include "app/contentview.h"
#include "app/launchlog.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "devices/devicesendchecks.h"
#include "devices/volumewatcher.h"
#include "diagnostics/ui/reportproblemsheet.h"
#include "mtp/usbmtpdevicewatcher.h"

#include <QApplication>

namespace fq {

ReportProblemModifier::ReportProblemModifier(ContentView &content) : QObject(&content), m_content(content)
{
    setObjectName(QStringLiteral("reportProblemModifier"));
    m_services.appVersion = appinfo::version();
    m_services.appBuild = appinfo::build();
    CommandBus::shared().observe(
        QStringLiteral("FernquarryReportProblem"), this, [this](const Command &command) {
            if (m_model || !m_content.answersForFrontWindow())
                return; // one sheet at a time: the open one keeps its model and context
            // Only a ReportContext counts as one; anything else is a report without context.
            std::optional<ReportContext> context;
            if (command.object.metaType() == QMetaType::fromType<ReportContext>())
                context = command.object.value<ReportContext>();
            present(context);
        });
}

ReportDeviceSources ReportProblemModifier::deviceSources() const
{
    ReportDeviceSources sources;
    if (const auto *drives = qobject_cast<const VolumeWatcher *>(m_content.appState()->deviceWatcher()))
        sources.connectedDevices = drives->connectedDevices();
    if (const auto *mtp = qobject_cast<const USBMTPDeviceWatcher *>(m_content.appState()->mtpWatcher())) {
        for (const MTPDevice &device : mtp->devices())
            sources.mtpModelNames << mtpDeviceDisplayName(device);
        sources.probeResults = mtp->lastResults();
        sources.usbDevices = mtp->lastUSBDevices();
        sources.sendTraceLines = mtp->lastSendTrace();
        sources.nameTraceLines = mtp->lastNameReadTrace() + mtp->healthTrace();
    }
    sources.sendTraceLines += DeviceSendChecks::shared().logLines(DeviceSendChecks::Path::mtp);
    sources.driveSendLines = DeviceSendChecks::shared().logLines(DeviceSendChecks::Path::drive);
    sources.launchLines = LaunchLog::shared().recentLines();
    return sources;
}

void ReportProblemModifier::present(std::optional<ReportContext> context)
{
    if (m_model)
        return;
    m_model = ReportProblemModel::make(std::move(context), deviceSources(), m_services, this);
    m_dialog = new ReportProblemDialog(m_model, m_content.window());
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &QDialog::finished, this, [this] {
        // Closing drops the model; a gathering still running finishes into nothing.
        if (m_model)
            m_model->deleteLater();
        m_model = nullptr;
    });
    m_dialog->open();
}

void ReportProblemModifier::dismiss()
{
    if (m_dialog)
        m_dialog->reject();
}

} // namespace fq
