#include "sidebar/sidebarimport.h"

#include "state/appstate.h"
#include "state/tourcontroller.h"
#include "import/duplicateimport.h"
#include "import/gpximporter.h"
#include "formats/importfile.h"
#include "import/trackpointpacker.h"
#include "library/gpxlist.h"
#include "library/librarylog.h"
#include "library/librarystoreerror.h"
#include "library/modelcontext.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace fq {

QString brokenPointsSentence(qint64 count)
{
    if (count < 1)
        return {};
    const bool one = count == 1;
    return QString::number(count) + QStringLiteral(" point") +
           (one ? QStringLiteral(" was") : QStringLiteral("s were")) + QStringLiteral(" left out because ") +
           (one ? QStringLiteral("its") : QStringLiteral("their")) +
           QStringLiteral(" position is impossible (a device lost its position).");
}

QStringList sortedFolderEntries(const QString &folderPath)
{
    // Hidden entries too; a folder that cannot be listed gives nothing here (the import says why).
    const QDir folder(folderPath);
    QStringList names = folder.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a < b; });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &name : names)
        paths.append(folder.filePath(name));
    return paths;
}

SidebarImportRunner::SidebarImportRunner(AppState &state, ModelContext &context, std::function<void()> sync,
                                         QObject *parent)
    : QObject(parent), m_state(state), m_context(&context), m_sync(std::move(sync))
{
}

SidebarImportRunner::~SidebarImportRunner()
{
    // A chain still waiting on a worker finds its generation gone and writes nothing.
    ++m_generation;
}

void SidebarImportRunner::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void SidebarImportRunner::pickerFailed(const QString &description)
{
    m_state.setImportError(description);
    m_state.setShowImportError(true);
}

bool SidebarImportRunner::handlePickedFiles(const QStringList &paths)
{
    if (m_busy)
        return false;
    setBusy(true);
    m_cancelled = false;
    checkThenRun(paths, QString(), ++m_generation);
    return true;
}

bool SidebarImportRunner::handlePickedFolder(const QString &folderPath)
{
    if (m_busy)
        return false;
    setBusy(true);
    m_cancelled = false;
    checkThenRun(sortedFolderEntries(folderPath), folderPath, ++m_generation);
    return true;
}

QCoro::Task<void> SidebarImportRunner::checkThenRun(QStringList paths, QString folderPath, quint64 generation)
{
    QPointer<SidebarImportRunner> self(this);
    // A file can only look like a list of its own name, so only files named like some list are
    // read. Reading and parsing them may take seconds: a worker does it, the lists are compared
    // here, where the models live.
    QSet<QString> listNames;
    for (const GPXList *list : m_context->fetch<GPXList>())
        listNames.insert(list->name().toCaseFolded());
    QStringList candidates;
    for (const QString &path : paths) {
        if (listNames.contains(QFileInfo(path).completeBaseName().toCaseFolded()))
            candidates.append(path);
    }
    QFuture<QList<ImportFileCounts>> counting = QtConcurrent::run(countImportFiles, candidates);
    const QList<ImportFileCounts> counts = co_await counting;
    if (!self || generation != m_generation || !m_context)
        co_return;
    if (m_cancelled) {
        // Cancelled while checking: nothing was written, nothing is.
        setBusy(false);
        co_return;
    }
    const QStringList entries = duplicateImportEntries(counts, m_context->fetch<GPXList>());
    const bool folder = !folderPath.isNull();
    if (!entries.isEmpty()) {
        setBusy(false);
        PendingImport pending;
        pending.message = duplicateImportWarning(entries);
        if (folder)
            pending.proceed = [self, folderPath] {
                if (self && !self->m_busy)
                    self->importBaseCampFolder(folderPath);
            };
        else
            pending.proceed = [self, paths] {
                if (self)
                    self->importFiles(paths);
            };
        Q_EMIT lookAlikes(pending);
        co_return;
    }
    if (folder) {
        setBusy(false);
        importBaseCampFolder(folderPath);
        co_return;
    }
    co_await runFiles(std::move(paths), generation);
}

bool SidebarImportRunner::importFiles(const QStringList &paths)
{
    if (m_busy)
        return false;
    setBusy(true);
    m_cancelled = false;
    runFiles(paths, ++m_generation);
    return true;
}

void SidebarImportRunner::cancel()
{
    m_cancelled = true;
}

QCoro::Task<void> SidebarImportRunner::runFiles(QStringList paths, quint64 generation)
{
    QPointer<SidebarImportRunner> self(this);
    ImportReport report;
    QStringList errors;
    const int count = int(paths.size());
    int done = 0;
    for (int index = 0; index < count; ++index) {
        if (m_cancelled)
            break;
        ++done;
        const QString path = paths[index];
        Q_EMIT progress(QFileInfo(path).fileName(), index + 1, count);
        // Read and parsed on a worker, with the track points packed beside the reading on a
        // second one (a document is a plain value), put into the library here.
        QFuture<PackedImportFile> reading = QtConcurrent::run(readPackedImportFile, path);
        PackedImportFile file = co_await reading;
        reading = {}; // the packed points are the file's own from here: moving them copies nothing
        if (!self || generation != m_generation || !m_context)
            co_return;
        if (!file.file.document) {
            errors.append(file.file.error);
            continue;
        }
        // Named after the file, at the top level, beside any list of the same name.
        auto *list =
            m_context->create<GPXList>(QFileInfo(path).completeBaseName(), QDateTime::currentDateTimeUtc());
        const ImportResult imported = GPXImporter::importDocument(file, *list, *m_context);
        report.waypoints += imported.waypoints;
        report.tracks += imported.tracks;
        report.routes += imported.routes;
        report.brokenPointsSkipped += imported.brokenPointsSkipped;
    }
    finishRun();
    setBusy(false);
    if (!errors.isEmpty()) {
        m_state.setImportError(errors.join(u'\n'));
        m_state.setShowImportError(true);
    } else if (done > 0) {
        report.id = QUuid::createUuid();
        Q_EMIT importReported(report);
    }
}

void SidebarImportRunner::finishRun()
{
    LibraryStoreError error;
    if (!m_context->save(&error))
        qCWarning(lcLibrary) << "Saving after an import failed; the autosave tries again:" << error.message;
    if (m_sync)
        m_sync();
    m_state.showAllOnMap();
    m_state.setZoomToFitTrigger(QUuid::createUuid());
}

void SidebarImportRunner::importBaseCampFolder(const QString &folderPath)
{
    if (m_busy || !m_context)
        return;
    ImportError error;
    const std::optional<BaseCampImportResult> result =
        BaseCampImporter::importFolder(folderPath, *m_context, &error);
    if (!result) {
        m_state.setImportError(error.description());
        m_state.setShowImportError(true);
        return;
    }
    finishRun();
    Q_EMIT baseCampReported(*result);
    TourController::shared().report(TourEvent::baseCampImported);
}

} // namespace fq
