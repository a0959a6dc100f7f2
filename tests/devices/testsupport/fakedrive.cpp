/*
 * Implements the scripted failures and the temporary drive that device tests run on. Tests change
 * the drive's public volume and call settings, and its file system sees them at once because it
 * works through those same objects. The file helpers bypass it and use Qt directly, so they
 * neither count as calls nor fail on request.
 */
#include "devices/testsupport/fakedrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace fq::test {

ssize_t FailingCalls::write(int fd, const void *buffer, size_t count)
{
    if (shortWriteBytes >= 0) {
        const size_t stored = std::min(count, size_t(shortWriteBytes));
        if (stored > 0 && SystemCalls::write(fd, buffer, stored) < 0)
            return -1;
        return ssize_t(count);
    }
    // With 10 bytes left, two writes of 6 store 6 and then 4; the second is a short write, and the
    // next call fails. These partial writes are not counted, hence the +1 below.
    if (failStep == Step::write && writeBytesBeforeFailure > 0) {
        // Let part of the data in, then fail as a full disk does.
        const size_t first = std::min(count, size_t(writeBytesBeforeFailure));
        writeBytesBeforeFailure -= qint64(first);
        const ssize_t written = SystemCalls::write(fd, buffer, first);
        if (writeBytesBeforeFailure == 0)
            failOnCall = m_counts[int(Step::write)] + 1;
        return written;
    }
    return shouldFail(Step::write) ? fail() : SystemCalls::write(fd, buffer, count);
}

// Counts every kind of call, chosen or not, so failNext() can count from now. Only the exact nth
// call fails; later ones pass.
bool FailingCalls::shouldFail(Step step)
{
    const int count = ++m_counts[int(step)];
    return step == failStep && count == failOnCall;
}

int FailingCalls::fail()
{
    if (onFailure)
        onFailure();
    // Set after the callback, whose own system calls could overwrite errno.
    errno = failErrno;
    return -1;
}

FakeDrive::FakeDrive(const QString &mountName)
{
    root = dir.path() + u"/Volumes/" + mountName;
    QDir().mkpath(root);
    volume->rootPath = root;
    volume->label = mountName;
    fs = std::make_unique<LocalFileSystem>(volume, &calls);
}

void FakeDrive::mkpath(const QString &relative) const
{
    QDir().mkpath(path(relative));
}

void FakeDrive::writeFile(const QString &relative, const QByteArray &bytes) const
{
    QDir().mkpath(QFileInfo(path(relative)).path());
    QFile file(path(relative));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray FakeDrive::readFile(const QString &relative) const
{
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool FakeDrive::exists(const QString &relative) const
{
    // exists() follows links, so a dangling one needs the second test.
    return QFileInfo::exists(path(relative)) || QFileInfo(path(relative)).isSymLink();
}

QStringList FakeDrive::entries(const QString &relative) const
{
    QStringList names =
        QDir(path(relative)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QString testData(const QString &relative)
{
    return qEnvironmentVariable("FQ_TEST_DATA") + u"/devices/" + relative;
}

} // namespace fq::test
