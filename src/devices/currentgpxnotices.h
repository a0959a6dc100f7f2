#pragma once

// A Garmin keeps its current track in Current.gpx. When it lost its fix while recording, that file
// can hold an impossible position, and then BaseCamp cannot read the device: these notices tell
// the user which item to delete on the device. Nothing here changes the device.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fq {

// Current.gpx files are read up to this size; a bigger one is skipped.
inline constexpr qint64 maxCurrentGPXBytes = 32 * 1024 * 1024;

// The device's current-track files that exist: Current/Current.gpx, then Current.gpx, under the
// GPX folder.
QStringList currentGPXFiles(const QString &gpxFolder);
// The notices of all of them, in that order.
QStringList currentGPXNotices(const QString &gpxFolder);
// The notices of one file's bytes: one per route, track or waypoint with an impossible position.
QStringList brokenPointNotices(const QByteArray &bytes);

} // namespace fq
