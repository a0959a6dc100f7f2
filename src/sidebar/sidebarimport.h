#pragma once

// The sidebar's own road into the library: picked GPX, KML, KMZ and FIT files become one new
// top-level list each, a picked BaseCamp export folder becomes one folder of lists. Before anything
// is written, a look-alike check asks "Import again?" when the library already holds a list with
// the same name and numbers of items. Files are read and parsed on a worker, one after another, and
// put into the library on the main thread in the order they were picked; the run then saves, lists
// the library again, shows everything on the map, zooms to fit and ends with a report or the
// "Import failed" alert.

#include "import/basecampimporter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace QCoro {
template <typename T> class Task;
}

namespace fq {

class AppState;
class ModelContext;

// What a file import without failures brought in, summed over its files.
struct ImportReport
{
    QUuid id;
    qint64 waypoints = 0;
    qint64 tracks = 0;
    qint64 routes = 0;
    qint64 brokenPointsSkipped = 0;
};

// "1 point was left out because its position is impossible (a device lost its position)." and
// the plural form; empty for 0.
QString brokenPointsSentence(qint64 count);

// The entries of a picked folder, hidden ones too, sorted by file name (plain comparison).
QStringList sortedFolderEntries(const QString &folderPath);

// Waiting for "Import again?": its text and what "Import Anyway" runs.
struct PendingImport
{
    QString message;
    std::function<void()> proceed;
};

class SidebarImportRunner : public QObject
{
    Q_OBJECT
public:
    // `sync` lists the library again into the window's items (before everything is shown).
    SidebarImportRunner(AppState &state, ModelContext &context, std::function<void()> sync,
                        QObject *parent = nullptr);
    ~SidebarImportRunner() override;

    // A check or a file run is under way (further picks are refused until it ends).
    bool isBusy() const { return m_busy; }

    // Picked files: the look-alike check (on a worker), then `lookAlikes` or the run. False when
    // busy, or when the library is gone (released at quit): nothing is read then.
    bool handlePickedFiles(const QStringList &paths);
    // Picked folder: the check over its entries, then `lookAlikes` or the folder import.
    bool handlePickedFolder(const QString &folderPath);
    // A picker that failed: "Import failed" with its description.
    void pickerFailed(const QString &description);

    // The file run without a check (what "Import Anyway" runs); false as above.
    bool importFiles(const QStringList &paths);
    // The folder import, at once, on the main thread.
    void importBaseCampFolder(const QString &folderPath);

    // Stops before the next file; the run ends as if the rest had not been picked.
    void cancel();

Q_SIGNALS:
    void busyChanged(bool busy);
    // The file being read now (1-based), for the progress dialog.
    void progress(const QString &fileName, int number, int count);
    // The check found look-alikes: ask, then run `proceed` for "Import Anyway".
    void lookAlikes(const fq::PendingImport &pending);
    void importReported(const fq::ImportReport &report);
    void baseCampReported(const fq::BaseCampImportResult &result);

private:
    QCoro::Task<void> checkThenRun(QStringList paths, QString folderPath, quint64 generation);
    QCoro::Task<void> runFiles(QStringList paths, quint64 generation);
    void setBusy(bool busy);
    void finishRun();

    AppState &m_state;
    QPointer<ModelContext> m_context;
    std::function<void()> m_sync;
    bool m_busy = false;
    bool m_cancelled = false;
    quint64 m_generation = 0;
};

} // namespace fq

Q_DECLARE_METATYPE(fq::ImportReport)
