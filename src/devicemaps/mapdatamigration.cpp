#include "devicemaps/mapdatamigration.h"

#include "devicemaps/mapinstaller.h"
#include "devices/installedmapsledger.h"
#include "preferences/preferences.h"
#include "platform/privatefolder.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace fq {

namespace {

namespace fs = std::filesystem;

fs::path pathOf(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// lstat: a link is a link, whatever it points at.
bool isRegularFile(const fs::path &path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return !error && fs::is_regular_file(status);
}

bool existsAsEntry(const fs::path &path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Copies one file to a destination that doesn't exist yet; false on any failure.
bool copyNew(const fs::path &from, const fs::path &to)
{
    // The new map data folder sits in the owner-only data folder.
    if (!makePrivateFolder(QString::fromStdString(to.parent_path().string())))
        return false;
    std::error_code error;
    return fs::copy_file(from, to, fs::copy_options::none, error) && !error;
}

} // namespace

int migrateMapDataFolder(const QString &oldFolder, const QString &newFolder, QSettings &defaults)
{
    const QString key = QString::fromLatin1(mapDataMigratedKey);
    if (Preferences::toBoolean(defaults.value(key)).value_or(false))
        return 0;

    const fs::path oldPath = pathOf(oldFolder);
    const fs::path newPath = pathOf(newFolder);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(oldPath, error))) {
        defaults.setValue(key, true);
        return 0;
    }

    int copied = 0;
    bool failed = false;

    const std::string ledgerName = InstalledMapsLedger::fileName().toStdString();
    const fs::path oldLedger = oldPath / ledgerName;
    const fs::path newLedger = newPath / ledgerName;
    if (isRegularFile(oldLedger) && !existsAsEntry(newLedger)) {
        if (copyNew(oldLedger, newLedger))
            ++copied;
        else
            failed = true;
    }

    const std::string backupsName = MapInstaller::backupsFolderName;
    const fs::path oldBackups = fs::canonical(oldPath / backupsName, error);
    if (!error && fs::is_directory(oldBackups, error)) {
        // The iterator doesn't enter linked folders, and links to files fail the regular-file test.
        fs::recursive_directory_iterator it(oldBackups, fs::directory_options::skip_permission_denied, error);
        if (error)
            failed = true;
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code statusError;
            const fs::file_status status = it->symlink_status(statusError);
            if (statusError || !fs::is_regular_file(status))
                continue;
            const fs::path relative = it->path().lexically_relative(oldBackups);
            if (relative.empty() || *relative.begin() == "..")
                continue;
            const fs::path destination = newPath / backupsName / relative;
            if (existsAsEntry(destination))
                continue;
            if (copyNew(it->path(), destination))
                ++copied;
            else
                failed = true;
        }
        if (error)
            failed = true;
    }

    if (!failed)
        defaults.setValue(key, true);
    return copied;
}

int migrateMapDataFolder(const QString &oldFolder, const QString &newFolder)
{
    return migrateMapDataFolder(oldFolder, newFolder, Preferences::store());
}

} // namespace fq
