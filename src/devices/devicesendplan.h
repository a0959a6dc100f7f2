#pragma once

// The exact GPX files a selection becomes on a device: names, bytes, the counts a read-back must
// find and the notices about left-out points, computed before any device is touched. Also the
// small texts of the send log and the rule that keeps a new file from overwriting another.

#include "devices/trackthinning.h"
#include "devices/transferverification.h"
#include "formats/gpxdocument.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace fq {

struct PlannedDeviceFile
{
    QString fileName; // ".gpx" included
    QByteArray data;  // the file's GPX text, as the GPX writer gives it
    TransferVerification::Counts expected;
    QStringList leftOut; // one sentence per item that lost impossible points

    friend bool operator==(const PlannedDeviceFile &, const PlannedDeviceFile &) = default;
};

namespace DeviceSendPlan {

struct Result
{
    QList<PlannedDeviceFile> files;
    std::optional<TrackSimplificationReport> simplification; // present when any track was planned
};

// The file of one document: rendered with creator "Fernquarry"; counted without impossible points.
PlannedDeviceFile plannedFile(const QString &fileName, const GPXDocument &document);

// "1 waypoint, 3 routes", "2 tracks", "no items".
QString countsText(qint64 waypoints, qint64 routes, qint64 tracks);

// The name, or the first of "Name (2).ext", "Name (3).ext", … that no taken name equals ignoring case.
QString uniqueFileName(const QString &name, const QSet<QString> &taken);

} // namespace DeviceSendPlan

} // namespace fq
