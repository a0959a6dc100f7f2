/*
 * Gives the rows for device files their logic without any widgets: copying a file into the
 * library, wording the confirmations and filling a problem report. copyToLibrary() is the one
 * function that changes the library: it reads the file, looks for a duplicate, then imports and
 * saves, so a failed read or a look-alike leaves the library untouched. The remaining functions
 * build their results from their arguments alone.
 */
#include "sidebar/devicefileactions.h"

#include "devices/devicetransfer.h"
#include "import/gpximporter.h"
#include "library/gpxlist.h"
#include "library/librarystoreerror.h"
#include "library/listsummaries.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <QDateTime>
#include <QFileInfo>
#include <QObject>

namespace fq::DeviceFileActions {

std::optional<QString> routeName(const QString &notice)
{
    static const QString opening = QStringLiteral("Route '");
    static const QString closing = QStringLiteral("' on this Garmin");
    const qsizetype start = notice.indexOf(opening);
    if (start < 0)
        return std::nullopt;
    // The closing text is looked for only after the opening, and it is longer than a bare quote,
    // so an apostrophe in a name does not end it: "Route 'Shepherd's Way' on this Garmin" gives
    // "Shepherd's Way". An empty name gives an empty string, not nullopt.
    const qsizetype from = start + opening.size();
    const qsizetype end = notice.indexOf(closing, from);
    if (end < 0)
        return std::nullopt;
    return notice.mid(from, end - from);
}

namespace {

// Everything an import put into its new list; the list is new, so all of it is the import's.
QList<LibraryModel *> importedModels(const GPXList &list)
{
    QList<LibraryModel *> models;
    for (Waypoint *waypoint : list.waypoints())
        models.append(waypoint);
    for (Track *track : list.tracks())
        models.append(track);
    for (Route *route : list.routes())
        models.append(route);
    return models;
}

} // namespace

CopyOutcome copyToLibrary(const QString &path, bool force, ModelContext &context)
{
    DeviceReadError readError;
    const std::optional<GPXDocument> document = DeviceTransfer::readDocument(path, &readError);
    if (!document)
        return CopyFailed{readError.description()};
    // Only the last suffix goes: "Day 1.v2.gpx" becomes "Day 1.v2".
    const QString name = QFileInfo(path).completeBaseName();
    if (!force) {
        QList<LibraryDuplicateCheck::ListSummary> summaries;
        for (const GPXList *list : context.fetch<GPXList>())
            summaries.append(LibraryDuplicateCheck::summary(*list));
        if (LibraryDuplicateCheck::findDuplicate(name, *document, summaries))
            return CopyLooksLikeExisting{};
    }
    // From here on the context holds unsaved models, so a failing save below has to remove them
    // again.
    auto *list = context.create<GPXList>(name, QDateTime::currentDateTimeUtc());
    const ImportResult imported = GPXImporter::importDocument(*document, *list, context, name);
    LibraryStoreError error;
    if (!context.save(&error)) {
        // A copy that could not be saved is taken back whole: left in memory, a later save would
        // write it after all and a second try would make a second list.
        const QList<LibraryModel *> made = importedModels(*list);
        // The pointers were collected first, so the deletions do not disturb the lists being
        // walked. The contents go before the list that holds them.
        for (LibraryModel *model : made)
            context.deleteModel(model);
        context.deleteModel(list);
        return CopyFailed{error.message};
    }
    ImportReport report;
    report.id = QUuid::createUuid();
    report.waypoints = imported.waypoints;
    report.tracks = imported.tracks;
    report.routes = imported.routes;
    report.brokenPointsSkipped = imported.brokenPointsSkipped;
    return report;
}

QString deleteFileMessage(const QString &path)
{
    // The full file name with its suffix, unlike alreadyInLibraryMessage(), which shows the name
    // the list would get.
    return QObject::tr("This permanently removes ") + u'"' + QFileInfo(path).fileName() + u'"' +
           QObject::tr(" from the device.");
}

QString deleteItemTitle(const QString &name)
{
    return QObject::tr("Delete") + QStringLiteral(" \"") + name + QStringLiteral("\" ") +
           QObject::tr("from Device…");
}

QString deleteItemMessage(const QString &name)
{
    return QObject::tr("This permanently removes ") + u'"' + name + u'"' +
           QObject::tr(" from the device. It cannot be undone.");
}

QString alreadyInLibraryMessage(const std::optional<QString> &path)
{
    const QString name = path ? QFileInfo(*path).completeBaseName() : QString();
    return u'"' + name + u'"' +
           QObject::tr(" is already in your library with the same items. Copy it again anyway?");
}

ReportContext problemReport(const std::optional<QString> &message, const std::optional<QString> &device)
{
    // Only a missing message becomes the fallback; an empty one is passed on as it is.
    return {QStringLiteral("device transfer"), QStringLiteral("DeviceTransferError"),
            message.value_or(QObject::tr("Unknown error.")), device};
}

} // namespace fq::DeviceFileActions
