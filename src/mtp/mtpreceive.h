#pragma once

// Bringing a device file onto this computer: streamed into a private part file, checked against
// the size the device listed, then moved to its final name. Also the per-device temporary
// folder, a GPX file's first track-point time found by a text search, and localised date texts.

#include "mtp/mtpsession.h"

#include <QDateTime>
#include <QString>
#include <optional>

class QTimeZone;

namespace fq {

// <cache>/Fernquarry-MTP/<registryID>; only named here, made by receiveFile.
QString mtpTemporaryRoot();
QString mtpTemporaryFolder(quint64 registryID);
// Empties the temporary root (at start-up: nothing in it outlives a run).
void emptyMTPTemporaryRoot();

// The name a device file gets here: "/", ":" and NUL become "_"; an empty name or one that
// starts with "." gets "file" in front.
QString mtpLocalFileName(const QString &deviceName);

// Receives the entry into `targetFolder` (made 0700 when missing, refused when it is a link or
// not ours) and returns the received file's path. Throws MTPError.
QString receiveFile(MTPSession &session, const MTPFileEntry &entry, const QString &targetFolder,
                    const MTPSession::Progress &progress = {});

std::optional<QDateTime> trackStartTime(const QByteArray &gpx);

// The date written with the locale's best pattern for a skeleton such as "dMMMyyyy" or "jjmm".
QString formatDateFromTemplate(const QString &skeleton, const QDateTime &date, const QString &localeName,
                               const QTimeZone &zone);

} // namespace fq
