/*
 * Cleans names for use as file names and picks the name an export proposes. exportFileName and
 * safeFileName refuse the same characters, but the first also trims, shortens and adds the
 * extension, while the second keeps length and outer spaces. defaultExportFileName takes the
 * selected item's name from libraryItemName and passes it through exportFileName.
 */
#include "import/exportname.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

namespace fq {
namespace {

// Bytes of UTF-8 kept before ".gpx": most file systems allow 255 bytes a name, and a device's
// writer adds ".part" while it copies.
constexpr qsizetype maxNameBytes = 200;

bool isUnsafe(QChar c)
{
    switch (c.unicode()) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        // Tabs, line breaks, NUL and U+0080 to U+009F all fall in this category.
        return c.category() == QChar::Other_Control;
    }
}

// Adds up whole characters so that the cut cannot split a UTF-8 sequence. For a limit of 200, 70
// letters of three bytes each are cut to 66 (198 bytes), as one more would make 201.
QString cutToBytes(const QString &name, qsizetype maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < name.size()) {
        // A surrogate pair is one character in two QChars; encoded apart, the halves would be
        // lost.
        const qsizetype step = name[end].isHighSurrogate() && end + 1 < name.size() ? 2 : 1;
        const qsizetype size = QStringView(name).mid(end, step).toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += step;
    }
    return name.left(end);
}

} // namespace

QString safeFileName(const QString &name)
{
    QString result = name;
    for (QChar &c : result) {
        if (isUnsafe(c))
            c = u'_';
    }
    // Characters are replaced one for one, so "/" gives "_" and just an empty name gets here
    // empty.
    return result.isEmpty() ? QStringLiteral("Untitled") : result;
}

QString exportFileName(const QString &proposedName)
{
    QString name = proposedName;
    for (QChar &c : name) {
        if (isUnsafe(c))
            c = u'-';
    }
    // Trimming first keeps leading spaces from using up the byte limit; trimming again removes a
    // space the cut left at the end.
    name = cutToBytes(name.trimmed(), maxNameBytes).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Export");
    return name + QStringLiteral(".gpx");
}

QString libraryItemName(const LibraryModel &item)
{
    switch (item.kind()) {
    case ModelKind::folder:
        return static_cast<const Folder &>(item).name();
    case ModelKind::gpxList:
        return static_cast<const GPXList &>(item).name();
    case ModelKind::waypoint:
        return static_cast<const Waypoint &>(item).name();
    case ModelKind::track:
        return static_cast<const Track &>(item).name();
    case ModelKind::route:
        return static_cast<const Route &>(item).name();
    default:
        return {};
    }
}

QString defaultExportFileName(const QList<LibraryModel *> &items, const QSet<ObjectId> &selection)
{
    const LibraryModel *only = nullptr;
    qsizetype selected = 0;
    for (const LibraryModel *item : items) {
        if (selection.contains(item->objectId())) {
            only = item;
            ++selected;
        }
    }
    // only holds the last match and is read just when the count is 1, so it is not null here.
    return exportFileName(selected == 1 ? libraryItemName(*only) : QStringLiteral("Export"));
}

} // namespace fq
