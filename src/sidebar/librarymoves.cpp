#include "sidebar/librarymoves.h"

namespace fq {

int moveItems(GPXList *target, const QList<LibraryItem> &items)
{
    QList<LibraryModel *> models;
    models.reserve(items.size());
    for (const LibraryItem &item : items)
        models.append(item.model());
    return int(moveItemsToList(models, *target));
}

} // namespace fq
