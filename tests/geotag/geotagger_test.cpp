#include "geotag/geotagger.h"

#include "geotagtesting_test.h"
#include "library/referencedate.h"
#include "platform/exiftool.h"

#include <QImageReader>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fq {
namespace {

using Geotagger::Match;
using Geotagger::Photo;
using Geotagger::Position;
using Geotagger::WriteError;

QDateTime at(const char *hms, int day = 1)
{
    return QDateTime(QDate(2024, 6, day), QTime::fromString(QString::fromLatin1(hms), "HH:mm:ss"), Qt::UTC);
}

TrackPointValue point(const char *hms, double latitude, double longitude, std::optional<double> elevation)
{
    TrackPointValue value{latitude, longitude, elevation, {}};
    value.setDateTime(at(hms));
    return value;
}

TrackPointValue untimed(double latitude, double longitude)
{
    return {latitude, longitude, 100.0, {}};
}

struct PositionCase
{
    const char *what;
    QList<TrackPointValue> points;
    const char *time;
    std::optional<Position> expected;
};

TEST(Geotagger, PositionAtATime)
{
    const auto a = point("10:00:00", 10, 20, 100.0);
    const auto b = point("10:10:00", 20, 40, 200.0);
    const auto late = point("10:10:01", 20, 40, 200.0);
    const auto single = point("10:00:00", 47, 8, 500.0);
    const auto p1 = point("10:00:00", 10, 0, 1.0);
    const auto p2 = point("10:05:00", 11, 0, 2.0);
    const auto p3 = point("10:10:00", 12, 0, 3.0);
    const auto far2 = point("10:20:00", 11, 0, 2.0);
    const auto far3 = point("10:25:00", 12, 0, 3.0);
    const auto noElevation = point("10:00:00", 10, 20, std::nullopt);
    const std::vector<PositionCase> cases{
        {"gap of 600 s: midpoint", {a, b}, "10:05:00", Position{15, 30, 150.0}},
        {"points out of order", {b, a}, "10:05:00", Position{15, 30, 150.0}},
        {"gap of 601 s: 300 s after the first", {a, late}, "10:05:00", Position{10, 20, 100.0}},
        {"gap of 601 s: 240 s before the second", {a, late}, "10:06:01", Position{20, 40, 200.0}},
        {"gap of 1200 s: middle", {a, point("10:20:00", 20, 40, 200.0)}, "10:10:00", std::nullopt},
        {"single point, 300 s before", {single}, "09:55:00", Position{47, 8, 500.0}},
        {"single point, 300 s after", {single}, "10:05:00", Position{47, 8, 500.0}},
        {"single point, 301 s before", {single}, "09:54:59", std::nullopt},
        {"single point, 301 s after", {single}, "10:05:01", std::nullopt},
        {"inner point's exact time", {p1, p2, p3}, "10:05:00", Position{11, 0, 2.0}},
        {"inner point after a long pause", {p1, far2, far3}, "10:20:00", Position{11, 0, 2.0}},
        {"first point's time", {p1, p2, p3}, "10:00:00", Position{10, 0, 1.0}},
        {"last point's time", {p1, p2, p3}, "10:10:00", Position{12, 0, 3.0}},
        {"bracketing point without elevation", {noElevation, b}, "10:05:00", Position{15, 30, std::nullopt}},
        {"untimed points", {untimed(1, 2), untimed(3, 4)}, "10:00:00", std::nullopt},
        {"no points", {}, "10:00:00", std::nullopt},
    };
    for (const PositionCase &c : cases) {
        EXPECT_EQ(Geotagger::position(at(c.time), c.points), c.expected) << c.what;
        EXPECT_EQ(Geotagger::TimedTrack(c.points).position(at(c.time)), c.expected) << c.what;
    }
}

TEST(Geotagger, CameraClockOffsetGivesTheUTCTime)
{
    const Photo photo{QUrl::fromLocalFile("/photos/a.jpg"), at("14:00:00")};
    EXPECT_EQ(Geotagger::utcTime(photo, 2), at("12:00:00"));
    EXPECT_EQ(Geotagger::utcTime(photo, -5.5), at("19:30:00"));
    EXPECT_EQ(Geotagger::utcTime({photo.url, at("00:30:00", 2)}, 2), at("22:30:00", 1));

    // Matching uses the same time: only the photo taken at 12:00 UTC lies on a track of 12:00.
    const Photo other{QUrl::fromLocalFile("/photos/b.jpg"), at("13:00:00")};
    const QList<TrackPointValue> track{point("12:00:00", 1, 2, 3.0)};
    EXPECT_EQ(Geotagger::match({photo, other}, track, 2), (QList<Match>{{photo, 1, 2, 3.0}}));
    EXPECT_EQ(Geotagger::match({photo, other}, track, 1), (QList<Match>{{other, 1, 2, 3.0}}));
    EXPECT_TRUE(Geotagger::match({photo, other}, track, 0).isEmpty());
}

TEST(Geotagger, ParsesOnlyTheExactCaptureTimeForm)
{
    EXPECT_EQ(Geotagger::parseCaptureTime("2024:06:01 14:00:00"), at("14:00:00"));
    for (const char *text : {"2024-06-01 14:00:00", "2024:06:01 14:00", "2024:13:01 14:00:00",
                             "2024:06:01 25:00:00", "    :  :     :  :  ", "２024:06:01 14:00:00"})
        EXPECT_EQ(Geotagger::parseCaptureTime(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(Geotagger, LoadPhotosKeepsImagesWithACaptureTime)
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    using test::makePhoto;
    ASSERT_FALSE(makePhoto(folder, "A.JPG", "JPEG", "2024:06:01 12:00:00").isEmpty());
    ASSERT_FALSE(makePhoto(folder, "b.jpeg", "JPEG", "2024:06:01 10:00:00").isEmpty());
    ASSERT_FALSE(makePhoto(folder, "d.dng", "TIFF", "2024:06:01 11:00:00").isEmpty());
    ASSERT_FALSE(makePhoto(folder, ".g.jpg", "JPEG", "2024:06:01 09:00:00").isEmpty());
    ASSERT_FALSE(makePhoto(folder, "z.tif", "TIFF", "2024:06:01 12:00:00").isEmpty());
    ASSERT_FALSE(makePhoto(folder, "e.gif", "JPEG", "2024:06:01 07:00:00").isEmpty());
    ASSERT_FALSE(makePhoto(folder, "f", "JPEG", "2024:06:01 08:00:00").isEmpty());
    ASSERT_FALSE(makePhoto(folder, "n.jpg", "JPEG", std::nullopt).isEmpty());
    ASSERT_FALSE(makePhoto(folder, "bad.jpg", "JPEG", "2024:06:01").isEmpty());
    ASSERT_TRUE(folder.mkdir("h.jpg"));

    QStringList names;
    for (const Photo &photo : Geotagger::loadPhotos(dir.path()))
        names.append(photo.url.fileName());
    // By time; A.JPG and z.tif share theirs and keep the listing order.
    EXPECT_EQ(names, QStringList({".g.jpg", "b.jpeg", "d.dng", "A.JPG", "z.tif"}));

    EXPECT_TRUE(Geotagger::loadPhotos(dir.filePath("missing")).isEmpty());
    int calls = 0;
    EXPECT_TRUE(Geotagger::loadPhotos(dir.path(), [&](int, int) { return ++calls < 2; }).isEmpty());
    EXPECT_EQ(calls, 2);
}

// HEIC photos that libheif wrote hold an Exif that exiv2 does not find: exiftool reads their
// capture times, one process for the folder. Without it, or when it dies, they are left out and the
// others are listed; a dead exiftool is not started again for every photo.
TEST(Geotagger, LoadPhotosReadsHeicCaptureTimesThroughExifTool)
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    ASSERT_FALSE(test::makePhoto(folder, "IMG_1.jpg", "JPEG", "2024:06:01 12:00:00").isEmpty());
    ASSERT_FALSE(test::makeLibheifHeic(folder, "IMG_2.HEIC", "2024:06:01 11:00:00").isEmpty())
        << "scripts/install-deps.sh installs libheif-examples and libimage-exiftool-perl";
    ASSERT_FALSE(test::makeLibheifHeic(folder, "IMG_3.heif", "2024:06:01 13:00:00").isEmpty());
    // A HEIC without a capture time, and text that only looks like one.
    ASSERT_TRUE(QProcess::execute("heif-enc", {"-o", folder.filePath("IMG_4.heic"),
                                               test::makePhoto(folder, "source.png", "PNG", std::nullopt)}) ==
                0);
    QFile fake(folder.filePath("IMG_5.heic"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("DateTimeOriginal: 2024:06:01 10:00:00\n");
    fake.close();

    auto names = [&] {
        QStringList found;
        for (const Photo &photo : Geotagger::loadPhotos(dir.path()))
            found.append(photo.url.fileName() + " " + photo.takenAt.toString("HH:mm"));
        return found;
    };
    EXPECT_EQ(names(), QStringList({"IMG_2.HEIC 11:00", "IMG_1.jpg 12:00", "IMG_3.heif 13:00"}));
    EXPECT_EQ(Geotagger::captureDate(folder.filePath("IMG_3.heif")), at("13:00:00"));

    {
        test::NoProgramsOnPath noPrograms;
        EXPECT_EQ(names(), QStringList{"IMG_1.jpg 12:00"});
    }
    QTemporaryDir bin;
    QFile script(bin.filePath("exiftool"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho started >> " + QFile::encodeName(bin.filePath("runs")) + "\nexit 3\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    EXPECT_EQ(names(), QStringList{"IMG_1.jpg 12:00"});
    EXPECT_EQ(test::readAll(bin.filePath("runs")), "started\n");
}

class GeotagWrite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        photos = QDir(dir.filePath("photos"));
        ASSERT_TRUE(QDir(dir.path()).mkdir("photos"));
        ASSERT_TRUE(QDir(dir.path()).mkdir("copies"));
    }

    Match matchFor(const QString &path, std::optional<double> elevation = -12.5)
    {
        return {{QUrl::fromLocalFile(path), at("00:30:00", 2)}, -33.5, 0, elevation};
    }

    QTemporaryDir dir;
    QDir photos;
};

TEST_F(GeotagWrite, CopyGetsThePositionAndTheOriginalStaysAsItWas)
{
    const QString original = test::makePhoto(photos, "IMG_1.jpg", "JPEG", "2024:06:02 00:30:00");
    const QByteArray before = test::readAll(original);
    const QString copies = dir.filePath("copies");

    for (int run = 0; run < 2; ++run) { // the second run replaces the copy
        const Geotagger::WriteResult result = Geotagger::write(matchFor(original), copies, 2);
        ASSERT_EQ(result.error, std::nullopt);
        EXPECT_EQ(result.path, QDir(copies).filePath("IMG_1.jpg"));
    }
    const QString copy = QDir(copies).filePath("IMG_1.jpg");
    EXPECT_EQ(photometadata::exifText(copy, "Exif.GPSInfo.GPSLatitudeRef"), "S");
    EXPECT_EQ(photometadata::exifText(copy, "Exif.GPSInfo.GPSLongitudeRef"), "E");
    EXPECT_EQ(photometadata::exifNumber(copy, "Exif.GPSInfo.GPSLatitude", 0), 33.0);
    EXPECT_EQ(photometadata::exifNumber(copy, "Exif.GPSInfo.GPSLatitude", 1), 30.0);
    EXPECT_EQ(photometadata::exifNumber(copy, "Exif.GPSInfo.GPSAltitude"), 12.5);
    EXPECT_EQ(photometadata::exifText(copy, "Exif.GPSInfo.GPSAltitudeRef"), "1");
    EXPECT_EQ(photometadata::exifText(copy, "Exif.GPSInfo.GPSDateStamp"), "2024:06:01");
    EXPECT_EQ(photometadata::exifNumber(copy, "Exif.GPSInfo.GPSTimeStamp", 0), 22.0);
    EXPECT_EQ(photometadata::exifNumber(copy, "Exif.GPSInfo.GPSTimeStamp", 1), 30.0);
    EXPECT_EQ(photometadata::exifNumber(copy, "Exif.GPSInfo.GPSTimeStamp", 2), 0.0);
    EXPECT_EQ(photometadata::exifText(copy, "Exif.Photo.DateTimeOriginal"), "2024:06:02 00:30:00");

    EXPECT_EQ(test::readAll(original), before);
    EXPECT_EQ(QImage(copy), QImage(original)); // the image data is not re-encoded
    EXPECT_EQ(QDir(copies).entryList(QDir::Files | QDir::Hidden), QStringList{"IMG_1.jpg"});
    EXPECT_TRUE(test::hiddenFiles(photos.path()).isEmpty());
}

TEST_F(GeotagWrite, OriginalKeepsItsModeAndLosesAnOldAltitude)
{
    const QString original = test::makePhoto(photos, "IMG_2.jpg", "JPEG", "2024:06:02 00:30:00");
    ASSERT_TRUE(QFile::setPermissions(original, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_EQ(Geotagger::write(matchFor(original, 812.0), std::nullopt, 2).error, std::nullopt);
    ASSERT_EQ(photometadata::exifNumber(original, "Exif.GPSInfo.GPSAltitude"), 812.0);

    const Geotagger::WriteResult result = Geotagger::write(matchFor(original, std::nullopt), std::nullopt, 2);
    ASSERT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.path, original);
    EXPECT_EQ(photometadata::exifText(original, "Exif.GPSInfo.GPSLatitudeRef"), "S");
    EXPECT_EQ(photometadata::exifText(original, "Exif.GPSInfo.GPSAltitude"), std::nullopt);
    EXPECT_EQ(photometadata::exifText(original, "Exif.GPSInfo.GPSAltitudeRef"), std::nullopt);
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(original).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_TRUE(test::hiddenFiles(photos.path()).isEmpty());

    // Through a symbolic link the photo itself is written and the link stays a link.
    const QString link = photos.absoluteFilePath("link.jpg");
    ASSERT_TRUE(QFile::link(original, link));
    const Geotagger::WriteResult linked = Geotagger::write(matchFor(link, 5.0), std::nullopt, 2);
    ASSERT_EQ(linked.error, std::nullopt);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(photometadata::exifNumber(original, "Exif.GPSInfo.GPSAltitude"), 5.0);
}

TEST_F(GeotagWrite, FailuresNameThePhotoAndLeaveNothingBehind)
{
    const QString original = test::makePhoto(photos, "IMG_3.jpg", "JPEG", "2024:06:02 00:30:00");
    const QByteArray before = test::readAll(original);

    const WriteError cannotWrite{WriteError::cannotWrite, "IMG_3.jpg"};
    Geotagger::WriteSeam failingMetadata{
        [](const QString &, const photometadata::GPSFields &) { return false; }, {}};
    Geotagger::WriteSeam failingRename{{}, [](const QString &, const QString &) { return false; }};
    // A writer that reports success but stored another position: the read-back catches it.
    Geotagger::WriteSeam wrongPosition{[](const QString &path, const photometadata::GPSFields &fields) {
                                           photometadata::GPSFields elsewhere = fields;
                                           elsewhere.latitude += 0.001;
                                           return photometadata::writeGPS(path, elsewhere);
                                       },
                                       {}};
    for (const Geotagger::WriteSeam &seam : {failingMetadata, failingRename, wrongPosition}) {
        EXPECT_EQ(Geotagger::write(matchFor(original), std::nullopt, 2, seam).error, cannotWrite);
        EXPECT_EQ(Geotagger::write(matchFor(original), dir.filePath("copies"), 2, seam).error, cannotWrite);
    }
    EXPECT_EQ(test::readAll(original), before);
    EXPECT_EQ(cannotWrite.description(), "Could not write IMG_3.jpg.");
    EXPECT_FALSE(QFile::exists(dir.filePath("copies/IMG_3.jpg")));

    // A photo that vanished since it was listed cannot be read, whatever its type; nor can one
    // that was cut short, which keeps the bytes it has.
    const QString cut = test::copyPhoneHeic(photos, "IMG_6.heic");
    ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() - 40));
    const QByteArray cutBytes = test::readAll(cut);
    for (const char *name : {"IMG_5.jpg", "IMG_5.heic", "IMG_5.HEIF", "IMG_6.heic"}) {
        for (const std::optional<QString> &target :
             {std::optional<QString>(), std::optional(dir.filePath("copies"))}) {
            EXPECT_EQ(Geotagger::write(matchFor(photos.absoluteFilePath(name)), target, 2).error,
                      (WriteError{WriteError::cannotRead, name}))
                << name;
        }
    }
    EXPECT_EQ((WriteError{WriteError::cannotRead, "IMG_5.heic"}).description(), "Could not read IMG_5.heic.");
    EXPECT_EQ(test::readAll(cut), cutBytes);
    EXPECT_EQ(QDir(dir.filePath("copies")).entryList(QDir::Files), QStringList());

    EXPECT_TRUE(test::hiddenFiles(photos.path()).isEmpty());
    EXPECT_TRUE(test::hiddenFiles(dir.filePath("copies")).isEmpty());
}

// A phone's HEIC photo goes through exiftool: the position and the time are there afterwards for
// our reader and for exiftool alike, the capture time stays readable, and the image decodes to the
// same pixels. A copy leaves the original as it was.
TEST_F(GeotagWrite, HeicPhotoGetsThePositionAndKeepsItsPixels)
{
    ASSERT_TRUE(ExifToolSession::isAvailable()) << "scripts/install-deps.sh installs libimage-exiftool-perl";
    const QString original = test::copyPhoneHeic(photos, "IMG_7.HEIC");
    ASSERT_FALSE(original.isEmpty());
    EXPECT_EQ(Geotagger::captureDate(original), at("14:05:00"));
    EXPECT_EQ(Geotagger::formatRefusal(original), std::nullopt);
    const QByteArray before = test::readAll(original);
    const QImage pixels = test::decodeHeic(original);
    ASSERT_FALSE(pixels.isNull()) << "scripts/install-deps.sh installs libheif-examples (heif-convert)";

    Geotagger::Writer writer;
    const QString copies = dir.filePath("copies");
    for (const std::optional<QString> &target : {std::optional<QString>(copies), std::optional<QString>()}) {
        const Geotagger::WriteResult result = writer.write(matchFor(original, -812.25), target, 2);
        ASSERT_EQ(result.error, std::nullopt);
        EXPECT_EQ(result.path, target ? QDir(copies).filePath("IMG_7.HEIC") : original);
        if (target) {
            EXPECT_EQ(test::readAll(original), before);
        }

        const std::optional<photometadata::GPSFields> gps = photometadata::readGPS(result.path);
        ASSERT_TRUE(gps.has_value());
        EXPECT_NEAR(gps->latitude, -33.5, 1e-9);
        EXPECT_NEAR(gps->longitude, 0, 1e-9);
        EXPECT_EQ(gps->altitude, -812.25);
        EXPECT_EQ(gps->utc, at("22:30:00"));
        const QMap<QString, double> exifTool{
            {"GPS Latitude", -33.5}, {"GPS Longitude", 0}, {"GPS Altitude", -812.25}};
        EXPECT_EQ(test::exifToolPosition(result.path), exifTool);
        EXPECT_EQ(Geotagger::captureDate(result.path), at("14:05:00"));
        EXPECT_EQ(test::decodeHeic(result.path), pixels);
    }
    EXPECT_TRUE(test::hiddenFiles(photos.path()).isEmpty());
    EXPECT_TRUE(test::hiddenFiles(copies).isEmpty());
}

// Without exiftool a HEIC photo is refused up front, with the reason, and the others are written.
TEST_F(GeotagWrite, WithoutExifToolHeicIsRefusedAndTheOthersAreWritten)
{
    const QString heic = test::copyPhoneHeic(photos, "IMG_9.heic");
    const QString jpeg = test::makePhoto(photos, "IMG_10.jpg", "JPEG", "2024:06:02 00:30:00");
    const QByteArray before = test::readAll(heic);
    test::NoProgramsOnPath noPrograms;
    EXPECT_EQ(Geotagger::formatRefusal(heic), "Writing HEIC photos needs exiftool, which is not installed.");
    EXPECT_EQ(Geotagger::formatRefusal("b.HEIF"),
              "Writing HEIF photos needs exiftool, which is not installed.");
    EXPECT_EQ(Geotagger::formatRefusal(jpeg), std::nullopt);

    Geotagger::Writer writer;
    EXPECT_EQ(writer.write(matchFor(heic), std::nullopt, 2).error,
              (WriteError{WriteError::cannotWrite, "IMG_9.heic"}));
    EXPECT_EQ(writer.write(matchFor(jpeg), std::nullopt, 2).error, std::nullopt);
    EXPECT_EQ(test::readAll(heic), before);
    EXPECT_EQ(photometadata::readGPS(jpeg)->latitude, -33.5);
}

// A folder the photo cannot be written in: a read-only tmpfs mount when the test may mount (as
// root, where permission bits do not stop writing), else a folder without write permission.
TEST_F(GeotagWrite, ReadOnlyFolderGivesCannotWrite)
{
    const QByteArray mountPoint = QFile::encodeName(photos.path());
    const bool mounted =
        ::geteuid() == 0 && ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") == 0;
    if (::geteuid() == 0 && !mounted)
        GTEST_SKIP() << "running as root without the right to mount: permission bits would not stop writing";
    const auto restore = qScopeGuard([&] {
        if (mounted)
            ::umount2(mountPoint.constData(), MNT_DETACH);
        else
            QFile::setPermissions(photos.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const QString original = test::makePhoto(photos, "IMG_6.jpg", "JPEG", "2024:06:02 00:30:00");
    const QByteArray before = test::readAll(original);
    if (mounted)
        ASSERT_EQ(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    else
        ASSERT_TRUE(QFile::setPermissions(photos.path(), QFile::ReadOwner | QFile::ExeOwner));

    const Geotagger::WriteResult result = Geotagger::write(matchFor(original), std::nullopt, 2);
    EXPECT_EQ(result.error, (WriteError{WriteError::cannotWrite, "IMG_6.jpg"}));
    EXPECT_EQ(test::readAll(original), before);
}

// A TIFF of two 1 × 1 grey pages, written by hand since Qt writes single pages only.
QByteArray twoPageTIFF()
{
    QByteArray bytes("II*\0", 4);
    auto u16 = [&](quint16 v) { bytes.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)), u16(quint16(v >> 16)); };
    u32(8);
    const int entries = 9, ifdSize = 2 + entries * 12 + 4;
    const quint32 firstIFD = 8, secondIFD = firstIFD + ifdSize, pixels = secondIFD + ifdSize;
    for (int page = 0; page < 2; ++page) {
        u16(entries);
        auto entry = [&](quint16 tag, quint16 type, quint32 value) {
            u16(tag), u16(type), u32(1);
            if (type == 3)
                u16(quint16(value)), u16(0);
            else
                u32(value);
        };
        entry(254, 4, 2); // a page of a multi-page image
        entry(256, 3, 1);
        entry(257, 3, 1);
        entry(258, 3, 8);
        entry(259, 3, 1);
        entry(262, 3, 1);
        entry(273, 4, pixels + page);
        entry(278, 3, 1);
        entry(279, 4, 1);
        u32(page == 0 ? secondIFD : 0);
    }
    bytes.append(char(10)).append(char(200));
    return bytes;
}

TEST_F(GeotagWrite, MultiPageTIFFKeepsEveryPage)
{
    const QString tiff = photos.absoluteFilePath("scan.tif");
    QFile file(tiff);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(twoPageTIFF());
    file.close();
    ASSERT_EQ(QImageReader(tiff).imageCount(), 2);

    ASSERT_EQ(Geotagger::write(matchFor(tiff), std::nullopt, 2).error, std::nullopt);
    EXPECT_EQ(photometadata::exifText(tiff, "Exif.GPSInfo.GPSLatitudeRef"), "S");
    QImageReader reader(tiff);
    EXPECT_EQ(reader.imageCount(), 2);
    ASSERT_TRUE(reader.jumpToImage(1));
    EXPECT_EQ(qGray(reader.read().pixel(0, 0)), 200);
}

} // namespace
} // namespace fq
