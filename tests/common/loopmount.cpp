#include "common/loopmount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <sys/mount.h>
#include <unistd.h>

namespace fq::test {

namespace {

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

LoopMount::LoopMount(QString mountPoint, const QString &contents, bool readOnly)
    : m_mountPoint(QDir::cleanPath(std::move(mountPoint)))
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
    QStringList format{QStringLiteral("-q"),   QStringLiteral("-F"), QStringLiteral("-t"),
                       QStringLiteral("ext2"), QStringLiteral("-b"), QStringLiteral("1024"),
                       QStringLiteral("-m"),   QStringLiteral("0")};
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
    unmount();
}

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
        LoopMount probe(folder.filePath(QStringLiteral("probe")));
        return probe.isMounted() ? QString() : probe.whyNot();
    }();
    return reason;
}

} // namespace fq::test
