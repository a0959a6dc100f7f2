/*
 * Keeps one small JSON record per pending write, so that a leftover temporary file can later be
 * recognised by its size and first bytes. Place and name together select the record, so begin and
 * end must be given the same pair. Nothing is cached: notesFor reads the folder anew, and
 * isLeftBehind compares what it finds with the file on the drive. The mutex orders access among
 * threads that share one object.
 */
#include "devices/unfinishedwrites.h"

#include "devices/devicefilesystem.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <sys/stat.h>

namespace fq {

namespace {

// Enough to tell one GPX file from another that merely shares its first lines.
constexpr qsizetype headLength = 1024;

} // namespace

UnfinishedWrites::UnfinishedWrites(QString folder) : m_folder(std::move(folder)) {}

UnfinishedWrites &UnfinishedWrites::shared()
{
    static UnfinishedWrites notes(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                  QStringLiteral("/Unfinished device writes"));
    return notes;
}

QString UnfinishedWrites::fileFor(const QString &place, const QString &name) const
{
    // The line break keeps the two parts apart: place "a" with name "bc" and place "ab" with name
    // "c" get different hashes. Hashing also removes any slash that either part holds.
    return m_folder + u'/' + sha256HexOfData((place + u'\n' + name).toUtf8()) + QStringLiteral(".json");
}

bool UnfinishedWrites::begin(const QString &place, const QString &name, const QByteArray &bytes)
{
    if (place.isEmpty())
        return false;
    QJsonObject note;
    note.insert(QStringLiteral("place"), place);
    note.insert(QStringLiteral("name"), name);
    note.insert(QStringLiteral("size"), qint64(bytes.size()));
    // Base64, because a JSON string can't carry arbitrary bytes.
    note.insert(QStringLiteral("head"), QString::fromLatin1(bytes.left(headLength).toBase64()));
    QMutexLocker locker(&m_lock);
    if (!QDir().mkpath(m_folder))
        return false;
    // The note appears under its name only at commit, so a failed write leaves an earlier note for
    // the same pair intact; a successful one replaces it.
    QSaveFile file(fileFor(place, name));
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(note).toJson(QJsonDocument::Compact)) >= 0 && file.commit();
}

void UnfinishedWrites::end(const QString &place, const QString &name)
{
    QMutexLocker locker(&m_lock);
    QFile::remove(fileFor(place, name));
}

QList<UnfinishedWrites::Note> UnfinishedWrites::notesFor(const QString &place) const
{
    QList<Note> notes;
    if (place.isEmpty())
        return notes;
    QMutexLocker locker(&m_lock);
    const QStringList files = QDir(m_folder).entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const QString &fileName : files) {
        QFile file(m_folder + u'/' + fileName);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        // A damaged note parses to an empty object: its place is then empty and can't equal the
        // one asked for, and a missing size becomes -1, so the checks below drop it.
        Note note{object.value(QStringLiteral("place")).toString(),
                  object.value(QStringLiteral("name")).toString(),
                  object.value(QStringLiteral("size")).toInteger(-1),
                  QByteArray::fromBase64(object.value(QStringLiteral("head")).toString().toLatin1())};
        // A note is only ever about a file directly in its folder.
        if (note.place != place || note.name.isEmpty() || note.name.contains(u'/') || note.size < 0)
            continue;
        notes.append(note);
    }
    std::sort(notes.begin(), notes.end(), [](const Note &a, const Note &b) { return a.name < b.name; });
    return notes;
}

bool UnfinishedWrites::isLeftBehind(const QString &place, const QString &name, const QString &path) const
{
    // notesFor takes the lock itself; QMutex is not recursive, so holding it here would deadlock.
    const QList<Note> notes = notesFor(place);
    return std::any_of(notes.begin(), notes.end(),
                       [&](const Note &note) { return note.name == name && matches(note, path); });
}

bool UnfinishedWrites::matches(const Note &note, const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        qint64(st.st_size) > note.size)
        return false;
    const std::optional<QByteArray> head = readFileHead(path, headLength);
    // The file's head must be a prefix of the noted one, not equal to it: a write of 5000 bytes
    // cut off after 300 is compared on those 300 only.
    return head && note.head.startsWith(*head);
}

} // namespace fq
