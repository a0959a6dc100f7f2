#pragma once

// The shared byte layout of packed point blobs: one version byte 0x01, then fixed-size records of
// little-endian 64-bit floats. Blobs written before the version byte existed are the bare records.
// Internal to the two point codecs.

#include "library/optionaldouble.h"
#include "platform/geo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace fq::packedpoints {

inline constexpr char formatVersion = 0x01;

inline std::uint64_t swapBytes(std::uint64_t value)
{
    return __builtin_bswap64(value);
}

// Where the records of a blob start and how many there are; count < 0 when the blob is rejected.
struct Body
{
    qsizetype offset = 0;
    qsizetype count = -1;
};

inline Body locateRecords(QByteArrayView blob, qsizetype recordSize)
{
    if (blob.isEmpty())
        return {0, 0};
    const qsizetype size = blob.size();
    if (blob[0] == formatVersion && (size - 1) % recordSize == 0)
        return {1, (size - 1) / recordSize};
    // Not the current form: either a legacy blob (its first byte is the lowest byte of a latitude,
    // which may happen to be 0x01, so the length decides) or a broken one.
    if (size % recordSize == 0)
        return {0, size / recordSize};
    return {0, -1};
}

// Whether a stored position is a place on earth. NaN and the infinities fail the test.
inline bool isPlace(double latitude, double longitude)
{
    return GeoCoordinate{latitude, longitude}.isValid();
}

// Copies records between a packed body and value structs whose layout is exactly the record's
// (N doubles). On little-endian machines the records are copied as memory, piece by piece; NaNs
// and infinities in the optional fields are written as the canonical absent pattern.
//
// A record whose position is no place on earth (not a number, or beyond 90° of latitude or 180° of
// longitude) reads as no point at all, as an infinite height reads as none: a damaged blob may
// hold one, and drawn or measured it would take the map or the figures anywhere.
template <class Value, int FieldCount, int FirstOptionalField>
void unpack(const char *body, qsizetype count, QList<Value> &out)
{
    static_assert(sizeof(Value) == FieldCount * sizeof(double));
    // Exactly `count` (resize alone may round the block up to a size the allocator always maps
    // fresh from the system).
    out.reserve(count);
    out.resize(count);
    Value *values = out.data();
    // Nearly always every record is a place: each piece is looked at as soon as it is copied, while
    // it is still in the cache, and records are moved only when one is not a place.
    bool allPlaces = true;
    const auto look = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            allPlaces &= isPlace(values[i].latitude, values[i].longitude);
    };
    if constexpr (std::endian::native == std::endian::little) {
        constexpr qsizetype piece = 512;
        for (qsizetype from = 0; from < count; from += piece) {
            const qsizetype to = std::min(count, from + piece);
            std::memcpy(static_cast<void *>(values + from), body + from * qsizetype(sizeof(Value)),
                        size_t(to - from) * sizeof(Value));
            look(from, to);
        }
    } else {
        for (qsizetype i = 0; i < count; ++i) {
            double fields[FieldCount];
            for (int f = 0; f < FieldCount; ++f) {
                std::uint64_t bits;
                std::memcpy(&bits, body + (i * FieldCount + f) * 8, 8);
                fields[f] = std::bit_cast<double>(swapBytes(bits));
            }
            std::memcpy(static_cast<void *>(values + i), fields, sizeof(Value));
        }
        look(0, count);
    }
    if (allPlaces)
        return;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (isPlace(values[i].latitude, values[i].longitude))
            values[kept++] = values[i];
    }
    out.resize(kept);
}

// Writes `count` records into `body` (room for count records, no version byte).
template <class Value, int FieldCount, int FirstOptionalField>
void packRecords(const Value *values, qsizetype count, char *body)
{
    static_assert(sizeof(Value) == FieldCount * sizeof(double));
    const auto *source = reinterpret_cast<const char *>(values);
    for (qsizetype i = 0; i < count; ++i) {
        std::uint64_t fields[FieldCount];
        std::memcpy(fields, source + i * qsizetype(sizeof(Value)), sizeof(Value));
        for (int f = FirstOptionalField; f < FieldCount; ++f) {
            // Any NaN pattern, and an infinity, means absent; write the one canonical pattern.
            if ((fields[f] & 0x7FF0000000000000ull) == 0x7FF0000000000000ull)
                fields[f] = OptionalDouble::absentBits;
        }
        if constexpr (std::endian::native == std::endian::big) {
            for (auto &field : fields)
                field = swapBytes(field);
        }
        std::memcpy(body + i * qsizetype(sizeof(Value)), fields, sizeof(Value));
    }
}

template <class Value, int FieldCount, int FirstOptionalField> QByteArray pack(const QList<Value> &values)
{
    const qsizetype count = values.size();
    QByteArray out(1 + count * qsizetype(sizeof(Value)), Qt::Uninitialized);
    char *data = out.data();
    data[0] = formatVersion;
    packRecords<Value, FieldCount, FirstOptionalField>(values.constData(), count, data + 1);
    return out;
}

inline double readDouble(const char *at)
{
    std::uint64_t bits;
    std::memcpy(&bits, at, 8);
    if constexpr (std::endian::native == std::endian::big)
        bits = swapBytes(bits);
    return std::bit_cast<double>(bits);
}

// The blob itself when every record in it is a place on earth (or when it is rejected as a whole
// and so holds no point); otherwise the blob packed anew from what unpacking reads, which leaves
// those records out. No stored blob then carries a position that is no place.
template <class Value, int FieldCount, int FirstOptionalField>
QByteArray withPlacesOnly(const QByteArray &blob)
{
    const Body body = locateRecords(blob, sizeof(Value));
    const char *records = blob.constData() + body.offset;
    for (qsizetype i = 0; i < body.count; ++i) {
        const char *record = records + i * qsizetype(sizeof(Value));
        if (!isPlace(readDouble(record), readDouble(record + 8))) {
            QList<Value> places;
            unpack<Value, FieldCount, FirstOptionalField>(records, body.count, places);
            return pack<Value, FieldCount, FirstOptionalField>(places);
        }
    }
    return blob;
}

} // namespace fq::packedpoints
