#pragma once

// Garmin map files on a storage and the checks made before anything is copied: which files the
// program may touch, what name a new map gets, and whether an install may go ahead, must ask the
// user first, or is refused with a sentence saying why. Everything here is pure: nothing is read
// from or written to a disk.

#include "devices/devicecapabilities.h"
#include "devices/installedmapsledger.h"
#include "devices/volumeinfo.h"

#include <QList>
#include <QString>

#include <optional>

namespace fq {

// One entry of a storage's "Garmin" folder.
struct MapFileInfo
{
    QString name; // as found on the storage, case kept
    quint64 size = 0;

    friend bool operator==(const MapFileInfo &, const MapFileInfo &) = default;
};

// What the program may do with one file.
struct MapFileStatus
{
    enum class Kind { protected_, installedByFernquarry, readOnly };
    Kind kind = Kind::readOnly;
    QString reason; // protected_ only: why the program never touches it

    static MapFileStatus protectedBecause(const QString &reason) { return {Kind::protected_, reason}; }
    static MapFileStatus installedByFernquarry() { return {Kind::installedByFernquarry, {}}; }
    static MapFileStatus readOnly() { return {Kind::readOnly, {}}; }

    friend bool operator==(const MapFileStatus &, const MapFileStatus &) = default;
};

enum class MapConflictChoice {
    installAsSecond,
    installOnSDCard,
    replaceWithBackup,
    replaceDeletingFirst,
    cancel
};

// Why an install is refused.
struct MapInstallBlock
{
    enum class Kind {
        tooLargeForFAT,
        notEnoughSpace,
        notEnoughMacSpaceForBackup,
        protectedMapInPlace,
        mapsNotSupported,
        readOnly
    };
    Kind kind = Kind::mapsNotSupported;
    quint64 size = 0; // tooLargeForFAT: the map's size; notEnough…: the bytes needed
    qint64 free = 0;  // notEnoughSpace
    QString reason;   // protectedMapInPlace

    static MapInstallBlock tooLargeForFAT(quint64 size) { return {Kind::tooLargeForFAT, size, 0, {}}; }
    static MapInstallBlock notEnoughSpace(quint64 needed, qint64 free)
    {
        return {Kind::notEnoughSpace, needed, free, {}};
    }
    static MapInstallBlock notEnoughMacSpaceForBackup(quint64 needed)
    {
        return {Kind::notEnoughMacSpaceForBackup, needed, 0, {}};
    }
    static MapInstallBlock protectedMapInPlace(const QString &reason)
    {
        return {Kind::protectedMapInPlace, 0, 0, reason};
    }
    static MapInstallBlock mapsNotSupported() { return {Kind::mapsNotSupported, 0, 0, {}}; }
    static MapInstallBlock readOnly() { return {Kind::readOnly, 0, 0, {}}; }

    // The sentence shown to the user.
    QString message() const;

    friend bool operator==(const MapInstallBlock &, const MapInstallBlock &) = default;
};

// Everything the pre-checks look at, gathered fresh for every evaluation.
struct MapInstallRequest
{
    QString sourceName;
    quint64 sourceSize = 0;
    MapSupport support = MapSupport::unknown;
    StorageFormat format;
    std::optional<qint64> freeBytes; // on the target storage; absent when it can't be read
    bool readOnly = false;
    QList<MapFileInfo> existing;        // the storage's "Garmin" folder, hidden entries left out
    QList<InstalledMap> installed;      // the ledger's entries of this storage
    std::optional<qint64> macFreeBytes; // on the computer's volume that holds the backups
    bool sdCardSlotFree = false;
    bool allowDeleteFirst = false;
    std::optional<MapConflictChoice> choice;
};

struct MapInstallDecision
{
    enum class Kind { blocked, choose, install, cancelled, useSDCard };
    Kind kind = Kind::cancelled;

    MapInstallBlock block; // blocked

    QString existing;                 // choose: the map in the way, named as found
    QList<MapConflictChoice> options; // choose
    std::optional<QString> message;   // choose

    QString fileName;                          // install
    std::optional<MapFileInfo> backupExisting; // install
    bool deleteFirst = false;                  // install
    std::optional<QString> warning;            // install

    static MapInstallDecision blocked(const MapInstallBlock &block);
    static MapInstallDecision choose(const QString &existing, const QList<MapConflictChoice> &options,
                                     const std::optional<QString> &message);
    static MapInstallDecision install(const QString &fileName,
                                      const std::optional<MapFileInfo> &backupExisting, bool deleteFirst,
                                      const std::optional<QString> &warning);
    static MapInstallDecision cancelled() { return {}; }
    static MapInstallDecision useSDCard();

    friend bool operator==(const MapInstallDecision &, const MapInstallDecision &) = default;
};

namespace MapFiles {
inline constexpr char gmapsuppName[] = "gmapsupp.img";
inline constexpr quint64 spaceMargin = 1'000'000;
inline constexpr quint64 fatSizeLimit = 4'294'967'296; // 2^32: the first size FAT32 can't hold
inline constexpr int baseNameLength = 40;
} // namespace MapFiles

// The map files of a folder listing: names ending ".img" (any case) that are not "._" companions.
QList<MapFileInfo> mapImageFiles(const QList<MapFileInfo> &files);
// Whether the folder holds an unlock file of a purchased map (".gma").
bool hasUnlockFile(const QList<MapFileInfo> &files);
// Why the program never touches this file (a Garmin map, or a purchased one), or nothing.
std::optional<QString> protectionReason(const QString &fileName, const QList<MapFileInfo> &files);
MapFileStatus mapFileStatus(const QString &fileName, quint64 size, const QList<MapFileInfo> &files,
                            const QList<InstalledMap> &installed);

MapInstallDecision evaluate(const MapInstallRequest &request);

// The base name a map is installed under on a device that loads several maps: plain ASCII letters,
// digits, "-" and "_", never one of Garmin's own names, at most 40 characters.
QString mapBaseName(const QString &sourceName);
// The base name with ".img", numbered "-2", "-3" … until no existing file has it (any case).
QString uniqueMapImageFileName(const QString &sourceName, const QList<MapFileInfo> &existing);

} // namespace fq
