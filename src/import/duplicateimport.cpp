/*
 * Counts the items in GPX files and compares names and counts with the library's lists.
 * countImportFiles opens and parses the files, duplicateImportEntries matches the results against
 * the lists, and duplicateImportWarning words the question; findDuplicateImportList chains the
 * first two. The steps pass plain values, so just the matching needs GPXList objects.
 */
#include "import/duplicateimport.h"

#include "formats/gpxparser.h"
#include "formats/importfile.h"
#include "library/gpxlist.h"
#include "library/listsummaries.h"

#include <QFile>
#include <QFileInfo>

namespace fq {

QStringList findDuplicateImportList(const QStringList &paths, const QList<GPXList *> &lists)
{
    return duplicateImportEntries(countImportFiles(paths), lists);
}

namespace {

// Counting a file's items needs none of its track points: they are dropped as they are read.
class DroppedTrackPoints final : public GPXTrackPointSink
{
public:
    void takePoints(qsizetype, QList<GPXTrackPoint> &batch) override { batch.clear(); }
};

} // namespace

QList<ImportFileCounts> countImportFiles(const QStringList &paths)
{
    QList<ImportFileCounts> files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // suffix is what follows the last dot: ALPS.GPX passes, alps.gpx.zip does not.
        if (info.suffix().toLower() != u"gpx")
            continue;
        // Only regular files: a named pipe called x.gpx would block here.
        QFile file;
        if (!openRegularFile(path, file))
            continue;
        DroppedTrackPoints dropped;
        const std::optional<GPXDocument> document = GPXParser::parse(file, nullptr, &dropped);
        if (!document)
            continue;
        const ItemCounts counts = documentCounts(*document);
        // completeBaseName drops just the last extension, so alps.day1.gpx is compared as
        // "alps.day1".
        files.append({info.completeBaseName(), counts.waypoints, counts.tracks, counts.routes});
    }
    return files;
}

QStringList duplicateImportEntries(const QList<ImportFileCounts> &files, const QList<GPXList *> &lists)
{
    QStringList entries;
    for (const ImportFileCounts &file : files) {
        const ItemCounts counts{file.waypoints, file.tracks, file.routes};
        // One match is enough: a file gives at most one entry, however many lists look like it.
        if (findLookAlikeList(file.name, counts, lists))
            entries.append(file.name + QStringLiteral(" (") + QString::number(counts.total()) +
                           QStringLiteral(" items)"));
    }
    return entries;
}

GPXList *findLookAlikeList(const QString &name, const ItemCounts &counts, const QList<GPXList *> &lists)
{
    // An empty file would otherwise match an empty list of the same name, though importing it
    // would duplicate no item.
    if (counts.total() == 0)
        return nullptr;
    for (GPXList *list : lists) {
        if (listCounts(*list) == counts && list->name().compare(name, Qt::CaseInsensitive) == 0)
            return list;
    }
    return nullptr;
}

QString duplicateImportWarning(const QStringList &entries)
{
    QString text =
        QStringLiteral("Your library already has a list that looks the same (same name and number of "
                       "items):\n\n");
    // mid stops at the end of a shorter list. With 7 entries, five are named and "and 2 more"
    // follows.
    text += entries.mid(0, 5).join(u'\n');
    if (entries.size() > 5)
        text += QStringLiteral("\nand ") + QString::number(entries.size() - 5) + QStringLiteral(" more");
    text +=
        QStringLiteral("\n\nImporting again adds a second copy. Nothing is deleted or replaced either way.");
    return text;
}

} // namespace fq
