#pragma once

#include <QByteArray>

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

// Puts the seam in place (done by FullDisk; call it before opening a store that a later
// FullDisk should reach).
void installWriteSeam();

} // namespace fq::testing
