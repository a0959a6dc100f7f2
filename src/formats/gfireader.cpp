#include "formats/gfireader.h"

#include <QStringDecoder>

#include <algorithm>
#include <set>

namespace fq {
namespace {

constexpr QByteArrayView magic("DifGf");
constexpr qsizetype headerSize = 20;
constexpr qsizetype recordHeaderSize = 5; // 32-bit length and the type letter
// Only used to recognise the first record behind the header strings; records in the walk may be
// longer.
constexpr quint32 maxSearchedPayload = 0xFFF;

bool isKnownRecordType(char type)
{
    return type == 'F' || type == 'I' || type == 'R' || type == 'T' || type == 'W';
}

bool fits(QByteArrayView bytes, qsizetype offset, qsizetype length)
{
    return offset >= 0 && length >= 0 && offset <= bytes.size() && bytes.size() - offset >= length;
}

QString decodeName(QByteArrayView raw)
{
    // BaseCamp wrote names in the Windows code page before it wrote UTF-8, so a name that is not
    // valid UTF-8 is read byte for byte. A leading byte order mark is kept as part of the name.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(raw);
    if (utf8.hasError())
        return QString::fromLatin1(raw);
    return text;
}

// Moves to the first record behind the header strings, or to the end when there is none.
qsizetype findFirstRecord(QByteArrayView bytes)
{
    qsizetype offset = headerSize;
    while (fits(bytes, offset, recordHeaderSize)) {
        if (readUInt32LE(bytes, offset) <= maxSearchedPayload && isKnownRecordType(bytes[offset + 4]))
            return offset;
        const qsizetype nul = bytes.indexOf('\0', offset);
        offset = nul < 0 ? bytes.size() : nul + 1;
    }
    return bytes.size();
}

// Every record payload starts with a 32-bit id (of the folder, the list, or the list holding the
// item) and a name.
struct IdAndName
{
    quint32 id = 0;
    QString name;
    qsizetype next = 0; // the byte after the name's NUL
};

std::optional<IdAndName> readIdAndName(QByteArrayView bytes, qsizetype offset)
{
    if (!fits(bytes, offset, 4))
        return std::nullopt;
    IdAndName result{readUInt32LE(bytes, offset), {}, offset + 4};
    std::optional<QString> name = readCString(bytes, &result.next);
    if (!name)
        return std::nullopt;
    result.name = std::move(*name);
    return result;
}

// A folder record. The child count comes from the file: no more entries are read than the
// bytes left can hold, nor more than *childBudget over the whole file. A sound file stores each
// entry in 8 bytes of its own, so the budget (the file size over 8) only bites when a record
// length too short makes records overlap; without it, a few kilobytes of such records could make
// the reader list the same bytes as children millions of times.
std::optional<GfiFolder> readFolder(QByteArrayView bytes, qsizetype offset, qsizetype *childBudget)
{
    std::optional<IdAndName> head = readIdAndName(bytes, offset);
    // After the name: a value we have no use for, then the child count.
    if (!head || !fits(bytes, head->next, 8))
        return std::nullopt;
    GfiFolder folder{head->id, std::move(head->name), {}};
    const quint32 declared = readUInt32LE(bytes, head->next + 4);
    qsizetype cursor = head->next + 8;
    const qsizetype count = std::min({qsizetype(declared), (bytes.size() - cursor) / 8, *childBudget});
    *childBudget -= count;
    folder.children.reserve(count);
    for (qsizetype i = 0; i < count; ++i, cursor += 8)
        folder.children.append({readUInt32LE(bytes, cursor), readUInt32LE(bytes, cursor + 4)});
    return folder;
}

std::optional<GfiList> parseListRecord(QByteArrayView bytes, qsizetype offset)
{
    std::optional<IdAndName> head = readIdAndName(bytes, offset);
    if (!head || !fits(bytes, head->next, 4))
        return std::nullopt;
    GfiList list{head->id, std::move(head->name), readUInt32LE(bytes, head->next)};
    // Lists of kinds 3 and 4 do not hold the user's items; they do not come over.
    if (list.kind == 3 || list.kind == 4)
        return std::nullopt;
    return list;
}

std::optional<GfiMembership> parseMembershipRecord(QByteArrayView bytes, qsizetype offset, char type)
{
    std::optional<IdAndName> head = readIdAndName(bytes, offset);
    if (!head)
        return std::nullopt;
    return GfiMembership{quint8(type), head->id, std::move(head->name)};
}

} // namespace

QString GfiError::description() const
{
    return QStringLiteral("Not a .gfi file (bad magic)");
}

quint32 readUInt32LE(QByteArrayView bytes, qsizetype offset)
{
    if (!fits(bytes, offset, 4))
        return 0;
    const auto byte = [&](qsizetype i) { return quint32(quint8(bytes[offset + i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

std::optional<QString> readCString(QByteArrayView bytes, qsizetype *offset)
{
    const qsizetype start = *offset;
    if (start < 0 || start >= bytes.size())
        return std::nullopt;
    const qsizetype nul = bytes.indexOf('\0', start);
    if (nul < 0)
        return std::nullopt;
    *offset = nul + 1;
    return decodeName(bytes.sliced(start, nul - start));
}

std::optional<GfiFolder> parseFolderRecord(QByteArrayView bytes, qsizetype offset)
{
    qsizetype unlimited = bytes.size() / 8;
    return readFolder(bytes, offset, &unlimited);
}

std::optional<GfiContents> parseGfi(QByteArrayView bytes, GfiError *error)
{
    if (bytes.size() < 6 || !bytes.startsWith(magic)) {
        if (error)
            *error = GfiError{GfiError::Kind::invalidMagic, 0};
        return std::nullopt;
    }

    GfiContents contents;
    std::set<quint8> otherTypes;
    qsizetype childBudget = bytes.size() / 8;
    // A header with no record start anywhere reads as empty tables.
    qsizetype offset = findFirstRecord(bytes);

    while (fits(bytes, offset, recordHeaderSize)) {
        const qint64 length = readUInt32LE(bytes, offset);
        const char type = bytes[offset + 4];
        const qsizetype payload = offset + recordHeaderSize;
        // 64-bit arithmetic: a length near 4 GiB cannot wrap, and every record moves the walk
        // forward by at least its 5 header bytes, so the walk always ends.
        if (length > bytes.size() - payload) {
            contents.endedEarly = true;
            break;
        }
        ++contents.recordCount;
        switch (type) {
        case 'F':
            if (std::optional<GfiFolder> folder = readFolder(bytes, payload, &childBudget))
                contents.folders.append(std::move(*folder));
            break;
        case 'I':
            if (std::optional<GfiList> list = parseListRecord(bytes, payload))
                contents.lists.append(std::move(*list));
            break;
        case 'W':
        case 'T':
        case 'R':
            if (std::optional<GfiMembership> membership = parseMembershipRecord(bytes, payload, type))
                contents.memberships.append(std::move(*membership));
            break;
        default:
            otherTypes.insert(quint8(type));
            break;
        }
        offset = payload + length;
    }
    // A whole file ends where its last record does: bytes after it, too few for a record's length
    // and type letter, are the header of a record cut short.
    if (offset < bytes.size())
        contents.endedEarly = true;

    for (quint8 type : otherTypes)
        contents.otherRecordTypes.append(QString(QChar(type)));
    return contents;
}

} // namespace fq
