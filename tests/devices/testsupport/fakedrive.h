#pragma once

// Temporary folders standing in for mounted drives: a VolumeInfo that describes them as the test
// says, and system calls that fail a chosen step with a chosen errno.

#include "devices/devicefilesystem.h"
#include "devices/devicesendchecks.h"
#include "devices/volumeinfo.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
}

namespace fq::test {

class FakeVolumeInfo : public VolumeInfo
{
public:
    QString rootPath;
    QString label;
    std::optional<qint64> total = 8'000'000'000;
    std::optional<qint64> available = 4'000'000'000;
    bool readOnly = false;
    StorageFormat storageFormat = StorageFormat::fat();
    bool removable = true;

    std::optional<QString> root(const QString &) const override { return rootPath; }
    QString name(const QString &) const override { return label; }
    std::optional<qint64> totalBytes(const QString &) const override { return total; }
    std::optional<qint64> availableBytes(const QString &) const override { return available; }
    bool isReadOnly(const QString &) const override { return readOnly; }
    StorageFormat format(const QString &) const override { return storageFormat; }
    bool isRemovable(const QString &) const override { return removable; }
};

// Fails the nth call (1-based) of one kind with an errno; the rest go to the system.
class FailingCalls : public SystemCalls
{
public:
    enum class Step { none, open, write, fsync, rename, unlink, mkdir };
    Step failStep = Step::none;
    int failOnCall = 1;
    int failErrno = 0;
    // For write: how many bytes to let through before failing (a disk that fills up halfway).
    qint64 writeBytesBeforeFailure = 0;
    // Lie: report every write as complete but store only this many bytes of each (negative: off).
    qint64 shortWriteBytes = -1;
    // Runs when the chosen call fails, before it returns (a device pulled out at that moment, say).
    std::function<void()> onFailure;

    // Fails the nth call of `step` from now on.
    void failNext(Step step, int error, int nth = 1)
    {
        failStep = step;
        failErrno = error;
        failOnCall = m_counts[int(step)] + nth;
    }

    int open(const char *path, int flags, mode_t mode) override
    {
        return shouldFail(Step::open) ? fail() : SystemCalls::open(path, flags, mode);
    }
    int openat(int dirFd, const char *name, int flags, mode_t mode) override
    {
        return shouldFail(Step::open) ? fail() : SystemCalls::openat(dirFd, name, flags, mode);
    }
    ssize_t write(int fd, const void *buffer, size_t count) override;
    int fsync(int fd) override { return shouldFail(Step::fsync) ? fail() : SystemCalls::fsync(fd); }
    int rename(const char *from, const char *to) override
    {
        return shouldFail(Step::rename) ? fail() : SystemCalls::rename(from, to);
    }
    int renameat(int fromDirFd, const char *from, int toDirFd, const char *to) override
    {
        return shouldFail(Step::rename) ? fail() : SystemCalls::renameat(fromDirFd, from, toDirFd, to);
    }
    int unlink(const char *path) override
    {
        return shouldFail(Step::unlink) ? fail() : SystemCalls::unlink(path);
    }
    int unlinkat(int dirFd, const char *name) override
    {
        return shouldFail(Step::unlink) ? fail() : SystemCalls::unlinkat(dirFd, name);
    }
    int mkdirat(int dirFd, const char *name, mode_t mode) override
    {
        return shouldFail(Step::mkdir) ? fail() : SystemCalls::mkdirat(dirFd, name, mode);
    }

private:
    bool shouldFail(Step step);
    int fail();
    int m_counts[7] = {};
};

// A drive in a temporary folder: <root>/Garmin/GPX and a file system over fakes.
struct FakeDrive
{
    QTemporaryDir dir;
    QString root;
    std::shared_ptr<FakeVolumeInfo> volume = std::make_shared<FakeVolumeInfo>();
    FailingCalls calls;
    std::unique_ptr<LocalFileSystem> fs;
    DeviceSendChecks checks;

    // `mountName` is the folder the volume is mounted under, e.g. "GARMIN".
    explicit FakeDrive(const QString &mountName = QStringLiteral("GARMIN"));

    QString path(const QString &relative) const { return root + u'/' + relative; }
    void mkpath(const QString &relative) const;
    void writeFile(const QString &relative, const QByteArray &bytes) const;
    QByteArray readFile(const QString &relative) const;
    bool exists(const QString &relative) const;
    // The names in a folder of the drive, hidden ones included, sorted.
    QStringList entries(const QString &relative) const;
};

QString testData(const QString &relative);

} // namespace fq::test
