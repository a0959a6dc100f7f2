#pragma once

// The Maps sheet: the Garmin map files of one drive-mounted Garmin or one card in the computer's
// reader, with their status; install by drop or "Choose Map…", the conflict question, copy
// progress with a way to stop, "Restore Backup to Device", removing maps the program installed,
// eject, and a problem report about the last failure. A window-modal dialog over the main window;
// every action is an operation of its DeviceMapsModel, the sheet only shows and asks.

#include "devicemaps/devicemapsmodel.h"
#include "diagnostics/ui/reportproblemsheet.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace fq {

class OpenPanelPicker;
class ReportProblemDialog;
class ReportProblemModel;
struct ReportDeviceSources;
struct ReportProblemServices;

class DeviceMapsSheet : public QDialog
{
    Q_OBJECT
public:
    // Makes the problem-report model of "Report This Problem…" (the application passes the
    // launch log's lines and its services); with none, the report is made without them.
    using ReportMaker = std::function<ReportProblemModel *(const ReportContext &context,
                                                           const QList<GarminDevice> &devices, QObject *parent)>;

    // The sheet owns the model. `onClose` dismisses the sheet; by default it closes itself.
    DeviceMapsSheet(DeviceMapsModel *model, std::function<void()> onClose, QWidget *parent = nullptr);
    ~DeviceMapsSheet() override;

    DeviceMapsModel *model() const { return m_model; }
    void setReportMaker(ReportMaker maker) { m_reportMaker = std::move(maker); }
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

    // The drop of these URLs, as the drop zone gets it; false when refused.
    bool dropURLs(const QList<QUrl> &urls);
    // "Done" (also Return).
    void donePressed();
    void ejectPressed();
    void reportPressed();
    void choosePressed();

    OpenPanelPicker *picker() const { return m_picker; }
    // The open confirmations and the report, while shown.
    QMessageBox *removeConfirmation() const { return m_removeBox; }
    QMessageBox *stopConfirmation() const { return m_stopBox; }
    ReportProblemDialog *reportDialog() const { return m_reportDialog; }
    bool isDropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool on);

    void reject() override; // Escape doesn't close the sheet

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildHeading(QVBoxLayout *layout);
    void refreshStorageLine();
    void refreshSupport();
    void refreshRows();
    void refreshStatus();
    void refreshEnabled();
    void askToRemove(const DeviceMapsModel::Row &row);
    void askToStop();
    QString storageSummary(const GarminDeviceStorage &storage) const;

    QPointer<DeviceMapsModel> m_model;
    std::function<void()> m_onClose;
    ReportMaker m_reportMaker;
    bool m_dropTargeted = false;
    bool m_ejecting = false;

    QWidget *m_storageLine = nullptr;
    QLabel *m_storageSummary = nullptr;
    QWidget *m_storagePickerRow = nullptr;
    QComboBox *m_storagePicker = nullptr;
    QWidget *m_cardPickerRow = nullptr;
    QComboBox *m_cardPicker = nullptr;
    QLabel *m_supportIcon = nullptr;
    QLabel *m_supportText = nullptr;
    QWidget *m_rowsHolder = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_dropZone = nullptr;
    QPushButton *m_chooseButton = nullptr;
    QList<QPushButton *> m_removeButtons;

    QWidget *m_pendingBox = nullptr;
    QLabel *m_pendingTitle = nullptr;
    QLabel *m_pendingMessage = nullptr;
    QWidget *m_pendingButtons = nullptr;
    QWidget *m_progressRow = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressLabel = nullptr;
    QWidget *m_doneBox = nullptr;
    QLabel *m_doneIcon = nullptr;
    QLabel *m_doneText = nullptr;
    QWidget *m_ejectRow = nullptr;
    QPushButton *m_ejectButton = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_reportButton = nullptr;
    QPushButton *m_restoreButton = nullptr;
    QPushButton *m_doneButton = nullptr;

    OpenPanelPicker *m_picker = nullptr;
    QPointer<QMessageBox> m_removeBox;
    QPointer<QMessageBox> m_stopBox;
    QPointer<ReportProblemDialog> m_reportDialog;
};

// The free-map download sites linked from the sheet's footer.
QStringList freeMapSites();

// The picture of a symbol the sheet shows ("lock.fill", "checkmark.circle" …), drawn here for the
// names the shared set lacks.
QPixmap mapsSymbolPixmap(const QString &name, const QColor &colour, int size);

} // namespace fq
