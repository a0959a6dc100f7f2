#pragma once

// The geotag sheet: choose a folder of photos, a track of the library and the camera clock offset,
// look at the photos that fall on the track, then pin them on the map or write their positions
// into copies (a "Geotagged" folder next to the photos) or into the originals. A window-modal
// dialog; each opening starts afresh.

#include "geotag/geotagsheetmodel.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QMessageBox;
class QProgressDialog;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace fq {

class GeotagSheet : public QDialog
{
    Q_OBJECT
public:
    // What the sheet asks of its window and of the desktop.
    struct Hooks
    {
        // Show on Map: the photo pins replace the window's find results, and the map moves to
        // (latitude, longitude) with the given span in degrees.
        std::function<void(const QList<FindResult> &)> setFindResults;
        std::function<void(double latitude, double longitude, double span)> zoomTo;
        // Shows the copies folder in the file manager (revealInFileManager when unset).
        std::function<void(const QString &path)> reveal;
        // Asks for a photo folder and calls `chosen` with it when the user confirms (a window-modal
        // directory dialog when unset).
        std::function<void(QWidget *parent, std::function<void(const QString &)> chosen)> chooseFolder;
    };

    GeotagSheet(ModelContext &context, Hooks hooks, QWidget *parent = nullptr);
    ~GeotagSheet() override;

    GeotagSheetModel &model() const { return *m_model; }
    Hooks &hooks() { return m_hooks; }

    // The "Camera clock: UTC+2.0 h" text.
    static QString offsetText(double hours);

    // The buttons' actions.
    void chooseFolder();
    void showOnMap();
    // Asks before writing into copies or into the originals.
    void confirmWrite(bool originals);

    // The open confirmation and progress dialogs, if any (for tests).
    QMessageBox *confirmation() const { return m_confirm; }
    QProgressDialog *progressDialog() const { return m_progress; }

private:
    void build();
    void refresh();
    void refreshTracks();
    void refreshMatches();
    void runJob(const GeotagSheetModel::Job &job, const QString &label);
    void write(bool originals);

    GeotagSheetModel *m_model;
    Hooks m_hooks;

    QLabel *m_folderLabel = nullptr;
    QComboBox *m_trackPicker = nullptr;
    QLabel *m_offsetLabel = nullptr;
    QToolButton *m_offsetDown = nullptr;
    QToolButton *m_offsetUp = nullptr;
    QTreeWidget *m_list = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLabel *m_countLabel = nullptr;
    QPushButton *m_showOnMap = nullptr;
    QPushButton *m_writeCopies = nullptr;
    QPushButton *m_writeOriginals = nullptr;
    QMessageBox *m_confirm = nullptr;
    QProgressDialog *m_progress = nullptr;
    QList<Geotagger::Match> m_shownMatches;
};

} // namespace fq
