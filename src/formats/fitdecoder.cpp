/*
 * Turns the bytes of a FIT file into a document holding one track with one segment. The header and
 * the checksums are checked first, then the data area is walked once from front to back.
 * Definition messages fill sixteen slots, and a data message is read through whatever definition
 * its slot holds at that moment, so messages must be taken in file order. One running timestamp is
 * carried across messages of every kind, while positions and heights come from record messages
 * alone. Reads do not check bounds themselves: the bytes must be confirmed to exist beforehand.
 */
#include "formats/fitdecoder.h"

#include "platform/geo.h"

#include <array>
#include <cstring>

namespace fq {
namespace {

constexpr quint16 recordMessage = 20;
constexpr quint8 latitudeField = 0;
constexpr quint8 longitudeField = 1;
constexpr quint8 altitudeField = 2;
constexpr quint8 enhancedAltitudeField = 78;
constexpr quint8 timestampField = 253;

// Seconds from 1970-01-01 to the FIT epoch, 1989-12-31 00:00 UTC.
constexpr qint64 fitEpochOffset = 631065600;
// A full signed 32-bit range spans the circle: 2^30 semicircles come out as 90 degrees.
constexpr double degreesPerSemicircle = 180.0 / 2147483648.0;

// The definition's third byte per field, its base type, is not kept, so decode infers signedness
// and scale from the field number and accepts only the sizes it expects.
struct Field
{
    quint8 number = 0;
    quint8 size = 0;
};

struct Definition
{
    quint16 global = 0;
    bool bigEndian = false;
    QList<Field> fields;
    qsizetype devSize = 0;
    qsizetype length = 0; // the fields' sizes plus devSize: the bytes of one data message
};

class Reader
{
public:
    Reader(const uchar *data, qsizetype end) : data(data), end(end) {}

    const uchar *data;
    qsizetype end; // the end of the data area
    qsizetype position = 0;

    // Compares with what is left instead of adding to position, so a large count cannot overflow.
    // The limit is the end of the data area, which keeps the trailing checksum from being read as
    // a message.
    bool has(qsizetype count) const { return count <= end - position; }

    // The caller must have confirmed the bytes with has(). Bytes 01 02 give 258 in big-endian
    // order and 513 in little-endian. Sizes above 4 would push the leading bytes out of the
    // result.
    quint32 unsignedAt(qsizetype at, int size, bool bigEndian) const
    {
        quint32 value = 0;
        if (bigEndian) {
            for (int i = 0; i < size; ++i)
                value = (value << 8) | data[at + i];
        } else {
            for (int i = size - 1; i >= 0; --i)
                value = (value << 8) | data[at + i];
        }
        return value;
    }
};

// One definition message whose header byte has been read; false when it runs past the data area.
bool readDefinition(Reader &reader, bool developerFields, Definition &definition)
{
    if (!reader.has(5))
        return false;
    const uchar *p = reader.data + reader.position;
    definition.bigEndian = p[1] == 1;
    // The message number is itself stored in the byte order announced one byte earlier, so
    // bigEndian has to be set first.
    definition.global = quint16(reader.unsignedAt(reader.position + 2, 2, definition.bigEndian));
    const int fieldCount = p[4];
    reader.position += 5;
    if (!reader.has(qsizetype(fieldCount) * 3))
        return false;
    definition.fields.clear();
    definition.fields.reserve(fieldCount);
    definition.length = 0;
    for (int i = 0; i < fieldCount; ++i) {
        const uchar *f = reader.data + reader.position + i * 3;
        definition.fields.append({f[0], f[1]});
        definition.length += f[1];
    }
    reader.position += qsizetype(fieldCount) * 3;
    definition.devSize = 0;
    // Developer fields are not decoded. Only their sizes are summed, so that the data message can
    // be stepped over in full.
    if (developerFields) {
        if (!reader.has(1))
            return false;
        const int devCount = reader.data[reader.position];
        reader.position += 1;
        if (!reader.has(qsizetype(devCount) * 3))
            return false;
        for (int i = 0; i < devCount; ++i)
            definition.devSize += reader.data[reader.position + i * 3 + 1];
        reader.position += qsizetype(devCount) * 3;
    }
    definition.length += definition.devSize;
    return true;
}

// One entry per 4-bit value, which is why crc16 takes each byte in two halves.
constexpr std::array<quint16, 16> crcTable = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                              0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};

quint16 littleEndian16(const uchar *p)
{
    return quint16(p[0] | (p[1] << 8));
}

} // namespace

QString FITError::description() const
{
    switch (kind) {
    case Kind::notFIT:
        return QStringLiteral("This is not a Garmin FIT file.");
    case Kind::truncated:
        return QStringLiteral("This FIT file is damaged or incomplete.");
    case Kind::noTrack:
        return QStringLiteral("This FIT file has no GPS track.");
    case Kind::corrupt:
        return QStringLiteral(
            "This FIT file is damaged (its checksum does not match). Copy it from the device again.");
    }
    return {};
}

namespace FITDecoder {

// Low half of the byte first, then the high half. The crc argument carries the state, so passing
// the result for one block into the call for the next equals one call over both.
quint16 crc16(QByteArrayView bytes, quint16 crc)
{
    for (const char c : bytes) {
        const auto byte = quint8(c);
        quint16 t = crcTable[crc & 0xF];
        crc = (crc >> 4) & 0x0FFF;
        crc = crc ^ t ^ crcTable[byte & 0xF];
        t = crcTable[crc & 0xF];
        crc = (crc >> 4) & 0x0FFF;
        crc = crc ^ t ^ crcTable[(byte >> 4) & 0xF];
    }
    return crc;
}

// Reads without bounds checks: the caller must have made sure that header, data and the two
// checksum bytes are all present, as decode does.
std::optional<FITError> checkCRC(QByteArrayView bytes, int headerSize, quint32 dataSize)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    if (headerSize >= 14) {
        const quint16 headerCRC = littleEndian16(p + 12);
        // A stored header checksum of zero counts as not given and is passed over.
        if (headerCRC != 0 && headerCRC != crc16(bytes.first(12)))
            return FITError{FITError::Kind::corrupt};
    }
    // The file checksum covers header and data together and sits right behind them; bytes after it
    // are ignored.
    const qsizetype crcAt = qsizetype(headerSize) + qsizetype(dataSize);
    if (littleEndian16(p + crcAt) != crc16(bytes.first(crcAt)))
        return FITError{FITError::Kind::corrupt};
    return std::nullopt;
}

std::optional<GPXDocument> decode(const QByteArray &bytes, const QString &name, FITError *error)
{
    const auto fail = [&](FITError::Kind kind) -> std::optional<GPXDocument> {
        if (error)
            *error = {kind};
        return std::nullopt;
    };

    if (bytes.size() < 12 || std::memcmp(bytes.constData() + 8, ".FIT", 4) != 0)
        return fail(FITError::Kind::notFIT);
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const int headerSize = p[0];
    const quint32 dataSize = quint32(p[4]) | quint32(p[5]) << 8 | quint32(p[6]) << 16 | quint32(p[7]) << 24;
    // 64-bit sums: a data size near 4 GB must not wrap around into a small number.
    if (headerSize < 12 || qint64(bytes.size()) < qint64(headerSize) + qint64(dataSize) + 2)
        return fail(FITError::Kind::truncated);
    if (const std::optional<FITError> crcError = checkCRC(bytes, headerSize, dataSize)) {
        if (error)
            *error = *crcError;
        return std::nullopt;
    }

    Reader reader(p, qsizetype(headerSize) + qsizetype(dataSize));
    reader.position = headerSize;
    // Ordinary headers carry a four-bit slot number, hence sixteen; compressed-timestamp headers
    // have two bits and reach only the first four.
    std::array<std::optional<Definition>, 16> definitions;
    // Kept wider than the file's 32 bits so that a compressed-timestamp roll-over at the very end
    // of the range gives a later time rather than wrapping back to 1989.
    qint64 timestamp = 0;
    GPXTrackSegment segment;

    while (reader.position < reader.end) {
        const uchar header = p[reader.position++];
        int localType;
        if (header & 0x80) {
            localType = (header >> 5) & 0x3;
            const qint64 offset = header & 0x1F;
            const qint64 previous = timestamp;
            // Replaces the low five bits and moves on 32 seconds if that would go back. From 100
            // (96 + 4), offset 10 gives 106, while offset 2 gives 98, then 130.
            timestamp = (previous & ~qint64(0x1F)) | offset;
            if (offset < (previous & 0x1F))
                timestamp += 32;
        } else if (header & 0x40) {
            Definition definition;
            if (!readDefinition(reader, header & 0x20, definition))
                return fail(FITError::Kind::truncated);
            definitions[header & 0x0F] = std::move(definition);
            continue;
        } else {
            localType = header & 0x0F;
        }

        const std::optional<Definition> &definition = definitions[localType];
        // Without a definition the message's length is unknown, so there is no way to find the
        // next header and decoding stops.
        if (!definition || !reader.has(definition->length))
            return fail(FITError::Kind::truncated);

        const bool isRecord = definition->global == recordMessage;
        std::optional<qint32> latitude, longitude;
        std::optional<double> elevation;
        qsizetype at = reader.position;
        for (const Field &field : definition->fields) {
            // Fields of other sizes are not read, but still advance the offset below so that later
            // fields line up.
            if (field.size == 2 || field.size == 4) {
                const quint32 value = reader.unsignedAt(at, field.size, definition->bigEndian);
                // Taken from any message, not just records, because later compressed headers count
                // on from it.
                if (field.number == timestampField) {
                    if (field.size == 4 && value != 0xFFFFFFFF)
                        timestamp = value;
                } else if (isRecord) {
                    switch (field.number) {
                    case latitudeField:
                        // 0x7FFFFFFF marks a missing value. The signed conversion yields south and
                        // west: 0xC0000000 becomes -2^30, or -90 degrees.
                        if (field.size == 4 && value != 0x7FFFFFFF)
                            latitude = qint32(value);
                        break;
                    case longitudeField:
                        if (field.size == 4 && value != 0x7FFFFFFF)
                            longitude = qint32(value);
                        break;
                    case altitudeField:
                        // A raw 5000 means 500 m. The enhanced height wins in either order: it
                        // overwrites this one when it comes later, and the elevation test protects
                        // it when it came first.
                        if (field.size == 2 && value != 0xFFFF && !elevation)
                            elevation = value / 5.0 - 500.0;
                        break;
                    case enhancedAltitudeField:
                        // 32 bits reach 859,000 km: a height no place has is read as none given.
                        if (field.size == 4 && value != 0xFFFFFFFF) {
                            if (const auto height = believableHeight(value / 5.0 - 500.0))
                                elevation = height;
                        }
                        break;
                    default:
                        break;
                    }
                }
            }
            at += field.size;
        }
        // Uses the full length rather than the loop's offset, which stops short of the developer
        // bytes.
        reader.position += definition->length;

        // A record lacking either coordinate adds no point, though its timestamp has already taken
        // effect.
        if (isRecord && latitude && longitude) {
            GPXTrackPoint point{*latitude * degreesPerSemicircle, *longitude * degreesPerSemicircle,
                                elevation};
            // Zero, the starting value, leaves the point without a time.
            if (timestamp != 0)
                point.time = QDateTime::fromSecsSinceEpoch(timestamp + fitEpochOffset, Qt::UTC);
            segment.points.append(point);
        }
    }

    if (segment.points.isEmpty())
        return fail(FITError::Kind::noTrack);

    GPXDocument document;
    document.metadata = GPXMetadata{name};
    GPXTrack track;
    track.name = name;
    track.segments.append(std::move(segment));
    document.tracks.append(std::move(track));
    return document;
}

} // namespace FITDecoder
} // namespace fq
