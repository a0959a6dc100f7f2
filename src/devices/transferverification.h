#pragma once

// After a file is written to a device it is read back and counted: waypoints, routes, route
// points, tracks and track points on the device must not fall short of what was written.

#include "devices/devicefilesystem.h"
#include "formats/gpxdocument.h"

#include <QString>

#include <optional>

namespace fq::TransferVerification {

struct Counts
{
    qint64 waypoints = 0;
    qint64 routes = 0;
    qint64 routePoints = 0; // the routes' own points, not their road-snapped ones
    qint64 tracks = 0;
    qint64 trackPoints = 0;
    friend bool operator==(const Counts &, const Counts &) = default;
};

Counts counts(const GPXDocument &document);

// "Missing on the device: 3 of 10 waypoints, 200 of 5000 track points."; nothing when nothing
// is missing.
std::optional<QString> missingText(const Counts &expected, const Counts &readBack);

// Reads the file back from the medium and compares it with the expected counts; gives
// verificationFailed when it cannot be read or falls short.
std::optional<DeviceTransferError> verify(const Counts &expected, const QString &path,
                                          const DeviceFileSystem &fs);
inline std::optional<DeviceTransferError> verify(const GPXDocument &expected, const QString &path,
                                                 const DeviceFileSystem &fs)
{
    return verify(counts(expected), path, fs);
}

// As verify, and the file must read back as that very document: the right numbers of the wrong
// entries (another one left out than the one meant, say) fail too.
std::optional<DeviceTransferError> verifyExactly(const GPXDocument &expected, const QString &path,
                                                 const DeviceFileSystem &fs);

// The detail of a file that holds as many items and points as expected, but not the ones expected.
inline constexpr char differentContentsDetail[] = "What is on the device differs from what was written.";

} // namespace fq::TransferVerification
