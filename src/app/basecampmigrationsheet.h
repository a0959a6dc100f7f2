#pragma once

// The sheet that moves a whole BaseCamp library over in one go: BaseCamp's "FolderData.gfi" (the
// tree of folders and lists) plus one GPX file holding BaseCamp's whole collection (the items).
// It asks before touching a library that already holds folders or lists, runs the migration and
// shows what was built, or the one error that stopped it, in its third step.

#include "import/basecampmigration.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QWidget;

namespace fq {

class AppState;
class OpenPanelPicker;
class ModelContext;

class MigrationSheetView : public QDialog
{
    Q_OBJECT

public:
    // What the sheet asks of the main window around a migration.
    struct WindowHooks
    {
        // The library was emptied by "Replace library": forget what was shown and listed.
        std::function<void()> libraryEmptied;
        // The migration built its tree: show every library item and zoom the map to fit.
        std::function<void()> migrated;
    };

    // gfiPath: the "FolderData.gfi" found automatically, if any.
    MigrationSheetView(std::optional<QString> gfiPath, ModelContext &context, WindowHooks hooks,
                       QWidget *parent = nullptr);

    // The hooks that keep the window's state in step with a migration.
    static WindowHooks hooksFor(AppState &state);

    // The .gfi in use: the one chosen by hand, else the one found.
    std::optional<QString> gfiInUse() const { return m_resolvedGfiPath ? m_resolvedGfiPath : m_gfiPath; }
    const std::optional<MigrationReport> &report() const { return m_report; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // The "Start import" action: migrates at once into a library without folders and lists,
    // otherwise asks "Library already contains data." first.
    void startImport();
    // One migration, replacing the library or adding to it.
    void runMigration(bool replace);

    // The choosers' results, also what the file dialogs call.
    void chooseGfi(const QString &path);
    void chooseGPX(const QString &path);

private:
    // One file of the given types through the application's open panel, handed to `choose`.
    OpenPanelPicker *makeFilePicker(const QString &title, const QString &filterLabel, const QStringList &types,
                                    void (MigrationSheetView::*choose)(const QString &));
    void askBeforeMigrating();
    void refresh();
    void inkGPXLabel();
    void showReport();

    std::optional<QString> m_gfiPath;
    ModelContext &m_context;
    WindowHooks m_hooks;

    std::optional<QString> m_resolvedGfiPath;
    std::optional<QString> m_pickedGPXPath;
    std::optional<MigrationReport> m_report;
    std::optional<QString> m_errorMessage;
    QString m_saveError;
    QString m_gfiNotice; // what the .gfi lacked, under the report

    QScrollArea *m_scroll = nullptr;
    QWidget *m_foundRow = nullptr;
    QLabel *m_foundLabel = nullptr;
    QWidget *m_notFoundBox = nullptr;
    QLabel *m_gpxSymbol = nullptr;
    QLabel *m_gpxLabel = nullptr;
    QPushButton *m_startButton = nullptr;
    QWidget *m_reportBox = nullptr;
    QGridLayout *m_reportGrid = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorLabel = nullptr;
    QMessageBox *m_replaceConfirm = nullptr;
    OpenPanelPicker *m_gfiPicker = nullptr;
    OpenPanelPicker *m_gpxPicker = nullptr;
};

} // namespace fq
