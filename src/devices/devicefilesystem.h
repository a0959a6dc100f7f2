#pragma once

// Every file operation on a Garmin drive or memory card goes through DeviceFileSystem, so that
// the few whose exact behaviour matters on a device are written once: a write that never leaves a
// half-written file under the final name, a replace that keeps the old file until the new one is
// in place, copies that hash what they copy, and the volume facts that decide whether a volume is
// a card and whether a map fits.
//
// Errors are values: an operation that can fail returns the system's error (nothing on success).

#include "devices/volumeinfo.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace fq {

// An errno value with the system's own English sentence for it ("No space left on device").
struct SystemError
{
    int code = 0;

    QString description() const;
    // The plain form for logs: "errno 28 (No space left on device)".
    QString plainForm() const;
    static SystemError fromErrno(int code) { return SystemError{code}; }

    friend bool operator==(const SystemError &, const SystemError &) = default;
};

// What was under way when a device write failed: the sentences of a pulled, locked or full device
// say it in the user's terms.
enum class DeviceTask { send, deletion };

// The failures of device file transfers, each with the sentence the user sees.
struct DeviceTransferError
{
    enum class Kind {
        fileAlreadyExists,
        writeFailure,
        readFailure,
        verificationFailed,
        gpxFolderCreateFailed,
        deviceDisconnected,
        writeProtected,
        notEnoughSpace,
        entryNotRemovable
    };

    Kind kind = Kind::writeFailure;
    QString text;   // file name, message or device name, by kind; what needs the space (notEnoughSpace)
    QString detail; // verificationFailed; the file (entryNotRemovable)
    DeviceTask task = DeviceTask::send;
    qint64 neededBytes = 0;    // notEnoughSpace
    qint64 availableBytes = 0; // notEnoughSpace

    static DeviceTransferError fileAlreadyExists(const QString &fileName)
    {
        return {Kind::fileAlreadyExists, fileName, {}};
    }
    static DeviceTransferError writeFailure(const QString &message)
    {
        return {Kind::writeFailure, message, {}};
    }
    static DeviceTransferError readFailure(const QString &fileName)
    {
        return {Kind::readFailure, fileName, {}};
    }
    static DeviceTransferError verificationFailed(const QString &fileName, const QString &detail)
    {
        return {Kind::verificationFailed, fileName, detail};
    }
    static DeviceTransferError gpxFolderCreateFailed(const QString &deviceName)
    {
        return {Kind::gpxFolderCreateFailed, deviceName, {}};
    }
    static DeviceTransferError deviceDisconnected(DeviceTask task)
    {
        return {Kind::deviceDisconnected, {}, {}, task};
    }
    static DeviceTransferError writeProtected(DeviceTask task)
    {
        return {Kind::writeProtected, {}, {}, task};
    }
    // `what` names what needs the room as the sentence's subject: "The files", "The file" or
    // "Rewriting Trip.gpx".
    static DeviceTransferError notEnoughSpace(DeviceTask task, const QString &what, qint64 needed,
                                              qint64 available)
    {
        return {Kind::notEnoughSpace, what, {}, task, needed, available};
    }
    // The entry could not be taken out of its file without touching anything else.
    static DeviceTransferError entryNotRemovable(const QString &entryName, const QString &fileName)
    {
        return {Kind::entryNotRemovable, entryName, fileName, DeviceTask::deletion};
    }

    // The sentence shown to the user.
    QString description() const;
    // The case name with its values, for logs and traces: writeFailure("Read-only file system").
    QString plainForm() const;

    friend bool operator==(const DeviceTransferError &, const DeviceTransferError &) = default;
};

// The refusal that protects the device's own current track, in writing and deleting alike.
inline constexpr char currentGPXRefusal[] = "Fernquarry never changes the device's own Current.gpx.";

// "Could not write file: " and the system's reason.
inline DeviceTransferError writeFailure(const SystemError &error)
{
    return DeviceTransferError::writeFailure(error.description());
}

// The error a failed write or delete on a device shows: a device pulled out (`volumeGone`), a
// locked card (EROFS) and a full one (ENOSPC, with `room` saying what needed how much, when that is
// known) in the user's words; any other failure as "Could not write file: " and the system's
// reason.
struct SpaceShortfall
{
    QString what; // the sentence's subject, as for DeviceTransferError::notEnoughSpace
    qint64 needed = 0;
    qint64 available = 0;
};
DeviceTransferError deviceWriteError(const SystemError &error, DeviceTask task, bool volumeGone,
                                     const std::optional<SpaceShortfall> &room = std::nullopt);

// The temporary files of writes under way in this process, so that nothing clears one away while
// it is being written. Paths are as the writer was given them.
bool isBeingWritten(const QString &partPath);

// Marks a temporary file as being written for as long as it lives; marks may nest.
class PartFileInFlight
{
public:
    explicit PartFileInFlight(const QString &partPath);
    ~PartFileInFlight();
    PartFileInFlight(const PartFileInFlight &) = delete;
    PartFileInFlight &operator=(const PartFileInFlight &) = delete;

private:
    QString m_path;
};

// The first `length` bytes of a plain file (fewer when it is shorter), never through a link;
// nothing, with errno set, when it is no plain file or can't be read.
std::optional<QByteArray> readFileHead(const QString &path, qint64 length);

// The lower-case hexadecimal form of a SHA-256 digest (64 characters).
QString sha256Hex(const QByteArray &digest);
QString sha256HexOfData(const QByteArray &bytes);

struct CopyResult
{
    enum class Outcome { copied, failed, cancelled };
    Outcome outcome = Outcome::copied;
    QString digest;                   // copied: the SHA-256 of the bytes, as sha256Hex gives it
    std::optional<SystemError> error; // failed

    bool ok() const { return outcome == Outcome::copied; }
};

class DeviceFileSystem
{
public:
    virtual ~DeviceFileSystem() = default;

    // Volume facts; none of them fails: an unanswerable question gives false or nothing.
    virtual bool isRemovableVolume(const QString &path) const = 0;
    virtual StorageFormat storageFormat(const QString &path) const = 0;
    virtual std::optional<qint64> availableCapacity(const QString &path) const = 0;
    virtual bool isReadOnlyVolume(const QString &path) const = 0;
    // The volume's name (its label), else the last component of its root.
    virtual QString volumeName(const QString &path) const = 0;
    // What tells one mounted file system from another (the device number of the path's file system).
    virtual std::optional<quint64> volumeIdentity(const QString &path) const = 0;
    // What tells a folder on a drive from every folder on every other drive, wherever and however
    // often the drive is mounted: its file system's UUID or serial number (from udev, else from the
    // volume itself; the device number only where the volume has none) and the folder's path inside
    // that file system. A folder not made yet has the identity it will have. Empty when nothing above
    // it can be read.
    virtual QString folderIdentity(const QString &folder) const = 0;

    // Deletes a file, or a folder with what it holds (a symbolic link itself, never its target).
    virtual std::optional<SystemError> removeItem(const QString &path) = 0;
    // Creates the folder with any missing folders above it.
    virtual std::optional<SystemError> createDirectory(const QString &path) = 0;
    // Creates `relativePath` under `root` one folder at a time, and only while `root` is still the
    // file system `expectedVolume` names: a card pulled out must not get folders made on the
    // computer's own disk where it was mounted. Gives ENODEV when the volume is no longer there.
    virtual std::optional<SystemError> createDirectoryInVolume(const QString &root, quint64 expectedVolume,
                                                               const QString &relativePath) = 0;
    virtual std::optional<SystemError> moveItem(const QString &from, const QString &to) = 0;
    // Puts `newFile` in the place of `destination` with one rename, so the old destination stays
    // whole until the new one has taken its name.
    virtual std::optional<SystemError> replaceItem(const QString &newFile, const QString &destination) = 0;
    // Writes through "<destination>.part", flushed to the medium, then renamed over the
    // destination. A failure removes the ".part" where the volume still lets it; a volume pulled
    // out during the write (its folder no longer at its path) gives ENODEV and changes nothing.
    std::optional<SystemError> writeAtomically(const QByteArray &bytes, const QString &destination);
    // The same through a temporary file of another name in the destination's folder, for a caller
    // that found "<destination>.part" taken by a file that isn't this application's. `settled`,
    // when given, tells whether the new name is known to be on the medium: false after a write
    // whose folder could not be flushed once the file had its name, which a drive pulled out just
    // then may not keep (the file is back under its temporary name when the drive returns).
    virtual std::optional<SystemError> writeAtomically(const QByteArray &bytes, const QString &destination,
                                                       const QString &temporaryName,
                                                       bool *settled = nullptr) = 0;
    virtual std::optional<quint64> fileSize(const QString &path) const = 0;
    // The size of the blocks a file takes room in on the volume (a FAT cluster, say); nothing when
    // it cannot be told.
    virtual std::optional<qint64> allocationUnit(const QString &path) const = 0;

    // Copies in 4 MiB chunks, hashing what it copies. The partial destination of a failed or
    // cancelled copy stays; the caller decides.
    virtual CopyResult copyHashing(const QString &source, const QString &destination) = 0;
    // The same, asking `shouldCancel` after every chunk and reporting the fraction copied (at most
    // 1.0; 1.0 when nothing was expected).
    virtual CopyResult copyWithProgress(const QString &source, const QString &destination,
                                        quint64 expectedBytes, const std::function<bool()> &shouldCancel,
                                        const std::function<void(double)> &progress) = 0;

    enum class ReadMode { cached, fromMedium };
    // Opens a file for reading. fromMedium first drops what the computer holds of the file in
    // memory, so that a read-back sees what the device stored, not what was just handed to it.
    virtual std::unique_ptr<QIODevice> openForReading(const QString &path, ReadMode mode,
                                                      SystemError *error = nullptr) const = 0;
};

// The calls of the write path, as a seam a test can make fail with any errno. Each returns what
// the system call returns and leaves errno set on failure.
class SystemCalls
{
public:
    virtual ~SystemCalls() = default;
    virtual int open(const char *path, int flags, mode_t mode);
    virtual int openat(int dirFd, const char *name, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void *buffer, size_t count);
    virtual int fsync(int fd);
    virtual int rename(const char *from, const char *to);
    virtual int renameat(int fromDirFd, const char *from, int toDirFd, const char *to);
    virtual int unlink(const char *path);
    virtual int unlinkat(int dirFd, const char *name);
    virtual int mkdirat(int dirFd, const char *name, mode_t mode);

    static SystemCalls &real();
};

// The device file system of mounted volumes, on POSIX calls.
class LocalFileSystem : public DeviceFileSystem
{
public:
    // Both default to the real ones; a test passes fakes. Neither is owned beyond the shared pointer.
    explicit LocalFileSystem(std::shared_ptr<const VolumeInfo> volumes = nullptr,
                             SystemCalls *calls = nullptr);

    bool isRemovableVolume(const QString &path) const override;
    StorageFormat storageFormat(const QString &path) const override;
    std::optional<qint64> availableCapacity(const QString &path) const override;
    bool isReadOnlyVolume(const QString &path) const override;
    QString volumeName(const QString &path) const override;
    std::optional<quint64> volumeIdentity(const QString &path) const override;
    QString folderIdentity(const QString &folder) const override;

    std::optional<SystemError> removeItem(const QString &path) override;
    std::optional<SystemError> createDirectory(const QString &path) override;
    std::optional<SystemError> createDirectoryInVolume(const QString &root, quint64 expectedVolume,
                                                       const QString &relativePath) override;
    std::optional<SystemError> moveItem(const QString &from, const QString &to) override;
    std::optional<SystemError> replaceItem(const QString &newFile, const QString &destination) override;
    using DeviceFileSystem::writeAtomically;
    std::optional<SystemError> writeAtomically(const QByteArray &bytes, const QString &destination,
                                               const QString &temporaryName,
                                               bool *settled = nullptr) override;
    std::optional<quint64> fileSize(const QString &path) const override;
    std::optional<qint64> allocationUnit(const QString &path) const override;

    CopyResult copyHashing(const QString &source, const QString &destination) override;
    CopyResult copyWithProgress(const QString &source, const QString &destination, quint64 expectedBytes,
                                const std::function<bool()> &shouldCancel,
                                const std::function<void(double)> &progress) override;

    std::unique_ptr<QIODevice> openForReading(const QString &path, ReadMode mode,
                                              SystemError *error = nullptr) const override;

    const VolumeInfo &volumes() const { return *m_volumes; }

private:
    CopyResult copy(const QString &source, const QString &destination, quint64 expectedBytes,
                    const std::function<bool()> *shouldCancel, const std::function<void(double)> *progress);
    std::optional<SystemError> writeAll(int fd, const QByteArray &bytes);

    std::shared_ptr<const VolumeInfo> m_volumes;
    SystemCalls *m_calls;
};

} // namespace fq
