#pragma once

// A message handler that keeps writing to stderr as before and also appends every message of
// our own categories ("com.fernquarry.app*") to a log file in the data folder, so that a problem
// report can read the application's recent messages back. The file is capped: past maxBytes it
// is moved to "<name>.1" (one old generation is kept) and a new one is started.

#include <QString>
#include <QStringList>

namespace fq {

class AppLogFile
{
public:
    // <data folder>/com.fernquarry.app/Logs/fernquarry.log
    static QString defaultPath();

    // Installs the handler; later calls only change the file. Thread-safe.
    static void install(const QString &path, qint64 maxBytes = 2 * 1024 * 1024);
    // Restores the handler that was there before install (tests).
    static void uninstall();
    static QString installedPath();

    // The line the handler writes for one message (UTC time with milliseconds, level, category,
    // text). Line breaks inside the text are escaped so that one message stays one line.
    static QString formatLine(QtMsgType type, const char *category, const QString &message,
                              const QString &isoTime);

    // The last `count` lines of the current file (oldest first); empty when there is none.
    static QStringList tail(const QString &path, int count);
};

} // namespace fq
