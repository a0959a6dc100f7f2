#pragma once

// BaseCamp keeps the shape of its library in "FolderData.gfi": which folders exist, which folders
// and lists each folder holds, and the names of the waypoints, tracks and routes in each list.
// The items themselves are not in it; the user exports them from BaseCamp as one GPX file, and the
// migration joins the two by name.
//
// The file is a fixed 20-byte head starting with "DifGf", a run of NUL-terminated header strings,
// then records: a little-endian 32-bit payload length, one type letter, the payload. The reader
// trusts none of it: every field read is bounded by the end of the buffer (a field may run past
// its record's declared length; the length only says where the next record starts). A file that
// ends inside a record, its header included, keeps the records before it and says that it ended
// early, so the migration can bring over what is there and tell the user the tree is incomplete.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace fq {

struct GfiFolderChild
{
    // A child folder (id is a GfiFolder::id) or a list the folder holds (id is a GfiList::id);
    // other kinds are carried along and mean nothing to the migration.
    static constexpr quint32 listKind = 0;
    static constexpr quint32 folderKind = 1;

    quint32 kind = 0;
    quint32 id = 0;
    friend bool operator==(const GfiFolderChild &, const GfiFolderChild &) = default;
};

struct GfiFolder
{
    quint32 id = 0;
    QString name;
    QList<GfiFolderChild> children; // in file order
    friend bool operator==(const GfiFolder &, const GfiFolder &) = default;
};

struct GfiList
{
    quint32 id = 0;
    QString name;
    quint32 kind = 0; // never 3 or 4: lists of those kinds are dropped
    friend bool operator==(const GfiList &, const GfiList &) = default;
};

struct GfiMembership
{
    quint8 recordType = 0; // 'W' (waypoint), 'T' (track) or 'R' (route)
    quint32 listId = 0;
    QString itemName; // also the item's name in BaseCamp's GPX export
    friend bool operator==(const GfiMembership &, const GfiMembership &) = default;
};

struct GfiContents
{
    QList<GfiFolder> folders;         // file order
    QList<GfiList> lists;             // file order
    QList<GfiMembership> memberships; // file order
    // The distinct record type letters other than F, I, R, T and W, one character each (the
    // byte's value as code point), sorted.
    QStringList otherRecordTypes;
    // How many whole records the walk went through (of every type, also those it dropped).
    qsizetype recordCount = 0;
    // The file ends inside a record: its declared length runs past the end, or the bytes left
    // after the last whole record are too few for a record's length and type letter. The tables
    // hold what the records before it gave.
    bool endedEarly = false;
    friend bool operator==(const GfiContents &, const GfiContents &) = default;
};

struct GfiError
{
    // A damaged file is read as far as it goes; only a file that is not a .gfi at all fails.
    enum class Kind {
        invalidMagic, // too short, or not starting with "DifGf"
    };

    Kind kind = Kind::invalidMagic;
    qint64 offset = 0; // where the reader gave up: the start, for a bad magic

    QString description() const;
    friend bool operator==(const GfiError &, const GfiError &) = default;
};

// Reads a whole FolderData.gfi. Returns its tables, or nothing with *error set.
std::optional<GfiContents> parseGfi(QByteArrayView bytes, GfiError *error = nullptr);

// The 32-bit little-endian value at offset; 0 when fewer than 4 bytes remain there.
quint32 readUInt32LE(QByteArrayView bytes, qsizetype offset);

// The NUL-terminated string at *offset, decoded as UTF-8 when it is valid UTF-8 and as ISO 8859-1
// otherwise; *offset moves past the NUL. Nothing (and *offset unchanged) when *offset is outside
// the buffer or no NUL follows before its end.
std::optional<QString> readCString(QByteArrayView bytes, qsizetype *offset);

// The folder whose payload starts at offset, or nothing when its id, name, or the 8 bytes after
// the name do not fit. Children are read while whole entries fit, up to the declared count.
std::optional<GfiFolder> parseFolderRecord(QByteArrayView bytes, qsizetype offset);

} // namespace fq
