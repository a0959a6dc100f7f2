#include "library/referencedate.h"
#include "library/rptpointvalue.h"
#include "library/trackpointvalue.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

using namespace fq;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

double nanWithPayload()
{
    return std::bit_cast<double>(0x7FF800000000BEEFull);
}

} // namespace

TEST(PointCodecs, OneTrackPointHasTheDocumentedBytes)
{
    const QByteArray blob = TrackPointValue::encode({{47.5, 8.25, {}, {}}});
    EXPECT_EQ(blob, hex("01"
                        "0000000000c04740"
                        "0000000000802040"
                        "000000000000f87f"
                        "000000000000f87f"));
}

TEST(PointCodecs, EmptyListsAndBlobs)
{
    EXPECT_EQ(TrackPointValue::encode({}), hex("01"));
    EXPECT_EQ(RptPointValue::encode({}), hex("01"));
    EXPECT_TRUE(TrackPointValue::decode(hex("01")).isEmpty());
    EXPECT_TRUE(TrackPointValue::decode(QByteArray()).isEmpty());
    EXPECT_TRUE(RptPointValue::decode(QByteArray()).isEmpty());
}

TEST(PointCodecs, BlobLengthDecidesBetweenWholeRecordsAndNothing)
{
    struct Case
    {
        const char *what;
        QByteArray blob;
        qsizetype trackPoints;
        qsizetype rptPoints;
    };
    const QByteArray record32(32, '\x02');
    const QByteArray record24(24, '\x02');
    const Case cases[] = {
        {"current, three track records", "\x01" + record32.repeated(3), 3, 4},
        {"current with five stray bytes", "\x01" + record32.repeated(3) + "abcde", 0, 0},
        {"legacy, two road-snapped records", record24.repeated(2), 0, 2},
        {"legacy, one byte short", record24.repeated(2).chopped(1), 0, 0},
        // A legacy blob whose first latitude byte happens to be 0x01: its length is a whole number
        // of records, which no current blob can be, so it is still read as legacy.
        {"legacy starting with 0x01", "\x01" + record32.repeated(2).mid(1), 2, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TrackPointValue::decode(c.blob).size(), c.trackPoints) << c.what;
        EXPECT_EQ(RptPointValue::decode(c.blob).size(), c.rptPoints) << c.what;
    }
}

// What other writers, and earlier builds of ours, may have stored in an optional field: a NaN with
// a payload, or an infinity (no height and no time). Each reads as absent, in track and road-snapped
// points alike, and is written back as the one canonical NaN.
TEST(PointCodecs, NaNPayloadsAndInfinitiesReadAsAbsent)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const double stored : {nanWithPayload(), inf, -inf}) {
        for (const int field : {2, 3}) {
            QByteArray blob = TrackPointValue::encode({{1, 2, 300, 400}});
            std::memcpy(blob.data() + 1 + 8 * field, &stored, 8);
            const auto points = TrackPointValue::decode(blob);
            ASSERT_EQ(points.size(), 1);
            EXPECT_EQ(points[0].elevation.has_value(), field != 2) << stored << " in field " << field;
            EXPECT_EQ(points[0].time.has_value(), field != 3) << stored << " in field " << field;
            EXPECT_EQ(points[0], (TrackPointValue{1, 2, field == 2 ? OptionalDouble() : 300,
                                                  field == 3 ? OptionalDouble() : 400}));
            EXPECT_EQ(TrackPointValue::encode(points).mid(1 + 8 * field, 8), hex("000000000000f87f"));
        }
        QByteArray rpt = RptPointValue::encode({{1, 2, 300}});
        std::memcpy(rpt.data() + 1 + 16, &stored, 8);
        const auto snapped = RptPointValue::decode(rpt);
        ASSERT_EQ(snapped.size(), 1);
        EXPECT_FALSE(snapped[0].elevation.has_value()) << stored;
        EXPECT_EQ(snapped[0].elevation.value_or(-1), -1) << stored;
        EXPECT_EQ(std::optional<double>(snapped[0].elevation), std::nullopt) << stored;
        EXPECT_EQ(RptPointValue::encode(snapped).mid(17), hex("000000000000f87f"));
    }
}

// A position that is no place on earth (what a damaged blob may hold: not a number, beyond 90° of
// latitude or 180° of longitude) reads as no point, in track and road-snapped points alike; the
// points around it stay, in their order. The poles and the antimeridian are places.
TEST(PointCodecs, PositionsThatAreNoPlaceReadAsNoPoint)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double latitude, longitude;
    } noPlaces[] = {{46.5, 3.3e41}, {nan, 8}, {46.5, nan}, {inf, 8},       {46.5, -inf},
                    {90.000001, 8}, {-91, 8}, {46.5, 181}, {46.5, -180.5}, {nanWithPayload(), 8}};
    for (const auto &p : noPlaces) {
        const auto track = TrackPointValue::decode(
            TrackPointValue::encode({{46, 7, 500, 1}, {p.latitude, p.longitude, 600, 2}, {47, 8, 700, 3}}));
        EXPECT_EQ(track, (QList<TrackPointValue>{{46, 7, 500, 1}, {47, 8, 700, 3}}))
            << p.latitude << " " << p.longitude;
        const auto road = RptPointValue::decode(
            RptPointValue::encode({{46, 7, 500}, {p.latitude, p.longitude, 600}, {47, 8, 700}}));
        EXPECT_EQ(road, (QList<RptPointValue>{{46, 7, 500}, {47, 8, 700}}))
            << p.latitude << " " << p.longitude;
    }
    const QList<RptPointValue> edges{{90, 180, 1}, {-90, -180, 2}, {0, 180, 3}};
    EXPECT_EQ(RptPointValue::decode(RptPointValue::encode(edges)), edges);
    // Far into a long blob, past the first pieces read.
    QList<RptPointValue> many;
    for (int i = 0; i < 2000; ++i)
        many.append({46 + i * 1e-5, 7, double(i)});
    QList<RptPointValue> spoilt = many;
    spoilt[1500].longitude = 3.3e41;
    many.removeAt(1500);
    EXPECT_EQ(RptPointValue::decode(RptPointValue::encode(spoilt)), many);
    // Nothing but such points: nothing.
    EXPECT_TRUE(RptPointValue::decode(RptPointValue::encode({{nan, nan, 1}})).isEmpty());
}

TEST(PointCodecs, RoundTripIsBitExactIncludingTimesBefore2001)
{
    QList<TrackPointValue> points;
    for (int i = 0; i < 100; ++i) {
        TrackPointValue p{47.123456789 + i * 1e-7, -8.987654321 - i * 1e-7, {}, {}};
        if (i % 3)
            p.elevation = 432.1 + i / 7.0;
        if (i % 4)
            p.time = -86400.0 * 365 + i * 0.001; // a year before the reference date
        points.append(p);
    }
    const auto back = TrackPointValue::decode(TrackPointValue::encode(points));
    ASSERT_EQ(back.size(), points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        EXPECT_EQ(std::bit_cast<quint64>(back[i].latitude), std::bit_cast<quint64>(points[i].latitude));
        EXPECT_EQ(back[i], points[i]);
    }

    TrackPointValue dated;
    const QDateTime instant = QDateTime::fromString("1999-12-31T23:59:58.5Z", Qt::ISODateWithMs);
    dated.setDateTime(instant);
    EXPECT_LT(*dated.time, 0);
    EXPECT_EQ(TrackPointValue::decode(TrackPointValue::encode({dated}))[0].dateTime(), instant);
}

TEST(PointCodecs, RoadSnappedPointsFromGPXPointsDropTheTime)
{
    struct GPXLikePoint
    {
        double latitude;
        double longitude;
        std::optional<double> elevation;
        std::optional<QDateTime> time;
    };
    const QList<GPXLikePoint> gpx{{46.1, 7.2, 512.5, QDateTime::currentDateTimeUtc()}, {46.2, 7.3, {}, {}}};
    const QByteArray blob = RptPointValue::encodeTrackPoints(gpx);
    EXPECT_EQ(blob.size(), 1 + 2 * 24);
    const auto back = RptPointValue::decode(blob);
    EXPECT_EQ(back, (QList<RptPointValue>{{46.1, 7.2, 512.5}, {46.2, 7.3, {}}}));
}
