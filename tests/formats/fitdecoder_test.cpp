#include "formats/fitdecoder.h"

#include "testsupport/printers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fq {
namespace {

// Builds FIT files message by message, so that every test shows the bytes it is about.
class FitBuilder
{
public:
    struct Field
    {
        quint8 number;
        quint8 size;
    };

    FitBuilder &define(int local, quint16 global, QList<Field> fields, bool bigEndian = false,
                       QList<quint8> developerSizes = {})
    {
        data.append(char(0x40 | (developerSizes.isEmpty() ? 0 : 0x20) | local));
        data.append('\0');
        data.append(char(bigEndian ? 1 : 0));
        put(global, 2, bigEndian);
        data.append(char(fields.size()));
        for (const Field &f : fields) {
            data.append(char(f.number));
            data.append(char(f.size));
            data.append(char(f.size == 4 ? 0x86 : 0x84));
        }
        if (!developerSizes.isEmpty()) {
            data.append(char(developerSizes.size()));
            for (const quint8 size : developerSizes) {
                data.append('\0');
                data.append(char(size));
                data.append('\0');
            }
        }
        definitions[local] = {fields, bigEndian, developerSizes};
        return *this;
    }

    // A data message; values in field order, developer bytes as 0xEE.
    FitBuilder &message(int local, QList<quint32> values) { return write(char(local), local, values); }

    FitBuilder &compressed(int local, int offset, QList<quint32> values)
    {
        return write(char(0x80 | (local << 5) | offset), local, values);
    }

    // The whole file: header (12 or 14 bytes, CRC computed or given), data and file CRC.
    QByteArray file(int headerSize = 14, std::optional<quint16> headerCRC = std::nullopt) const
    {
        QByteArray bytes;
        bytes.append(char(headerSize));
        bytes.append(char(0x20));
        bytes.append("\x08\x08", 2);
        for (int i = 0; i < 4; ++i)
            bytes.append(char((data.size() >> (8 * i)) & 0xFF));
        bytes.append(".FIT");
        if (headerSize >= 14) {
            const quint16 crc = headerCRC.value_or(FITDecoder::crc16(bytes));
            bytes.append(char(crc & 0xFF));
            bytes.append(char(crc >> 8));
            bytes.append(QByteArray(headerSize - 14, '\0'));
        }
        bytes.append(data);
        const quint16 crc = FITDecoder::crc16(bytes);
        bytes.append(char(crc & 0xFF));
        bytes.append(char(crc >> 8));
        return bytes;
    }

    static quint32 semicircles(double degrees)
    {
        return quint32(qint32(std::lround(degrees * 2147483648.0 / 180.0)));
    }

private:
    struct Definition
    {
        QList<Field> fields;
        bool bigEndian = false;
        QList<quint8> developerSizes;
    };

    void put(quint32 value, int size, bool bigEndian)
    {
        for (int i = 0; i < size; ++i) {
            const int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
            data.append(char((value >> shift) & 0xFF));
        }
    }

    FitBuilder &write(char header, int local, const QList<quint32> &values)
    {
        data.append(header);
        const Definition &d = definitions[local];
        for (qsizetype i = 0; i < d.fields.size(); ++i)
            put(values.value(i), d.fields[i].size, d.bigEndian);
        for (const quint8 size : d.developerSizes)
            data.append(QByteArray(size, '\xEE'));
        return *this;
    }

    QByteArray data;
    Definition definitions[16];
};

constexpr quint32 fitTime = 1'000'000'000; // 2021-09-08 01:46:40 UTC as seconds since 1989-12-31

QDateTime fitUtc(quint32 seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds) + 631065600, Qt::UTC);
}

// timestamp, latitude, longitude, altitude, enhanced altitude
const QList<FitBuilder::Field> recordFields = {{253, 4}, {0, 4}, {1, 4}, {2, 2}, {78, 4}};

quint32 altitude(double metres)
{
    return quint32(std::lround((metres + 500) * 5));
}

std::optional<GPXDocument> decoded(const QByteArray &bytes, FITError *error = nullptr)
{
    return FITDecoder::decode(bytes, QStringLiteral("Morning Ride"), error);
}

QList<GPXTrackPoint> points(const QByteArray &bytes)
{
    FITError error;
    const std::optional<GPXDocument> document = decoded(bytes, &error);
    EXPECT_TRUE(document) << error.description().toStdString();
    if (!document || document->tracks.isEmpty() || document->tracks[0].segments.isEmpty())
        return {};
    return document->tracks[0].segments[0].points;
}

TEST(FITDecoder, readsRecordsIntoOneNamedTrack)
{
    FitBuilder fit;
    fit.define(0, 0, {{253, 4}, {4, 2}}) // file id: its timestamp still moves the clock
        .message(0, {fitTime - 10, 1})
        .define(1, 20, recordFields)
        .message(1, {fitTime, FitBuilder::semicircles(47.25), FitBuilder::semicircles(-8.5), altitude(420),
                     0xFFFFFFFF})
        .message(1, {0xFFFFFFFF, 0x7FFFFFFF, FitBuilder::semicircles(8.5), altitude(1), 0xFFFFFFFF})
        .message(1, {fitTime + 2, FitBuilder::semicircles(47.5), FitBuilder::semicircles(8.75), 0xFFFF,
                     0xFFFFFFFF});

    const std::optional<GPXDocument> document = decoded(fit.file());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->metadata, GPXMetadata{QStringLiteral("Morning Ride")});
    EXPECT_TRUE(document->waypoints.isEmpty());
    EXPECT_TRUE(document->routes.isEmpty());
    ASSERT_EQ(document->tracks.size(), 1);
    const GPXTrack &track = document->tracks[0];
    EXPECT_EQ(track.name, QStringLiteral("Morning Ride"));
    ASSERT_EQ(track.segments.size(), 1);
    const QList<GPXTrackPoint> &read = track.segments[0].points;
    ASSERT_EQ(read.size(), 2); // the record with an invalid latitude adds no point
    EXPECT_NEAR(read[0].latitude, 47.25, 1e-7);
    EXPECT_NEAR(read[0].longitude, -8.5, 1e-7);
    EXPECT_EQ(read[0].elevation, 420.0);
    EXPECT_EQ(read[0].time, fitUtc(fitTime));
    EXPECT_FALSE(read[1].elevation);
    EXPECT_EQ(read[1].time, fitUtc(fitTime + 2));
}

TEST(FITDecoder, checksHeaderAndChecksums)
{
    FitBuilder fit;
    fit.define(0, 20, {{0, 4}, {1, 4}}).message(0, {FitBuilder::semicircles(1), FitBuilder::semicircles(2)});

    QByteArray badFileCRC = fit.file();
    badFileCRC[badFileCRC.size() - 1] = char(badFileCRC.back() ^ 1);
    QByteArray lowerCaseTag = fit.file();
    lowerCaseTag.replace(8, 4, ".fit");
    QByteArray tooMuchDeclared = fit.file();
    tooMuchDeclared[4] = char(tooMuchDeclared[4] + 10);
    QByteArray smallHeader = fit.file(12);
    smallHeader[0] = 11;
    QByteArray huge = fit.file();
    huge.replace(4, 4, "\xFF\xFF\xFF\xFF");

    struct Case
    {
        const char *what;
        QByteArray bytes;
        std::optional<FITError::Kind> error;
    };
    const Case cases[] = {
        {"14-byte header with CRC", fit.file(), std::nullopt},
        {"12-byte header, file CRC only", fit.file(12), std::nullopt},
        {"header CRC 0 is not compared", fit.file(14, 0), std::nullopt},
        {"longer header", fit.file(16), std::nullopt},
        {"wrong header CRC", fit.file(14, 0x1234), FITError::Kind::corrupt},
        {"wrong file CRC", badFileCRC, FITError::Kind::corrupt},
        {"more data declared than held", tooMuchDeclared, FITError::Kind::truncated},
        {"data size near 4 GB", huge, FITError::Kind::truncated},
        {"header size below 12", smallHeader, FITError::Kind::truncated},
        {"tag in lower case", lowerCaseTag, FITError::Kind::notFIT},
        {"too short", fit.file().left(11), FITError::Kind::notFIT},
        {"empty", QByteArray(), FITError::Kind::notFIT},
    };
    for (const Case &c : cases) {
        FITError error;
        const bool ok = decoded(c.bytes, &error).has_value();
        EXPECT_EQ(ok, !c.error) << c.what;
        if (c.error) {
            EXPECT_EQ(error.kind, *c.error) << c.what;
        }
    }
}

TEST(FITDecoder, readsDefinitionsAndMessagesByTheirRules)
{
    // Big-endian definition: the global number and the fields are read most significant first.
    FitBuilder bigEndian;
    bigEndian.define(3, 20, recordFields, true)
        .message(3, {fitTime, FitBuilder::semicircles(-33.9), FitBuilder::semicircles(151.2), altitude(10),
                     altitude(12)});
    const QList<GPXTrackPoint> big = points(bigEndian.file());
    ASSERT_EQ(big.size(), 1);
    EXPECT_NEAR(big[0].latitude, -33.9, 1e-7);
    EXPECT_NEAR(big[0].longitude, 151.2, 1e-7);
    EXPECT_EQ(big[0].elevation, 12.0); // enhanced altitude wins
    EXPECT_EQ(big[0].time, fitUtc(fitTime));

    // Enhanced altitude wins also when it comes first; developer fields are skipped as a block. An
    // enhanced altitude above space (its 32 bits reach 859,000 km) counts as none given.
    FitBuilder developer;
    developer.define(0, 20, {{78, 4}, {2, 2}, {0, 4}, {1, 4}, {7, 1}}, false, {3, 1})
        .message(0, {altitude(100), altitude(90), FitBuilder::semicircles(1), FitBuilder::semicircles(2), 5})
        .message(0, {0xFFFFFFFF, altitude(90), FitBuilder::semicircles(3), FitBuilder::semicircles(4), 5})
        .message(0, {0xFFFFFFFE, altitude(90), FitBuilder::semicircles(3), FitBuilder::semicircles(4), 5})
        .message(0, {altitude(100000.2), 0xFFFF, FitBuilder::semicircles(3), FitBuilder::semicircles(4), 5})
        .message(0, {altitude(100000), 0xFFFF, FitBuilder::semicircles(3), FitBuilder::semicircles(4), 5});
    const QList<GPXTrackPoint> dev = points(developer.file());
    ASSERT_EQ(dev.size(), 5);
    EXPECT_EQ(dev[0].elevation, 100.0);
    EXPECT_EQ(dev[1].elevation, 90.0);
    EXPECT_EQ(dev[2].elevation, 90.0);
    EXPECT_FALSE(dev[3].elevation);
    EXPECT_EQ(dev[4].elevation, 100000.0);
    EXPECT_NEAR(dev[1].latitude, 3, 1e-7);
    EXPECT_FALSE(dev[0].time); // no timestamp seen yet

    // Compressed timestamps: offset 2 after a clock ending in 0x1E rolls over to 0x22.
    FitBuilder compressed;
    compressed.define(0, 20, {{253, 4}, {0, 4}, {1, 4}})
        .message(0, {0x3E, FitBuilder::semicircles(1), FitBuilder::semicircles(1)})
        .define(1, 20, {{0, 4}, {1, 4}})
        .compressed(1, 2, {FitBuilder::semicircles(2), FitBuilder::semicircles(2)})
        .compressed(1, 5, {FitBuilder::semicircles(3), FitBuilder::semicircles(3)});
    const QList<GPXTrackPoint> times = points(compressed.file());
    ASSERT_EQ(times.size(), 3);
    EXPECT_EQ(times[0].time, fitUtc(0x3E));
    EXPECT_EQ(times[1].time, fitUtc(0x42));
    EXPECT_EQ(times[2].time, fitUtc(0x45));
}

TEST(FITDecoder, reportsFilesWithoutTrackOrWithBrokenMessages)
{
    FitBuilder noPositions;
    noPositions.define(0, 23, {{253, 4}, {2, 2}})
        .message(0, {fitTime, 1})
        .define(1, 19, {{253, 4}})
        .message(1, {fitTime});

    FitBuilder undefinedType;
    undefinedType.define(0, 20, {{0, 4}, {1, 4}}).message(0, {1, 2}).message(5, {});

    FitBuilder shortDefinition;
    shortDefinition.define(0, 20, {{0, 4}, {1, 4}}).message(0, {1, 2});
    QByteArray cutDefinition = shortDefinition.file();
    // Replace the data with a definition header announcing fields that are not there.
    const QByteArray partial("\x40\x00\x00\x14\x00\x05\x00\x04", 8);
    cutDefinition =
        cutDefinition.left(4) + QByteArray("\x08\x00\x00\x00", 4) + cutDefinition.mid(8, 6) + partial;
    cutDefinition[12] = cutDefinition[13] = 0; // no header CRC to match
    const quint16 crc = FITDecoder::crc16(cutDefinition);
    cutDefinition.append(char(crc & 0xFF));
    cutDefinition.append(char(crc >> 8));

    const std::pair<QByteArray, FITError::Kind> cases[] = {
        {noPositions.file(), FITError::Kind::noTrack},
        {undefinedType.file(), FITError::Kind::truncated},
        {cutDefinition, FITError::Kind::truncated},
    };
    for (const auto &[bytes, kind] : cases) {
        FITError error;
        EXPECT_FALSE(decoded(bytes, &error));
        EXPECT_EQ(error.kind, kind) << error.description().toStdString();
    }
    EXPECT_EQ(FITError{FITError::Kind::corrupt}.description(),
              QStringLiteral(
                  "This FIT file is damaged (its checksum does not match). Copy it from the device again."));
    EXPECT_EQ(FITError{FITError::Kind::noTrack}.description(),
              QStringLiteral("This FIT file has no GPS track."));
}

TEST(FITDecoder, computesTheProtocolCrc)
{
    // The check value of the CRC-16/ARC polynomial that FIT uses.
    EXPECT_EQ(FITDecoder::crc16("123456789"), 0xBB3D);
    EXPECT_EQ(FITDecoder::crc16(""), 0);
}

} // namespace
} // namespace fq
