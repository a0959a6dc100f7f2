// exiftool as the writer of HEIC and HEIF photos, run for real on copies of tests/data/geotag/
// phone.heic (see tests/geotag/geotagtesting_test.h for how it was made), and as their reader where
// exiv2 finds no Exif in them.
#include "platform/exiftool.h"

#include "geotag/geotagtesting_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace fq {
namespace {

QString phoneHeic(const QDir &dir, const QString &name)
{
    const QString path = dir.absoluteFilePath(name);
    const QString fixture = qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/geotag/phone.heic");
    return QFile::copy(fixture, path) ? path : QString();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts a program named exiftool made of `script` first on the PATH while it lives.
class FakeExifTool
{
public:
    explicit FakeExifTool(const QByteArray &script) : m_oldPath(qgetenv("PATH"))
    {
        QFile file(m_dir.filePath(QStringLiteral("exiftool")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write("#!/bin/sh\n" + script + "\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ":" + m_oldPath);
    }
    ~FakeExifTool() { qputenv("PATH", m_oldPath); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

TEST(ExifToolSession, WritesGPSIntoHeicPhotosOneAfterAnother)
{
    ASSERT_TRUE(ExifToolSession::isAvailable()) << "scripts/install-deps.sh installs libimage-exiftool-perl";
    QTemporaryDir dir;
    const QDateTime noon(QDate(2024, 6, 1), QTime(12, 0, 5), Qt::UTC);
    struct Case
    {
        QString name;
        photometadata::GPSFields fields;
    };
    // The last name cannot go down exiftool's argument pipe (one argument a line): that photo is
    // written by a process of its own.
    const Case cases[] = {
        {"IMG_1.heic", {46.0031234, 7.706, 2530.0, noon}},
        {"b c.HEIF", {-33.5, -70.25, -12.5, noon.addDays(1)}},
        {"new\nline.heic", {0, 0, std::nullopt, noon}},
    };
    ExifToolSession session;
    for (const Case &c : cases) {
        const QString path = phoneHeic(dir.path(), c.name);
        ASSERT_FALSE(path.isEmpty());
        // exiv2 reads a HEIC's capture time but cannot write it.
        EXPECT_EQ(photometadata::exifText(path, "Exif.Photo.DateTimeOriginal"), "2024:06:01 14:05:00");
        EXPECT_FALSE(photometadata::canWrite(path));

        const ExifToolSession::Result result = session.writeGPS(path, c.fields);
        EXPECT_TRUE(result.ok) << result.messages.toStdString();
        const std::optional<photometadata::GPSFields> gps = photometadata::readGPS(path);
        ASSERT_TRUE(gps.has_value()) << c.name.toStdString();
        EXPECT_NEAR(gps->latitude, c.fields.latitude, 1e-9);
        EXPECT_NEAR(gps->longitude, c.fields.longitude, 1e-9);
        EXPECT_EQ(gps->altitude, c.fields.altitude);
        EXPECT_EQ(gps->utc, c.fields.utc);
        EXPECT_EQ(photometadata::exifText(path, "Exif.Photo.DateTimeOriginal"), "2024:06:01 14:05:00");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(std::size(cases)));

    // A failed command says why, and the process goes on serving the next one, which also drops
    // the altitude written before.
    const ExifToolSession::Result missing = session.writeGPS(dir.filePath("missing.heic"), cases[0].fields);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.messages.contains("File not found")) << missing.messages.toStdString();
    const QString first = dir.filePath("IMG_1.heic");
    ASSERT_TRUE(session.writeGPS(first, {5, 6, std::nullopt, noon}).ok);
    EXPECT_EQ(photometadata::readGPS(first)->altitude, std::nullopt);
    EXPECT_EQ(photometadata::readGPS(first)->latitude, 5);

    // A photo cut short in its image data is refused and left as it is.
    const QString cut = phoneHeic(dir.path(), "cut.heic");
    ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() - 40));
    const QByteArray cutBytes = readAll(cut);
    const ExifToolSession::Result refused = session.writeGPS(cut, cases[0].fields);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.messages.contains("Truncated")) << refused.messages.toStdString();
    EXPECT_EQ(readAll(cut), cutBytes);
}

// A HEIC photo as libheif writes it: exiv2 finds no Exif in it, exiftool reads the capture time,
// and reads back every position written.
TEST(ExifToolSession, ReadsTheExifThatExiv2DoesNotFind)
{
    ASSERT_TRUE(ExifToolSession::isAvailable()) << "scripts/install-deps.sh installs libimage-exiftool-perl";
    QTemporaryDir dir;
    const QString photo = test::makeLibheifHeic(dir.path(), "IMG_2.heic", "2024:06:01 14:05:00");
    ASSERT_FALSE(photo.isEmpty()) << "scripts/install-deps.sh installs libheif-examples";
    EXPECT_EQ(photometadata::exifText(photo, "Exif.Photo.DateTimeOriginal"), std::nullopt);

    ExifToolSession session;
    const ExifToolSession::TagValues read = session.readExif(photo, {"DateTimeOriginal", "GPSLatitude"});
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.answered);
    EXPECT_EQ(read.values, (QHash<QString, QString>{{"DateTimeOriginal", "2024:06:01 14:05:00"}}));
    EXPECT_EQ(session.readGPS(photo), std::nullopt);

    const QDateTime noon(QDate(2024, 6, 1), QTime(12, 0, 5), Qt::UTC);
    for (const photometadata::GPSFields &fields :
         {photometadata::GPSFields{46.0031234, 7.706, 2530.0, noon},
          photometadata::GPSFields{-33.5, -70.25, -12.5, noon.addDays(1)},
          photometadata::GPSFields{0, 0, std::nullopt, noon}}) {
        ASSERT_TRUE(session.writeGPS(photo, fields).ok);
        const std::optional<photometadata::GPSFields> gps = session.readGPS(photo);
        ASSERT_TRUE(gps.has_value()) << fields.latitude;
        EXPECT_NEAR(gps->latitude, fields.latitude, 1e-9);
        EXPECT_NEAR(gps->longitude, fields.longitude, 1e-9);
        EXPECT_EQ(gps->altitude, fields.altitude);
        EXPECT_EQ(gps->utc, fields.utc);
        // ... which exiv2 still does not find.
        EXPECT_EQ(photometadata::readGPS(photo), std::nullopt);
    }
    EXPECT_EQ(session.readExif(photo, {"DateTimeOriginal"}).values.value("DateTimeOriginal"),
              "2024:06:01 14:05:00");

    // A photo that is gone: exiftool answers that it cannot read it.
    const ExifToolSession::TagValues gone = session.readExif(dir.filePath("gone.heic"), {"DateTimeOriginal"});
    EXPECT_TRUE(gone.answered);
    EXPECT_FALSE(gone.ok);
    EXPECT_TRUE(gone.values.isEmpty());
}

// An exiftool that hangs is given up after the timeout and one that dies is reported; neither
// blocks the caller.
TEST(ExifToolSession, StalledOrDeadProgramFailsTheCommand)
{
    QTemporaryDir dir;
    const QString photo = phoneHeic(dir.path(), "IMG_1.heic");
    const QByteArray before = readAll(photo);
    struct Case
    {
        QByteArray script;
        const char *says;
    };
    for (const Case &c :
         {Case{"exec sleep 30", "did not answer in time"}, Case{"exit 3", "stopped unexpectedly"}}) {
        FakeExifTool fake(c.script);
        ExifToolSession session;
        session.setTimeout(300);
        const ExifToolSession::Result result =
            session.writeGPS(photo, {1, 2, std::nullopt, QDateTime::currentDateTimeUtc()});
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.answered);
        EXPECT_TRUE(result.messages.contains(c.says)) << result.messages.toStdString();
        const ExifToolSession::TagValues read = session.readExif(photo, {"DateTimeOriginal"});
        EXPECT_FALSE(read.answered);
        EXPECT_TRUE(read.values.isEmpty());
    }
    EXPECT_EQ(readAll(photo), before);

    // No exiftool at all.
    test::NoProgramsOnPath noPrograms;
    ExifToolSession session;
    const ExifToolSession::TagValues missing = session.readExif(photo, {"DateTimeOriginal"});
    EXPECT_FALSE(missing.answered);
    EXPECT_EQ(missing.messages, "exiftool is not installed.");
}

} // namespace
} // namespace fq
