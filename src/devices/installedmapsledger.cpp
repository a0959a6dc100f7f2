/*
 * Keeps the list of installed maps in memory and rewrites the whole JSON file at each change. open
 * hands out one shared ledger per file from a process-wide registry, and the constructor loads the
 * file before anyone else can see the object. Later calls hold the ledger's lock, under which
 * record and forget change the list and save it, while readers get copies. encode and decode
 * define the file's form, and load sets aside a file that decode refuses.
 */
#include "devices/installedmapsledger.h"

#include "devices/devicefilesystem.h"
#include "platform/logcategories.h"
#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

namespace fq {

namespace {

// Converted to UTC before the literal Z is added: 14:30 at +02:00 is written as 12:30:00Z.
// Fractions of a second are dropped.
QString dateText(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

std::optional<QDateTime> parseDate(const QString &text)
{
    // Whole seconds in UTC and nothing else: a fractional or offset form is not ours.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks only the digits; this step refuses impossible dates such as month 13. The
    // first 19 characters are the text without its Z.
    QDateTime date = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!date.isValid())
        return std::nullopt;
    // Relabels the clock time as UTC without shifting it. fromString yields local time, so
    // converting with toUTC would move the date by the local offset.
    date.setTimeZone(QTimeZone::utc());
    return date;
}

// A missing key and a value of another type both give nothing; an empty string is accepted.
std::optional<QString> stringMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Weak pointers let a ledger go once its last holder drops it; the next open then reads the file
// again.
struct Registry
{
    QMutex lock;
    QHash<QString, std::weak_ptr<InstalledMapsLedger>> ledgers;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// The folder is resolved through links, so two routes to one folder share a ledger. Only the
// folder is resolved because the file may not exist yet; if the folder is missing as well, the
// cleaned absolute path serves as the key.
QString registryKey(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? QDir::cleanPath(info.absolutePath()) : folder) + u'/' + info.fileName();
}

} // namespace

QByteArray InstalledMapsLedger::encode(const QList<InstalledMap> &maps)
{
    QJsonArray array;
    for (const InstalledMap &map : maps) {
        // QJsonObject keeps its keys sorted, so the file lists them in order.
        QJsonObject object;
        object.insert(QStringLiteral("storageKey"), map.storageKey);
        object.insert(QStringLiteral("fileName"), map.fileName);
        object.insert(QStringLiteral("size"), qint64(map.size));
        object.insert(QStringLiteral("headHash"), map.headHash);
        object.insert(QStringLiteral("sourceName"), map.sourceName);
        object.insert(QStringLiteral("installedAt"), dateText(map.installedAt));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// One bad entry refuses the whole list. Skipping it would let the next save drop that map's record
// without notice.
std::optional<QList<InstalledMap>> InstalledMapsLedger::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<InstalledMap> maps;
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const auto storageKey = stringMember(object, "storageKey");
        const auto fileName = stringMember(object, "fileName");
        const auto headHash = stringMember(object, "headHash");
        const auto sourceName = stringMember(object, "sourceName");
        const auto installedAt = stringMember(object, "installedAt");
        const QJsonValue size = object.value(QStringLiteral("size"));
        if (!storageKey || !fileName || !headHash || !sourceName || !installedAt || !size.isDouble())
            return std::nullopt;
        // A size such as 1.5 has no integer form, so toInteger returns the -1 given here and the
        // entry is refused, just as a negative size is.
        const qint64 bytes = size.toInteger(-1);
        if (bytes < 0 || double(bytes) != size.toDouble())
            return std::nullopt;
        const auto date = parseDate(*installedAt);
        if (!date)
            return std::nullopt;
        maps.append({*storageKey, *fileName, quint64(bytes), *headHash, *sourceName, *date});
    }
    return maps;
}

std::shared_ptr<InstalledMapsLedger> InstalledMapsLedger::open(const QString &path)
{
    Registry &reg = registry();
    // Held while the ledger is built and its file read, so two threads opening one path can't each
    // create their own.
    QMutexLocker locker(&reg.lock);
    const QString key = registryKey(path);
    // An unknown key and an expired ledger both give null here, and the insert below replaces the
    // expired entry.
    if (auto existing = reg.ledgers.value(key).lock())
        return existing;
    std::shared_ptr<InstalledMapsLedger> ledger(new InstalledMapsLedger(path));
    reg.ledgers.insert(key, ledger);
    return ledger;
}

std::shared_ptr<InstalledMapsLedger> InstalledMapsLedger::openInLibraryFolder(const QString &libraryFolder)
{
    return open(libraryFolder + u'/' + fileName());
}

InstalledMapsLedger::InstalledMapsLedger(QString path) : m_path(std::move(path))
{
    load();
}

// Takes no lock, as it runs only from the constructor. A missing file leaves the list empty, and
// the first save creates it.
void InstalledMapsLedger::load()
{
    QFile file(m_path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    // Closed before the rename below, because Windows does not rename a file that is open this
    // way.
    file.close();
    if (auto maps = decode(bytes)) {
        m_maps = *maps;
        return;
    }
    // Starting empty would make the next save erase the record of every installed map: keep the
    // damaged file beside it for the user (and for us) to look at.
    const QString aside = m_path + u".damaged-" +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmss")) + u'Z';
    qCWarning(lcDevice, "The installed-maps ledger %s does not decode; keeping it as %s and starting empty",
              qUtf8Printable(m_path), qUtf8Printable(QFileInfo(aside).fileName()));
    if (!QFile::rename(m_path, aside))
        qCWarning(lcDevice, "Could not move the damaged ledger aside");
}

QList<InstalledMap> InstalledMapsLedger::entries(const QString &storageKey) const
{
    QMutexLocker locker(&m_lock);
    QList<InstalledMap> result;
    for (const InstalledMap &map : m_maps) {
        if (map.storageKey == storageKey)
            result.append(map);
    }
    return result;
}

QList<InstalledMap> InstalledMapsLedger::allEntries() const
{
    QMutexLocker locker(&m_lock);
    return m_maps;
}

std::optional<LedgerSaveError> InstalledMapsLedger::record(const InstalledMap &map)
{
    QMutexLocker locker(&m_lock);
    const QString name = map.fileName.toLower();
    // Recording "gmapsupp.img" replaces "GMAPSUPP.IMG" on the same storage, while the same name on
    // another storage stays.
    m_maps.removeIf([&](const InstalledMap &m) {
        return m.storageKey == map.storageKey && m.fileName.toLower() == name;
    });
    InstalledMap stored = map;
    // Only whole seconds are written; keep in memory what a reload would give.
    stored.installedAt = QDateTime::fromSecsSinceEpoch(map.installedAt.toSecsSinceEpoch(), QTimeZone::utc());
    m_maps.append(stored);
    return save();
}

// The file name comes before the storage key, the reverse of their order in InstalledMap; both are
// strings, so the compiler won't notice a swap.
std::optional<LedgerSaveError> InstalledMapsLedger::forget(const QString &fileName, const QString &storageKey)
{
    QMutexLocker locker(&m_lock);
    const QString name = fileName.toLower();
    m_maps.removeIf(
        [&](const InstalledMap &m) { return m.storageKey == storageKey && m.fileName.toLower() == name; });
    return save();
}

// The caller must already hold m_lock. Taking it here would deadlock, since QMutex is not
// recursive.
std::optional<LedgerSaveError> InstalledMapsLedger::save()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!makePrivateFolder(folder))
        return LedgerSaveError{u"Could not create the folder " + folder};
    // QSaveFile writes to a temporary file and replaces the ledger only in commit, so a failed
    // save leaves the previous file whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return LedgerSaveError{file.errorString()};
    // The result needs no check here: QSaveFile remembers a write error and commit then fails.
    file.write(encode(m_maps));
    if (!file.commit())
        return LedgerSaveError{file.errorString()};
    return std::nullopt;
}

QString InstalledMapsLedger::headHash(const QByteArray &bytes)
{
    // Shorter input is hashed whole; of 70,000 bytes only the first 65,536 count. For a longer
    // file the caller must pass at least that many, or the hash won't match a recorded one.
    return sha256HexOfData(bytes.left(headBytes));
}

} // namespace fq
