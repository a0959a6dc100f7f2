#pragma once

// The "New List" and "New Folder" items of the library header's context menu. They post the same
// commands as the File menu, with no object and no user info, so the new list lands at the top
// level.

#include <QList>

class QAction;
class QObject;

namespace fq {

// Both items, parented to `parent`; none when `hidden` is set.
QList<QAction *> libraryCreationMenuItems(bool hidden, QObject *parent);

} // namespace fq
