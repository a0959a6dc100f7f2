/*
 * Turns a path into a document: the file is opened through a check that it is a regular file, then
 * its lower-cased suffix picks the reader. The kml and GPX branches stream from that open file,
 * fit loads it whole, and kmz closes it and passes the path on. Failures come back as text in the
 * result, with no document.
 */
#include "formats/importfile.h"

#include "formats/fitdecoder.h"
#include "formats/gpxparser.h"
#include "formats/kmlparser.h"
#include "formats/kmzimporter.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fq {

QString ImportError::description() const
{
    if (kind == Kind::readFailed)
        return QStringLiteral("Could not read ") + fileName + u'.';
    return QStringLiteral("Could not parse ") + fileName + QStringLiteral(": ") + underlying;
}

bool openRegularFile(const QString &path, QFile &file)
{
    // Opened without blocking and checked on the open descriptor, so a pipe swapped in after a
    // check by name cannot hang us either.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    // Links were followed by the open, so a link to a regular file passes.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // On success the QFile owns the descriptor and closes it; until then every exit has to close
    // it here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

std::optional<QByteArray> readRegularFile(const QString &path)
{
    QFile file;
    if (!openRegularFile(path, file))
        return std::nullopt;
    // A failed read still returns the bytes it got, so only error() tells a cut-off file from a
    // short one. An empty file gives an empty array, not nothing.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

ImportFile readImportFile(const QString &path)
{
    return readImportFile(path, nullptr);
}

ImportFile readImportFile(const QString &path, GPXTrackPointSink *sink)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    // Only the part after the last dot counts: "Alps.v2.KMZ" gives "kmz".
    const QString extension = info.suffix().toLower();
    const ImportError unreadable{ImportError::Kind::readFailed, fileName, {}};
    ImportFile result;

    QFile file;
    if (!openRegularFile(path, file)) {
        result.error = unreadable.description();
        return result;
    }

    if (extension == u"kmz") {
        // The extractor works from the path, so this handle has served its purpose once the check
        // has passed.
        file.close();
        KMZImporter::KMZError kmzError;
        const std::optional<QByteArray> kml = KMZImporter::extract(path, &kmzError);
        if (!kml) {
            result.error = kmzError.description();
            return result;
        }
        KMLParser::KMLParseError kmlError;
        result.document = KMLParser::parse(*kml, &kmlError);
        if (!result.document)
            result.error = kmlError.description();
        return result;
    }

    if (extension == u"kml") {
        KMLParser::KMLParseError kmlError;
        result.document = KMLParser::parse(file, &kmlError);
        // A read that fails midway also looks like broken XML to the parser, so the file's own
        // error is asked first.
        if (!result.document && file.error() != QFileDevice::NoError)
            result.error = unreadable.description();
        else if (!result.document)
            result.error = kmlError.description();
        return result;
    }

    // "Alps.v2.gpx" gives "Alps.v2". Set before the FIT branch, which dereferences it, and kept
    // even when parsing fails.
    result.defaultName = info.completeBaseName();
    if (extension == u"fit") {
        // FIT files hold a few thousand records of a few bytes each: read whole.
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            result.error = unreadable.description();
            return result;
        }
        FITError fitError;
        result.document = FITDecoder::decode(bytes, *result.defaultName, &fitError);
        if (!result.document)
            result.error =
                ImportError{ImportError::Kind::parseFailed, fileName, fitError.description()}.description();
        return result;
    }

    // GPX, and anything else a picker lets through: GPX files run to hundreds of megabytes and
    // stream through the reader.
    GPXParseError gpxError;
    result.document = GPXParser::parse(file, &gpxError, sink);
    if (!result.document && file.error() != QFileDevice::NoError)
        result.error = unreadable.description();
    else if (!result.document)
        result.error =
            ImportError{ImportError::Kind::parseFailed, fileName, gpxError.description()}.description();
    return result;
}

} // namespace fq
