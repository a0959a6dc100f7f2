#include "widgets/openpanelpicker.h"

#include <QFileDialog>
#include <QTimer>

namespace fq {

namespace {

OpenPanelPicker::Responder &panelResponder()
{
    static OpenPanelPicker::Responder responder;
    return responder;
}

// "gpx" → "*.[gG][pP][xX]": the panel's filter matches by case on Linux, files from cameras and
// devices are often upper case.
QString anyCasePattern(const QString &extension)
{
    QString pattern = QStringLiteral("*.");
    for (const QChar c : extension) {
        if (c.toLower() != c.toUpper())
            pattern += u'[' + QString(c.toLower()) + QString(c.toUpper()) + u']';
        else
            pattern += c;
    }
    return pattern;
}

} // namespace

OpenPanelPicker::OpenPanelPicker(QWidget *window, Options options, QObject *parent)
    : QObject(parent), m_window(window), m_options(std::move(options))
{
}

OpenPanelPicker::~OpenPanelPicker()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

QFileDialog *OpenPanelPicker::dialog() const
{
    return m_dialog.data();
}

void OpenPanelPicker::setResponder(Responder responder)
{
    panelResponder() = std::move(responder);
}

QString OpenPanelPicker::nameFilter(const Options &options)
{
    if (options.extensions.isEmpty())
        return {};
    QStringList patterns;
    for (const QString &extension : options.extensions)
        patterns << (options.save ? QStringLiteral("*.") + extension : anyCasePattern(extension));
    return (options.filterName.isEmpty() ? QStringLiteral("Files") : options.filterName) +
           QStringLiteral(" (") + patterns.join(u' ') + u')';
}

void OpenPanelPicker::setPresented(bool presented)
{
    if (presented == m_presented)
        return;
    m_presented = presented;
    Q_EMIT presentedChanged(presented);
    if (presented)
        open();
    else if (m_dialog)
        m_dialog->reject();
}

void OpenPanelPicker::open()
{
    if (panelResponder()) {
        // Answered after this turn, as a real panel would be, by the responder in place then.
        QPointer<OpenPanelPicker> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->m_presented)
                return;
            if (const Responder &answer = panelResponder()) {
                const std::optional<QStringList> paths = answer(*self);
                self->complete(paths);
            }
        });
        return;
    }
    auto *dialog = new QFileDialog(m_window, m_options.title);
    m_dialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // An open panel is modeless: the window behind stays usable while it is open. A save panel
    // holds its window until it is answered.
    dialog->setWindowModality(m_options.save ? Qt::WindowModal : Qt::NonModal);
    dialog->setAcceptMode(m_options.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (m_options.save) {
        dialog->setFileMode(QFileDialog::AnyFile);
        if (const QString filter = nameFilter(m_options); !filter.isEmpty())
            dialog->setNameFilter(filter);
        if (!m_options.extensions.isEmpty())
            dialog->setDefaultSuffix(m_options.extensions.first());
        if (!m_options.directory.isEmpty())
            dialog->setDirectory(m_options.directory);
        dialog->selectFile(m_options.suggestedName);
    } else if (m_options.folders) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(m_options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (const QString filter = nameFilter(m_options); !filter.isEmpty()) {
            dialog->setNameFilter(filter);
            dialog->setOption(QFileDialog::HideNameFilterDetails);
        }
    }
    QPointer<OpenPanelPicker> self(this);
    connect(dialog, &QFileDialog::finished, this, [self, dialog](int result) {
        if (!self || self->m_dialog != dialog)
            return;
        self->m_dialog = nullptr;
        self->complete(result == QDialog::Accepted ? std::optional<QStringList>(dialog->selectedFiles())
                                                   : std::nullopt);
    });
    // Neither way runs a nested event loop; open() would make an open panel window-modal too.
    if (m_options.save)
        dialog->open();
    else
        dialog->show();
}

void OpenPanelPicker::complete(const std::optional<QStringList> &paths)
{
    if (!m_presented)
        return;
    if (m_dialog) {
        QFileDialog *dialog = m_dialog;
        m_dialog = nullptr;
        dialog->close();
    }
    m_presented = false;
    Q_EMIT presentedChanged(false);
    // A panel confirmed with nothing chosen picks nothing, as a cancelled one.
    if (paths && !paths->isEmpty())
        Q_EMIT picked(*paths);
    else
        Q_EMIT cancelled();
}

} // namespace fq
