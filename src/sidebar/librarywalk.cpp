#include "sidebar/librarywalk.h"

#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

namespace fq::librarywalk {

void insertMemberIds(const GPXList *list, QSet<ObjectId> &out)
{
    for (const Waypoint *waypoint : list->waypoints())
        out.insert(waypoint->objectId());
    for (const Track *track : list->tracks())
        out.insert(track->objectId());
    for (const Route *route : list->routes())
        out.insert(route->objectId());
}

QSet<ObjectId> memberIds(const GPXList *list)
{
    QSet<ObjectId> out;
    insertMemberIds(list, out);
    return out;
}

QList<const Folder *> folderChain(const Folder *folder)
{
    QList<const Folder *> chain;
    QSet<const Folder *> seen;
    for (const Folder *f = folder; f && !seen.contains(f); f = f->parentFolder()) {
        seen.insert(f);
        chain.append(f);
    }
    return chain;
}

} // namespace fq::librarywalk
