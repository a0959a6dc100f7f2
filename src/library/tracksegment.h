#pragma once

#include "library/librarymodel.h"
#include "library/trackpointvalue.h"

#include <QByteArray>

namespace fq {

class Track;

// A run of track points recorded without a break, packed in one byte string (see
// TrackPointValue). A segment has no public reference back to its track; taking it out of its
// track's segments does not delete it.
//
// The packed data of a stored segment is read from the store on first use, so opening a library
// with millions of track points does not read them all.
class TrackSegment final : public LibraryModel
{
public:
    static constexpr ModelKind staticKind = ModelKind::trackSegment;

    // A new segment with zero bytes of points; not inserted.
    explicit TrackSegment(qint64 order);

    qint64 order() const { return m_order; }
    void setOrder(qint64 order) { assign(m_order, order); }

    const QByteArray &pointsData() const;
    // Records whose position is no place on earth are left out (see
    // TrackPointValue::withPlacesOnly): no stored track point is NaN, infinite or off the earth.
    void setPointsData(const QByteArray &data);
    // Convenience: packs the points into pointsData, leaving out those that are no place.
    void setPoints(const QList<TrackPointValue> &points) { setPointsData(TrackPointValue::encode(points)); }

private:
    friend class ModelContext;
    friend class Track;

    qint64 m_order;
    mutable QByteArray m_pointsData;
    mutable bool m_pointsLoaded = true;
    bool m_pointsChanged = false;
    Track *m_track = nullptr;
};

} // namespace fq
