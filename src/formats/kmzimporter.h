#pragma once

// A KMZ file is a zip archive holding one KML document and the images it refers to. The KML
// document is read straight out of the archive in memory: nothing is unpacked to disk, no archive
// tool is run, and an entry whose name would reach outside the archive's own folder (an absolute
// path, a ".." step) is never chosen.

#include <QByteArray>
#include <QString>

#include <optional>

namespace fq {

class KMZImporter
{
public:
    struct KMZError
    {
        enum class Kind { extractionFailed, noKMLFound, readFailed };

        Kind kind = Kind::extractionFailed;
        QString message; // extractionFailed: what went wrong; readFailed: the file's name

        // "KMZ extraction failed: " and the message; "No .kml file found inside the KMZ archive.";
        // or, when the file itself cannot be read, "Could not read " and its name and ".".
        QString description() const;

        friend bool operator==(const KMZError &, const KMZError &) = default;
    };

    // The biggest KML document read out of an archive, and the biggest archive read at all: a
    // few bytes of zip can claim gigabytes once inflated.
    static constexpr qint64 maxKMLSize = qint64(256) << 20;
    static constexpr qint64 maxArchiveSize = qint64(512) << 20;

    // The bytes of the KML document inside the KMZ file at path.
    static std::optional<QByteArray> extract(const QString &path, KMZError *error = nullptr);
    // The same for an archive already in memory.
    static std::optional<QByteArray> extractFromData(const QByteArray &archive, KMZError *error = nullptr);

    // Whether an entry name stays inside the archive's folder when unpacked: relative, without
    // "." or ".." steps, with "/" or "\" as separators. Hidden entries (a step starting with ".",
    // like the "__MACOSX/._doc.kml" companions) are safe but not taken as the document.
    static bool isSafeEntryName(const QString &name);
};

} // namespace fq
