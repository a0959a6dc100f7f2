#include "devices/devicefilesystem.h"

#include "platform/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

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

int SystemCalls::unlink(const char *path)
{
    return ::unlink(path);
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
    if (!pathExists(destination))
        return moveItem(newFile, destination);

    const QString backup = destination + u".old";
    if (pathExists(backup)) {
        if (m_calls->unlink(native(backup).constData()) != 0)
            return SystemError::fromErrno(errno);
    }
    if (auto error = moveItem(destination, backup))
        return error;
    if (auto error = moveItem(newFile, destination)) {
        m_calls->rename(native(backup).constData(), native(destination).constData());
        m_calls->unlink(native(newFile).constData());
        return error;
    }
    m_calls->unlink(native(backup).constData());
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

void LocalFileSystem::syncFolder(const QString &folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    m_calls->fsync(fd);
    closeQuietly(fd);
}

std::optional<SystemError> LocalFileSystem::writeAtomically(const QByteArray &bytes,
                                                            const QString &destination)
{
    const QString part = destination + u".part";
    const QByteArray partName = native(part);

    // A leftover or planted ".part" is removed, never opened: were it a link, opening it would
    // truncate whatever it points at.
    if (m_calls->unlink(partName.constData()) != 0 && errno != ENOENT)
        return SystemError::fromErrno(errno);
    const int fd =
        m_calls->open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return SystemError::fromErrno(errno);

    std::optional<SystemError> error = writeAll(fd, bytes);
    if (!error && m_calls->fsync(fd) != 0)
        error = SystemError::fromErrno(errno);
    closeQuietly(fd);
    if (error) {
        m_calls->unlink(partName.constData());
        return error;
    }
    if (auto replaceError = replaceItem(part, destination))
        return replaceError;
    // The new name must reach the medium too, or a pull right after the send loses the file.
    syncFolder(QFileInfo(destination).path());
    return std::nullopt;
}

std::optional<quint64> LocalFileSystem::fileSize(const QString &path) const
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return quint64(st.st_size);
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
