/*
 * Copies files from an MTP device into a folder of this user, with helpers for local names, track
 * start times and localised dates. receiveFile asks the device about the object again, has
 * prepareFolder make and check the target, streams the bytes into a hidden part file and renames
 * it once the size fits, so the final name never shows a half file. A failure on the way removes
 * the part file and reaches the caller as an exception. emptyMTPTemporaryRoot must not run during
 * a receive into that root, since it deletes part files too.
 */
#include "mtp/mtpreceive.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>

namespace fq {

QString mtpTemporaryRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/Fernquarry-MTP";
}

QString mtpTemporaryFolder(quint64 registryID)
{
    return mtpTemporaryRoot() + "/" + QString::number(registryID);
}

void emptyMTPTemporaryRoot()
{
    QDir root(mtpTemporaryRoot());
    if (!root.exists())
        return;
    // Hidden is needed to see part files, whose names start with a dot, and System to see links
    // whose target is gone.
    for (const QString &entry :
         root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = root.filePath(entry);
        const QFileInfo info(path);
        // A link is removed as a link; following one to a folder would empty a place outside the
        // root.
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

QString mtpLocalFileName(const QString &deviceName)
{
    // Keeps the result one plain name inside the target folder: "a/b:c.gpx" becomes "a_b_c.gpx",
    // and ".." becomes "file.." instead of naming the parent.
    QString name = deviceName;
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char(':') || c == QChar(0))
            c = QLatin1Char('_');
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("file"));
    return name;
}

// Makes the missing folders of `path` owner-only, and refuses a folder that is a link or that
// belongs to someone else, so nobody can redirect what we write.
static void prepareFolder(const QString &path)
{
    // cleanPath also drops a trailing slash, with which lstat() below would follow a link instead
    // of reporting it.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (const QString &part : parts) {
        at += "/" + part;
        const QByteArray native = QFile::encodeName(at);
        struct stat st;
        if (::lstat(native.constData(), &st) != 0) {
            // EEXIST is no failure: another process may have made the folder since the lstat()
            // above.
            if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
                throw MTPError::openFailed("could not create the folder " + at + ": " +
                                           QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    const QByteArray native = QFile::encodeName(clean);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw MTPError::openFailed("the folder " + clean + " is not a folder of this user");
}

QString receiveFile(MTPSession &session, const MTPFileEntry &entry, const QString &targetFolder,
                    const MTPSession::Progress &progress)
{
    // The listing may be old and the handle may belong to another object by now, so the name is
    // compared before anything is written.
    MTPObjectInfo info;
    try {
        info = session.getObjectInfo(entry.handle);
    } catch (const MTPError &e) {
        if (e.kind() == MTPError::Kind::badResponse && e.code() == 0x2009)
            throw MTPError::fileChanged();
        throw;
    }
    if (info.filename != entry.filename)
        throw MTPError::fileChanged();

    prepareFolder(targetFolder);
    const QString folder = QDir::cleanPath(QDir(targetFolder).absolutePath());
    const QString finalPath = folder + "/" + mtpLocalFileName(entry.filename);
    // The part file lies in the target folder, so the rename below stays within one file system;
    // the fresh UUID keeps two receives apart.
    const QString partPath = folder + "/." + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                             QStringLiteral(".part");
    const QByteArray partNative = QFile::encodeName(partPath);

    // Exclusive and not through a link: a file planted under the part name is never written.
    const int fd = ::open(partNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw MTPError::openFailed(QStringLiteral("could not create a temporary file"));

    quint64 count = 0;
    try {
        session.getObject(
            entry.handle,
            [&](QByteArrayView piece) {
                const char *data = piece.data();
                qint64 left = piece.size();
                while (left > 0) {
                    // write() may take only part of a piece, so data and left move on by what it
                    // took; an interrupted call is simply repeated.
                    const ssize_t n = ::write(fd, data, size_t(left));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        throw MTPError::openFailed("could not save the file: " +
                                                   QString::fromLocal8Bit(std::strerror(errno)));
                    data += n;
                    left -= n;
                }
                count += quint64(piece.size());
            },
            progress);
        // A transfer can end without an error and still be short: 1000 bytes of a listed 4096
        // throw here. An unknown size is not compared.
        if (info.size != mtpUnknownSize && count != info.size)
            throw MTPError::protocolError("received " + QString::number(count) + " of " +
                                          QString::number(info.size) + " bytes");
    } catch (...) {
        ::close(fd);
        ::unlink(partNative.constData());
        throw;
    }
    ::close(fd);
    // rename() replaces an existing file (or a link planted there) in one step.
    if (::rename(partNative.constData(), QFile::encodeName(finalPath).constData()) != 0) {
        // Taken before unlink(), which may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(partNative.constData());
        throw MTPError::openFailed("could not save the file: " + reason);
    }
    return finalPath;
}

std::optional<QDateTime> trackStartTime(const QByteArray &gpx)
{
    const QString text = QString::fromUtf8(gpx); // invalid sequences become U+FFFD
    static const QRegularExpression trkpt(QStringLiteral("<(?:\\w+:)?trkpt\\b"));
    static const QRegularExpression timeTag(QStringLiteral("<(?:\\w+:)?time>"));
    const auto point = trkpt.match(text);
    if (!point.hasMatch())
        return std::nullopt;
    // Starting after the first trkpt tag skips a time in the file's metadata. When that point has
    // no time, the next one in the text is taken.
    const auto time = timeTag.match(text, point.capturedEnd());
    if (!time.hasMatch())
        return std::nullopt;
    const qsizetype close = text.indexOf(QLatin1String("</"), time.capturedEnd());
    if (close < 0)
        return std::nullopt;
    const QString value = text.mid(time.capturedEnd(), close - time.capturedEnd()).trimmed();
    // An internet date and time: date, "T", time and a zone; then the same with fractional seconds.
    static const QRegularExpression plain(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    static const QRegularExpression fractional(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d+(Z|[+-]\\d{2}:\\d{2})$"));
    // Qt's ISO parser also takes a text without a zone and reads it as local time, so
    // "2024-05-01T10:00:00" has to be refused here.
    if (!plain.match(value).hasMatch() && !fractional.match(value).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QString formatDateFromTemplate(const QString &skeleton, const QDateTime &date, const QString &localeName,
                               const QTimeZone &zone)
{
    const QByteArray locale = localeName.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator *generator = udatpg_open(locale.constData(), &status);
    if (U_FAILURE(status))
        return {};
    UChar pattern[128];
    const int32_t length = udatpg_getBestPattern(generator, reinterpret_cast<const UChar *>(skeleton.utf16()),
                                                 int32_t(skeleton.size()), pattern, 128, &status);
    // Closed before the status is looked at, so a failed call does not leak the generator.
    udatpg_close(generator);
    if (U_FAILURE(status))
        return {};
    const QByteArray zoneID = zone.id();
    const QString zoneText = QString::fromUtf8(zoneID);
    UDateFormat *format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.constData(),
                                    reinterpret_cast<const UChar *>(zoneText.utf16()),
                                    int32_t(zoneText.size()), pattern, length, &status);
    if (U_FAILURE(status))
        return {};
    UChar out[256];
    // A text over 256 UTF-16 units sets a failure status and gives an empty string. The returned
    // length is used, so no ending NUL is needed.
    const int32_t written = udat_format(format, UDate(date.toMSecsSinceEpoch()), out, 256, nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status))
        return {};
    return QString(reinterpret_cast<const QChar *>(out), written);
}

} // namespace fq
