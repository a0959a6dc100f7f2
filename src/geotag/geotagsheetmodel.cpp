/*
 * Keeps the geotag sheet's state and turns it into matches between photos and a track. A setter, a
 * finished load or a library change drops the cached matches and emits stateChanged; the next call
 * to matches() works them out again from the photos, the track's points and the clock offset.
 * Loading and writing go through startJob(), which runs the slow part on a worker and hands back a
 * function that changes the members on the model's own thread. A generation number ties a job to
 * its result, so a job overtaken by a newer one is dropped when it ends.
 */
#include "geotag/geotagsheetmodel.h"

#include "library/changeset.h"
#include "library/modelcontext.h"
#include "library/track.h"
#include "library/trackpointcache.h"

#include <QDateTime>
#include <QDir>
#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace fq {

GeotagSheetModel::GeotagSheetModel(ModelContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_offsetHours(defaultOffsetHours())
{
    // exiv2 is set up here, on the main thread, before any worker reads a photo.
    photometadata::initialize();
    reloadTracks();
    connect(&m_context, &ModelContext::objectsChanged, this, &GeotagSheetModel::libraryChanged);
}

GeotagSheetModel::~GeotagSheetModel()
{
    // The flag goes up before the wait, so a write ends after the photo in hand and not after the
    // whole list.
    m_job.stop();
    m_job.future.waitForFinished();
}

double GeotagSheetModel::defaultOffsetHours()
{
    // Half-hour zones survive the division: 19800 seconds east of UTC give 5.5.
    const double hours = QDateTime::currentDateTime().offsetFromUtc() / 3600.0;
    return std::clamp(hours, minimumOffsetHours, maximumOffsetHours);
}

std::optional<GeotagSheetModel::TrackChoice> GeotagSheetModel::selectedTrack() const
{
    if (!m_trackID)
        return std::nullopt;
    // The id stays in m_trackID after its track is deleted; the search then finds nothing, and
    // matches() goes on with an empty track.
    for (const TrackChoice &track : m_tracks) {
        if (track.id == *m_trackID)
            return track;
    }
    return std::nullopt;
}

const QList<Geotagger::Match> &GeotagSheetModel::matches() const
{
    // Two caches lie behind this: the track's prepared points and the matches made from them. A
    // new offset drops just the matches, so the points are not looked up again. The returned
    // reference points into the cache and holds until the next invalidateMatches().
    if (!m_matches) {
        if (!m_timedTrack) {
            const std::optional<TrackChoice> chosen = selectedTrack();
            const Track *track = chosen ? m_context.model<Track>(chosen->id) : nullptr;
            m_timedTrack = track ? Geotagger::TimedTrack(TrackPointCache::lookup(*track).points)
                                 : Geotagger::TimedTrack();
        }
        m_matches = Geotagger::match(m_photos, *m_timedTrack, m_offsetHours);
    }
    return *m_matches;
}

void GeotagSheetModel::setTrackID(std::optional<ObjectId> id)
{
    if (id == m_trackID)
        return;
    m_trackID = id;
    invalidateMatches(true);
}

void GeotagSheetModel::setOffsetHours(double hours)
{
    // Clamping comes before the comparison, so a step beyond the end is no change: at 14, a
    // request for 14.5 becomes 14 and no signal goes out.
    hours = std::clamp(hours, minimumOffsetHours, maximumOffsetHours);
    if (hours == m_offsetHours)
        return;
    m_offsetHours = hours;
    invalidateMatches(false);
}

void GeotagSheetModel::invalidateMatches(bool trackPoints)
{
    // The caches are emptied before the signal, because a slot may call matches() at once and
    // would otherwise get the old list.
    if (trackPoints)
        m_timedTrack.reset();
    m_matches.reset();
    Q_EMIT stateChanged();
}

void GeotagSheetModel::reloadTracks()
{
    QList<TrackChoice> tracks;
    for (const Track *track : m_context.fetch<Track>())
        tracks.append({track->objectId(), track->name()});
    // Names compare by character code, so "Zermatt" comes before "alps". The stable sort leaves
    // tracks of the same name in the order they were fetched.
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const TrackChoice &a, const TrackChoice &b) { return a.name < b.name; });
    // Most library changes leave ids and names as they were; comparing the sorted lists spares the
    // listeners a refill then.
    if (tracks == m_tracks)
        return;
    m_tracks = tracks;
    Q_EMIT tracksChanged();
}

void GeotagSheetModel::libraryChanged(const ChangeSet &changes)
{
    // The list is renewed first, since matches() finds the chosen track through it and may be
    // called from within invalidateMatches().
    reloadTracks();
    // A deleted or edited chosen track (its segments changed) gives other matches.
    if (m_trackID && changes.touches(*m_trackID))
        invalidateMatches(true);
}

std::optional<QString> GeotagSheetModel::copiesFolder() const
{
    if (!m_folder)
        return std::nullopt;
    return QDir(*m_folder).absoluteFilePath(QStringLiteral("Geotagged"));
}

QList<FindResult> GeotagSheetModel::findResults() const
{
    QList<FindResult> results;
    for (const Geotagger::Match &match : matches())
        results.append({match.photo.url.fileName(), QStringLiteral("Photo"), match.latitude, match.longitude,
                        QStringLiteral("photo"), std::nullopt, std::nullopt});
    return results;
}

std::optional<Geotagger::Match> GeotagSheetModel::firstMatch() const
{
    const QList<Geotagger::Match> &all = matches();
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

QString GeotagSheetModel::folderText() const
{
    if (!m_folder)
        return tr("No folder chosen");
    return tr("%1: %2 photos with a capture time").arg(QDir(*m_folder).dirName()).arg(m_photos.size());
}

QString GeotagSheetModel::emptyText() const
{
    // Photos loaded without a chosen track match nothing, and the list says so in those words.
    return m_photos.isEmpty() ? tr("Choose a folder and a track.")
                              : tr("No photos match this track and time zone.");
}

QString GeotagSheetModel::resultMessage(int written, const QStringList &failed)
{
    // The count is a plain number and the word stays "photos" for any count.
    const QString message = tr("%1 photos geotagged").arg(written);
    if (failed.isEmpty())
        return message + QLatin1Char('.');
    return message + tr("; could not write ") + failed.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QString GeotagSheetModel::confirmationText(bool originals, qsizetype count)
{
    if (originals)
        return tr("GPS position is added to %1 original files. This cannot be undone.").arg(count);
    return tr("%1 copies with GPS are saved in a \"Geotagged\" folder next to the photos. The originals are "
              "not changed.")
        .arg(count);
}

GeotagSheetModel::Job GeotagSheetModel::startJob(Work work)
{
    m_busy = true;
    // With job 1 running, starting job 2 makes this 2. When job 1 ends it compares 1 with 2 and
    // returns, leaving m_busy set for job 2.
    const quint64 generation = ++m_generation;
    auto stop = std::make_shared<std::atomic_bool>(false);
    // The worker fills this and the finished handler reads it afterwards, so the two do not touch
    // it at the same time.
    auto apply = std::make_shared<std::function<void()>>();

    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::progressValueChanged, this,
            [this, watcher, generation](int value) {
                if (generation == m_generation)
                    Q_EMIT progress(value, watcher->progressMaximum());
            });
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, generation, apply] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        // Busy ends before the result is applied, so slots reached from there see an idle model.
        // An empty function, as from a stopped load, changes nothing, but jobFinished still
        // follows.
        m_busy = false;
        if (*apply)
            (*apply)();
        Q_EMIT jobFinished();
    });
    QFuture<void> future = QtConcurrent::run([work = std::move(work), stop, apply](QPromise<void> &promise) {
        auto report = [&promise](int done, int total) {
            promise.setProgressRange(0, total);
            promise.setProgressValue(done);
        };
        *apply = work(report, *stop);
    });
    // The future is set after the connections, so that the signals of a very quick job are not
    // missed.
    watcher->setFuture(future);
    m_job = {future, stop};
    return m_job;
}

GeotagSheetModel::Job GeotagSheetModel::loadFolder(const QString &folder)
{
    return startJob([this, folder](const std::function<void(int, int)> &progress,
                                   const std::atomic_bool &stop) -> std::function<void()> {
        bool stopped = false;
        QList<Geotagger::Photo> photos = Geotagger::loadPhotos(folder, [&](int done, int total) {
            progress(done, total);
            stopped = stop.load();
            return !stopped;
        });
        if (stopped)
            return {};
        // Folder and photos change together, so copiesFolder() fits the photos in the list. The
        // track's points are kept, as they do not depend on the folder.
        return [this, folder, photos = std::move(photos)] {
            m_folder = folder;
            m_photos = photos;
            m_message.reset();
            invalidateMatches(false);
        };
    });
}

GeotagSheetModel::Job GeotagSheetModel::writeMatches(bool originals)
{
    // The caller gets a finished future without a stop flag, which Job::stop() allows for.
    if (!m_folder || m_busy) {
        QFutureInterface<void> finished;
        finished.reportStarted();
        finished.reportFinished();
        return {finished.future(), {}};
    }
    std::optional<QString> target;
    if (!originals) {
        target = copiesFolder();
        // A folder that cannot be made lets every write fail on its own.
        QDir().mkpath(*target);
    }
    const double offset = m_offsetHours;
    // The worker gets its own copies of the matches, offset and seam, so later changes to the
    // members do not reach a running job.
    return startJob([this, matches = matches(), target, offset, seam = m_writeSeam](
                        const std::function<void(int, int)> &progress, const std::atomic_bool &stop) {
        int written = 0;
        QStringList failed;
        int done = 0;
        progress(0, int(matches.size()));
        // One writer for the whole job, so that exiftool starts once for all HEIC photos.
        Geotagger::Writer writer(seam);
        for (const Geotagger::Match &match : matches) {
            // Stopping keeps what was done: if the flag goes up during the third of ten photos,
            // that one is finished and the message counts the photos written so far. Unlike a
            // stopped load, a stopped write still returns a function that reports.
            if (stop.load())
                break;
            if (writer.write(match, target, offset).error)
                failed.append(match.photo.url.fileName());
            else
                ++written;
            // Failed photos count as done too, so the progress reaches the total.
            progress(++done, int(matches.size()));
        }
        return std::function<void()>([this, written, failed, target] {
            m_message = resultMessage(written, failed);
            Q_EMIT stateChanged();
            if (target)
                Q_EMIT copiesWritten(*target);
        });
    });
}

} // namespace fq
