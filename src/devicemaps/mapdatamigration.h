#pragma once

// Where the computer keeps its device-map data, and the one-time move of that data out of the
// folder earlier versions used. The installed-maps ledger ("installed-maps.json") and the backups
// of replaced maps ("MapBackups") live in the library folder; earlier versions kept both in a
// "Fernquarry" data folder. The move only copies: it never deletes or overwrites, files already in
// the library folder win, and a run that failed somewhere is repeated at the next launch, copying
// only what is still missing. Once a run has gone through without a failure it is not run again
// ("mapDataMigratedFromFernquarryFolder").

#include <QSettings>
#include <QString>

namespace fq {

inline constexpr char mapDataMigratedKey[] = "mapDataMigratedFromFernquarryFolder";

// Copies what is missing from `oldFolder` into `newFolder` and gives the number of files copied.
// Symbolic links in the old folder are skipped, never followed.
int migrateMapDataFolder(const QString &oldFolder, const QString &newFolder, QSettings &defaults);
// The same with the user's preferences.
int migrateMapDataFolder(const QString &oldFolder, const QString &newFolder);

} // namespace fq
