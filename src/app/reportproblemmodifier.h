#pragma once

// Opens the report sheet over its main window when "FernquarryReportProblem" is posted (Help >
// Report a Problem…, Help > Suggest a Feature…, a failed device transfer's "Report This
// Problem…"), with a model made from the window's devices and launch log. One sheet at a time:
// a second request while it is open changes nothing. Also shows the keyboard shortcut sheet for
// "FernquarryShowShortcuts".

#include "diagnostics/reportproblemmodel.h"
#include "diagnostics/ui/reportproblemsheet.h"
#include "diagnostics/ui/shortcutssheet.h"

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
    ShortcutsSheet *shortcutsSheet() const { return m_shortcuts; }
    // What new models are made with (tests put a fake transport here).
    ReportProblemServices &services() { return m_services; }

    void present(std::optional<ReportContext> context);
    void dismiss();
    void showShortcuts();

private:
    bool answersForFrontWindow() const;
    ReportDeviceSources deviceSources() const;

    ContentView &m_content;
    ReportProblemServices m_services;
    QPointer<ReportProblemModel> m_model;
    QPointer<ReportProblemDialog> m_dialog;
    QPointer<ShortcutsSheet> m_shortcuts;
};

} // namespace fq
