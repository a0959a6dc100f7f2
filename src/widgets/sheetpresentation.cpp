#include "widgets/sheetpresentation.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWindow>

namespace fq {

namespace {

void openRaised(QDialog &sheet)
{
    sheet.open();
    sheet.raise();
    sheet.activateWindow();
}

// Waits on the window's first expose, then opens the sheet; a child of the sheet, so it goes
// with it.
class ExposeWatcher : public QObject
{
public:
    ExposeWatcher(QWindow &window, QDialog &sheet) : QObject(&sheet), m_window(&window), m_sheet(&sheet)
    {
        window.installEventFilter(this);
    }
    ~ExposeWatcher() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window counts as exposed before its expose event is delivered.
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            m_window->removeEventFilter(this);
            if (QDialog *sheet = m_sheet.data()) {
                openRaised(*sheet);
                deleteLater();
            }
        }
        return false;
    }

private:
    QPointer<QWindow> m_window;
    QPointer<QDialog> m_sheet;
};

} // namespace

void openSheetWhenShown(QDialog &sheet)
{
    QWidget *parent = sheet.parentWidget();
    QWidget *window = parent ? parent->window() : nullptr;
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle || handle->isExposed()) {
        openRaised(sheet);
        return;
    }
    new ExposeWatcher(*handle, sheet);
}

} // namespace fq
