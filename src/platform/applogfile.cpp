#include "platform/applogfile.h"

#include "platform/logcategories.h"
#include "platform/privatefolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>

namespace fq {

namespace {

struct HandlerState
{
    QMutex mutex;
    QString path;
    qint64 maxBytes = 0;
    FILE *file = nullptr;
    bool installed = false;
    QtMessageHandler previous = nullptr;
};

HandlerState &state()
{
    static HandlerState s;
    return s;
}

const char *levelText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "error";
    case QtFatalMsg:
        return "fault";
    }
    return "info";
}

// Called with the mutex held.
void openFile(HandlerState &s)
{
    if (s.file || s.path.isEmpty())
        return;
    makePrivateFolder(QFileInfo(s.path).absolutePath());
    s.file = std::fopen(QFile::encodeName(s.path).constData(), "a");
}

void rotateIfNeeded(HandlerState &s)
{
    if (!s.file || s.maxBytes <= 0)
        return;
    long size = std::ftell(s.file);
    if (size < s.maxBytes)
        return;
    std::fclose(s.file);
    s.file = nullptr;
    const QString old = s.path + QStringLiteral(".1");
    QFile::remove(old);
    QFile::rename(s.path, old);
    openFile(s);
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    HandlerState &s = state();
    const char *category = context.category ? context.category : "default";
    if (std::strncmp(category, logSubsystem, std::strlen(logSubsystem)) == 0) {
        const QString line = AppLogFile::formatLine(
            type, category, message, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        const QByteArray bytes = line.toUtf8();
        QMutexLocker lock(&s.mutex);
        openFile(s);
        if (s.file) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), s.file);
            std::fflush(s.file);
            rotateIfNeeded(s);
        }
    }
    if (s.previous)
        s.previous(type, context, message);
}

} // namespace

QString AppLogFile::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/com.fernquarry.app/Logs/fernquarry.log");
}

void AppLogFile::install(const QString &path, qint64 maxBytes)
{
    HandlerState &s = state();
    bool first = false;
    {
        QMutexLocker lock(&s.mutex);
        if (s.file) {
            std::fclose(s.file);
            s.file = nullptr;
        }
        s.path = path;
        s.maxBytes = maxBytes;
        first = !s.installed;
        s.installed = true;
    }
    if (first)
        s.previous = qInstallMessageHandler(handler);
}

void AppLogFile::uninstall()
{
    HandlerState &s = state();
    if (!s.installed)
        return;
    qInstallMessageHandler(s.previous);
    QMutexLocker lock(&s.mutex);
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    s.installed = false;
    s.previous = nullptr;
    s.path.clear();
}

QString AppLogFile::installedPath()
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.path;
}

QString AppLogFile::formatLine(QtMsgType type, const char *category, const QString &message,
                               const QString &isoTime)
{
    QString text = message;
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return isoTime + QLatin1Char(' ') + QLatin1String(levelText(type)) + QLatin1Char(' ') +
           QLatin1String(category) + QLatin1String(": ") + text + QLatin1Char('\n');
}

QStringList AppLogFile::tail(const QString &path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines;
}

} // namespace fq
