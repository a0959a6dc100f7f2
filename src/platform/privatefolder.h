#pragma once

// The application's data folder holds the library, its backups, the service key file, the logs and
// the map data; whichever of them is written first creates it. Every such writer creates its folder
// here, so the data folder and whatever else is missing on the way are owner-only (0700) from the
// moment they exist. Folders that already exist are left as the user set them.

#include <QString>

namespace fq {

// Creates `path` and every missing folder above it with mode 0700. True when it is a folder
// afterwards; otherwise false, with the system's reason in `error` when given.
bool makePrivateFolder(const QString &path, QString *error = nullptr);

} // namespace fq
