#include "import/basecampimporter.h"

#include "formats/gpxcoordinatecheck.h"
#include "formats/gpxparser.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace fq {
namespace {

// Hidden entries are left out; the order is the file system's own.
QFileInfoList listEntries(const QString &folderPath, QDir::Filters kinds)
{
    return QDir(folderPath).entryInfoList(kinds | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// A whole decimal number with an optional sign, nothing else, within 64 bits.
std::optional<qint64> versionNumber(const QString &part)
{
    const std::string text = part.toStdString();
    const bool negative = !text.empty() && text.front() == '-';
    const size_t digitsFrom = !text.empty() && (text.front() == '+' || negative) ? 1 : 0;
    if (digitsFrom == text.size() ||
        !std::all_of(text.begin() + digitsFrom, text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes a minus sign but no plus sign.
    const char *first = text.data() + (negative ? 0 : digitsFrom);
    const char *last = text.data() + text.size();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

QString currentUserName()
{
    // Wine names the prefix's user folder after the login name.
    if (const passwd *entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// Plain code point order of the canonically composed names: neither locale-aware nor numeric, so
// "A.GPX" comes before "a.gpx" and "Track10.gpx" before "Track2.gpx", on every machine alike.
bool fileNameLess(const QFileInfo &a, const QFileInfo &b)
{
    const QList<uint> left = a.fileName().normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.fileName().normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// The file's document, or the error that made it fail.
std::optional<GPXDocument> readExport(const QFileInfo &file, ImportError *error)
{
    // Only regular files: a named pipe among the exports would block the window.
    QFile device;
    if (!openRegularFile(file.filePath(), device)) {
        *error = {ImportError::Kind::readFailed, file.fileName(), {}};
        return std::nullopt;
    }
    GPXParseError parseError;
    std::optional<GPXDocument> document = GPXParser::parse(device, &parseError);
    if (device.error() != QFileDevice::NoError) {
        *error = {ImportError::Kind::readFailed, file.fileName(), {}};
        return std::nullopt;
    }
    if (!document)
        *error = {ImportError::Kind::parseFailed, file.fileName(), parseError.description()};
    return document;
}

// BaseCamp's own top folder ("My Collection") has every bit of its id set.
constexpr quint32 basecampRootId = 0xFFFFFFFF;

std::optional<QByteArray> extensionsToStore(const QList<GPXExtensionElement> &elements)
{
    if (elements.isEmpty())
        return std::nullopt;
    return GPXExtensionElement::encodeList(elements);
}

// How one item kind (waypoints, tracks, routes) is looked up in the export, made and put in lists.
struct WaypointKind
{
    using Model = Waypoint;
    using Item = GPXWaypoint;
    static const QList<Item> &items(const GPXDocument &document) { return document.waypoints; }
    static Model *make(const Item &item, ModelContext &context)
    {
        return BaseCampImporter::makeWaypoint(item, context);
    }
    static qsizetype count(const GPXList &list) { return list.waypoints().size(); }
    static bool contains(const GPXList &list, Model *model) { return list.containsWaypoint(model); }
    static void add(GPXList &list, Model *model) { list.addWaypoint(model); }
};

struct TrackKind
{
    using Model = Track;
    using Item = GPXTrack;
    static const QList<Item> &items(const GPXDocument &document) { return document.tracks; }
    static Model *make(const Item &item, ModelContext &context)
    {
        return BaseCampImporter::makeTrack(item, context);
    }
    static qsizetype count(const GPXList &list) { return list.tracks().size(); }
    static bool contains(const GPXList &list, Model *model) { return list.containsTrack(model); }
    static void add(GPXList &list, Model *model) { list.addTrack(model); }
};

struct RouteKind
{
    using Model = Route;
    using Item = GPXRoute;
    static const QList<Item> &items(const GPXDocument &document) { return document.routes; }
    static Model *make(const Item &item, ModelContext &context)
    {
        return BaseCampImporter::makeRoute(item, context);
    }
    static qsizetype count(const GPXList &list) { return list.routes().size(); }
    static bool contains(const GPXList &list, Model *model) { return list.containsRoute(model); }
    static void add(GPXList &list, Model *model) { list.addRoute(model); }
};

// Places the export's items of one kind into lists by name, making one model per name however
// many lists hold it. A waypoint whose position is no place on earth is made once as nothing: its
// name finds no model, and no list, and its point is counted once as left out, as are the
// impossible points left out of the tracks and routes that are made.
template <class Kind> class ItemPlacer
{
public:
    ItemPlacer(const GPXDocument &document, ModelContext &context, qsizetype &createdCount,
               qsizetype &leftOutPoints)
        : m_document(document), m_context(context), m_createdCount(createdCount),
          m_leftOutPoints(leftOutPoints)
    {
        // A later item of the same name replaces an earlier one here.
        for (const typename Kind::Item &item : Kind::items(document)) {
            if (item.name)
                m_exported.insert(*item.name, &item);
        }
    }

    // False when the export holds no item of this kind by that name.
    bool place(GPXList &list, const QString &name)
    {
        if (const auto made = m_created.constFind(name); made != m_created.cend()) {
            if (*made && !Kind::contains(list, *made))
                Kind::add(list, *made);
            return true;
        }
        const typename Kind::Item *item = m_exported.value(name);
        if (!item)
            return false;
        add(list, name, *item);
        return true;
    }

    // Every named item no list took yet, in export order; of several items with one name the
    // first is taken.
    void placeRemaining(GPXList &list)
    {
        for (const typename Kind::Item &item : Kind::items(m_document)) {
            if (item.name && !m_created.contains(*item.name))
                add(list, *item.name, item);
        }
    }

private:
    void add(GPXList &list, const QString &name, const typename Kind::Item &item)
    {
        typename Kind::Model *model = Kind::make(item, m_context);
        m_created.insert(name, model);
        m_leftOutPoints += GPXCoordinateCheck::removedPoints(item);
        if (!model)
            return;
        model->setSortIndex(Kind::count(list));
        Kind::add(list, model);
        ++m_createdCount;
    }

    const GPXDocument &m_document;
    ModelContext &m_context;
    qsizetype &m_createdCount;
    qsizetype &m_leftOutPoints;
    QHash<QString, const typename Kind::Item *> m_exported;
    QHash<QString, typename Kind::Model *> m_created; // null: made as nothing
};

// The folders that stand for the top of BaseCamp's tree and get no model: BaseCamp's own root
// when the file has it, otherwise every folder that no folder holds.
QSet<quint32> rootFolderIds(const QList<GfiFolder> &folders)
{
    const bool hasBaseCampRoot = std::any_of(
        folders.begin(), folders.end(), [](const GfiFolder &folder) { return folder.id == basecampRootId; });
    if (hasBaseCampRoot)
        return {basecampRootId};
    QSet<quint32> children;
    for (const GfiFolder &folder : folders) {
        for (const GfiFolderChild &child : folder.children) {
            if (child.kind == GfiFolderChild::folderKind)
                children.insert(child.id);
        }
    }
    QSet<quint32> roots;
    for (const GfiFolder &folder : folders) {
        if (!children.contains(folder.id))
            roots.insert(folder.id);
    }
    return roots;
}

} // namespace

QStringList BaseCampImporter::databaseFolders(const QString &homePath, const QString &userName)
{
    const QDir home(homePath);
    QStringList folders{
        home.filePath(QStringLiteral("Library/Application Support/Garmin/BaseCamp/Database"))};
    if (!userName.isEmpty() && !userName.contains(QLatin1Char('/')))
        folders.append(home.filePath(
            QStringLiteral(".wine/drive_c/users/%1/AppData/Roaming/Garmin/BaseCamp/Database").arg(userName)));
    return folders;
}

std::optional<QString> BaseCampImporter::locateDatabase()
{
    return locateDatabase(databaseFolders(QDir::homePath(), currentUserName()));
}

std::optional<QString> BaseCampImporter::locateDatabase(const QStringList &databaseFolders)
{
    std::optional<DatabaseCandidate> best;
    for (const QString &folder : databaseFolders) {
        for (const QFileInfo &entry : listEntries(folder, QDir::AllEntries)) {
            std::optional<DatabaseCandidate> found = databaseCandidate(entry.filePath());
            if (found && (!best || isNewerVersion(found->version, best->version)))
                best = std::move(found);
        }
    }
    if (!best)
        return std::nullopt;
    return best->gfiPath;
}

std::optional<BaseCampImporter::DatabaseCandidate>
BaseCampImporter::databaseCandidate(const QString &entryPath)
{
    const QString gfiPath = QDir(entryPath).filePath(QLatin1String(gfiFileName));
    if (!QFileInfo::exists(gfiPath))
        return std::nullopt;
    DatabaseCandidate candidate{gfiPath, {}};
    const QStringList parts = QFileInfo(entryPath).fileName().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (std::optional<qint64> number = versionNumber(part))
            candidate.version.append(*number);
    }
    if (candidate.version.isEmpty())
        return std::nullopt;
    return candidate;
}

bool BaseCampImporter::isNewerVersion(const QList<qint64> &candidate, const QList<qint64> &current)
{
    return std::lexicographical_compare(current.begin(), current.end(), candidate.begin(), candidate.end());
}

QString BaseCampImporter::noGPXFilesMessage(const QString &folderPath)
{
    const QFileInfoList subfolders = listEntries(folderPath, QDir::Dirs);
    if (subfolders.isEmpty())
        return QStringLiteral(
            "No GPX files found in this folder. Choose the folder that holds the .gpx files you "
            "exported from BaseCamp.");
    return QStringLiteral(
               "No GPX files directly in this folder, only subfolders. Choose the folder that holds the "
               ".gpx files (for example \"%1\").")
        .arg(subfolders.first().fileName());
}

QStringList BaseCampImportResult::allSkipped() const
{
    QStringList all = notes;
    for (const FileResult &file : files)
        all += file.skipped;
    return all;
}

std::optional<BaseCampImportResult> BaseCampImporter::importFolder(const QString &folderPath,
                                                                   ModelContext &context, ImportError *error)
{
    const QFileInfo folderInfo(folderPath);
    const QString folderName = folderInfo.fileName();
    // A path that is no folder, or one we may not list, fails before anything is made.
    if (!folderInfo.exists() || !folderInfo.isDir() || !folderInfo.isReadable() ||
        !folderInfo.isExecutable()) {
        if (error)
            *error = {ImportError::Kind::readFailed, folderName, {}};
        return std::nullopt;
    }

    QFileInfoList files;
    for (const QFileInfo &entry : listEntries(folderPath, QDir::AllEntries)) {
        if (entry.suffix().toLower() == QLatin1String("gpx"))
            files.append(entry);
    }
    std::sort(files.begin(), files.end(), fileNameLess);

    BaseCampImportResult result;
    result.folderName = folderName;
    if (files.isEmpty()) {
        result.notes.append(noGPXFilesMessage(folderPath));
        return result;
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto *folder = context.create<Folder>(folderName, now);
    for (const QFileInfo &file : files) {
        BaseCampImportResult::FileResult row{file.fileName(), 0, 0, 0, {}};
        ImportError fileError;
        // The list is made once the file is known to be good, so a failed file leaves none behind.
        if (const std::optional<GPXDocument> document = readExport(file, &fileError)) {
            auto *list = context.create<GPXList>(file.completeBaseName(), now);
            folder->addList(list);
            const ImportResult imported =
                GPXImporter::importDocument(*document, *list, context, file.completeBaseName());
            row.waypoints = imported.waypoints;
            row.tracks = imported.tracks;
            row.routes = imported.routes;
            row.skipped = imported.skipped;
        } else {
            row.skipped = {fileError.description()};
        }
        result.files.append(row);
    }
    return result;
}

Waypoint *BaseCampImporter::makeWaypoint(const GPXWaypoint &item, ModelContext &context)
{
    auto *waypoint = context.create<Waypoint>(item.name.value_or(QString()), item.latitude, item.longitude);
    if (!waypoint)
        return nullptr;
    waypoint->setElevation(item.elevation);
    waypoint->setTimestamp(item.time);
    waypoint->setSymbol(item.symbol);
    waypoint->setComment(item.comment);
    waypoint->setDescription_(item.description_);
    waypoint->setPhotoLink(item.photoLink);
    waypoint->setExtensions(extensionsToStore(item.extensions));
    return waypoint;
}

Track *BaseCampImporter::makeTrack(const GPXTrack &item, ModelContext &context)
{
    auto track = std::make_unique<Track>(item.name.value_or(QString()), item.comment, item.displayColor);
    track->setExtensions(extensionsToStore(item.extensions));
    for (qsizetype i = 0; i < item.segments.size(); ++i) {
        QList<TrackPointValue> points;
        points.reserve(item.segments[i].points.size());
        for (const GPXTrackPoint &point : item.segments[i].points) {
            TrackPointValue value{point.latitude, point.longitude, OptionalDouble(point.elevation), {}};
            value.setDateTime(point.time);
            points.append(value);
        }
        auto *segment = context.create<TrackSegment>(i);
        segment->setPoints(points);
        track->addSegment(segment);
    }
    return context.insert(std::move(track));
}

Route *BaseCampImporter::makeRoute(const GPXRoute &item, ModelContext &context)
{
    auto route =
        std::make_unique<Route>(item.name.value_or(QString()), item.comment, item.transportationMode);
    route->setExtensions(extensionsToStore(item.extensions));
    for (const GPXRoutePoint &gpxPoint : item.points) {
        const RoutePointType type =
            gpxPoint.pointType == GPXRoutePointType::shaping ? RoutePointType::shaping : RoutePointType::via;
        // The route goes on from the point before to the point after one that is no place, and
        // the orders stay consecutive.
        auto *point = context.create<RoutePoint>(gpxPoint.latitude, gpxPoint.longitude, gpxPoint.elevation,
                                                 gpxPoint.name, route->points().size(), type);
        if (!point)
            continue;
        if (!gpxPoint.roadSnappedPoints.isEmpty())
            point->setRoadSnappedPoints(RptPointValue::encodeTrackPoints(gpxPoint.roadSnappedPoints));
        point->setExtensions(extensionsToStore(gpxPoint.extensions));
        route->addPoint(point);
    }
    return context.insert(std::move(route));
}

MigrationReport BaseCampImporter::migrateLibrary(const QList<GfiFolder> &folders, const QList<GfiList> &lists,
                                                 const QList<GfiMembership> &memberships,
                                                 const GPXDocument &document, ModelContext &context)
{
    MigrationReport report;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ItemPlacer<WaypointKind> waypoints(document, context, report.waypoints, report.brokenPointsSkipped);
    ItemPlacer<TrackKind> tracks(document, context, report.tracks, report.brokenPointsSkipped);
    ItemPlacer<RouteKind> routes(document, context, report.routes, report.brokenPointsSkipped);

    // A later record with an id already seen takes the id over; both models exist.
    QHash<quint32, GPXList *> listsById;
    for (const GfiList &list : lists)
        listsById.insert(list.id, context.create<GPXList>(list.name, now));
    report.lists = lists.size();

    const QSet<quint32> roots = rootFolderIds(folders);
    QHash<quint32, Folder *> foldersById;
    for (const GfiFolder &folder : folders) {
        if (roots.contains(folder.id))
            continue;
        foldersById.insert(folder.id, context.create<Folder>(folder.name, now));
        ++report.folders;
    }
    // The root links nothing: its folders and lists stay at the top level.
    for (const GfiFolder &record : folders) {
        Folder *folder = foldersById.value(record.id);
        if (!folder)
            continue;
        for (const GfiFolderChild &child : record.children) {
            if (child.kind == GfiFolderChild::folderKind) {
                // Refused when the child is this folder or holds it already: a damaged file may
                // describe a cycle, and the library must stay a tree. A folder listed twice ends up
                // in the later folder.
                if (Folder *subfolder = foldersById.value(child.id))
                    folder->addSubfolder(subfolder);
            } else if (child.kind == GfiFolderChild::listKind) {
                if (GPXList *list = listsById.value(child.id))
                    folder->addList(list);
            }
        }
    }

    if (!listsById.isEmpty()) {
        for (const GfiMembership &membership : memberships) {
            GPXList *list = listsById.value(membership.listId);
            if (!list)
                continue;
            bool placed = true;
            switch (membership.recordType) {
            case 'W':
                placed = waypoints.place(*list, membership.itemName);
                break;
            case 'T':
                placed = tracks.place(*list, membership.itemName);
                break;
            case 'R':
                placed = routes.place(*list, membership.itemName);
                break;
            default:
                break;
            }
            if (!placed)
                report.unmatched.append(membership.itemName);
        }
    }

    const auto unlisted = std::find_if(lists.begin(), lists.end(), [](const GfiList &list) {
        return list.name == QLatin1String("Unlisted Data");
    });
    if (unlisted != lists.end()) {
        GPXList *list = listsById.value(unlisted->id);
        waypoints.placeRemaining(*list);
        tracks.placeRemaining(*list);
        routes.placeRemaining(*list);
    }
    return report;
}

} // namespace fq
