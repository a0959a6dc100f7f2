/*
 * Wraps SQLite's default VFS in one that forwards every call to it but can make writes fail or
 * hang. Opening a file pairs SQLite's handle with a separately allocated handle of the wrapped VFS
 * and remembers the path. Each write then checks that path and its size against one process-wide
 * limit, guarded by a mutex because writes may come from other threads than the one that sets it.
 * Constructing a FullDisk or StalledWrite installs the wrapper and sets the limit; destroying
 * either clears it. Since the limit is shared, a second object replaces the first one's settings.
 */
#include "library/testsupport/fulldisk.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace fq::testing {

namespace {

// One budget covers all matching files together, not one per file.
struct Limit
{
    std::mutex mutex;
    bool active = false;
    QByteArray pathPart;
    long long remaining = 0;
    int refused = 0;
    std::function<void()> stalled; // set: a write past the limit blocks instead of failing
};

Limit &limit()
{
    static Limit l;
    return l;
}

sqlite3_vfs *realVfs = nullptr;
sqlite3_vfs seamVfs;

// SQLite allocates this as raw memory and sees only a sqlite3_file, so base must stay the first
// member for the casts to hold.
struct SeamFile
{
    sqlite3_file base;
    sqlite3_file *real;
    QByteArray path;
};

sqlite3_file *real(sqlite3_file *f)
{
    return reinterpret_cast<SeamFile *>(f)->real;
}

int seamClose(sqlite3_file *f)
{
    auto *file = reinterpret_cast<SeamFile *>(f);
    const int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    sqlite3_free(file->real);
    // SQLite frees the block without running destructors, so the path built in seamOpen is
    // destroyed by hand.
    file->path.~QByteArray();
    return rc;
}

int seamRead(sqlite3_file *f, void *data, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), data, amount, offset);
}

int seamWrite(sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset)
{
    auto *file = reinterpret_cast<SeamFile *>(f);
    std::function<void()> stalled;
    {
        Limit &l = limit();
        std::lock_guard lock(l.mutex);
        if (l.active && file->path.contains(l.pathPart)) {
            // A write is refused whole and costs nothing, so a smaller one may still fit. With
            // 5000 bytes allowed, a 4096-byte write leaves 904, the next 4096 are refused, and a
            // 512-byte write then passes, leaving 392. Rewriting the same offset is charged again.
            if (l.remaining < amount && !l.stalled) {
                ++l.refused;
                return SQLITE_FULL;
            }
            if (l.remaining < amount)
                stalled = std::exchange(l.stalled, [] {});
            else
                l.remaining -= amount;
        }
    }
    // Runs after the mutex is released, so the callback and other threads can still use the limit
    // while this thread hangs.
    if (stalled) {
        stalled();
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return file->real->pMethods->xWrite(file->real, data, amount, offset);
}

int seamTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int seamSync(sqlite3_file *f, int flags)
{
    return real(f)->pMethods->xSync(real(f), flags);
}
int seamFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int seamLock(sqlite3_file *f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
int seamUnlock(sqlite3_file *f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
int seamCheckReservedLock(sqlite3_file *f, int *out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int seamFileControl(sqlite3_file *f, int op, void *arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int seamSectorSize(sqlite3_file *f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int seamDeviceCharacteristics(sqlite3_file *f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int seamShmMap(sqlite3_file *f, int page, int size, int extend, void volatile **out)
{
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int seamShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void seamShmBarrier(sqlite3_file *f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int seamShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int seamFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int seamUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *p)
{
    return real(f)->pMethods->xUnfetch(real(f), offset, p);
}

// Positional, so the order must match sqlite3_io_methods. Version 3 is what lets SQLite use the
// shared-memory and fetch entries. Changes made through memory mapped by seamShmMap don't pass
// seamWrite and aren't counted.
const sqlite3_io_methods seamMethods = {
    3,
    seamClose,
    seamRead,
    seamWrite,
    seamTruncate,
    seamSync,
    seamFileSize,
    seamLock,
    seamUnlock,
    seamCheckReservedLock,
    seamFileControl,
    seamSectorSize,
    seamDeviceCharacteristics,
    seamShmMap,
    seamShmLock,
    seamShmBarrier,
    seamShmUnmap,
    seamFetch,
    seamUnfetch,
};

int seamOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = reinterpret_cast<SeamFile *>(f);
    // SQLite calls xClose even after a failed open if pMethods is set. It stays null until the
    // path exists, or seamClose would destroy an unbuilt QByteArray and free real twice.
    file->base.pMethods = nullptr;
    file->real = static_cast<sqlite3_file *>(sqlite3_malloc(realVfs->szOsFile));
    if (!file->real)
        return SQLITE_NOMEM;
    std::memset(file->real, 0, size_t(realVfs->szOsFile));
    const int rc = realVfs->xOpen(realVfs, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        sqlite3_free(file->real);
        return rc;
    }
    new (&file->path) QByteArray(name ? name : "");
    file->base.pMethods = &seamMethods;
    return SQLITE_OK;
}

int seamDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return realVfs->xDelete(realVfs, name, syncDir);
}
int seamAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return realVfs->xAccess(realVfs, name, flags, out);
}
int seamFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return realVfs->xFullPathname(realVfs, name, size, out);
}
void *seamDlOpen(sqlite3_vfs *, const char *name)
{
    return realVfs->xDlOpen(realVfs, name);
}
void seamDlError(sqlite3_vfs *, int size, char *out)
{
    realVfs->xDlError(realVfs, size, out);
}
// A function returning a pointer to a void(void) function, the signature xDlSym requires.
void (*seamDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return realVfs->xDlSym(realVfs, handle, symbol);
}
void seamDlClose(sqlite3_vfs *, void *handle)
{
    realVfs->xDlClose(realVfs, handle);
}
int seamRandomness(sqlite3_vfs *, int size, char *out)
{
    return realVfs->xRandomness(realVfs, size, out);
}
int seamSleep(sqlite3_vfs *, int microseconds)
{
    return realVfs->xSleep(realVfs, microseconds);
}
int seamCurrentTime(sqlite3_vfs *, double *out)
{
    return realVfs->xCurrentTime(realVfs, out);
}
int seamGetLastError(sqlite3_vfs *, int size, char *out)
{
    return realVfs->xGetLastError ? realVfs->xGetLastError(realVfs, size, out) : 0;
}
int seamCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return realVfs->xCurrentTimeInt64(realVfs, out);
}

} // namespace

void installWriteSeam()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Must come before the registration below; afterwards the lookup would return seamVfs
        // itself and every forwarded call would recurse.
        realVfs = sqlite3_vfs_find(nullptr);
        seamVfs = sqlite3_vfs{};
        // Version 2 is the first with xCurrentTimeInt64.
        seamVfs.iVersion = 2;
        // Room for the wrapper alone, as seamOpen allocates the real handle by its own szOsFile.
        seamVfs.szOsFile = int(sizeof(SeamFile));
        seamVfs.mxPathname = realVfs->mxPathname;
        seamVfs.zName = "fq-write-seam";
        seamVfs.xOpen = seamOpen;
        seamVfs.xDelete = seamDelete;
        seamVfs.xAccess = seamAccess;
        seamVfs.xFullPathname = seamFullPathname;
        seamVfs.xDlOpen = seamDlOpen;
        seamVfs.xDlError = seamDlError;
        seamVfs.xDlSym = seamDlSym;
        seamVfs.xDlClose = seamDlClose;
        seamVfs.xRandomness = seamRandomness;
        seamVfs.xSleep = seamSleep;
        seamVfs.xCurrentTime = seamCurrentTime;
        seamVfs.xGetLastError = seamGetLastError;
        seamVfs.xCurrentTimeInt64 = seamCurrentTimeInt64;
        // The 1 makes it the default VFS, so connections that name no VFS pick it up.
        sqlite3_vfs_register(&seamVfs, 1);
    });
}

namespace {

void arm(QByteArray pathPart, long long bytesAllowed, std::function<void()> stalled)
{
    installWriteSeam();
    Limit &l = limit();
    std::lock_guard lock(l.mutex);
    l.active = true;
    l.pathPart = std::move(pathPart);
    l.remaining = bytesAllowed;
    l.refused = 0;
    l.stalled = std::move(stalled);
}

// Leaves the refusal count alone, so it can be read until the next arm resets it. A thread already
// blocked in seamWrite stays blocked.
void disarm()
{
    Limit &l = limit();
    std::lock_guard lock(l.mutex);
    l.active = false;
    l.stalled = nullptr;
}

} // namespace

FullDisk::FullDisk(QByteArray pathPart, long long bytesAllowed)
{
    // The empty callback is what makes seamWrite refuse rather than block.
    arm(std::move(pathPart), bytesAllowed, nullptr);
}

FullDisk::~FullDisk()
{
    disarm();
}

StalledWrite::StalledWrite(QByteArray pathPart, long long bytesAllowed, std::function<void()> stalled)
{
    arm(std::move(pathPart), bytesAllowed, std::move(stalled));
}

StalledWrite::~StalledWrite()
{
    disarm();
}

int FullDisk::refusedWrites()
{
    Limit &l = limit();
    std::lock_guard lock(l.mutex);
    return l.refused;
}

} // namespace fq::testing
