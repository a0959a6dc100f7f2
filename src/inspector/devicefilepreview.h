#pragma once

// What the preview of a device file says, without widgets.

#include <QString>
#include <QUrl>

namespace fq {

struct GPXDocument;

namespace DeviceFilePreview {
// The file's name without its last extension: "Morning ride.fit" gives "Morning ride", "a.b.gpx"
// gives "a.b".
QString title(const QUrl &fileURL);
// Plain integers, no digit grouping: 1234 stays "1234".
QString countText(qsizetype count);

inline const char parsingText[] = "Parsing…";
inline const char failureText[] = "Could not read this file.";
inline const char readOnlyText[] = "Device file (read-only)";
inline const char copyHintText[] = "Use “Copy to Library” to import this file.";
} // namespace DeviceFilePreview

} // namespace fq
