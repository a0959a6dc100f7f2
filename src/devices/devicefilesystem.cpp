#include "devices/devicefilesystem.h"

#include "devices/bytecount.h"
#include "platform/sha256.h"
#include "platform/volumeserial.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fq {

namespace {

constexpr qint64 chunkSize = 4 * 1024 * 1024;

// A path holding NUL would be cut short by the system and name another file: it names none.
QByteArray native(const QString &path)
{
    if (path.contains(QChar(0)))
        return QByteArray();
    return QFile::encodeName(path);
}

// Closes a descriptor, keeping the errno of what went wrong before.
void closeQuietly(int fd)
{
    if (fd < 0)
        return;
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

bool pathExists(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

QMutex partFilesLock;
// Counted: the send that notes its temporary file marks it before the file system's write does.
QHash<QString, int> &partFilesInFlight()
{
    static QHash<QString, int> paths;
    return paths;
}

// Whether the path still leads to the folder the descriptor holds open. After a volume was pulled
// out (or lazily unmounted) the path leads nowhere, or to the empty mount folder on the
// computer's own disk.
bool stillThere(int folderFd, const QByteArray &folderPath)
{
    struct stat held;
    struct stat atPath;
    return ::fstat(folderFd, &held) == 0 && ::stat(folderPath.constData(), &atPath) == 0 &&
           held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino;
}

QString deviceTaskWord(DeviceTask task)
{
    return task == DeviceTask::send ? QStringLiteral("send") : QStringLiteral("deletion");
}

} // namespace

PartFileInFlight::PartFileInFlight(const QString &partPath) : m_path(QDir::cleanPath(partPath))
{
    QMutexLocker locker(&partFilesLock);
    ++partFilesInFlight()[m_path];
}

PartFileInFlight::~PartFileInFlight()
{
    QMutexLocker locker(&partFilesLock);
    auto it = partFilesInFlight().find(m_path);
    if (it != partFilesInFlight().end() && --*it <= 0)
        partFilesInFlight().erase(it);
}

bool isBeingWritten(const QString &partPath)
{
    QMutexLocker locker(&partFilesLock);
    return partFilesInFlight().contains(QDir::cleanPath(partPath));
}

std::optional<QByteArray> readFileHead(const QString &path, qint64 length)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeQuietly(fd);
        errno = EISDIR;
        return std::nullopt;
    }
    QByteArray head(length, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < length) {
        const ssize_t got = ::read(fd, head.data() + filled, size_t(length - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            closeQuietly(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    closeQuietly(fd);
    head.truncate(filled);
    return head;
}

DeviceTransferError deviceWriteError(const SystemError &error, DeviceTask task, bool volumeGone,
                                     const std::optional<SpaceShortfall> &room)
{
    if (volumeGone)
        return DeviceTransferError::deviceDisconnected(task);
    if (error.code == EROFS)
        return DeviceTransferError::writeProtected(task);
    if (error.code == ENOSPC || error.code == EDQUOT) {
        const SpaceShortfall figures = room.value_or(SpaceShortfall{});
        return DeviceTransferError::notEnoughSpace(task, figures.what, figures.needed, figures.available);
    }
    return writeFailure(error);
}

QString SystemError::description() const
{
    // The English sentence whatever the user's locale: the rest of the message is English too.
    const char *text = ::strerrordesc_np(code);
    return text ? QString::fromUtf8(text) : QStringLiteral("Unknown error %1").arg(code);
}

QString SystemError::plainForm() const
{
    return QStringLiteral("errno %1 (%2)").arg(code).arg(description());
}

QString DeviceTransferError::description() const
{
    switch (kind) {
    case Kind::fileAlreadyExists:
        return text + u" already exists on the device.";
    case Kind::writeFailure:
        return u"Could not write file: " + text;
    case Kind::readFailure:
        return u"Could not read file: " + text;
    case Kind::verificationFailed:
        return text + u" did not arrive complete. " + detail +
               u" Try sending it again, and check the device has free space.";
    case Kind::gpxFolderCreateFailed:
        return u"Couldn't create the GPX folder on " + text + u". Is the device or card locked/read-only?";
    case Kind::deviceDisconnected:
        return task == DeviceTask::send
                   ? QStringLiteral("The device was disconnected while sending. Connect it and try again.")
                   : QStringLiteral("The device was disconnected while deleting. Connect it and try again.");
    case Kind::writeProtected:
        return (task == DeviceTask::send
                    ? QStringLiteral("This device or card is write-protected, so nothing can be sent to it.")
                    : QStringLiteral(
                          "This device or card is write-protected, so nothing on it can be deleted.")) +
               u" If it's an SD card, slide its lock switch up, then insert it again.";
    case Kind::notEnoughSpace:
        // The figures only when they show the shortfall; a device can run out of room in other ways
        // (its folder entries, say).
        if (text.isEmpty() || neededBytes <= availableBytes)
            return QStringLiteral("Not enough space on the device.");
        return u"Not enough space. " + text + (text.startsWith(u"The files") ? u" need " : u" needs ") +
               formatByteCount(neededBytes) + u", and only " +
               formatByteCount(std::max<qint64>(availableBytes, 0)) + u" is free.";
    case Kind::entryNotRemovable:
        return u"Fernquarry can't remove \"" + text + u"\" from " + detail +
               u" without changing the rest of the file, so the file was left as it is.";
    }
    return {};
}

QString DeviceTransferError::plainForm() const
{
    const auto quoted = [](const QString &s) -> QString { return u'"' + s + u'"'; };
    switch (kind) {
    case Kind::fileAlreadyExists:
        return u"fileAlreadyExists(" + quoted(text) + u')';
    case Kind::writeFailure:
        return u"writeFailure(" + quoted(text) + u')';
    case Kind::readFailure:
        return u"readFailure(" + quoted(text) + u')';
    case Kind::verificationFailed:
        return u"verificationFailed(" + quoted(text) + u", " + quoted(detail) + u')';
    case Kind::gpxFolderCreateFailed:
        return u"gpxFolderCreateFailed(" + quoted(text) + u')';
    case Kind::deviceDisconnected:
        return u"deviceDisconnected(" + deviceTaskWord(task) + u')';
    case Kind::writeProtected:
        return u"writeProtected(" + deviceTaskWord(task) + u')';
    case Kind::notEnoughSpace:
        return u"notEnoughSpace(" + deviceTaskWord(task) + u", " + QString::number(neededBytes) + u", " +
               QString::number(availableBytes) + u')';
    case Kind::entryNotRemovable:
        return u"entryNotRemovable(" + quoted(text) + u", " + quoted(detail) + u')';
    }
    return {};
}

QString sha256Hex(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

QString sha256HexOfData(const QByteArray &bytes)
{
    return Sha256::hexHash(bytes);
}

int SystemCalls::open(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int SystemCalls::openat(int dirFd, const char *name, int flags, mode_t mode)
{
    return ::openat(dirFd, name, flags, mode);
}

ssize_t SystemCalls::write(int fd, const void *buffer, size_t count)
{
    return ::write(fd, buffer, count);
}

int SystemCalls::fsync(int fd)
{
    return ::fsync(fd);
}

int SystemCalls::rename(const char *from, const char *to)
{
    return ::rename(from, to);
}

int SystemCalls::renameat(int fromDirFd, const char *from, int toDirFd, const char *to)
{
    return ::renameat(fromDirFd, from, toDirFd, to);
}

int SystemCalls::unlink(const char *path)
{
    return ::unlink(path);
}

int SystemCalls::unlinkat(int dirFd, const char *name)
{
    return ::unlinkat(dirFd, name, 0);
}

int SystemCalls::mkdirat(int dirFd, const char *name, mode_t mode)
{
    return ::mkdirat(dirFd, name, mode);
}

SystemCalls &SystemCalls::real()
{
    static SystemCalls calls;
    return calls;
}

LocalFileSystem::LocalFileSystem(std::shared_ptr<const VolumeInfo> volumes, SystemCalls *calls)
    : m_volumes(volumes ? std::move(volumes) : std::make_shared<SystemVolumeInfo>()),
      m_calls(calls ? calls : &SystemCalls::real())
{
}

bool LocalFileSystem::isRemovableVolume(const QString &path) const
{
    return m_volumes->isRemovable(path);
}

StorageFormat LocalFileSystem::storageFormat(const QString &path) const
{
    return m_volumes->format(path);
}

std::optional<qint64> LocalFileSystem::availableCapacity(const QString &path) const
{
    return m_volumes->availableBytes(path);
}

bool LocalFileSystem::isReadOnlyVolume(const QString &path) const
{
    return m_volumes->isReadOnly(path);
}

QString LocalFileSystem::volumeName(const QString &path) const
{
    const QString name = m_volumes->name(path);
    if (!name.isEmpty())
        return name;
    return QFileInfo(QDir::cleanPath(m_volumes->root(path).value_or(path))).fileName();
}

std::optional<quint64> LocalFileSystem::volumeIdentity(const QString &path) const
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return quint64(st.st_dev);
}

QString LocalFileSystem::folderIdentity(const QString &folder) const
{
    // The nearest folder that exists stands for the rest: a card's GPX folder is made on its first
    // send and keeps the identity it had before.
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList notYet;
    struct stat st;
    while (::stat(native(existing).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (existing == u"/" || native(existing).isEmpty())
            return {};
        notYet.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    // Where the file system begins: the highest folder above that is still on it.
    QString top = existing;
    while (top != u"/") {
        const QString up = QFileInfo(top).path();
        struct stat above;
        if (::stat(native(up).constData(), &above) != 0 || above.st_dev != st.st_dev)
            break;
        top = up;
    }
    QStringList inside = QDir(top).relativeFilePath(existing).split(u'/', Qt::SkipEmptyParts);
    inside.removeAll(QStringLiteral("."));
    inside += notYet;

    QString id = m_volumes->fileSystemUUID(existing);
    if (id.isEmpty()) {
        // FAT keeps a serial number in its boot sector; udev gives it as "1234-ABCD" too.
        const int fd = ::open(native(existing).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        __u32 serial = 0;
        if (fd >= 0 && ::ioctl(fd, FAT_IOCTL_GET_VOLUME_ID, &serial) == 0)
            id = QStringLiteral("%1-%2")
                     .arg(serial >> 16, 4, 16, QLatin1Char('0'))
                     .arg(serial & 0xFFFF, 4, 16, QLatin1Char('0'))
                     .toUpper();
        closeQuietly(fd);
    }
    // Where udev keeps no record (it isn't running, say), the volume's own serial, read from its
    // device. Not the kernel's file-system id: on exFAT and others it comes from the device, so
    // two cards used in turn in one reader slot would be one drive.
    if (id.isEmpty())
        id = volumeSerialOfDevice(quint64(st.st_dev));
    if (!id.isEmpty())
        id.prepend(QStringLiteral("uuid:"));
    else
        id = QStringLiteral("dev:") + QString::number(quint64(st.st_dev));
    return id + u':' + inside.join(u'/');
}

std::optional<SystemError> LocalFileSystem::removeItem(const QString &path)
{
    struct stat st;
    const QByteArray name = native(path);
    if (::lstat(name.constData(), &st) != 0)
        return SystemError::fromErrno(errno);
    if (S_ISDIR(st.st_mode)) {
        // Links inside are removed as links; what they point at stays.
        if (!QDir(path).removeRecursively())
            return SystemError::fromErrno(EIO);
        return std::nullopt;
    }
    if (m_calls->unlink(name.constData()) != 0)
        return SystemError::fromErrno(errno);
    return std::nullopt;
}

std::optional<SystemError> LocalFileSystem::createDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    QString current = clean;
    while (!current.isEmpty() && current != u"/" && !QFileInfo(current).isDir()) {
        if (pathExists(current))
            return SystemError::fromErrno(EEXIST); // a file stands where a folder is to go
        missing.prepend(current);
        current = QFileInfo(current).path();
    }
    for (const QString &folder : std::as_const(missing)) {
        if (m_calls->mkdirat(AT_FDCWD, native(folder).constData(), 0777) != 0 && errno != EEXIST)
            return SystemError::fromErrno(errno);
    }
    return std::nullopt;
}

std::optional<SystemError> LocalFileSystem::createDirectoryInVolume(const QString &root,
                                                                    quint64 expectedVolume,
                                                                    const QString &relativePath)
{
    // Walk down by descriptors: once the root is open and checked, a later unmount cannot redirect
    // the folders onto the disk below the mount point.
    int fd = ::open(native(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SystemError::fromErrno(ENODEV);
    struct stat st;
    if (::fstat(fd, &st) != 0 || quint64(st.st_dev) != expectedVolume) {
        closeQuietly(fd);
        return SystemError::fromErrno(ENODEV);
    }
    const QStringList components = relativePath.split(u'/', Qt::SkipEmptyParts);
    for (const QString &component : components) {
        if (component == u"." || component == u"..") {
            closeQuietly(fd);
            return SystemError::fromErrno(EINVAL);
        }
        const QByteArray name = native(component);
        if (m_calls->mkdirat(fd, name.constData(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            closeQuietly(fd);
            return SystemError::fromErrno(error);
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        closeQuietly(fd);
        if (next < 0)
            return SystemError::fromErrno(error);
        fd = next;
    }
    closeQuietly(fd);
    return std::nullopt;
}

std::optional<SystemError> LocalFileSystem::moveItem(const QString &from, const QString &to)
{
    if (m_calls->rename(native(from).constData(), native(to).constData()) != 0)
        return SystemError::fromErrno(errno);
    return std::nullopt;
}

std::optional<SystemError> LocalFileSystem::replaceItem(const QString &newFile, const QString &destination)
{
    // One rename: the old file keeps its name until the new one takes it, so a device pulled out at
    // any moment holds one of the two whole, and no side file to find later.
    if (auto error = moveItem(newFile, destination)) {
        m_calls->unlink(native(newFile).constData());
        return error;
    }
    return std::nullopt;
}

std::optional<SystemError> LocalFileSystem::writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = m_calls->write(fd, data, size_t(std::min<qint64>(left, chunkSize)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return SystemError::fromErrno(errno);
        }
        if (written == 0)
            return SystemError::fromErrno(EIO);
        data += written;
        left -= written;
    }
    return std::nullopt;
}

std::optional<SystemError> DeviceFileSystem::writeAtomically(const QByteArray &bytes,
                                                             const QString &destination)
{
    return writeAtomically(bytes, destination, QFileInfo(destination).fileName() + QStringLiteral(".part"));
}

std::optional<SystemError> LocalFileSystem::writeAtomically(const QByteArray &bytes,
                                                            const QString &destination,
                                                            const QString &temporaryName, bool *settled)
{
    if (settled)
        *settled = false;
    const QFileInfo target(destination);
    const QByteArray folderPath = native(target.path());
    const QByteArray name = native(target.fileName());
    const QByteArray partName = native(temporaryName);
    if (folderPath.isEmpty() || name.isEmpty() || partName.isEmpty() || partName.contains('/') ||
        partName == name)
        return SystemError::fromErrno(EINVAL);

    // Everything happens inside the folder held open here: a volume pulled out halfway can't send
    // a later step to whatever then sits at the path, and the temporary file can still be removed
    // from a volume that was unmounted lazily.
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return SystemError::fromErrno(errno);
    const PartFileInFlight inFlight(target.path() + u'/' + temporaryName);
    const auto fail = [&](int code, bool removePart) -> std::optional<SystemError> {
        if (removePart)
            m_calls->unlinkat(folder, partName.constData());
        closeQuietly(folder);
        return SystemError::fromErrno(code);
    };

    // A leftover or planted ".part" is removed, never opened: were it a link, opening it would
    // truncate whatever it points at.
    if (m_calls->unlinkat(folder, partName.constData()) != 0 && errno != ENOENT)
        return fail(errno, false);
    const int fd = m_calls->openat(folder, partName.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno, false);

    std::optional<SystemError> error = writeAll(fd, bytes);
    if (!error && m_calls->fsync(fd) != 0)
        error = SystemError::fromErrno(errno);
    closeQuietly(fd);
    if (error)
        return fail(error->code, true);
    if (!stillThere(folder, folderPath))
        return fail(ENODEV, true);
    if (m_calls->renameat(folder, partName.constData(), folder, name.constData()) != 0)
        return fail(errno, true);
    // The new name must reach the medium too, or a pull right after the send loses the file. The
    // file is in place either way; whoever keeps track of the temporary name learns whether it
    // may still turn up.
    const bool synced = m_calls->fsync(folder) == 0;
    if (settled)
        *settled = synced;
    closeQuietly(folder);
    return std::nullopt;
}

std::optional<quint64> LocalFileSystem::fileSize(const QString &path) const
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return quint64(st.st_size);
}

std::optional<qint64> LocalFileSystem::allocationUnit(const QString &path) const
{
    struct statvfs figures;
    if (::statvfs(native(path).constData(), &figures) != 0 || figures.f_frsize == 0)
        return std::nullopt;
    return qint64(figures.f_frsize);
}

CopyResult LocalFileSystem::copyHashing(const QString &source, const QString &destination)
{
    return copy(source, destination, 0, nullptr, nullptr);
}

CopyResult LocalFileSystem::copyWithProgress(const QString &source, const QString &destination,
                                             quint64 expectedBytes, const std::function<bool()> &shouldCancel,
                                             const std::function<void(double)> &progress)
{
    return copy(source, destination, expectedBytes, &shouldCancel, &progress);
}

CopyResult LocalFileSystem::copy(const QString &source, const QString &destination, quint64 expectedBytes,
                                 const std::function<bool()> *shouldCancel,
                                 const std::function<void(double)> *progress)
{
    const auto failed = [](int code) {
        CopyResult result;
        result.outcome = CopyResult::Outcome::failed;
        result.error = SystemError::fromErrno(code);
        return result;
    };

    const int in = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failed(errno);
    // As with ".part": an existing destination is unlinked and created anew, so a planted link
    // never has its target truncated.
    const QByteArray destinationName = native(destination);
    if (m_calls->unlink(destinationName.constData()) != 0 && errno != ENOENT) {
        const int error = errno;
        closeQuietly(in);
        return failed(error);
    }
    const int out = m_calls->open(destinationName.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) {
        const int error = errno;
        closeQuietly(in);
        return failed(error);
    }

    Sha256 hash;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    quint64 copied = 0;
    CopyResult result;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result = failed(errno);
            break;
        }
        if (got == 0)
            break;
        const QByteArray chunk = QByteArray::fromRawData(buffer.constData(), qsizetype(got));
        hash.addData(chunk);
        if (auto error = writeAll(out, chunk)) {
            result.outcome = CopyResult::Outcome::failed;
            result.error = error;
            break;
        }
        copied += quint64(got);
        if (shouldCancel && *shouldCancel && (*shouldCancel)()) {
            result.outcome = CopyResult::Outcome::cancelled;
            break;
        }
        if (progress && *progress)
            (*progress)(expectedBytes == 0 ? 1.0 : std::min(1.0, double(copied) / double(expectedBytes)));
    }
    if (result.outcome == CopyResult::Outcome::copied && m_calls->fsync(out) != 0)
        result = failed(errno);
    closeQuietly(in);
    closeQuietly(out);
    if (result.outcome == CopyResult::Outcome::copied)
        result.digest = hash.hexResult();
    return result;
}

std::unique_ptr<QIODevice> LocalFileSystem::openForReading(const QString &path, ReadMode mode,
                                                           SystemError *error) const
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = SystemError::fromErrno(errno);
        return nullptr;
    }
    if (mode == ReadMode::fromMedium) {
        // Written pages are clean after the write's fsync, so this drops them all and the read
        // below goes to the device.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = SystemError::fromErrno(EIO);
        return nullptr;
    }
    return file;
}

} // namespace fq
