#pragma once

// Moves the installed-maps ledger and the map backups from an earlier version's folder, once per
// installation. No earlier Linux version kept them elsewhere, so on Linux this only records that
// the move is done ("mapDataMigratedFromFernquarryFolder"); the device-map code fills in the move
// should a folder ever change.

#include "settings/preferences.h"

#include <QString>

namespace fq {

inline void migrateMapDataFolder(const QString &oldFolder, const QString &newFolder)
{
    Q_UNUSED(oldFolder);
    Q_UNUSED(newFolder);
    const QString key = QStringLiteral("mapDataMigratedFromFernquarryFolder");
    if (Preferences::boolean(key, false))
        return;
    Preferences::setBoolean(key, true);
}

} // namespace fq
