#include "library/librarylock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fq {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("fq::LibraryStore", text);
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// "1234 host" as the holder wrote it; empty when the file says nothing readable.
QString holderOf(int fd)
{
    char buffer[256] = {};
    const ssize_t length = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (length <= 0)
        return {};
    return QString::fromUtf8(buffer, length).simplified().left(120);
}

} // namespace

std::unique_ptr<LibraryLock> LibraryLock::tryLock(const QString &path, LibraryStoreError *error)
{
    const QByteArray name = QFile::encodeName(path);
    // Not inherited by helper processes: a child that outlived us would otherwise keep the
    // library locked.
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A lock file the user may only read still takes the lock (the holder is then not named).
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        reportError(error, LibraryStoreError::Code::lockFailed,
                    tr("The library’s lock file “%1” could not be opened: %2").arg(path, systemError(errno)));
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            const QString holder = holderOf(fd);
            QString message =
                tr("The library is already open in another Fernquarry. Quit that one and try again.");
            if (!holder.isEmpty())
                message += QLatin1Char(' ') + tr("(It is process %1.)").arg(holder);
            reportError(error, LibraryStoreError::Code::alreadyInUse, message);
        } else {
            reportError(
                error, LibraryStoreError::Code::lockFailed,
                tr("The library’s lock file “%1” could not be locked: %2").arg(path, systemError(code)));
        }
        ::close(fd);
        return nullptr;
    }
    // Only for the message above; a failed write does not matter.
    const QByteArray holder =
        QByteArray::number(qint64(::getpid())) + " on " + QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.constData(), size_t(holder.size()), 0);
    }
    return std::unique_ptr<LibraryLock>(new LibraryLock(path, fd));
}

LibraryLock::~LibraryLock()
{
    // The file stays: removing it would let a second process lock a new file while a third
    // still holds the old one.
    ::close(m_fd);
}

} // namespace fq
