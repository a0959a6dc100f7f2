#include "library/libraryorderable.h"

#include <QCollator>

namespace fq::libraryorder {

int compareNames(const QString &a, const QString &b)
{
    // One collator per thread: making one is far more expensive than a comparison.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator.compare(a, b);
}

} // namespace fq::libraryorder
