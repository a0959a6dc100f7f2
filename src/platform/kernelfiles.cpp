#include "platform/kernelfiles.h"

#include <QFile>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace fq {

std::optional<QByteArray> readKernelFile(const QString &path, int *error, qsizetype maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    QByteArray text;
    char buffer[65536];
    while (text.size() < maxBytes) {
        const ssize_t n =
            ::read(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, maxBytes - text.size())));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = errno;
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer, n);
    }
    ::close(fd);
    if (error)
        *error = 0;
    return text;
}

std::optional<QByteArray> readKernelValue(const QString &path)
{
    std::optional<QByteArray> text = readKernelFile(path, nullptr, 65536);
    if (!text)
        return std::nullopt;
    const qsizetype zero = text->indexOf('\0');
    if (zero >= 0)
        text->truncate(zero);
    return text->trimmed();
}

QString readKernelText(const QString &path)
{
    return QString::fromUtf8(readKernelValue(path).value_or(QByteArray()));
}

std::optional<qint64> readKernelNumber(const QString &path, int base)
{
    const std::optional<QByteArray> text = readKernelValue(path);
    if (!text || text->isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok, base);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString udevDatabaseProperty(const QString &udevDataRoot, const QString &deviceFile, const QString &key)
{
    if (deviceFile.isEmpty() || deviceFile.contains(u'/'))
        return {};
    const std::optional<QByteArray> text =
        readKernelFile(udevDataRoot + u'/' + deviceFile, nullptr, 1024 * 1024);
    if (!text)
        return {};
    const QByteArray prefix = "E:" + key.toUtf8() + '=';
    for (const QByteArray &line : text->split('\n')) {
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size())).trimmed();
    }
    return {};
}

} // namespace fq
