#pragma once

#include "library/librarystoreerror.h"

#include <QString>

#include <memory>

namespace fq {

// The lock that keeps a second process away from a library: an advisory lock of the kernel on the
// open lock file, held until the object goes or the process ends. Because the kernel drops it when
// the process dies, however it dies, a crash never leaves the library locked. The process id and
// host written into the file only name the holder in the message a second process shows.
class LibraryLock
{
public:
    // Null with *error set when another process holds the lock (alreadyInUse) or the lock file
    // cannot be opened (lockFailed). Never waits.
    static std::unique_ptr<LibraryLock> tryLock(const QString &path, LibraryStoreError *error);

    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;
    ~LibraryLock();

    const QString &path() const { return m_path; }

private:
    LibraryLock(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    QString m_path;
    int m_fd = -1;
};

} // namespace fq
