/*
 * Two readers turn a path into parsed contents or an error sentence, and run hands what they
 * return to BaseCampImporter. Both readers write to the same errorMessage, but just the one that
 * fails does so, and run stops there, so an outcome without a report carries its reason.
 * gfiShortfall goes through the same reader as run, so a check made beforehand judges a .gfi by
 * the same rules as the migration. No state is kept between calls.
 */
#include "import/basecampmigration.h"

#include "formats/gpxparser.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarystoreerror.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <QFile>
#include <QFileInfo>

namespace fq {
namespace {

QString readFailure(const QFile &file)
{
    return QStringLiteral("Could not read %1: %2")
        .arg(QFileInfo(file.fileName()).fileName(), file.errorString());
}

std::optional<GfiContents> readGfi(const QString &path, QString *errorMessage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *errorMessage = readFailure(file);
        return std::nullopt;
    }
    GfiError error;
    // A wrongly chosen file can be big: look at its start before reading all of it.
    if (!file.peek(5).startsWith("DifGf")) {
        *errorMessage = GfiError{GfiError::Kind::invalidMagic}.description();
        return std::nullopt;
    }
    // peek left the read position at the start, so this still returns the five magic bytes along
    // with the rest.
    const QByteArray bytes = file.readAll();
    // readAll has no failure value of its own; without this check the bytes read before a disk
    // error would reach the parser as if they were the whole file.
    if (file.error() != QFileDevice::NoError) {
        *errorMessage = readFailure(file);
        return std::nullopt;
    }
    std::optional<GfiContents> contents = parseGfi(bytes, &error);
    if (!contents)
        *errorMessage = error.description();
    return contents;
}

std::optional<GPXDocument> readGPX(const QString &path, QString *errorMessage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *errorMessage = readFailure(file);
        return std::nullopt;
    }
    GPXParseError error;
    std::optional<GPXDocument> document = GPXParser::parse(file, &error);
    // Tested before the document, because input that stops midway can look to the parser like a
    // malformed or a shorter file. The read error wins over both a parse error and a document.
    if (file.error() != QFileDevice::NoError) {
        *errorMessage = readFailure(file);
        return std::nullopt;
    }
    if (!document)
        *errorMessage = error.description();
    return document;
}

GfiShortfall shortfallOf(const GfiContents &gfi)
{
    GfiShortfall shortfall;
    // A count of 0 is still a set optional, so callers must test the optional itself and not its
    // value.
    if (gfi.endedEarly)
        shortfall.recordsBeforeEarlyEnd = gfi.recordCount;
    shortfall.holdsNoFoldersOrLists = gfi.folders.isEmpty() && gfi.lists.isEmpty();
    return shortfall;
}

template <class Model> void deleteAll(ModelContext &context)
{
    // The list is fetched once, so it can still name objects that an earlier deletion in this loop
    // took along; their pointers must stay readable until the loop ends.
    for (Model *model : context.fetch<Model>()) {
        // A folder takes its subfolders and lists with it.
        if (!model->isDeleted())
            context.deleteModel(model);
    }
}

} // namespace

bool BaseCampMigration::libraryHasFoldersOrLists(const ModelContext &context)
{
    return context.fetchCount<Folder>() > 0 || context.fetchCount<GPXList>() > 0;
}

void BaseCampMigration::emptyLibrary(ModelContext &context)
{
    deleteAll<Folder>(context);
    deleteAll<GPXList>(context);
    deleteAll<Waypoint>(context);
    deleteAll<Track>(context);
    deleteAll<Route>(context);
}

GfiShortfall BaseCampMigration::gfiShortfall(const QString &gfiPath)
{
    QString ignored;
    const std::optional<GfiContents> gfi = readGfi(gfiPath, &ignored);
    return gfi ? shortfallOf(*gfi) : GfiShortfall{};
}

BaseCampMigrationOutcome BaseCampMigration::run(const QString &gfiPath, const QString &gpxPath,
                                                ModelContext &context, bool replace)
{
    BaseCampMigrationOutcome outcome;
    const std::optional<GfiContents> gfi = readGfi(gfiPath, &outcome.errorMessage);
    if (!gfi)
        return outcome;
    const std::optional<GPXDocument> document = readGPX(gpxPath, &outcome.errorMessage);
    if (!document)
        return outcome;
    outcome.gfiShortfall = shortfallOf(*gfi);

    if (replace)
        emptyLibrary(context);
    outcome.report =
        BaseCampImporter::migrateLibrary(gfi->folders, gfi->lists, gfi->memberships, *document, context);
    LibraryStoreError saveError;
    // A failed save does not take the report back: report and saveError are then both set, and a
    // caller has to look at each.
    if (!context.save(&saveError))
        outcome.saveError = saveError.message;
    return outcome;
}

} // namespace fq
