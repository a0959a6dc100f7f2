#include "formats/basecampimporter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace fq {
namespace {

// Hidden entries are left out; the order is the file system's own.
QFileInfoList listEntries(const QString &folderPath, QDir::Filters kinds)
{
    return QDir(folderPath).entryInfoList(kinds | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// A whole decimal number with an optional sign, nothing else, within 64 bits.
std::optional<qint64> versionNumber(const QString &part)
{
    const std::string text = part.toStdString();
    const bool negative = !text.empty() && text.front() == '-';
    const size_t digitsFrom = !text.empty() && (text.front() == '+' || negative) ? 1 : 0;
    if (digitsFrom == text.size() ||
        !std::all_of(text.begin() + digitsFrom, text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes a minus sign but no plus sign.
    const char *first = text.data() + (negative ? 0 : digitsFrom);
    const char *last = text.data() + text.size();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

QString currentUserName()
{
    // Wine names the prefix's user folder after the login name.
    if (const passwd *entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

QStringList BaseCampImporter::databaseFolders(const QString &homePath, const QString &userName)
{
    const QDir home(homePath);
    QStringList folders{
        home.filePath(QStringLiteral("Library/Application Support/Garmin/BaseCamp/Database"))};
    if (!userName.isEmpty() && !userName.contains(QLatin1Char('/')))
        folders.append(home.filePath(
            QStringLiteral(".wine/drive_c/users/%1/AppData/Roaming/Garmin/BaseCamp/Database").arg(userName)));
    return folders;
}

std::optional<QString> BaseCampImporter::locateDatabase()
{
    return locateDatabase(databaseFolders(QDir::homePath(), currentUserName()));
}

std::optional<QString> BaseCampImporter::locateDatabase(const QStringList &databaseFolders)
{
    std::optional<DatabaseCandidate> best;
    for (const QString &folder : databaseFolders) {
        for (const QFileInfo &entry : listEntries(folder, QDir::AllEntries)) {
            std::optional<DatabaseCandidate> found = databaseCandidate(entry.filePath());
            if (found && (!best || isNewerVersion(found->version, best->version)))
                best = std::move(found);
        }
    }
    if (!best)
        return std::nullopt;
    return best->gfiPath;
}

std::optional<BaseCampImporter::DatabaseCandidate>
BaseCampImporter::databaseCandidate(const QString &entryPath)
{
    const QString gfiPath = QDir(entryPath).filePath(QLatin1String(gfiFileName));
    if (!QFileInfo::exists(gfiPath))
        return std::nullopt;
    DatabaseCandidate candidate{gfiPath, {}};
    const QStringList parts = QFileInfo(entryPath).fileName().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (std::optional<qint64> number = versionNumber(part))
            candidate.version.append(*number);
    }
    if (candidate.version.isEmpty())
        return std::nullopt;
    return candidate;
}

bool BaseCampImporter::isNewerVersion(const QList<qint64> &candidate, const QList<qint64> &current)
{
    return std::lexicographical_compare(current.begin(), current.end(), candidate.begin(), candidate.end());
}

QString BaseCampImporter::noGPXFilesMessage(const QString &folderPath)
{
    const QFileInfoList subfolders = listEntries(folderPath, QDir::Dirs);
    if (subfolders.isEmpty())
        return QStringLiteral(
            "No GPX files found in this folder. Choose the folder that holds the .gpx files you "
            "exported from BaseCamp.");
    return QStringLiteral(
               "No GPX files directly in this folder, only subfolders. Choose the folder that holds the "
               ".gpx files (for example \"%1\").")
        .arg(subfolders.first().fileName());
}

} // namespace fq
