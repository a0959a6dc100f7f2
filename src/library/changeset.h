#pragma once

#include "library/librarymodel.h"

#include <QMetaType>
#include <QSet>

namespace fq {

// What changed in a model context since the last notification, by object id. A view looks up what
// it shows in these sets instead of observing each model. Membership changes count as an update of
// the list; a container or owner whose contents changed (a list moved into a folder, a segment
// added to or changed in a track, a route point moved) counts as updated too.
struct ChangeSet
{
    QSet<ObjectId> inserted;
    QSet<ObjectId> updated;
    QSet<ObjectId> deleted;

    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
    bool touches(ObjectId id) const
    {
        return inserted.contains(id) || updated.contains(id) || deleted.contains(id);
    }
};

} // namespace fq

Q_DECLARE_METATYPE(fq::ChangeSet)
