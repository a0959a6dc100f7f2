#pragma once

// Small photos for the geotagging tests, made on the spot: an image saved by Qt, then its capture
// time set through the photo-metadata layer. A phone's HEIC photo is a copy of tests/data/geotag/
// phone.heic: 64 × 48 pixels encoded by libheif's heif-enc (a grid of one tile, as phones write
// them in tiles), its item locations then rewritten without base offsets (the one form in which
// exiv2 0.27 finds the Exif of a HEIC), and DateTimeOriginal 2024:06:01 14:05:00 set by
// exiftool, which put the Exif item in front of the image data. makeLibheifHeic makes one as Linux
// tools leave it.

#include "platform/photometadata.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

namespace fq::test {

inline QString makePhoto(const QDir &dir, const QString &name, const char *format,
                         const std::optional<QString> &takenAt, QColor fill = QColor(40, 120, 200))
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(fill);
    image.setPixelColor(3, 4, Qt::white);
    const QString path = dir.absoluteFilePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, format))
        return {};
    file.close();
    if (takenAt && !photometadata::setExifText(path, "Exif.Photo.DateTimeOriginal", *takenAt))
        return {};
    return path;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden files (the temporary copies start with a dot) in a folder.
inline QStringList hiddenFiles(const QString &folder)
{
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

inline QString copyPhoneHeic(const QDir &dir, const QString &name)
{
    const QString path = dir.absoluteFilePath(name);
    const QString fixture = qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/geotag/phone.heic");
    return QFile::copy(fixture, path) ? path : QString();
}

// A HEIC photo as Linux tools make it: 64 × 48 pixels encoded by libheif's heif-enc, then its
// DateTimeOriginal set by exiftool. exiv2 0.27 finds no Exif in such a file. Empty when either
// program is missing or fails (scripts/install-deps.sh installs both).
inline QString makeLibheifHeic(const QDir &dir, const QString &name, const QString &takenAt,
                               QColor fill = QColor(90, 150, 60))
{
    QTemporaryDir work;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(fill);
    for (int x = 8; x < 24; ++x)
        image.setPixelColor(x, 20, Qt::white);
    const QString png = work.filePath(QStringLiteral("picture.png"));
    if (!image.save(png, "PNG"))
        return {};
    const QString path = dir.absoluteFilePath(name);
    auto run = [](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    if (!run(QStringLiteral("heif-enc"),
             {QStringLiteral("-q"), QStringLiteral("90"), png, QStringLiteral("-o"), path}) ||
        !run(QStringLiteral("exiftool"),
             {QStringLiteral("-overwrite_original"), QStringLiteral("-DateTimeOriginal=") + takenAt, path}))
        return {};
    return path;
}

// The HEIC photo's pixels as libheif's heif-convert decodes them; null when it cannot.
inline QImage decodeHeic(const QString &path)
{
    QTemporaryDir out;
    const QString png = out.filePath(QStringLiteral("decoded.png"));
    QProcess process;
    process.start(QStringLiteral("heif-convert"), {path, png});
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return {};
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// What `exiftool -n -GPSLatitude -GPSLongitude -GPSAltitude` prints, by name ("GPS Latitude").
inline QMap<QString, double> exifToolPosition(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("exiftool"),
                  {QStringLiteral("-n"), QStringLiteral("-GPSLatitude"), QStringLiteral("-GPSLongitude"),
                   QStringLiteral("-GPSAltitude"), path});
    QMap<QString, double> numbers;
    if (!process.waitForFinished(20000))
        return numbers;
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0)
            numbers.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed().toDouble());
    }
    return numbers;
}

// While it lives, PATH holds only an empty folder: exiftool (and every other program) is missing.
class NoProgramsOnPath
{
public:
    NoProgramsOnPath() : m_old(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(m_empty.path())); }
    ~NoProgramsOnPath() { qputenv("PATH", m_old); }
    NoProgramsOnPath(const NoProgramsOnPath &) = delete;
    NoProgramsOnPath &operator=(const NoProgramsOnPath &) = delete;

private:
    QByteArray m_old;
    QTemporaryDir m_empty;
};

} // namespace fq::test
