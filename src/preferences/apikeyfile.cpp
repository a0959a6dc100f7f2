/*
 * Keeps service keys as string members of one JSON object and reads that file afresh for each
 * lookup. A change loads the whole object under m_lock, edits the map and writes it back whole, so
 * members it did not touch, the migration marker among them, are carried along. load() and save()
 * leave locking to their callers because QMutex is not recursive. Migration uses the same pair,
 * with the keychain reached through callbacks.
 */
#include "preferences/apikeyfile.h"

#include "platform/keychainbackend.h"
#include "platform/logcategories.h"
#include "platform/perfolder.h"
#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fq {

// These strings are the member names in the saved file: with a changed name, a key saved earlier
// would no longer be found.
QString apiKeyFileKey(APIKeyKind kind)
{
    switch (kind) {
    case APIKeyKind::openRouteService:
        return QStringLiteral("ors_api_key");
    case APIKeyKind::mapTiler:
        return QStringLiteral("maptiler_api_key");
    }
    return {};
}

// The list is kept by hand, so a new kind has to be added here as well as in apiKeyFileKey().
QList<APIKeyKind> allAPIKeyKinds()
{
    return {APIKeyKind::openRouteService, APIKeyKind::mapTiler};
}

APIKeyFile &APIKeyFile::shared()
{
    // Never deleted, so a reference from shared() stays usable while other statics are destroyed
    // at exit.
    static auto *files = new PerFolder<APIKeyFile>;
    const QString path = defaultPath();
    return files->at(path, [&path] { return new APIKeyFile(path); });
}

QString APIKeyFile::defaultPath()
{
    // GenericDataLocation adds no organisation or application name, so the path doesn't depend on
    // what main() sets.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/com.fernquarry.app/api-keys.json");
}

APIKeyFile::APIKeyFile(QString path) : m_path(std::move(path)) {}

QMap<QString, QString> APIKeyFile::load() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // A failed parse gives a null document, so an empty or broken file ends here too.
    if (!doc.isObject())
        return {};
    QMap<QString, QString> map;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One member that isn't a string makes the whole file read as empty, not just that member.
        if (!it.value().isString())
            return {};
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than asked: if it takes 60 of 100, the next round starts at
        // offset 60 with 40 left. On failure errno is left for the caller to report.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

bool APIKeyFile::save(const QMap<QString, QString> &map)
{
    QString error;
    const QString folder = QFileInfo(m_path).absolutePath();
    bool ok = makePrivateFolder(folder, &error);
    if (ok) {
        QJsonObject object;
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), it.value());
        const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);

        // Write a temporary file created 0600 beside the real one, then rename it into place:
        // readers see either the old or the new file, and never a file with wider permissions.
        QByteArray temp = QFile::encodeName(m_path) + ".XXXXXX";
        // mkstemp() replaces the six X's inside temp itself, so from here on temp holds the real
        // name that rename() and unlink() need.
        const int fd = ::mkstemp(temp.data());
        if (fd < 0) {
            ok = false;
            error = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            ::fchmod(fd, 0600);
            // Synced before the rename, so that after a crash the real name can't point to
            // contents that never reached the disk.
            ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
            // errno is read before close(), which could overwrite it.
            if (!ok)
                error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            if (ok && ::rename(temp.constData(), QFile::encodeName(m_path).constData()) != 0) {
                ok = false;
                error = QString::fromLocal8Bit(std::strerror(errno));
            }
            // The temporary file may already hold keys, so it is not left behind when a step
            // fails.
            if (!ok)
                ::unlink(temp.constData());
        }
        if (ok && ::chmod(QFile::encodeName(m_path).constData(), 0600) != 0) {
            ok = false;
            error = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    if (!ok)
        qCCritical(lcKeychain, "Could not save the API key file: %s", qUtf8Printable(error));
    return ok;
}

QString APIKeyFile::key(APIKeyKind kind)
{
    QMutexLocker lock(&m_lock);
    return load().value(apiKeyFileKey(kind)).trimmed();
}

bool APIKeyFile::setKey(APIKeyKind kind, const QString &value)
{
    QMutexLocker lock(&m_lock);
    QMap<QString, QString> map = load();
    map.insert(apiKeyFileKey(kind), value);
    return save(map);
}

void APIKeyFile::removeKey(APIKeyKind kind)
{
    QMutexLocker lock(&m_lock);
    QMap<QString, QString> map = load();
    if (map.remove(apiKeyFileKey(kind)) > 0)
        save(map);
}

// The reader and the deleter run with m_lock held, so neither may call key(), setKey() or
// removeKey() on this object: that would deadlock.
void APIKeyFile::migrateFromKeychain(const QStringList &keyNames, const KeyReader &reader,
                                     const KeyDeleter &deleter)
{
    QMutexLocker lock(&m_lock);
    QMap<QString, QString> map = load();
    if (map.contains(QLatin1String(migratedMarker)))
        return;
    for (const QString &name : keyNames) {
        // A key already in the file wins over the keychain's copy.
        if (map.contains(name))
            continue;
        const std::optional<QString> text = reader(name);
        if (text && !text->isEmpty())
            map.insert(name, *text);
    }
    // Saved together with the keys, so both land or neither does. If the save fails, the keychain
    // items stay and the next run tries again. The marker is set even when no key was found.
    map.insert(QLatin1String(migratedMarker), QStringLiteral("1"));
    if (!save(map))
        return;
    for (const QString &name : keyNames) {
        // An item that gave no text is not in the map, so it is not deleted.
        if (map.contains(name))
            deleter(name);
    }
}

std::optional<QString> keychainReadServiceKey(KeychainBackend &backend, const QString &account)
{
    const std::optional<QByteArray> data = backend.readItem(QLatin1String(keychainService), account);
    if (!data)
        return std::nullopt;
    // QString::fromUtf8() would quietly put replacement characters for invalid bytes; the decoder
    // reports them, so a damaged key is not taken for a real one.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void keychainDelete(KeychainBackend &backend, const QString &account)
{
    backend.deleteItem(QLatin1String(keychainService), account);
}

} // namespace fq
