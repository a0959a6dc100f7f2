#pragma once

#include "library/librarymodel.h"
#include "library/trackpointvalue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace fq {

class TrackSegment;

// A recorded trail made of segments. Deleting a track deletes its segments and takes it out of
// every list.
class Track final : public LibraryModel
{
public:
    static constexpr ModelKind staticKind = ModelKind::track;

    // A new track with no segments, in no list, sortIndex 0; not inserted.
    Track(QString name, std::optional<QString> comment = std::nullopt,
          std::optional<QString> displayColor = std::nullopt);

    const QString &name() const { return m_name; }
    void setName(const QString &name) { assign(m_name, name); }
    const std::optional<QString> &comment() const { return m_comment; }
    void setComment(const std::optional<QString> &comment) { assign(m_comment, comment); }
    const std::optional<QString> &description_() const { return m_description; }
    void setDescription_(const std::optional<QString> &description) { assign(m_description, description); }
    // A Garmin display colour name such as "Red" or "DarkRed".
    const std::optional<QString> &displayColor() const { return m_displayColor; }
    void setDisplayColor(const std::optional<QString> &color) { assign(m_displayColor, color); }
    const std::optional<QByteArray> &extensions() const { return m_extensions; }
    void setExtensions(const std::optional<QByteArray> &extensions) { assign(m_extensions, extensions); }
    qint64 sortIndex() const { return m_sortIndex; }
    void setSortIndex(qint64 sortIndex) { assign(m_sortIndex, sortIndex); }

    // The segments in relationship order; walk them in sortedSegments() order.
    const QList<TrackSegment *> &segments() const { return m_segments; }
    // Ascending `order`, stable for equal orders.
    QList<TrackSegment *> sortedSegments() const;
    // A segment belongs to one track: adding it here takes it out of its previous track.
    void addSegment(TrackSegment *segment);
    // The segment stays in the store until it is deleted itself.
    void removeSegment(TrackSegment *segment);

    const QList<GPXList *> &lists() const { return m_lists; }

    // All points of the track, through the track point cache.
    QList<TrackPointValue> points() const;
    // The earliest and latest point times, whatever the point order; absent when no point has one.
    std::optional<QDateTime> startTime() const;
    std::optional<QDateTime> endTime() const;

private:
    friend class ModelContext;
    friend class GPXList;

    QString m_name;
    std::optional<QString> m_comment;
    std::optional<QString> m_description;
    std::optional<QString> m_displayColor;
    std::optional<QByteArray> m_extensions;
    qint64 m_sortIndex = 0;
    QList<TrackSegment *> m_segments;
    QList<GPXList *> m_lists;
};

} // namespace fq
