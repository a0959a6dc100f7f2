#include "formats/importfile.h"

#include "formats/fitdecoder.h"
#include "formats/gpxparser.h"
#include "formats/kmlparser.h"
#include "formats/kmzimporter.h"

#include <QFile>
#include <QFileInfo>

namespace fq {

QString ImportError::description() const
{
    if (kind == Kind::readFailed)
        return QStringLiteral("Could not read ") + fileName + u'.';
    return QStringLiteral("Could not parse ") + fileName + QStringLiteral(": ") + underlying;
}

ImportFile readImportFile(const QString &path)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const QString extension = info.suffix().toLower();
    ImportFile result;

    if (extension == u"kmz") {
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

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = ImportError{ImportError::Kind::readFailed, fileName}.description();
        return result;
    }
    if (extension == u"gpx") {
        result.defaultName = info.completeBaseName();
        GPXParseError gpxError;
        result.document = GPXParser::parse(file, &gpxError);
        if (!result.document && file.error() != QFileDevice::NoError)
            result.error = ImportError{ImportError::Kind::readFailed, fileName}.description();
        else if (!result.document)
            result.error =
                ImportError{ImportError::Kind::parseFailed, fileName, gpxError.description()}.description();
        return result;
    }

    if (extension == u"kml") {
        KMLParser::KMLParseError kmlError;
        result.document = KMLParser::parse(file, &kmlError);
        if (!result.document && file.error() != QFileDevice::NoError)
            result.error = ImportError{ImportError::Kind::readFailed, fileName}.description();
        else if (!result.document)
            result.error = kmlError.description();
        return result;
    }

    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = ImportError{ImportError::Kind::readFailed, fileName}.description();
        return result;
    }
    // FIT, and anything else a caller hands over: the FIT reader knows its own files by their tag.
    result.defaultName = info.completeBaseName();
    FITError fitError;
    result.document = FITDecoder::decode(bytes, *result.defaultName, &fitError);
    if (!result.document)
        result.error =
            ImportError{ImportError::Kind::parseFailed, fileName, fitError.description()}.description();
    return result;
}

} // namespace fq
