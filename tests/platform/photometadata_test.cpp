/*
 * Checks how Exif and XMP tags are read from and written to real image files. Each test builds its
 * own small picture in a temporary folder. Values go in through setExifText or writeGPS and come
 * back by path through exifText, exifNumber and xmpText, so a check sees what really reached the
 * file. The refusal test turns this round: the same calls must fail without an exception on paths
 * that name no usable local image.
 */
#include "platform/photometadata.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace fq {
namespace {

// EXPECT_TRUE is used because ASSERT_TRUE returns without a value and so won't compile in a
// function that returns a QString. The 8 by 6 size is what the PNG test looks for after its
// metadata writes.
QString makeImage(const QDir &dir, const QString &name, const char *format)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = dir.absoluteFilePath(name);
    EXPECT_TRUE(image.save(path, format));
    return path;
}

TEST(PhotoMetadata, ReadsAndWritesTheCaptureTime)
{
    QTemporaryDir dir;
    const QString jpeg = makeImage(dir.path(), "a.jpg", "JPEG");
    // A freshly saved JPEG has no capture time yet, and a missing tag reads as nullopt, not as an
    // empty string.
    EXPECT_EQ(photometadata::exifText(jpeg, "Exif.Photo.DateTimeOriginal"), std::nullopt);
    ASSERT_TRUE(photometadata::setExifText(jpeg, "Exif.Photo.DateTimeOriginal", "2024:06:01 14:00:00"));
    EXPECT_EQ(photometadata::exifText(jpeg, "Exif.Photo.DateTimeOriginal"), "2024:06:01 14:00:00");
    EXPECT_TRUE(photometadata::canOpen(jpeg));
    EXPECT_TRUE(photometadata::canWrite(jpeg));
}

// Only local image files by absolute path open: not a folder, a relative path, a URL, text.
TEST(PhotoMetadata, OpensOnlyLocalImageFilesByAbsolutePath)
{
    QTemporaryDir dir;
    const QString jpeg = makeImage(dir.path(), "a.jpg", "JPEG");
    ASSERT_TRUE(QDir(dir.path()).mkdir("h.jpg"));
    QFile text(dir.filePath("t.jpg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();

    for (const QString &path :
         {dir.filePath("h.jpg"), QString("a.jpg"), QString("file://" + jpeg),
          QString("http://127.0.0.1:1/a.jpg"), dir.filePath("t.jpg"), dir.filePath("missing.jpg")}) {
        EXPECT_FALSE(photometadata::canOpen(path)) << path.toStdString();
        // The position itself is valid, so the path is the reason for the refusal.
        EXPECT_FALSE(photometadata::writeGPS(path, {1, 2, std::nullopt, QDateTime::currentDateTimeUtc()}));
        EXPECT_EQ(photometadata::exifText(path, "Exif.Photo.DateTimeOriginal"), std::nullopt);
    }
}

TEST(PhotoMetadata, WritesGPSTagsAndReplacesOldOnes)
{
    QTemporaryDir dir;
    const QString jpeg = makeImage(dir.path(), "a.jpg", "JPEG");
    const QDateTime utc(QDate(2024, 6, 1), QTime(22, 30, 0), Qt::UTC);
    // The longitude divides evenly: 0.5125 degrees are 30.75 minutes, and 0.75 minutes are 45
    // seconds. That is why minutes and seconds can be compared exactly below, with the sign moved
    // into the reference letter W.
    ASSERT_TRUE(photometadata::writeGPS(jpeg, {47.258, -8.5125, 812.25, utc}));
    EXPECT_EQ(photometadata::exifText(jpeg, "Exif.GPSInfo.GPSVersionID"), "2 2 0 0");
    EXPECT_EQ(photometadata::exifText(jpeg, "Exif.GPSInfo.GPSLatitudeRef"), "N");
    EXPECT_EQ(photometadata::exifText(jpeg, "Exif.GPSInfo.GPSLongitudeRef"), "W");
    // Exif keeps degrees, minutes and seconds as three numbers, picked by index. 47.258 is 47
    // degrees, 15 minutes and 28.8 seconds, and the sum 47 + 15/60 + 28.8/3600 must lead back to
    // it within rounding.
    const double latitude = *photometadata::exifNumber(jpeg, "Exif.GPSInfo.GPSLatitude", 0) +
                            *photometadata::exifNumber(jpeg, "Exif.GPSInfo.GPSLatitude", 1) / 60 +
                            *photometadata::exifNumber(jpeg, "Exif.GPSInfo.GPSLatitude", 2) / 3600;
    EXPECT_NEAR(latitude, 47.258, 1e-7);
    EXPECT_EQ(photometadata::exifNumber(jpeg, "Exif.GPSInfo.GPSLongitude", 1), 30.0);
    EXPECT_EQ(photometadata::exifNumber(jpeg, "Exif.GPSInfo.GPSLongitude", 2), 45.0);
    EXPECT_EQ(photometadata::exifNumber(jpeg, "Exif.GPSInfo.GPSAltitude"), 812.25);
    EXPECT_EQ(photometadata::exifText(jpeg, "Exif.GPSInfo.GPSAltitudeRef"), "0");
    EXPECT_EQ(photometadata::exifText(jpeg, "Exif.GPSInfo.GPSDateStamp"), "2024:06:01");
    EXPECT_EQ(photometadata::exifNumber(jpeg, "Exif.GPSInfo.GPSTimeStamp", 0), 22.0);

    // A second position without altitude leaves no altitude of the first behind.
    ASSERT_TRUE(photometadata::writeGPS(jpeg, {-1, 2, std::nullopt, utc}));
    EXPECT_EQ(photometadata::exifText(jpeg, "Exif.GPSInfo.GPSLatitudeRef"), "S");
    EXPECT_EQ(photometadata::exifText(jpeg, "Exif.GPSInfo.GPSAltitude"), std::nullopt);
    EXPECT_EQ(photometadata::exifText(jpeg, "Exif.GPSInfo.GPSAltitudeRef"), std::nullopt);
}

// exiv2 keeps a PNG's Exif in a legacy text chunk; the position also goes into XMP.
TEST(PhotoMetadata, PNGGetsThePositionInExifAndXMP)
{
    QTemporaryDir dir;
    const QString png = makeImage(dir.path(), "a.png", "PNG");
    ASSERT_TRUE(photometadata::setExifText(png, "Exif.Photo.DateTimeOriginal", "2024:06:01 14:00:00"));
    const QDateTime utc(QDate(2024, 6, 1), QTime(12, 0, 0), Qt::UTC);
    // The altitude is below sea level. Exif and XMP store it without a sign, as 12.5, and a
    // reference value of 1 carries the direction.
    ASSERT_TRUE(photometadata::writeGPS(png, {-33.5, 151.25, -12.5, utc}));
    // Writing the position must leave tags set earlier in place.
    EXPECT_EQ(photometadata::exifText(png, "Exif.Photo.DateTimeOriginal"), "2024:06:01 14:00:00");
    EXPECT_EQ(photometadata::exifText(png, "Exif.GPSInfo.GPSLatitudeRef"), "S");
    EXPECT_EQ(photometadata::exifNumber(png, "Exif.GPSInfo.GPSAltitude"), 12.5);
    // XMP packs a coordinate into one text of degrees, decimal minutes and a letter: -33.5 becomes
    // 33 degrees and 30 minutes south. The altitude is a fraction, 12500/1000 for 12.5.
    EXPECT_EQ(photometadata::xmpText(png, "Xmp.exif.GPSLatitude"), "33,30.0000000S");
    EXPECT_EQ(photometadata::xmpText(png, "Xmp.exif.GPSLongitude"), "151,15.0000000E");
    EXPECT_EQ(photometadata::xmpText(png, "Xmp.exif.GPSAltitude"), "12500/1000");
    EXPECT_EQ(photometadata::xmpText(png, "Xmp.exif.GPSAltitudeRef"), "1");
    EXPECT_EQ(photometadata::xmpText(png, "Xmp.exif.GPSTimeStamp"), "2024-06-01T12:00:00Z");
    // After two metadata writes the picture must still decode at its old size.
    EXPECT_TRUE(QImage(png).size() == QSize(8, 6));
}

} // namespace
} // namespace fq
