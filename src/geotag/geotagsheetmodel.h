#pragma once

// What the geotag sheet holds and does, without a window: the chosen folder and its photos, the
// tracks of the library and the chosen one, the camera clock offset, the matches derived from
// them, and the jobs that load and write photos on a worker thread.
//
// The matches are worked out again only when the photos, the chosen track's points or the offset
// change. Loading and writing report progress and stop between photos when cancelled; the state
// changes only when a job ends, and a job that ends after a newer one started changes nothing.

#include "geotag/geotagger.h"
#include "library/librarymodel.h"
#include "state/findresult.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace fq {

class ModelContext;
struct ChangeSet;

class GeotagSheetModel : public QObject
{
    Q_OBJECT
public:
    static constexpr double minimumOffsetHours = -12;
    static constexpr double maximumOffsetHours = 14;
    static constexpr double offsetStepHours = 0.5;

    struct TrackChoice
    {
        ObjectId id = 0;
        QString name;
        friend bool operator==(const TrackChoice &, const TrackChoice &) = default;
    };

    // A running job: its progress reaches `progress` (done, total) and `stop()` ends it after the
    // photo in hand.
    struct Job
    {
        QFuture<void> future;
        std::shared_ptr<std::atomic_bool> stopFlag;
        void stop() const
        {
            if (stopFlag)
                stopFlag->store(true);
        }
    };

    explicit GeotagSheetModel(ModelContext &context, QObject *parent = nullptr);
    ~GeotagSheetModel() override;

    // The current time zone's offset from UTC at this moment, in hours, within the offset range.
    static double defaultOffsetHours();

    const std::optional<QString> &folder() const { return m_folder; }
    const QList<Geotagger::Photo> &photos() const { return m_photos; }
    // All tracks of the library, by name.
    const QList<TrackChoice> &tracks() const { return m_tracks; }
    std::optional<ObjectId> trackID() const { return m_trackID; }
    // The chosen track while it still exists.
    std::optional<TrackChoice> selectedTrack() const;
    double offsetHours() const { return m_offsetHours; }
    const std::optional<QString> &message() const { return m_message; }
    const QList<Geotagger::Match> &matches() const;
    bool isBusy() const { return m_busy; }

    void setTrackID(std::optional<ObjectId> id);
    void setOffsetHours(double hours);

    // Lists the folder's photos on a worker; when done, the folder and its photos take the place
    // of the old ones and the message is cleared. A stopped load changes nothing.
    Job loadFolder(const QString &folder);
    // Writes every match into copies in the folder's "Geotagged" folder, or into the originals;
    // when done, the message tells how many were written and names the others. Nothing happens
    // (and the job is finished at once) without a folder or while another job runs.
    Job writeMatches(bool originals);
    // Where copies go: the chosen folder's "Geotagged".
    std::optional<QString> copiesFolder() const;

    // The matches as map pins, and the one to move the map to.
    QList<FindResult> findResults() const;
    std::optional<Geotagger::Match> firstMatch() const;

    // Replaces steps of writing (tests make them fail or stop a job midway).
    void setWriteSeam(Geotagger::WriteSeam seam) { m_writeSeam = std::move(seam); }

    // The sheet's words, the same for any count.
    // "No folder chosen", or "Alps: 3 photos with a capture time".
    QString folderText() const;
    // What lies over the list while nothing matches: with no photos, what to choose; else that
    // nothing matches (also while no track is chosen).
    QString emptyText() const;
    // "3 photos geotagged." or "1 photos geotagged; could not write a.jpg, b.jpg."
    static QString resultMessage(int written, const QStringList &failed);
    // The question before writing `count` matches into the originals or into copies.
    static QString confirmationText(bool originals, qsizetype count);

Q_SIGNALS:
    void stateChanged();
    void tracksChanged();
    // Progress of the running job.
    void progress(int done, int total);
    // The running job ended (also when it was stopped).
    void jobFinished();
    // Copies were written: the folder to show in the file manager.
    void copiesWritten(const QString &folder);

private:
    void reloadTracks();
    void libraryChanged(const ChangeSet &changes);
    void invalidateMatches(bool trackPoints);
    // Runs `work` on a worker; what it returns is then run on the main thread, unless a newer job
    // started meanwhile.
    using Work = std::function<std::function<void()>(const std::function<void(int, int)> &progress,
                                                     const std::atomic_bool &stop)>;
    Job startJob(Work work);

    ModelContext &m_context;
    std::optional<QString> m_folder;
    QList<Geotagger::Photo> m_photos;
    QList<TrackChoice> m_tracks;
    std::optional<ObjectId> m_trackID;
    double m_offsetHours;
    std::optional<QString> m_message;
    bool m_busy = false;
    quint64 m_generation = 0;
    Job m_job;
    Geotagger::WriteSeam m_writeSeam;

    mutable std::optional<Geotagger::TimedTrack> m_timedTrack;
    mutable std::optional<QList<Geotagger::Match>> m_matches;
};

} // namespace fq
