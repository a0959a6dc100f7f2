#include "devices/devicetransfer.h"

#include "devices/transferverification.h"
#include "formats/gpxcoordinatecheck.h"
#include "formats/gpxwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace fq {

namespace {

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

QString currentUserName()
{
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

QString nameAvoidingCurrentGPX(const QString &fileName, const QString &word)
{
    if (!isCurrentGPXName(fileName))
        return fileName;
    // The name without its extension and whatever FAT would have dropped after it.
    const qsizetype slash = fileName.lastIndexOf(u'/') + 1;
    QString stem = fileName.mid(slash);
    if (const qsizetype nul = stem.indexOf(QChar(0)); nul >= 0)
        stem.truncate(nul);
    while (stem.endsWith(u'.') || stem.endsWith(u' '))
        stem.chop(1);
    stem.chop(4);
    return fileName.left(slash) + stem + u" (" + word + u").gpx";
}

bool isCurrentGPXName(const QString &path)
{
    // Judged on the name the device will really hold: the system ends a name at a NUL, and FAT
    // drops trailing dots and spaces, so "Current.gpx." lands as Current.gpx.
    QStringView name(path);
    if (const qsizetype nul = name.indexOf(QChar(0)); nul >= 0)
        name = name.left(nul);
    name = name.mid(name.lastIndexOf(u'/') + 1);
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
    return name.compare(u"current.gpx", Qt::CaseInsensitive) == 0;
}

QString DeviceReadError::description() const
{
    return std::visit([](const auto &e) { return e.description(); }, error);
}

namespace DeviceTransfer {

QString deviceNameFromPath(const QString &path)
{
    return deviceNameFromPath(path, currentUserName());
}

QString deviceNameFromPath(const QString &path, const QString &userName)
{
    const QStringList parts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    const auto after = [&](qsizetype prefixLength) -> std::optional<QString> {
        if (parts.size() > prefixLength)
            return parts.at(prefixLength);
        return std::nullopt;
    };
    if (!path.startsWith(u'/'))
        return QStringLiteral("device");
    if (parts.size() >= 2 && parts[0] == u"media" && !userName.isEmpty() && parts[1] == userName) {
        if (auto name = after(2))
            return *name;
    } else if (parts.size() >= 3 && parts[0] == u"run" && parts[1] == u"media") {
        if (auto name = after(3))
            return *name;
    } else if (parts.size() >= 2 && (parts[0] == u"media" || parts[0] == u"Volumes")) {
        if (auto name = after(1))
            return *name;
    }
    return QStringLiteral("device");
}

std::optional<DeviceTransferError> ensureGPXFolder(const QString &filePath, const QString &deviceName,
                                                   DeviceFileSystem &fs, DeviceSendChecks &checks)
{
    const QString folder = QFileInfo(filePath).path();
    if (QFileInfo(folder).isDir())
        return std::nullopt;
    const QString fileName = QFileInfo(filePath).fileName();
    const QString folderName = QFileInfo(folder).fileName();
    if (!QFileInfo(QFileInfo(folder).path()).isDir()) {
        checks.addLogLine(u"Couldn't create the GPX folder " + quoted(folderName) +
                              u": the folder above it is missing",
                          deviceName);
        checks.record({fileName, DeviceSendCheck::Status::notConfirmed(QStringLiteral("no GPX folder")), {}},
                      deviceName, DeviceSendChecks::Path::drive, folder);
        return DeviceTransferError::gpxFolderCreateFailed(deviceName);
    }
    // Only the last folder, made inside the folder above it: were the volume pulled out meanwhile,
    // nothing may appear on the computer's own disk where it was mounted.
    const QString parent = QFileInfo(folder).path();
    const std::optional<quint64> volume = fs.volumeIdentity(parent);
    const std::optional<SystemError> created =
        volume ? fs.createDirectoryInVolume(parent, *volume, folderName) : SystemError::fromErrno(ENODEV);
    if (const auto &error = created) {
        checks.addLogLine(u"Couldn't create the GPX folder " + quoted(folderName) + u": " +
                              error->description(),
                          deviceName);
        checks.record(
            {fileName,
             DeviceSendCheck::Status::notConfirmed(QStringLiteral("the GPX folder couldn't be created")),
             {}},
            deviceName, DeviceSendChecks::Path::drive, folder);
        return DeviceTransferError::gpxFolderCreateFailed(deviceName);
    }
    checks.addLogLine(u"Created the missing GPX folder " + quoted(folderName), deviceName);
    return std::nullopt;
}

void removeAppleDouble(const QString &filePath, DeviceFileSystem &fs)
{
    const QFileInfo info(filePath);
    const QString companion = info.path() + u"/._" + info.fileName();
    if (QFileInfo(companion).exists() || QFileInfo(companion).isSymLink())
        fs.removeItem(companion);
}

DeviceSendCheck sizeCheck(const QString &filePath, quint64 expectedBytes, const DeviceFileSystem &fs)
{
    const QString fileName = QFileInfo(filePath).fileName();
    const std::optional<quint64> size = fs.fileSize(filePath);
    if (!size)
        return {
            fileName, DeviceSendCheck::Status::notConfirmed(QStringLiteral("not found on the device")), {}};
    if (*size == expectedBytes)
        return {fileName, DeviceSendCheck::Status::onDevice(), {}};
    return {fileName,
            DeviceSendCheck::Status::notConfirmed(QString::number(*size) + u" of " +
                                                  QString::number(expectedBytes) + u" bytes"),
            {}};
}

std::optional<DeviceTransferError> writeDocument(const GPXDocument &document, const QString &path,
                                                 DeviceFileSystem &fs, DeviceSendChecks &checks)
{
    if (isCurrentGPXName(path))
        return currentGPXRefusalError();

    QByteArray bytes = GPXWriter::write(document, QStringLiteral("Fernquarry"));
    const QString deviceName = deviceNameFromPath(path);
    const QString fileName = QFileInfo(path).fileName();

    // What should arrive is the document as written, without the impossible points; the copy is
    // only made when there are any.
    TransferVerification::Counts expected;
    if (GPXCoordinateCheck::hasImpossiblePositions(document)) {
        for (const QString &message : GPXCoordinateCheck::problemMessages(document))
            checks.record({fileName, DeviceSendCheck::Status::pointsLeftOut(message), {}}, deviceName,
                          DeviceSendChecks::Path::drive, QFileInfo(path).absolutePath());
        expected = TransferVerification::counts(GPXCoordinateCheck::cleaned(document).document);
    } else {
        expected = TransferVerification::counts(document);
    }

    return writeRendered(std::move(bytes), expected, path, fs, checks);
}

std::optional<DeviceTransferError> writeRendered(QByteArray bytes,
                                                 const TransferVerification::Counts &expected,
                                                 const QString &path, DeviceFileSystem &fs,
                                                 DeviceSendChecks &checks)
{
    if (isCurrentGPXName(path))
        return currentGPXRefusalError();
    const quint64 byteCount = quint64(bytes.size());
    const QString deviceName = deviceNameFromPath(path);
    const QString fileName = QFileInfo(path).fileName();

    if (auto error = ensureGPXFolder(path, deviceName, fs, checks))
        return error;

    // Verdicts are kept by the folder as well as the label: two drives may share a label.
    const QString folder = QFileInfo(path).absolutePath();
    const bool replacing = fs.fileSize(path).has_value();
    if (auto error = fs.writeAtomically(bytes, path)) {
        checks.record(
            {fileName, DeviceSendCheck::Status::notConfirmed(QStringLiteral("couldn't be written")), {}},
            deviceName, DeviceSendChecks::Path::drive, folder);
        return writeFailure(*error);
    }
    bytes = QByteArray(); // not needed for the read-back, which counts

    removeAppleDouble(path, fs);
    removeAppleDouble(path + u".part", fs);
    DeviceSendCheck size = sizeCheck(path, byteCount, fs);
    if (replacing && size.status.kind == DeviceSendCheck::Kind::onDevice)
        size.detail = QStringLiteral("replaced");
    checks.record(size, deviceName, DeviceSendChecks::Path::drive, folder);
    std::optional<DeviceTransferError> verified = TransferVerification::verify(expected, path, fs);
    // Where the size alone said "on device", a read-back that finds less must not leave it so.
    if (verified && size.status.kind == DeviceSendCheck::Kind::onDevice)
        checks.record({fileName,
                       DeviceSendCheck::Status::notConfirmed(QStringLiteral("it didn't read back complete")),
                       {}},
                      deviceName, DeviceSendChecks::Path::drive, folder);
    return verified;
}

std::optional<GPXDocument> readDocument(const QString &path, DeviceReadError *error)
{
    const QFileInfo info(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            error->error = DeviceTransferError::readFailure(info.fileName());
        return std::nullopt;
    }
    if (info.suffix().toLower() == u"fit") {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            if (error)
                error->error = DeviceTransferError::readFailure(info.fileName());
            return std::nullopt;
        }
        FITError fitError;
        auto document = FITDecoder::decode(bytes, info.completeBaseName(), &fitError);
        if (!document && error)
            error->error = fitError;
        return document;
    }
    GPXParseError parseError;
    auto document = GPXParser::parse(file, &parseError);
    if (!document && error) {
        if (file.error() != QFileDevice::NoError)
            error->error = DeviceTransferError::readFailure(info.fileName());
        else
            error->error = parseError;
    }
    return document;
}

std::optional<DeviceTransferError> deleteFile(const QString &path, DeviceFileSystem &fs)
{
    if (isCurrentGPXName(path))
        return currentGPXRefusalError();
    if (auto error = fs.removeItem(path))
        return writeFailure(*error);
    return std::nullopt;
}

} // namespace DeviceTransfer

} // namespace fq
