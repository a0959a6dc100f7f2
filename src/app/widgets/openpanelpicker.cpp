/*
 * Drives a file dialog from an on/off flag. Turning the flag on leads through setPresented to
 * showPanel; the dialog's finished signal leads to panelFinished, which reads the choice, turns
 * the flag off and then calls the handler.
 */
#include "app/widgets/openpanelpicker.h"

#include <QDir>
#include <QFileDialog>
#include <QWidget>

namespace fq {

OpenPanelPicker::OpenPanelPicker(QWidget *host, QStringList types, bool multiple, bool folders,
                                 PickHandler onPick)
    : QObject(host), m_host(host), m_types(std::move(types)), m_multiple(multiple), m_folders(folders),
      m_onPick(std::move(onPick))
{
}

QString OpenPanelPicker::nameFilterFor(const QStringList &types, const QString &label)
{
    // Types " .gpx", "fit" and "" give "*.gpx *.fit": spaces and one leading dot are removed, and
    // empty entries are dropped.
    QStringList patterns;
    for (const QString &type : types) {
        QString suffix = type.trimmed();
        if (suffix.startsWith(QLatin1Char('.')))
            suffix.remove(0, 1);
        if (!suffix.isEmpty())
            patterns.append(QStringLiteral("*.") + suffix);
    }
    if (patterns.isEmpty())
        return {};
    const QString joined = patterns.join(QLatin1Char(' '));
    return label.isEmpty() ? joined : label + QStringLiteral(" (") + joined + QLatin1Char(')');
}

QString OpenPanelPicker::nameFilter() const
{
    return m_folders ? QString() : nameFilterFor(m_types, m_filterLabel);
}

void OpenPanelPicker::setPresented(bool presented)
{
    if (presented == m_presented)
        return;
    // Stored before the signal, so a listener that reads isPresented() sees the new value.
    m_presented = presented;
    Q_EMIT presentedChanged(presented);
    if (presented)
        showPanel();
}

void OpenPanelPicker::showPanel()
{
    auto *panel = new QFileDialog(m_host ? m_host->window() : nullptr, m_title,
                                  m_directory.isEmpty() ? QDir::homePath() : m_directory);
    panel->setObjectName(QStringLiteral("openPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    if (m_folders) {
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly);
    } else {
        panel->setFileMode(m_multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        // Without a filter the dialog offers files of every type.
        if (const QString filter = nameFilter(); !filter.isEmpty())
            panel->setNameFilter(filter);
    }
    connect(panel, &QFileDialog::finished, this, &OpenPanelPicker::panelFinished);
    m_panel = panel;
    panel->open(); // window-modal, returns at once
}

void OpenPanelPicker::panelFinished(int result)
{
    QList<QUrl> chosen;
    // The choice must be read before m_panel is cleared.
    if (m_panel && result == QDialog::Accepted)
        chosen = m_panel->selectedUrls();
    m_panel = nullptr;
    // With the flag already off, the handler can ask for another dialog.
    setPresented(false);
    if (result == QDialog::Accepted && !chosen.isEmpty() && m_onPick)
        m_onPick(chosen);
}

} // namespace fq
