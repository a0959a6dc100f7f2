#pragma once

// What is inside the GPX and FIT files of a mounted Garmin, entry by entry, and deleting one
// entry: the file is rewritten without it (or deleted when nothing is left) through the same safe
// write and read-back as a send.

#include "devices/devicefilesystem.h"
#include "devices/devicesendchecks.h"
#include "devices/devicetransfer.h"

#include <QList>
#include <QString>

#include <optional>

namespace fq::DeviceContents {

enum class Kind { route, track, waypoint };
QString rawValue(Kind kind);
std::optional<Kind> kindFromRawValue(const QString &raw);
QList<Kind> allKinds();

struct Item
{
    Kind kind = Kind::waypoint;
    QString name;    // "Untitled" when the entry has no name or an empty one
    QString fileURL; // the file's path on the device
    int index = 0;   // among the file's entries of this kind, from 0

    // "<path>#<kind>#<index>", for lists in the interface.
    QString identity() const;
    friend bool operator==(const Item &, const Item &) = default;
};

// Per file in order: its routes, then its tracks, then its waypoints. Unreadable files are left out.
QList<Item> items(const QStringList &files);

// The sentence of a delete whose file no longer holds that entry where the list showed it.
inline constexpr char fileChangedMessage[] =
    "This file has changed on the device. Fernquarry has refreshed the list; please try again.";

// Removes the entry from its file. The file is read again first and the entry at the index must
// still be the one listed (kind and name), else nothing changes. The entry's element is cut out of
// the file's own text where the reader found it, so what its neighbours hold stays as the file had
// it, down to extensions the application does not read and entries it could not read at all.
// When the cut would change anything but that entry, nothing changes and the error says so; the
// rewritten file must read back as exactly what was left.
std::optional<DeviceReadError> deleteItem(const Item &item, DeviceFileSystem &fs,
                                          DeviceSendChecks &checks = DeviceSendChecks::shared());

// The free bytes of the volume that holds the path.
std::optional<qint64> freeSpace(const QString &path, const DeviceFileSystem &fs);

// The file's bytes with the element of its index-th route, track or waypoint as the GPX reader
// lists them left out, and everything else as it stood; nothing when the file does not read, has
// no such entry, or the cut would read back as anything but the same document without that entry.
std::optional<QByteArray> withoutElement(const QByteArray &bytes, Kind kind, int index);

} // namespace fq::DeviceContents
