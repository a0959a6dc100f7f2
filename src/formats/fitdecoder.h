#pragma once

// Reads the positions recorded in a Garmin FIT activity file into a GPXDocument with one track:
// the position, altitude and time of every record message. Laps, summaries, device information
// and developer data are walked over and dropped.

#include "formats/gpxdocument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace fq {

struct FITError
{
    enum class Kind { notFIT, truncated, noTrack, corrupt };

    Kind kind = Kind::notFIT;

    QString description() const;

    friend bool operator==(const FITError &, const FITError &) = default;
};

namespace FITDecoder {

// The document of the file's bytes, its metadata and its one track named name; or nothing with
// *error set. Nothing is returned in part: a damaged file gives an error, not half a track.
std::optional<GPXDocument> decode(const QByteArray &bytes, const QString &name, FITError *error = nullptr);

// The FIT protocol's CRC-16 of the bytes, starting from crc.
quint16 crc16(QByteArrayView bytes, quint16 crc = 0);

// Compares the header's CRC (when the header has one that is not 0) and the CRC after the data
// area; gives corrupt on a mismatch. The caller has checked that the bytes are long enough.
std::optional<FITError> checkCRC(QByteArrayView bytes, int headerSize, quint32 dataSize);

} // namespace FITDecoder

} // namespace fq
