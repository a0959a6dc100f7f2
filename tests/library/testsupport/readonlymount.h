#pragma once

// A child process that sees one folder as a mount of its own: a mount namespace of its own (so the
// mount ends with the child and nothing outlives a failed test) in which the folder is bound onto
// itself, read-only where a test needs a read-only disk (which refuses root too, as permission
// bits do not), or writable where it needs a folder that cannot be moved or removed.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace fq::testing {

// The command line to put in front of the child's own, or empty with *skip saying why this machine
// does not let the test mount (containers and ordinary users often may not). The folder is bound
// onto itself, so in the child it is a mount point, read-only when asked.
inline QStringList mountedFolderPrefix(const QString &folder, bool readOnly, QString *skip)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        *skip = QStringLiteral("unshare is missing");
        return {};
    }
    const QString script =
        readOnly ? QStringLiteral(
                       "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" && shift && "
                       "exec \"$@\"")
                 : QStringLiteral("mount --bind \"$1\" \"$1\" && shift && exec \"$@\"");
    QStringList prefix{unshare};
    if (::geteuid() != 0)
        prefix << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    prefix << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private")
           << QStringLiteral("sh") << QStringLiteral("-c") << script << QStringLiteral("sh") << folder;
    QProcess probe;
    probe.start(unshare, prefix.mid(1) << QStringLiteral("true"));
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        *skip = QStringLiteral("this machine does not let the test mount a folder: ") +
                QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        return {};
    }
    return prefix;
}

inline QStringList readOnlyMountPrefix(const QString &folder, QString *skip)
{
    return mountedFolderPrefix(folder, true, skip);
}

} // namespace fq::testing
