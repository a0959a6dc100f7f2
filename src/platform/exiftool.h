#pragma once

// Reading and writing photo metadata through the exiftool program, for the photo types exiv2
// cannot write (HEIC and HEIF) and the HEIC files whose Exif it does not find (those libheif
// wrote). exiftool is a Perl program that takes a good fraction of a second to start, so a session
// keeps one process running in its "-stay_open" mode and hands it one command after another over a
// pipe; each command's exit status and messages come back with it.
//
// No shell is involved: the program is started with an argument list, and the commands go down
// the pipe one argument per line. An argument the line protocol cannot carry as it stands (one
// with a line break, or that starts with white space or "#") is never sent down the pipe; that
// command runs in a process of its own with a plain argument list instead.
//
// A session belongs to the thread that made it.

#include "platform/photometadata.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

namespace fq {

class ExifToolSession
{
public:
    // The exiftool program found on the PATH; empty when it is not installed.
    static QString program();
    static bool isAvailable() { return !program().isEmpty(); }

    struct Result
    {
        bool ok = false;  // exiftool ran the command and it ended with status 0
        QString messages; // what exiftool said about it (errors, warnings, counts), trimmed
        // The command's answer came back, whatever it said; false when exiftool is missing, could
        // not be started, died or stalled.
        bool answered = false;
    };

    struct TagValues : Result
    {
        QHash<QString, QString> values; // by tag name ("DateTimeOriginal"), as stored (-n)
    };

    ExifToolSession();
    ~ExifToolSession();
    ExifToolSession(const ExifToolSession &) = delete;
    ExifToolSession &operator=(const ExifToolSession &) = delete;

    // Runs one command (options, then the files), starting the process on first use and again
    // after one that died or stalled.
    Result run(const QStringList &arguments);

    // Replaces every GPS tag of the photo, in place, with these (the Exif GPS tags as for
    // photometadata::writeGPS; GPS properties in its XMP are removed). The image data is copied
    // as it is.
    Result writeGPS(const QString &absolutePath, const photometadata::GPSFields &fields);

    // The photo's Exif tags of these names ("DateTimeOriginal", "GPSLatitude"), unformatted; a tag
    // the photo lacks has no value. ok is false when exiftool could not read the photo.
    TagValues readExif(const QString &absolutePath, const QStringList &tags);
    // The position in the photo's Exif GPS tags, read as photometadata::readGPS reads it.
    std::optional<photometadata::GPSFields> readGPS(const QString &absolutePath);

    // How long one command may take before its process is given up.
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

private:
    bool start(QString *why);
    void stop();
    Result runAlone(const QStringList &arguments);

    std::unique_ptr<QProcess> m_process;
    int m_commands = 0;
    int m_timeoutMs = 60000;
};

} // namespace fq
