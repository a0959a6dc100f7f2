/*
 * Finds the process that has a USB device node open by comparing the links in each process's fd
 * directory with the node's path. findUSBDeviceHolder() returns the match with the lowest process
 * ID, and usbHolderDisplayName() turns its command name into text for the user.
 */
#include "platform/usbholder.h"

#include "platform/kernelfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace fq {

static QString linkTarget(const QString &path)
{
    char buffer[4096];
    const QByteArray native = QFile::encodeName(path);
    // readlink() writes no ending NUL, so the length it returns bounds the text. A failure, such
    // as a descriptor closed meanwhile, gives an empty path that matches no node.
    const ssize_t n = ::readlink(native.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return QFile::decodeName(QByteArray(buffer, n));
}

std::optional<USBDeviceHolder> findUSBDeviceHolder(int bus, int address, const QString &procRoot,
                                                   qint64 ownPid)
{
    // A negative value stands for the calling process, whose own open handles must not be
    // reported.
    if (ownPid < 0)
        ownPid = QCoreApplication::applicationPid();
    // Both numbers are padded to three digits as in the node names: bus 1, address 12 gives
    // /dev/bus/usb/001/012.
    const QString node = QStringLiteral("/dev/bus/usb/%1/%2")
                             .arg(bus, 3, 10, QLatin1Char('0'))
                             .arg(address, 3, 10, QLatin1Char('0'));
    const QDir proc(procRoot);
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QList<qint64> pids;
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Entries such as "self" or "sys" are not numbers and are left out.
        if (ok && pid != ownPid)
            pids << pid;
    }
    // The listing is in text order, where "10" precedes "9"; this makes it numeric.
    std::sort(pids.begin(), pids.end());
    for (qint64 pid : pids) {
        const QString base = procRoot + "/" + QString::number(pid);
        // Processes of other users refuse the listing; they are skipped.
        const QStringList fds =
            QDir(base + "/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            if (linkTarget(base + "/fd/" + fd) != node)
                continue;
            const QString command = readKernelText(base + "/comm");
            // The name can be empty, for instance when the process has just ended; "process 123"
            // then stands in for it.
            return USBDeviceHolder{pid, command.isEmpty() ? QStringLiteral("process %1").arg(pid) : command};
        }
    }
    return std::nullopt;
}

QString usbHolderDisplayName(const QString &command)
{
    static const QStringList fileManager = {QStringLiteral("gvfsd-mtp"), QStringLiteral("gvfsd-gphoto2"),
                                            QStringLiteral("kiod5"), QStringLiteral("kiod6")};
    return fileManager.contains(command) ? QStringLiteral("The file manager") : command;
}

} // namespace fq
