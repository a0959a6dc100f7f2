#pragma once

// Opens the report sheet over its main window when "FernquarryReportProblem" is posted (Help >
// Report a Problem…, Help > Suggest a Feature…, a failed device transfer's "Report This
// Problem…"), with a model made from the window's devices and launch log. One sheet at a time:
// a second request while it is open changes nothing.

#include "diagnostics/reportproblemmodel.h"
#include "diagnostics/ui/reportproblemsheet.h"

#include <QObject>
#include <QPointer>

namespace fq {

class ContentView;

class ReportProblemModifier : public QObject
{
    Q_OBJECT
public:
    explicit ReportProblemModifier(ContentView &content);

    // The model of the open sheet; none while no sheet is shown.
    ReportProblemModel *model() const { return m_model; }
    ReportProblemDialog *dialog() const { return m_dialog; }
    // What new models are made with (tests put a fake transport here).
    ReportProblemServices &services() { return m_services; }

    void present(std::optional<ReportContext> context);
    void dismiss();

private:
    ReportDeviceSources deviceSources() const;

    ContentView &m_content;
    ReportProblemServices m_services;
    QPointer<ReportProblemModel> m_model;
    QPointer<ReportProblemDialog> m_dialog;
};

} // namespace fq
