#pragma once

// What the rows of a Garmin drive do with its files, as plain logic: copying a device file into
// the library as a new list (after a look-alike check), the texts of the confirmations, the route
// name a health note is about, and what a problem report about a device error says.

#include "state/reportcontext.h"
#include "sidebar/sidebarimport.h"

#include <QString>

#include <optional>
#include <variant>

namespace fq {

class ModelContext;

namespace DeviceFileActions {

// The name of the route a health note is about: the text between the first "Route '" and the
// first "' on this Garmin" after it; nothing for notes about anything else.
std::optional<QString> routeName(const QString &notice);

struct CopyLooksLikeExisting
{
};
struct CopyFailed
{
    QString message;
};
using CopyOutcome = std::variant<ImportReport, CopyLooksLikeExisting, CopyFailed>;

// Reads the file and puts it into a new top-level list named after it, then saves. Unless forced,
// a library list of the same name (trimmed, any case) and the same numbers of waypoints, tracks
// and routes stops it before anything changes.
CopyOutcome copyToLibrary(const QString &path, bool force, ModelContext &context);

// "This permanently removes "Day 1.gpx" from the device."
QString deleteFileMessage(const QString &path);
// "Delete "Summit" from Device…"
QString deleteItemTitle(const QString &name);
// "This permanently removes "Summit" from the device. It cannot be undone."
QString deleteItemMessage(const QString &name);
// ""Day 1" is already in your library with the same items. Copy it again anyway?"
QString alreadyInLibraryMessage(const std::optional<QString> &path);

// The report of a device error: its message ("Unknown error." when none) and the device it came from.
ReportContext problemReport(const std::optional<QString> &message, const std::optional<QString> &device);

} // namespace DeviceFileActions

} // namespace fq
