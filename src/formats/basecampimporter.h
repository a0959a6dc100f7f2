#pragma once

// Bringing a user's data over from Garmin's BaseCamp: finding BaseCamp's "FolderData.gfi", and
// (as more arrives) importing a folder of BaseCamp GPX exports and migrating a whole library.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace fq {

class BaseCampImporter
{
public:
    BaseCampImporter() = delete;

    static constexpr char gfiFileName[] = "FolderData.gfi";

    struct DatabaseCandidate
    {
        QString gfiPath;       // the entry's "FolderData.gfi"
        QList<qint64> version; // the numbers in the entry's name, in order: "4.7.1" gives 4, 7, 1
        friend bool operator==(const DatabaseCandidate &, const DatabaseCandidate &) = default;
    };

    // BaseCamp keeps one folder per version ("4.7", "4.8.1", …) under its database folder. On
    // this system that folder is found where the user copied it from a Mac (the same place under
    // the home folder), or where BaseCamp runs under Wine in the default prefix (its roaming
    // application-data folder). Nothing else is guessed. In that order:
    static QStringList databaseFolders(const QString &homePath, const QString &userName);

    // The "FolderData.gfi" with the greatest version over the database folders, or nothing; the
    // current user's folders unless others are given. Never fails: a folder that cannot be listed
    // contributes nothing.
    static std::optional<QString> locateDatabase();
    static std::optional<QString> locateDatabase(const QStringList &databaseFolders);

    // One entry of a database folder. It qualifies when it holds a "FolderData.gfi" and at least
    // one "."-separated part of its name is a whole decimal number (an optional sign and digits,
    // within 64 bits); its version is the list of those numbers.
    static std::optional<DatabaseCandidate> databaseCandidate(const QString &entryPath);

    // Versions compare number by number; where one is a prefix of the other, the longer is greater.
    static bool isNewerVersion(const QList<qint64> &candidate, const QList<qint64> &current);

    // The note for a folder that holds no GPX files: it names the first subfolder when there are
    // subfolders, since users often pick the folder above their exports.
    static QString noGPXFilesMessage(const QString &folderPath);
};

} // namespace fq
