/*
 * Gives a test a real ext2 volume: the constructor formats an image in a temporary folder and
 * mounts it through a loop device, leaving the reason in m_whyNot when a step fails.
 * pullOutAtOpenOf starts a second thread that answers the kernel's requests to open files on the
 * volume and detaches it at the chosen one. That thread shares the fanotify group, the stop pipe
 * and the atomic m_pulledOut with the test's thread, so it is told to stop before the descriptors
 * are closed.
 */
#include "common/loopmount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fq::test {

namespace {

// The sbin folders are tried second, because a PATH often leaves them out although mke2fs or mount
// may live there.
QString findTool(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// Runs a tool; empty when it succeeded, else what went wrong in its own words.
QString run(const QString &tool, const QStringList &arguments)
{
    const QString program = findTool(tool);
    if (program.isEmpty())
        return tool + QStringLiteral(" is not installed");
    QProcess process;
    process.start(program, arguments);
    // Also reached when the program could not be started. The second wait reaps the killed child
    // before QProcess is destroyed.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(2000);
        return tool + QStringLiteral(" did not finish");
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return tool + QStringLiteral(" failed: ") + (said.isEmpty() ? QString::number(process.exitCode()) : said);
}

} // namespace

// The UUID is chosen here and handed to mke2fs, so uuid() needs no reading back from the image. A
// failed step returns early with m_mounted still false.
LoopMount::LoopMount(QString mountPoint, const QString &contents, bool readOnly)
    : m_mountPoint(QDir::cleanPath(std::move(mountPoint))),
      m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_readOnly(readOnly)
{
    if (::geteuid() != 0) {
        m_whyNot = QStringLiteral("only root may mount a file system here");
        return;
    }
    if (!m_imageFolder.isValid() || !QDir().mkpath(m_mountPoint)) {
        m_whyNot = QStringLiteral("no folder for the image or the mount point");
        return;
    }
    const QString image = m_imageFolder.filePath(QStringLiteral("volume.img"));
    // 4 MiB in 1 KiB blocks: room for a Garmin's files and what a test sends to it.
    QStringList format{QStringLiteral("-q"), QStringLiteral("-F"),
                       QStringLiteral("-t"), QStringLiteral("ext2"),
                       QStringLiteral("-b"), QStringLiteral("1024"),
                       QStringLiteral("-m"), QStringLiteral("0"),
                       QStringLiteral("-U"), m_uuid};
    // mke2fs copies the folder in while formatting, so even a read-only volume can start with
    // files.
    if (!contents.isEmpty())
        format << QStringLiteral("-d") << contents;
    format << image << QStringLiteral("4096");
    m_whyNot = run(QStringLiteral("mke2fs"), format);
    if (!m_whyNot.isEmpty())
        return;
    m_whyNot = run(QStringLiteral("mount"),
                   {QStringLiteral("-t"), QStringLiteral("ext2"), QStringLiteral("-o"),
                    readOnly ? QStringLiteral("loop,ro") : QStringLiteral("loop"), image, m_mountPoint});
    m_mounted = m_whyNot.isEmpty();
}

LoopMount::~LoopMount()
{
    // The watch ends first, since its thread may be holding opens on this volume. The image folder
    // is a member and is removed only after this body.
    stopWatchingOpens();
    unmount();
}

bool LoopMount::mountAgain()
{
    // The watching thread sets only m_pulledOut, so a pulled-out volume still has m_mounted true
    // and both must be checked.
    if (m_mounted && !m_pulledOut)
        return true;
    // The watch holds the pulled-out volume; let it go first, so the image is mounted afresh.
    stopWatchingOpens();
    const QString image = m_imageFolder.filePath(QStringLiteral("volume.img"));
    m_whyNot = run(QStringLiteral("mount"),
                   {QStringLiteral("-t"), QStringLiteral("ext2"), QStringLiteral("-o"),
                    m_readOnly ? QStringLiteral("loop,ro") : QStringLiteral("loop"), image, m_mountPoint});
    m_mounted = m_whyNot.isEmpty();
    if (m_mounted)
        m_pulledOut = false;
    return m_mounted;
}

bool LoopMount::pullOutAtOpenOf(const QString &suffix)
{
    if (!m_mounted || m_opens >= 0)
        return false;
    // Only this test's own volume is watched: a permission watch on any other mount would hold
    // back every program that opens a file there.
    m_opens = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (m_opens < 0)
        return false;
    // FAN_OPEN_PERM makes the opener wait for an answer, and FAN_MARK_MOUNT covers the whole
    // mount. If either step fails, the cleanup closes whatever was already opened.
    if (::fanotify_mark(m_opens, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_PERM, AT_FDCWD,
                        QFile::encodeName(m_mountPoint).constData()) != 0 ||
        ::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        stopWatchingOpens();
        return false;
    }
    const QByteArray wanted = QFile::encodeName(suffix);
    const QByteArray mountPoint = QFile::encodeName(m_mountPoint);
    m_gate = std::thread([this, wanted, mountPoint] {
        alignas(fanotify_event_metadata) char buffer[4096];
        for (;;) {
            // Waits without a time limit on both descriptors; a byte in the stop pipe is what
            // wakes the thread to end.
            pollfd fds[2] = {{m_opens, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            const ssize_t length = ::read(m_opens, buffer, sizeof buffer);
            if (length <= 0)
                continue;
            auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer);
            ssize_t left = length;
            while (FAN_EVENT_OK(event, left)) {
                if (event->fd >= 0) {
                    char path[4096];
                    // The event carries an open descriptor instead of a name, so the path is read
                    // from its link in /proc. readlink adds no closing NUL, hence the explicit
                    // length.
                    const QByteArray link = "/proc/self/fd/" + QByteArray::number(event->fd);
                    const ssize_t got = ::readlink(link.constData(), path, sizeof path - 1);
                    const QByteArray opened(path, got > 0 ? got : 0);
                    // The opener is still waiting here, so the volume leaves its path before the
                    // file is handed over. The event's own descriptor keeps the volume busy, which
                    // is why the unmount is lazy. The match is on bare bytes: "a.txt" also fits
                    // "/vol/data.txt".
                    if (!m_pulledOut && opened.endsWith(wanted)) {
                        ::umount2(mountPoint.constData(), MNT_DETACH);
                        m_pulledOut = true;
                    }
                    const fanotify_response answer{event->fd, FAN_ALLOW};
                    if (::write(m_opens, &answer, sizeof answer) < 0)
                        break; // the group is closing: the open goes through anyway
                    ::close(event->fd);
                }
                event = FAN_EVENT_NEXT(event, left);
            }
        }
    });
    return true;
}

void LoopMount::stopWatchingOpens()
{
    // The thread still uses these descriptors, so it is joined before they are closed. With no
    // watch running this is skipped, and repeated calls do no harm.
    if (m_gate.joinable()) {
        if (::write(m_stopPipe[1], "x", 1) == 1)
            m_gate.join();
        else
            m_gate.detach();
    }
    // Closing the group lets any open it still holds back go through.
    for (int *fd : {&m_opens, &m_stopPipe[0], &m_stopPipe[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// Tries a plain unmount, then a lazy one. EINVAL counts as success because it means nothing is
// mounted there: after a pull-out m_mounted is still true, the call gives EINVAL, and the flag is
// cleared.
bool LoopMount::unmount()
{
    if (!m_mounted)
        return true;
    const QByteArray path = QFile::encodeName(m_mountPoint);
    // The loop device goes with the last unmount (mount set it to clear itself).
    if (::umount2(path.constData(), 0) != 0 && errno != EINVAL &&
        ::umount2(path.constData(), MNT_DETACH) != 0 && errno != EINVAL)
        return false;
    m_mounted = false;
    return true;
}

bool LoopMount::fill()
{
    // Unbuffered, so a full disk shows up in the result of write() itself; a short or failed write
    // ends the loop for that size.
    QFile filler(m_mountPoint + QStringLiteral("/filler"));
    if (!m_mounted || !filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // Big blocks first, then ever smaller ones for the room the last big one did not fit.
    for (const qsizetype size : {65536, 1024, 1}) {
        const QByteArray block(size, 'x');
        while (filler.write(block) == size) {
        }
    }
    return true;
}

QString LoopMount::refusal()
{
    static const QString reason = [] {
        QTemporaryDir folder;
        if (!folder.isValid())
            return QStringLiteral("no temporary folder for a test volume");
        // A complete trial mount, made once per process. The probe is declared after the folder,
        // so it unmounts before the folder is deleted.
        LoopMount probe(folder.filePath(QStringLiteral("probe")));
        return probe.isMounted() ? QString() : probe.whyNot();
    }();
    return reason;
}

} // namespace fq::test
