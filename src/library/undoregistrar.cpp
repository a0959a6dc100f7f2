#include "library/undoregistrar.h"

#include <QHash>

namespace fq::UndoIdentity {

namespace {

// Main thread only, like every model edit.
QHash<ObjectId, ObjectId> &successors()
{
    static QHash<ObjectId, ObjectId> table;
    return table;
}

} // namespace

void noteSuccessor(ObjectId previous, ObjectId successor)
{
    if (previous != 0 && previous != successor)
        successors().insert(previous, successor);
}

ObjectId resolve(ObjectId id)
{
    const QHash<ObjectId, ObjectId> &table = successors();
    // Object ids are never reused, so a chain cannot loop.
    for (auto it = table.constFind(id); it != table.cend(); it = table.constFind(id))
        id = it.value();
    return id;
}

} // namespace fq::UndoIdentity
