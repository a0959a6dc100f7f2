#include "app/launchlog.h"

#include "app/appinfo.h"
#include "platform/perfolder.h"
#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

namespace fq {

LaunchLog &LaunchLog::shared()
{
    static auto *logs = new PerFolder<LaunchLog>;
    const QString path = defaultPath();
    return logs->at(path, [&path] { return new LaunchLog(path, defaultHeader()); });
}

QString LaunchLog::defaultPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        const QString home = QDir::homePath();
        if (home.isEmpty())
            return {};
        state = home + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Fernquarry/launch.log");
}

QString LaunchLog::defaultHeader()
{
    const QString version = appinfo::version().isEmpty() ? QStringLiteral("?") : appinfo::version();
    const QString build = appinfo::build().isEmpty() ? QStringLiteral("?") : appinfo::build();
    return QStringLiteral("Fernquarry %1 (%2), Linux %3 (%4)")
        .arg(version, build, QSysInfo::kernelVersion(), QSysInfo::prettyProductName());
}

LaunchLog::LaunchLog(QString path, QString header, QDateTime start)
    : m_path(std::move(path)), m_start(std::move(start))
{
    m_clock.start();
    if (!m_path.isEmpty()) {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly))
            m_previous = lastLaunch(QString::fromUtf8(file.readAll()));
    }
    m_current << QStringLiteral("Launch ") + m_start.toUTC().toString(Qt::ISODate) + QLatin1Char(' ') +
                     header;
    QMutexLocker lock(&m_lock);
    writeLocked();
}

QStringList LaunchLog::lastLaunch(const QString &fileText)
{
    const QStringList lines = fileText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).startsWith(QLatin1String("Launch ")))
            return lines.mid(i);
    }
    return {};
}

QString LaunchLog::markLine(double secondsSinceStart, const QString &text)
{
    return QLatin1Char('+') + QString::number(secondsSinceStart, 'f', 3) + QLatin1String("s ") + text;
}

void LaunchLog::mark(const QString &text)
{
    markAfter(text, double(m_clock.nsecsElapsed()) / 1e9);
}

void LaunchLog::mark(const QString &text, const QDateTime &date)
{
    markAfter(text, double(m_start.msecsTo(date)) / 1000.0);
}

void LaunchLog::markAfter(const QString &text, double secondsSinceStart)
{
    // Appending and writing happen under one lock: two marks from different threads must not
    // write their snapshots in the wrong order, or the later file would lose the other's line.
    QMutexLocker lock(&m_lock);
    m_current << markLine(secondsSinceStart, text);
    m_texts << text;
    writeLocked();
}

bool LaunchLog::markOnce(const QString &text)
{
    const double seconds = double(m_clock.nsecsElapsed()) / 1e9;
    QMutexLocker lock(&m_lock);
    if (m_texts.contains(text))
        return false;
    m_current << markLine(seconds, text);
    m_texts << text;
    writeLocked();
    return true;
}

bool LaunchLog::hasMark(const QString &text) const
{
    QMutexLocker lock(&m_lock);
    return m_texts.contains(text);
}

QStringList LaunchLog::recentLines() const
{
    QMutexLocker lock(&m_lock);
    QStringList out;
    if (!m_previous.isEmpty()) {
        out << QStringLiteral("Previous launch:");
        for (const QString &line : m_previous)
            out << QLatin1String("  ") + line;
        out << QString();
    }
    out << QStringLiteral("This launch:");
    for (const QString &line : m_current)
        out << QLatin1String("  ") + line;
    return out;
}

void LaunchLog::writeLocked()
{
    if (m_path.isEmpty())
        return;
    const QString text = (m_previous + m_current).join(QLatin1Char('\n')) + QLatin1Char('\n');
    makePrivateFolder(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return; // the next mark tries again with everything collected so far
    file.write(text.toUtf8());
    file.commit();
}

} // namespace fq
