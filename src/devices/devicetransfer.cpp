#include "devices/devicetransfer.h"

#include "devices/transferverification.h"
#include "devices/unfinishedwrites.h"
#include "formats/gpxcoordinatecheck.h"
#include "formats/gpxwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fq {

namespace {

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// Whether no file, folder or link, even a dangling one, has the name.
bool nothingAt(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

// What a drive's verdicts are kept under: the drive folder's identity, which stays with the drive
// wherever it is mounted; the folder's path where the identity can't be read.
QString placeOf(const QString &folder, const DeviceFileSystem &fs)
{
    const QString identity = fs.folderIdentity(folder);
    return identity.isEmpty() ? folder : identity;
}

// What a send that failed or could not be checked is recorded with, for the error it ended with.
QString notConfirmedReason(const DeviceTransferError &error)
{
    switch (error.kind) {
    case DeviceTransferError::Kind::deviceDisconnected:
        return QStringLiteral("the device was disconnected");
    case DeviceTransferError::Kind::writeProtected:
        return QStringLiteral("the device is write-protected");
    case DeviceTransferError::Kind::notEnoughSpace:
        return QStringLiteral("not enough space on the device");
    case DeviceTransferError::Kind::verificationFailed:
        return QStringLiteral("the read-back didn't match");
    default:
        return QStringLiteral("couldn't be written");
    }
}

// Holds one drive folder for this process's writes while it lives: a write of one folder waits
// until the one before it has written, checked and read its file back. Two writes of one name at
// once would otherwise take each other's temporary file, and each read-back could find the other's
// content and call it its own.
class FolderWriteTurn
{
public:
    explicit FolderWriteTurn(QString place) : m_place(std::move(place))
    {
        QMutexLocker locker(&lock());
        while (busy().contains(m_place))
            released().wait(&lock());
        busy().insert(m_place);
    }
    ~FolderWriteTurn()
    {
        QMutexLocker locker(&lock());
        busy().remove(m_place);
        released().wakeAll();
    }
    FolderWriteTurn(const FolderWriteTurn &) = delete;
    FolderWriteTurn &operator=(const FolderWriteTurn &) = delete;

private:
    static QMutex &lock()
    {
        static QMutex mutex;
        return mutex;
    }
    static QWaitCondition &released()
    {
        static QWaitCondition condition;
        return condition;
    }
    static QSet<QString> &busy()
    {
        static QSet<QString> places;
        return places;
    }
    QString m_place;
};

// The temporary names a write of `fileName` may use, in the order they are tried.
constexpr int temporaryNameCount = 999;
QString temporaryName(const QString &fileName, int n)
{
    if (n == 1)
        return fileName + QStringLiteral(".part");
    return fileName + u'.' + QString::number(n) + QStringLiteral(".part");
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
    const QString place = placeOf(folder, fs);
    if (!QFileInfo(QFileInfo(folder).path()).isDir()) {
        checks.addLogLine(u"Couldn't create the GPX folder " + quoted(folderName) +
                              u": the folder above it is missing",
                          deviceName);
        checks.record({fileName, DeviceSendCheck::Status::notConfirmed(QStringLiteral("no GPX folder")), {}},
                      deviceName, DeviceSendChecks::Path::drive, place);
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
            deviceName, DeviceSendChecks::Path::drive, place);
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

RenderedDocument render(const GPXDocument &document)
{
    RenderedDocument rendered;
    rendered.bytes = GPXWriter::write(document, QStringLiteral("Fernquarry"));
    // What should arrive is the document as written, without the impossible points; the copy is
    // only made when there are any.
    if (GPXCoordinateCheck::hasImpossiblePositions(document)) {
        rendered.pointsLeftOut = GPXCoordinateCheck::problemMessages(document);
        rendered.expected = TransferVerification::counts(GPXCoordinateCheck::cleaned(document).document);
    } else {
        rendered.expected = TransferVerification::counts(document);
    }
    return rendered;
}

std::optional<DeviceTransferError> writeDocument(const GPXDocument &document, const QString &path,
                                                 DeviceFileSystem &fs, DeviceSendChecks &checks)
{
    if (isCurrentGPXName(path))
        return currentGPXRefusalError();
    return writeRenderedDocument(render(document), path, fs, checks);
}

std::optional<DeviceTransferError> writeRenderedDocument(RenderedDocument rendered, const QString &path,
                                                         DeviceFileSystem &fs, DeviceSendChecks &checks)
{
    if (isCurrentGPXName(path))
        return currentGPXRefusalError();
    const QString deviceName = deviceNameFromPath(path);
    const QString fileName = QFileInfo(path).fileName();
    for (const QString &message : std::as_const(rendered.pointsLeftOut))
        checks.record({fileName, DeviceSendCheck::Status::pointsLeftOut(message), {}}, deviceName,
                      DeviceSendChecks::Path::drive, placeOf(QFileInfo(path).path(), fs));
    return writeRendered(std::move(rendered.bytes), rendered.expected, path, fs, checks);
}

bool volumeGone(const QString &folder, const std::optional<quint64> &volume, const DeviceFileSystem &fs)
{
    const std::optional<quint64> now = fs.volumeIdentity(folder);
    return !now || (volume && *now != *volume);
}

qint64 roomNeeded(const QList<qint64> &fileSizes, const QString &folder, const DeviceFileSystem &fs)
{
    const qint64 unit = std::max<qint64>(fs.allocationUnit(folder).value_or(1), 1);
    qint64 total = 0;
    for (const qint64 size : fileSizes)
        total += (std::max<qint64>(size, 0) + unit - 1) / unit * unit;
    return total;
}

std::optional<DeviceTransferError>
writeRendered(QByteArray bytes, const TransferVerification::Counts &expected, const QString &path,
              DeviceFileSystem &fs, DeviceSendChecks &checks, DeviceTask task, const GPXDocument *exactly)
{
    if (isCurrentGPXName(path))
        return currentGPXRefusalError();
    const quint64 byteCount = quint64(bytes.size());
    const QString deviceName = deviceNameFromPath(path);
    const QString fileName = QFileInfo(path).fileName();
    // Verdicts are kept by the drive as well as the label: two drives may share a label, and one
    // drive mounted where another was is still another drive.
    const QString folder = QFileInfo(path).path();
    const QString place = placeOf(folder, fs);
    const auto notConfirmed = [&](const DeviceTransferError &error) {
        checks.record({fileName, DeviceSendCheck::Status::notConfirmed(notConfirmedReason(error)), {}},
                      deviceName, DeviceSendChecks::Path::drive, place);
    };

    const FolderWriteTurn turn(place);
    if (auto error = ensureGPXFolder(path, deviceName, fs, checks))
        return error;
    // The volume written to, to tell a device pulled out from any other failure.
    const std::optional<quint64> volume = fs.volumeIdentity(folder);

    const bool replacing = fs.fileSize(path).has_value();
    UnfinishedWrites &unfinished = UnfinishedWrites::shared();
    // The temporary file is "<name>.part", unless that name is held: by a file this application
    // didn't leave there, so that nobody else's file is replaced, or by a write under way. Then
    // "<name>.2.part" and on.
    QString partName;
    for (int n = 1; n <= temporaryNameCount && partName.isEmpty(); ++n) {
        const QString candidate = temporaryName(fileName, n);
        const QString candidatePath = folder + u'/' + candidate;
        if (!isBeingWritten(candidatePath) &&
            (nothingAt(candidatePath) || unfinished.isLeftBehind(place, candidate, candidatePath)))
            partName = candidate;
    }
    if (partName.isEmpty()) {
        checks.addLogLine(u"Couldn't write " + quoted(fileName) + u": every temporary name from " +
                              quoted(temporaryName(fileName, 1)) + u" to " +
                              quoted(temporaryName(fileName, temporaryNameCount)) +
                              u" is taken by a file Fernquarry didn't write",
                          deviceName);
        const DeviceTransferError error = DeviceTransferError::writeFailure(
            u"The GPX folder already holds files named " + temporaryName(fileName, 1) + u" to " +
            temporaryName(fileName, temporaryNameCount) +
            u", which Fernquarry didn't write, so it has no name left to write " + fileName +
            u" under. Nothing on the device was changed.");
        notConfirmed(error);
        return error;
    }
    const QString partPath = folder + u'/' + partName;
    std::optional<SystemError> written;
    {
        // The temporary file is noted as this application's before it exists, and stays noted
        // until it is known gone: only a noted one is ever cleared away when the drive is back.
        // After a write that succeeded, that is once the folder has its new name for good; were
        // the drive pulled before that, it may come back with the whole file under its
        // temporary name.
        const PartFileInFlight inFlight(partPath);
        const bool noted = unfinished.begin(place, partName, bytes);
        bool settled = false;
        written = fs.writeAtomically(bytes, path, partName, &settled);
        const bool partGone = written ? !volumeGone(folder, volume, fs) && nothingAt(partPath) : settled;
        if (noted && partGone)
            unfinished.end(place, partName);
    }
    if (const auto &error = written) {
        // The log keeps the system's own reason; the user reads what it means.
        checks.addLogLine(u"Couldn't write " + quoted(fileName) + u": " + error->plainForm(), deviceName);
        std::optional<SpaceShortfall> room;
        if (const std::optional<qint64> available = fs.availableCapacity(folder))
            room = SpaceShortfall{task == DeviceTask::send ? QStringLiteral("The file")
                                                           : u"Rewriting " + fileName,
                                  roomNeeded({qint64(byteCount)}, folder, fs), *available};
        const DeviceTransferError shown =
            deviceWriteError(*error, task, volumeGone(folder, volume, fs), room);
        notConfirmed(shown);
        return shown;
    }
    bytes = QByteArray(); // not needed for the read-back, which counts

    removeAppleDouble(path, fs);
    removeAppleDouble(partPath, fs);
    DeviceSendCheck size = sizeCheck(path, byteCount, fs);
    if (replacing && size.status.kind == DeviceSendCheck::Kind::onDevice)
        size.detail = QStringLiteral("replaced");
    checks.record(size, deviceName, DeviceSendChecks::Path::drive, place);
    std::optional<DeviceTransferError> failure = exactly
                                                     ? TransferVerification::verifyExactly(*exactly, path, fs)
                                                     : TransferVerification::verify(expected, path, fs);
    if (failure) {
        checks.addLogLine(u"Read-back of " + quoted(fileName) + u" failed: " + failure->detail, deviceName);
        if (volumeGone(folder, volume, fs))
            failure = DeviceTransferError::deviceDisconnected(task);
        // Where the size alone said "on device", the read-back has the last word; a size that
        // was already wrong has said so.
        if (size.status.kind == DeviceSendCheck::Kind::onDevice)
            notConfirmed(*failure);
    }
    return failure;
}

QStringList cleanUpInterruptedWrites(const QString &gpxFolder, DeviceFileSystem &fs)
{
    QStringList lines;
    if (!QFileInfo(gpxFolder).isDir() || fs.isReadOnlyVolume(gpxFolder))
        return lines;
    UnfinishedWrites &unfinished = UnfinishedWrites::shared();
    const QString place = fs.folderIdentity(gpxFolder);
    if (place.isEmpty())
        return lines;
    // Not while a write of this process is choosing or using a temporary name in the folder.
    const FolderWriteTurn turn(place);
    for (const UnfinishedWrites::Note &note : unfinished.notesFor(place)) {
        const QString path = QDir(gpxFolder).filePath(note.name);
        // The device's own current track, in any letter case, is never touched; a write under way
        // now is not interrupted.
        if (!note.name.endsWith(u".part") || isCurrentGPXName(note.name.chopped(5)) || isBeingWritten(path))
            continue;
        if (nothingAt(path)) {
            unfinished.end(place, note.name); // gone already
            continue;
        }
        // A file of that name that is no longer what the write left is someone else's now.
        if (!UnfinishedWrites::matches(note, path)) {
            unfinished.end(place, note.name);
            continue;
        }
        if (!fs.removeItem(path)) {
            unfinished.end(place, note.name);
            lines << u"Removed " + quoted(note.name) + u", left by a write that was interrupted";
        }
    }
    return lines;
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
    const QString folder = QFileInfo(path).path();
    const std::optional<quint64> volume = fs.volumeIdentity(folder);
    if (auto error = fs.removeItem(path))
        return deviceWriteError(*error, DeviceTask::deletion, volumeGone(folder, volume, fs));
    return std::nullopt;
}

} // namespace DeviceTransfer

} // namespace fq
