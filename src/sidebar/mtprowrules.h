#pragma once

// The texts and switches of an MTP device's row in the sidebar: the heading lines, the titles of
// its files, which files may be deleted, the outcome of a send, the delete question and the
// problem row of a device that could not be opened. Sending counts as on when
// "MTPExperimentalSend" says so at the moment of asking.

#include "devices/trackthinning.h"
#include "mtp/mtpprobe.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace fq::MTPRowRules {

// The free space of all storages, capped at the largest signed 64-bit value, with " free"; none
// without storages.
std::optional<QString> freeSpaceText(const MTPDevice &device);
// The caption lines under the name, in order.
QStringList headingLines(const MTPDevice &device, bool sendingOn);
QString headingHelp(const MTPDevice &device, bool sendingOn);

// "On device" for the device's own CURRENT.GPX in Garmin/GPX/Current, "Current track" for any
// other Current file, else the title read from the file, else the file's name without extension.
QString fileTitle(const MTPFileEntry &entry, const std::optional<QString> &readName);
QString fileSymbol(const MTPFileEntry &entry);
// Whether "Delete from Device… (Beta)" is offered: sending on and not a Current.gpx.
bool offersDelete(const MTPFileEntry &entry, bool sendingOn);

// "Sent: a.gpx, b.gpx. Tracks simplified from 12000 to 10000 points."; empty when nothing to say.
QString sendNoticeText(const QStringList &sent, const QStringList &skipped, bool cancelled,
                       const std::optional<TrackSimplificationReport> &simplification);
// "Delete a.gpx?" for one file, "Delete 3 files?" for more.
QString deleteTitle(const QList<MTPFileEntry> &entries);
QString deleteMessage(const QList<MTPFileEntry> &entries);

// "mtpBackupNoteShown.091E.4F42": one flag per model.
QString backupNoteKey(const USBGarminCandidate &candidate);

// The problem row: the candidate's name, the error's sentence (or "Fernquarry could not open this
// device."), and "Checking…" while a scan runs, "Try again" otherwise.
QString problemName(const MTPProbeResult &result);
QString problemText(const MTPProbeResult &result);
// The problem row's help: what mends the error where one thing does (a refused permission: the
// command that installs the udev rule); empty otherwise.
QString problemHelp(const MTPProbeResult &result);
QString tryAgainTitle(bool scanning);

inline constexpr char sendingOffMessage[] =
    "Sending to this device is coming in an update. You can import from it now.";

} // namespace fq::MTPRowRules
