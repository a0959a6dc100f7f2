#pragma once

// Removing a map from a device: only a map the program installed itself, as the installed-maps
// ledger lists it for that storage with the same name, size and first bytes. The backups of a
// removed map stay on the computer.

#include "devicemaps/mapinstaller.h"

#include <QString>

#include <optional>
#include <variant>

namespace fq {

struct MapRemoveError
{
    enum class Kind { notInstalledByFernquarry, writeProtected, deviceDisconnected };
    Kind kind = Kind::notInstalledByFernquarry;

    static MapRemoveError notInstalledByFernquarry() { return {}; }
    // The storage takes no changes (a locked card).
    static MapRemoveError writeProtected() { return {Kind::writeProtected}; }
    // The storage went while the map was being removed.
    static MapRemoveError deviceDisconnected() { return {Kind::deviceDisconnected}; }
    QString errorDescription() const;
    QString errorCode() const;

    friend bool operator==(const MapRemoveError &, const MapRemoveError &) = default;
};

// Why a removal failed: the refusal, a pulled or locked device, or the system's file error.
struct MapRemoveFailure
{
    std::variant<MapRemoveError, SystemError> error;

    QString errorDescription() const;
};

// The entries of a storage's "Garmin" folder, hidden ones left out, sizes 0 where they can't be
// read. Links are listed as what they are, never followed. Empty when the folder can't be read.
QList<MapFileInfo> listGarminFolder(const QString &storageRoot);

std::optional<MapRemoveFailure> removeInstalledMap(const QString &fileName, quint64 size,
                                                   const GarminDeviceStorage &storage,
                                                   const QString &storageKey, InstalledMapsLedger &ledger,
                                                   DeviceFileSystem &fs);

} // namespace fq
