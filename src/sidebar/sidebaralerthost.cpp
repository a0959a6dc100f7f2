#include "sidebar/sidebaralerthost.h"

#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace fq {

SidebarAlertHost::~SidebarAlertHost()
{
    if (m_current)
        m_current->deleteLater();
}

void SidebarAlertHost::present(int order, std::function<QDialog *(QWidget *)> make, std::function<void()> closed)
{
    m_waiting[order] = {std::move(make), std::move(closed)};
    if (!m_current)
        showNext();
}

void SidebarAlertHost::presentMessage(int order, const QString &title, const QString &message,
                                      std::function<void()> closed)
{
    present(
        order, [title, message](QWidget *window) { return messageBox(title, message, window); },
        std::move(closed));
}

QMessageBox *SidebarAlertHost::messageBox(const QString &title, const QString &message, QWidget *window)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("sidebarAlert"));
    return box;
}

void SidebarAlertHost::showNext()
{
    if (m_waiting.empty() || !m_anchor)
        return;
    Request request = std::move(m_waiting.begin()->second);
    m_waiting.erase(m_waiting.begin());
    QDialog *dialog = request.make(m_anchor->window());
    if (!dialog) {
        showNext();
        return;
    }
    m_current = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [this, closed = std::move(request.closed)] {
        if (closed)
            closed();
        m_current = nullptr;
        // The next one opens after this one has gone.
        QTimer::singleShot(0, m_anchor, [this] { showNext(); });
    });
    dialog->open();
}

} // namespace fq
