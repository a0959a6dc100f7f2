#pragma once

// The one way the application asks for files or folders to open: a request flag that a view turns
// on, a window-modal file dialog that never blocks, and a callback with what the user chose.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class QFileDialog;
class QWidget;

namespace fq {

// Attach one to the view that asks. Turning `presented` on (a change from off to on) opens a
// new file dialog over the view's window; the flag stays on while the dialog is open, so asking
// again meanwhile opens nothing more. When the dialog closes the flag goes off first, and only a
// confirmed, non-empty choice reaches `onPick`, in the dialog's order.
class OpenPanelPicker : public QObject
{
    Q_OBJECT
public:
    using PickHandler = std::function<void(const QList<QUrl> &)>;

    // types: file name extensions the user may choose ("gpx", "fit"), used only for files;
    // multiple: several items may be chosen; folders: folders only (else files only).
    OpenPanelPicker(QWidget *host, QStringList types, bool multiple, bool folders, PickHandler onPick);

    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);

    // The dialog's title and the name shown for the filter ("GPX files"); both optional.
    void setTitle(const QString &title) { m_title = title; }
    void setFilterLabel(const QString &label) { m_filterLabel = label; }
    // Where the dialog starts; the home folder when not set.
    void setDirectory(const QString &directory) { m_directory = directory; }

    const QStringList &types() const { return m_types; }
    bool allowsMultiple() const { return m_multiple; }
    bool choosesFolders() const { return m_folders; }
    // "*.gpx *.fit" (or "GPX files (*.gpx *.fit)" with a label); empty for folders or no types.
    QString nameFilter() const;
    static QString nameFilterFor(const QStringList &types, const QString &label = {});

    // The open dialog, while it is open (for tests and for closing it with the view).
    QFileDialog *panel() const { return m_panel; }

Q_SIGNALS:
    void presentedChanged(bool presented);

private:
    void showPanel();
    void panelFinished(int result);

    QWidget *m_host;
    QStringList m_types;
    bool m_multiple;
    bool m_folders;
    PickHandler m_onPick;
    bool m_presented = false;
    QString m_title;
    QString m_filterLabel;
    QString m_directory;
    QPointer<QFileDialog> m_panel;
};

} // namespace fq
