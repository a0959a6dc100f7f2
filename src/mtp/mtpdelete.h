#pragma once

// Deleting device files: only files that are still exactly what the listing showed, and never the
// device's own Current.gpx.

#include "mtp/mtpsession.h"

#include <QStringList>

namespace fq {

// Blocking. Returns the names of the entries not deleted, in entry order; throws only
// `disconnected` (files deleted before it stay deleted).
QStringList deleteDeviceFiles(const QList<MTPFileEntry> &entries, MTPSession &session);

// Removes a file on this computer, ignoring any failure.
void removeQuietly(const QString &path);

} // namespace fq
