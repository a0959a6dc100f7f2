#include "formats/kmzimporter.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace fq {
namespace {

struct ZipCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

QString zipMessage(zip_error_t *error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

KMZImporter::KMZError failed(const QString &message)
{
    return {KMZImporter::KMZError::Kind::extractionFailed, message};
}

QStringList entrySteps(const QString &name)
{
    return name.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
}

bool isHidden(const QString &name)
{
    for (const QString &step : entrySteps(name)) {
        if (step.startsWith(u'.'))
            return true;
    }
    return false;
}

bool isTopLevel(const QString &name)
{
    return !name.contains(u'/') && !name.contains(u'\\');
}

} // namespace

QString KMZImporter::KMZError::description() const
{
    switch (kind) {
    case Kind::extractionFailed:
        return QStringLiteral("KMZ extraction failed: ") + message;
    case Kind::noKMLFound:
        return QStringLiteral("No .kml file found inside the KMZ archive.");
    case Kind::readFailed:
        return QStringLiteral("Could not read ") + message + u'.';
    }
    return {};
}

bool KMZImporter::isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\') || name.contains(QChar(0)))
        return false;
    // "C:foo" or "C:\foo" would name another drive where backslashes are separators.
    if (name.size() >= 2 && name[1] == u':')
        return false;
    for (const QString &step : entrySteps(name)) {
        if (step == u"." || step == u"..")
            return false;
    }
    return true;
}

std::optional<QByteArray> KMZImporter::extract(const QString &path, KMZError *error)
{
    QFile file(path);
    const QString fileName = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = {KMZError::Kind::readFailed, fileName};
        return std::nullopt;
    }
    if (file.size() > maxArchiveSize) {
        if (error)
            *error = failed(QStringLiteral("The archive is larger than %1 MB.").arg(maxArchiveSize >> 20));
        return std::nullopt;
    }
    const QByteArray archive = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = {KMZError::Kind::readFailed, fileName};
        return std::nullopt;
    }
    return extractFromData(archive, error);
}

std::optional<QByteArray> KMZImporter::extractFromData(const QByteArray &archive, KMZError *error)
{
    const auto fail = [&](KMZError e) -> std::optional<QByteArray> {
        if (error)
            *error = std::move(e);
        return std::nullopt;
    };

    zip_error_t zipError;
    zip_error_init(&zipError);
    // The buffer is not copied: it lives in archive, which outlives the zip handle.
    zip_source_t *source =
        zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &zipError);
    if (!source) {
        const QString message = zipMessage(&zipError);
        zip_error_fini(&zipError);
        return fail(failed(message));
    }
    std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError));
    if (!zip) {
        zip_source_free(source);
        const QString message = zipMessage(&zipError);
        zip_error_fini(&zipError);
        return fail(failed(message));
    }
    zip_error_fini(&zipError);

    // The document: the first KML entry at the top of the archive (where KMZ writers put
    // doc.kml), else the first one in a subfolder, in archive order.
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    zip_int64_t chosen = -1;
    bool chosenTopLevel = false;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *rawName = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!rawName)
            continue;
        const QString name = QString::fromUtf8(rawName);
        if (name.endsWith(u'/') || !isSafeEntryName(name) || isHidden(name))
            continue;
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot <= std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) ||
            QStringView(name).mid(dot + 1).compare(u"kml", Qt::CaseInsensitive) != 0)
            continue;
        const bool topLevel = isTopLevel(name);
        if (chosen < 0 || (topLevel && !chosenTopLevel)) {
            chosen = i;
            chosenTopLevel = topLevel;
            if (topLevel)
                break;
        }
    }
    if (chosen < 0)
        return fail({KMZError::Kind::noKMLFound});

    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(zip.get(), zip_uint64_t(chosen), 0));
    if (!entry)
        return fail(failed(zipMessage(zip_get_error(zip.get()))));

    // The size in the directory is what the entry must inflate to: it sizes the buffer, and the
    // read stops the moment the inflated bytes pass it, so an entry that claims a kilobyte and
    // inflates to gigabytes costs a kilobyte and a chunk. Without a claim the buffer grows by
    // doubling, never beyond one byte past the cap, and the read stops the moment the cap is passed.
    const auto tooLarge = [&] {
        return fail(failed(QStringLiteral("The KML document is larger than %1 MB.").arg(maxKMLSize >> 20)));
    };
    constexpr qsizetype chunk = 64 * 1024;
    qsizetype limit = qsizetype(maxKMLSize) + 1;
    std::optional<qsizetype> claimed;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), zip_uint64_t(chosen), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        if (stat.size > zip_uint64_t(maxKMLSize))
            return tooLarge();
        claimed = qsizetype(stat.size);
        // One byte more than claimed, so that an honest entry ends without the buffer growing and
        // a dishonest one shows itself with the first byte too many.
        limit = *claimed + 1;
    }
    QByteArray bytes;
    qsizetype capacity = std::min(limit, claimed ? limit : chunk);
    bytes.reserve(capacity);
    bytes.resize(capacity);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            const qsizetype grown = std::min(limit, bytes.size() * 2);
            bytes.reserve(grown);
            bytes.resize(grown);
        }
        const zip_int64_t n =
            zip_fread(entry.get(), bytes.data() + used, zip_uint64_t(std::min(chunk, bytes.size() - used)));
        if (n < 0)
            return fail(failed(zipMessage(zip_file_get_error(entry.get()))));
        if (n == 0)
            break;
        used += qsizetype(n);
        if (claimed && used > *claimed)
            return fail(failed(
                QStringLiteral("The archive is damaged: its KML document is larger than the %1 bytes its "
                               "directory gives.")
                    .arg(*claimed)));
        if (used > maxKMLSize)
            return tooLarge();
    }
    bytes.resize(used);
    return bytes;
}

} // namespace fq
