#pragma once

// The one way the device and map screens write a number of bytes: file sizes in decimal units
// (1 KB is 1,000 bytes), as the file manager shows them: "Zero KB", "1 byte", "512 bytes",
// "12 KB", "3.2 MB", "1.25 GB".

#include <QString>

namespace fq {

QString formatByteCount(qint64 bytes);

} // namespace fq
