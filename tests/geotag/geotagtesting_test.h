#pragma once

// Small photos for the geotagging tests, made on the spot: an image saved by Qt, then its capture
// time set through the photo-metadata layer.

#include "platform/photometadata.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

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

} // namespace fq::test
