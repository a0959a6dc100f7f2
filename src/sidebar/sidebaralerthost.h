#pragma once

// Shows the sidebar's alerts and sheets one at a time, window-modal over the main window. When
// several wait, the one of the lowest order goes first; each closes before the next opens.

#include <QPointer>
#include <QString>

#include <functional>
#include <map>

#include <QDialog>
class QMessageBox;
class QWidget;

namespace fq {

class SidebarAlertHost
{
public:
    // The orders of the sidebar's alerts and sheets; later features add theirs.
    enum Order {
        importReport = 1,
        baseCampReport = 2,
        importAgain = 3,
        importFailed = 4,
        deleteFile = 5,
        deleteFromDevice = 6,
        deviceError = 7,
        trackSimplified = 8,
        alreadyInLibrary = 9,
        fileExists = 10,
        mtpHelp = 12,
    };

    explicit SidebarAlertHost(QWidget *anchor) : m_anchor(anchor) {}
    ~SidebarAlertHost();

    // `make` builds the dialog when its turn comes (parented to the window); `closed` runs after
    // it closed. A second request of the same order while one waits replaces the waiting one.
    void present(int order, std::function<QDialog *(QWidget *window)> make, std::function<void()> closed = {});
    // An alert with a title, a message and "OK".
    void presentMessage(int order, const QString &title, const QString &message, std::function<void()> closed = {});
    // The alert that presentMessage shows, made for a `make` of present.
    static QMessageBox *messageBox(const QString &title, const QString &message, QWidget *window);

    QDialog *current() const { return m_current; }
    int waiting() const { return int(m_waiting.size()); }

private:
    struct Request
    {
        std::function<QDialog *(QWidget *)> make;
        std::function<void()> closed;
    };
    void showNext();

    QPointer<QWidget> m_anchor;
    QPointer<QDialog> m_current;
    std::map<int, Request> m_waiting;
};

} // namespace fq
