#pragma once

// The sheet in which the user writes a problem report or a feature suggestion, reads exactly
// what will be sent, sends it and sees the outcome. A view over a ReportProblemModel: the main
// window shows it in a window-modal dialog (ReportProblemDialog), the Maps sheet inside itself.

#include "diagnostics/reportproblemmodel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace fq {

class ReportProblemModel;

class ReportProblemSheet : public QWidget
{
    Q_OBJECT
public:
    enum class Screen { form, preview, sent, failed };

    ReportProblemSheet(ReportProblemModel *model, std::function<void()> onClose, QWidget *parent = nullptr);

    ReportProblemModel *model() const { return m_model; }
    Screen screen() const;
    bool showingPreview() const { return m_showingPreview; }
    // The button Return presses on the current screen.
    QPushButton *defaultButton() const;
    // Escape: the form's Cancel; nothing on the other screens.
    void cancelByKey();
    // Whether the sheet may be dismissed now (not while the report is being sent).
    bool canDismiss() const;
    // The height the current screen needs at the sheet's width. The preview's box gives up
    // height (down to a smallest one) when that is more than `room`.
    int fittedHeight(int room);

    static constexpr int previewBoxHeight = 320;
    static constexpr int smallestPreviewBoxHeight = 120;

private:
    QWidget *buildForm();
    QWidget *buildPreview();
    QWidget *buildSent();
    QWidget *buildFailed();
    void refresh();
    void previewPressed();
    void sendPressed();
    void close();

    QPointer<ReportProblemModel> m_model;
    std::function<void()> m_onClose;
    bool m_showingPreview = false;

    QLabel *m_title = nullptr;
    QList<QWidget *> m_screens;
    // Form.
    QLabel *m_contextLine = nullptr;
    QLabel *m_prompt = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QLineEdit *m_email = nullptr;
    QWidget *m_switches = nullptr;
    QCheckBox *m_includeDeviceLog = nullptr;
    QCheckBox *m_includeAppLog = nullptr;
    QLabel *m_alsoIncluded = nullptr;
    QLabel *m_validation = nullptr;
    QWidget *m_collecting = nullptr;
    QPushButton *m_formCancel = nullptr;
    QPushButton *m_previewButton = nullptr;
    // Preview.
    QLabel *m_trimmedNote = nullptr;
    QPlainTextEdit *m_previewText = nullptr;
    QWidget *m_sending = nullptr;
    QPushButton *m_previewCancel = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_send = nullptr;
    // Sent.
    QLabel *m_sentLine = nullptr;
    QLabel *m_thanks = nullptr;
    QPushButton *m_done = nullptr;
    // Failed.
    QLabel *m_reason = nullptr;
    QLabel *m_savedLine = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_emailInstead = nullptr;
};

// The window-modal dialog the main window shows the sheet in: Escape and the close button go
// through the sheet, so neither can end a send half way.
class ReportProblemDialog : public QDialog
{
    Q_OBJECT
public:
    ReportProblemDialog(ReportProblemModel *model, QWidget *parent);
    ReportProblemSheet *sheet() const { return m_sheet; }

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The sheet's own height at its fixed width, within the window it stands over.
    void fitToContent();
    // Room kept between the sheet and the edges of that window.
    static constexpr int windowInset = 8;

    ReportProblemSheet *m_sheet = nullptr;
};

// "device transfer" → "Device Transfer"
QString capitalizedWords(const QString &text);

} // namespace fq
