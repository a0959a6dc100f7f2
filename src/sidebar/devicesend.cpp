/*
 * Sends library items to a device as GPX files, one after another, and reports what was written
 * and what stopped it. send() drives the steps: planSidebarSend() fixes names and documents,
 * checkTargetOnWorker() tests the volume, renderOnWorker() produces the bytes and checks the room,
 * and writeOnWorker() stores one file. Rendering and writing run on worker threads, while the loop
 * and the clash question stay in the coroutine. Planned and rendered files share an index, so both
 * lists must keep the same order. The first failure or a cancelled clash ends the send, and files
 * already written stay in the result.
 */
#include "sidebar/devicesend.h"

#include "devices/devicesendchecks.h"
#include "devices/devicetransfer.h"
#include "devices/shapingpoints.h"
#include "devices/trackthinning.h"
#include "import/exportname.h"
#include "import/librarytogpx.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"
#include "preferences/preferences.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

namespace fq::SidebarSend {

QString sendFileName(const QStringList &names, const QString &prefix, const QDateTime &now)
{
    // A single name becomes the file name, so one track "Day 1" gives "Day 1.gpx". Several names,
    // or none, give the prefix, the date and the time, ending in "-093005.gpx" at 09:30:05. The C
    // locale keeps the digits the same whatever the user's language.
    if (names.size() == 1)
        return safeFileName(names.first()) + QStringLiteral(".gpx");
    return prefix + u'-' + QLocale::c().toString(now, QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral(".gpx");
}

QString uniqueDeviceFileName(const QString &name, const QString &folder)
{
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    // Counts up until a name is free: with "Day 1.gpx" and "Day 1-1.gpx" present the result is
    // "Day 1-2.gpx". Nothing is created here, so the name is known to be free only at the moment
    // of the check.
    for (int n = 1;; ++n) {
        QString candidate = base + u'-' + QString::number(n);
        if (!suffix.isEmpty())
            candidate += u'.' + suffix;
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

QString simplificationNotice(qint64 original, qint64 simplified)
{
    return QObject::tr("Track simplified from ") + QString::number(original) + QObject::tr(" to ") +
           QString::number(simplified) + QObject::tr(" points.");
}

QString alreadyExistsMessage(const QString &fileName)
{
    return fileName + QObject::tr(" already exists on the device.");
}

QString writeProtectedMessage()
{
    // send() compares its error with this text to see whether the cause is already named, so both
    // must come from this function.
    return DeviceTransferError::writeProtected(DeviceTask::send).description();
}

QString sendingToMessage(const QString &driveName)
{
    return QObject::tr("Sending to ") + driveName + u'.';
}

QString stillSendingMessage()
{
    return QObject::tr("Fernquarry is still sending files to this device. Wait for the send to finish, "
                       "then eject it.");
}

namespace {

// One file of the send, its document made before anything is awaited: the library may change
// while a slow card is written, the files keep what was asked for.
struct PlannedSendFile
{
    QString name;
    GPXDocument document;
    // Makes send() check a numbered name against Current.gpx once more.
    bool isRoute = false;
    std::optional<GPXDocument> trackCopy; // a route's track copy, when "sendRouteAlsoAsTrack" is on
    std::optional<TrackSimplificationReport> simplification;
};

// A file of the send as it will be written.
struct RenderedSendFile
{
    DeviceTransfer::RenderedDocument file;
    std::optional<DeviceTransfer::RenderedDocument> trackCopy;
};

struct RenderedSend
{
    // In the order of the planned files; send() reads both lists with one index.
    QList<RenderedSendFile> files;
    std::optional<DeviceTransferError> refusal; // the files don't fit
};

// Renders every file, then holds them against the room left on the volume: a send that cannot fit
// is better refused with the figures than ended halfway by a full device.
QCoro::Task<RenderedSend> renderOnWorker(QList<PlannedSendFile> planned, GarminDevice device,
                                         std::shared_ptr<DeviceFileSystem> fs, DeviceSendChecks *checks)
{
    // The worker owns the plan and the device and shares ownership of the file system, so these
    // stay valid while it runs. checks is a bare pointer and must outlive the work.
    QFuture<RenderedSend> future =
        QtConcurrent::run([planned = std::move(planned), device = std::move(device), fs, checks] {
            RenderedSend send;
            QList<qint64> sizes;
            for (const PlannedSendFile &file : planned) {
                RenderedSendFile rendered;
                rendered.file = DeviceTransfer::render(file.document);
                sizes << rendered.file.bytes.size();
                if (file.trackCopy) {
                    rendered.trackCopy = DeviceTransfer::render(*file.trackCopy);
                    // Track copies are counted too, since each is a file of its own that takes
                    // room.
                    sizes << rendered.trackCopy->bytes.size();
                }
                send.files.append(std::move(rendered));
            }
            const qint64 needed = DeviceTransfer::roomNeeded(sizes, device.mountPath, *fs);
            const std::optional<qint64> available = fs->availableCapacity(device.mountPath);
            // Unknown free space does not stop the send. An exact fit passes: with 4096 bytes
            // free, a need of 4096 goes on and 4097 is refused.
            if (available && needed > *available) {
                checks->addLogLine(u"Nothing sent: the files need " + QString::number(needed) + u" bytes, " +
                                       QString::number(*available) + u" bytes are free",
                                   DeviceTransfer::deviceNameFromPath(device.gpxFolderPath));
                send.refusal = DeviceTransferError::notEnoughSpace(
                    DeviceTask::send,
                    sizes.size() == 1 ? QStringLiteral("The file") : QStringLiteral("The files"), needed,
                    *available);
            }
            return send;
        });
    co_return co_await future;
}

QCoro::Task<std::optional<DeviceTransferError>> writeOnWorker(DeviceTransfer::RenderedDocument rendered,
                                                              QString path,
                                                              std::shared_ptr<DeviceFileSystem> fs,
                                                              DeviceSendChecks *checks)
{
    QFuture<std::optional<DeviceTransferError>> future =
        QtConcurrent::run([rendered = std::move(rendered), path, fs, checks]() mutable {
            return DeviceTransfer::writeRenderedDocument(std::move(rendered), path, *fs, *checks);
        });
    co_return co_await future;
}

// What stops a send before its first file: a volume mounted read-only (a locked card), where
// every write would fail and sending again cannot help, or a card's GPX folder that can't be made.
QCoro::Task<std::optional<QString>> checkTargetOnWorker(GarminDevice device, std::shared_ptr<DeviceFileSystem> fs,
                                                        DeviceSendChecks *checks)
{
    QFuture<std::optional<QString>> future =
        QtConcurrent::run([device = std::move(device), fs, checks]() -> std::optional<QString> {
            // Tested first, because making the folder on a read-only volume would fail with a less
            // telling error.
            if (fs->isReadOnlyVolume(device.mountPath)) {
                checks->addLogLine(QStringLiteral("Nothing sent: the volume is mounted read-only"),
                                   DeviceTransfer::deviceNameFromPath(device.gpxFolderPath));
                return writeProtectedMessage();
            }
            if (const std::optional<DeviceTransferError> error = device.ensureCardGPXFolder(*fs))
                return error->description();
            return std::nullopt;
        });
    co_return co_await future;
}

QCoro::Task<bool> isReadOnlyOnWorker(QString root, std::shared_ptr<DeviceFileSystem> fs)
{
    QFuture<bool> future = QtConcurrent::run([root, fs] { return fs->isReadOnlyVolume(root); });
    co_return co_await future;
}

QString trackCopyName(const QString &routeFileName)
{
    // Built from the name the route really got: "Loop.gpx" gives "Loop (track).gpx", and a route
    // kept as "Loop-1.gpx" gives "Loop-1 (track).gpx", so the pair can be told from an older one.
    return safeFileName(QFileInfo(routeFileName).completeBaseName()) + QStringLiteral(" (track).gpx");
}

QList<PlannedSendFile> planSidebarSend(const QList<LibraryItem> &items, const QDateTime &now)
{
    QList<Waypoint *> waypoints;
    QList<Track *> tracks;
    QList<Route *> routes;
    // Sorted by kind because all waypoints share one file and all tracks another, while each route
    // gets its own. Items of no such kind are left out; if nothing remains, the plan is empty and
    // no file is written.
    for (const LibraryItem &item : items) {
        if (Waypoint *waypoint = item.waypoint())
            waypoints.append(waypoint);
        else if (Track *track = item.track())
            tracks.append(track);
        else if (Route *route = item.route())
            routes.append(route);
    }
    QList<PlannedSendFile> files;
    if (!waypoints.isEmpty()) {
        QStringList names;
        for (const Waypoint *waypoint : waypoints)
            names << waypoint->name();
        // The waypoints and tracks files keep clear of Current.gpx too, so that one waypoint named
        // Current can be sent.
        PlannedSendFile file;
        file.name = nameAvoidingCurrentGPX(sendFileName(names, QStringLiteral("Waypoints"), now),
                                           QStringLiteral("waypoint"));
        file.document = makeGPXDocument(waypoints, {}, {});
        files.append(file);
    }
    if (!tracks.isEmpty()) {
        QStringList names;
        for (const Track *track : tracks)
            names << track->name();
        PlannedSendFile file;
        file.name = nameAvoidingCurrentGPX(sendFileName(names, QStringLiteral("Tracks"), now),
                                           QStringLiteral("track"));
        // The limit comes from deviceSendMaxPoints(). The report is kept even when no point was
        // dropped; send() compares its two counts before it makes a notice.
        auto [document, report] = DeviceTransfer::simplifyTracks(tracks, deviceSendMaxPoints());
        file.document = std::move(document);
        file.simplification = report;
        files.append(file);
    }
    // Both settings are read once, so every route of a send is treated alike.
    const bool alsoAsTrack = Preferences::boolean(QStringLiteral("sendRouteAlsoAsTrack"), false);
    const bool shaping = shapingPointsEnabled();
    for (Route *route : routes) {
        PlannedSendFile file;
        // Two routes of the same name get the same file name here; the clash check in send() deals
        // with the second one.
        file.name = nameAvoidingCurrentGPX(safeFileName(route->name()) + QStringLiteral(".gpx"),
                                           QStringLiteral("route"));
        file.isRoute = true;
        file.document = addShapingPoints(shaping, makeGPXDocument({}, {}, {route}));
        if (alsoAsTrack) {
            GPXDocument copy;
            // Made from the library route itself, not from the document above, so it does not take
            // over what addShapingPoints() did there.
            copy.tracks.append(routeAsGPXTrack(*route));
            file.trackCopy = copy;
        }
        files.append(file);
    }
    return files;
}

} // namespace

// The arguments are taken by value because the coroutine may run on after its caller has
// continued; references could dangle by then.
QCoro::Task<Outcome> send(QList<LibraryItem> items, GarminDevice device, Environment environment)
{
    Outcome outcome;
    const std::shared_ptr<DeviceFileSystem> fs = environment.fs;
    DeviceSendChecks *checks = environment.checks ? environment.checks : &DeviceSendChecks::shared();
    // Names and documents are fixed now, before anything is written.
    const QList<PlannedSendFile> files =
        planSidebarSend(items, environment.now ? environment.now() : QDateTime::currentDateTime());

    // The target is checked before rendering, so a locked card is reported without doing that
    // work.
    const std::optional<QString> refusal = co_await checkTargetOnWorker(device, fs, checks);
    if (refusal) {
        outcome.error = refusal;
        co_return outcome;
    }
    RenderedSend rendered = co_await renderOnWorker(files, device, fs, checks);
    if (rendered.refusal) {
        outcome.error = rendered.refusal->description();
        co_return outcome;
    }
    // A device that ran out of room needs room; any other failure may come of a card locked meanwhile.
    bool mayBeLocked = false;
    const auto failed = [&outcome, &mayBeLocked](const DeviceTransferError &error) {
        outcome.error = error.description();
        mayBeLocked = error.kind != DeviceTransferError::Kind::notEnoughSpace;
    };

    for (qsizetype i = 0; i < files.size(); ++i) {
        const PlannedSendFile &file = files[i];
        QString name = file.name;
        if (QFileInfo::exists(QDir(device.gpxFolderPath).filePath(name))) {
            // Without a way to ask, a clash counts as cancel, so an existing file is not
            // overwritten unasked.
            ClashAnswer answer = ClashAnswer::cancel;
            if (environment.askClash)
                answer = co_await environment.askClash(name);
            if (answer == ClashAnswer::cancel) {
                // Ends the whole send, not just this file; names already in outcome.written stay
                // there.
                outcome.cancelled = true;
                break;
            }
            // An answer other than these two keeps the name, and the write below then goes to the
            // existing file's path.
            if (answer == ClashAnswer::keepBoth) {
                name = uniqueDeviceFileName(name, device.gpxFolderPath);
                // Numbering changes the name, so a route's name is checked against Current.gpx
                // again. That step may change it once more without looking at the folder, hence
                // the check that follows.
                if (file.isRoute)
                    name = nameAvoidingCurrentGPX(name, QStringLiteral("route"));
                // A Keep Both name taken by the time it is written is not overwritten.
                if (QFileInfo::exists(QDir(device.gpxFolderPath).filePath(name))) {
                    outcome.error = alreadyExistsMessage(name);
                    break;
                }
            }
        }
        // Each rendered file is written once, so its bytes can be moved out. Awaiting the write
        // before going on keeps the files in order, one at a time.
        const std::optional<DeviceTransferError> error = co_await writeOnWorker(
            std::move(rendered.files[i].file), QDir(device.gpxFolderPath).filePath(name), fs, checks);
        if (error) {
            failed(*error);
            break;
        }
        outcome.written << name;
        if (file.simplification &&
            file.simplification->originalPoints != file.simplification->simplifiedPoints)
            outcome.notice = simplificationNotice(file.simplification->originalPoints,
                                                  file.simplification->simplifiedPoints);
        if (rendered.files[i].trackCopy) {
            // The track copy replaces a file of its name without asking.
            const QString copyName = trackCopyName(name);
            const std::optional<DeviceTransferError> copyError =
                co_await writeOnWorker(std::move(*rendered.files[i].trackCopy),
                                       QDir(device.gpxFolderPath).filePath(copyName), fs, checks);
            // The route itself is already written and listed, so the result then holds both its
            // name and an error.
            if (copyError) {
                failed(*copyError);
                break;
            }
            outcome.written << copyName;
        }
    }
    // A card locked or a volume turned read-only during the send: say so rather than the system's
    // "Read-only file system", which suggests that trying again might help.
    if (outcome.error && mayBeLocked && *outcome.error != writeProtectedMessage()) {
        QCoro::Task<bool> readOnly = isReadOnlyOnWorker(device.mountPath, fs);
        if (co_await std::move(readOnly))
            outcome.error = writeProtectedMessage();
    }
    co_return outcome;
}

} // namespace fq::SidebarSend
