#include "library/tracksegment.h"

#include "library/modelcontext.h"

namespace fq {

TrackSegment::TrackSegment(qint64 order) : LibraryModel(staticKind), m_order(order) {}

const QByteArray &TrackSegment::pointsData() const
{
    if (!m_pointsLoaded) {
        m_pointsLoaded = true;
        if (context())
            m_pointsData = context()->loadBlob(this);
    }
    return m_pointsData;
}

void TrackSegment::setPointsData(const QByteArray &given)
{
    const QByteArray data = TrackPointValue::withPlacesOnly(given);
    if (m_pointsLoaded && data.constData() == m_pointsData.constData() && data.size() == m_pointsData.size())
        return;
    m_pointsData = data;
    m_pointsLoaded = true;
    m_pointsChanged = true;
    didChange();
}

} // namespace fq
