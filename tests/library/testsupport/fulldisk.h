#pragma once

#include <QByteArray>

#include <functional>

namespace fq::testing {

// A full disk for the library store, at the store engine's write seam: while an object lives,
// every write by SQLite to a file whose path contains `pathPart` fails with "disk full" once
// `bytesAllowed` bytes have been written to such files. (SQLite connections opened at any time
// go through it; outside a FullDisk it passes everything on unchanged.)
class FullDisk
{
public:
    explicit FullDisk(QByteArray pathPart = {}, long long bytesAllowed = 0);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // How many writes were refused.
    static int refusedWrites();
};

// A write that never ends, at the same seam: while an object lives, the first write to a file whose
// path contains `pathPart` beyond `bytesAllowed` bytes calls `stalled` once and then blocks for
// good, so that the process can be killed in the middle of writing that file.
class StalledWrite
{
public:
    StalledWrite(QByteArray pathPart, long long bytesAllowed, std::function<void()> stalled);
    ~StalledWrite();
    StalledWrite(const StalledWrite &) = delete;
    StalledWrite &operator=(const StalledWrite &) = delete;
};

// Puts the seam in place (done by FullDisk; call it before opening a store that a later
// FullDisk should reach).
void installWriteSeam();

} // namespace fq::testing
