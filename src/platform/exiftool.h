#pragma once

// Writing photo metadata through the exiftool program, for the photo types exiv2 reads but cannot
// write (HEIC and HEIF). exiftool is a Perl program that takes a good fraction of a second to
// start, so a session keeps one process running in its "-stay_open" mode and hands it one command
// after another over a pipe; each command's exit status and messages come back with it.
//
// No shell is involved: the program is started with an argument list, and the commands go down
// the pipe one argument per line. An argument the line protocol cannot carry as it stands (one
// with a line break, or that starts with white space or "#") is never sent down the pipe; that
// command runs in a process of its own with a plain argument list instead.
//
// A session belongs to the thread that made it.

#include "platform/photometadata.h"

#include <QString>
#include <QStringList>

#include <memory>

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
