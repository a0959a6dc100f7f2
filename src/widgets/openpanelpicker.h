#pragma once

// Every open panel of the application: a file or folder chooser that opens when its flag turns
// true, modeless (the application stays usable while it is open), and sets the flag back to false
// when it closes; only a confirmed, non-empty choice is picked. The same panel asks where a new
// file goes when it is a save panel, window-modal. Neither runs a nested event loop.
// Tests put a responder in place of the dialog.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace fq {

class OpenPanelPicker : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString title;
        // Extensions without the dot, found in any letter case; empty: every file.
        QStringList extensions;
        // The filter's name in the panel, e.g. "GPS files".
        QString filterName;
        bool folders = false;  // choose one folder instead of files
        bool multiple = false; // several files at once
        // A save panel: one new or existing file, proposed as `suggestedName` in `directory`,
        // given the first extension when the user types none.
        bool save = false;
        QString directory;
        QString suggestedName;
    };

    // Answers a panel in place of the user, a turn after it opens: the chosen paths, or nothing
    // for Cancel.
    using Responder = std::function<std::optional<QStringList>(OpenPanelPicker &picker)>;

    OpenPanelPicker(QWidget *window, Options options, QObject *parent = nullptr);
    ~OpenPanelPicker() override;

    const Options &options() const { return m_options; }

    bool isPresented() const { return m_presented; }
    // Acts only on a change to true: opens the panel. False closes an open panel as cancelled.
    void setPresented(bool presented);

    // The open dialog, while there is one (null under a responder).
    QFileDialog *dialog() const;
    // Closes the panel with these paths (empty optional: cancelled).
    void complete(const std::optional<QStringList> &paths);

    // A process-wide stand-in for every panel; empty restores the real dialog.
    static void setResponder(Responder responder);
    // The name filter the dialog shows for the options: every letter case of each extension (a
    // save panel's shows the extensions as they are, "PDF (*.pdf)").
    static QString nameFilter(const Options &options);

Q_SIGNALS:
    void presentedChanged(bool presented);
    void picked(const QStringList &paths);
    void cancelled();

private:
    void open();

    QPointer<QWidget> m_window;
    Options m_options;
    bool m_presented = false;
    QPointer<QFileDialog> m_dialog;
};

} // namespace fq
