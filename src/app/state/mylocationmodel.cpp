/*
 * Stores the card and dot flags, emitting changed() after the write and only when the value
 * differs.
 */
#include "app/state/mylocationmodel.h"

namespace fq {

void MyLocationModel::setShowCard(bool show)
{
    if (showCard == show)
        return;
    showCard = show;
    Q_EMIT changed();
}

void MyLocationModel::setShowsDot(bool shows)
{
    if (showsDot == shows)
        return;
    showsDot = shows;
    Q_EMIT changed();
}

} // namespace fq
