#pragma once

// Builds small FolderData.gfi files byte by byte, so that each test shows the records it feeds in.

#include "formats/gfireader.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace fq::test {

inline QByteArray uint32LE(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

inline QByteArray cString(const QByteArray &text)
{
    return text + '\0';
}

class GfiBuilder
{
public:
    // The 20-byte head, then the header strings (each ends in a NUL).
    explicit GfiBuilder(const QByteArray &headerStrings = cString("BaseCamp") + cString("4.7.5"))
        : m_bytes(QByteArray("DifGf") + QByteArray(15, '\x01') + headerStrings)
    {
    }

    // A raw record; the declared length defaults to the payload's.
    GfiBuilder &record(char type, const QByteArray &payload, std::optional<quint32> declaredLength = {})
    {
        m_bytes += uint32LE(declaredLength.value_or(quint32(payload.size()))) + type + payload;
        return *this;
    }
    GfiBuilder &folder(quint32 id, const QByteArray &name, const QList<GfiFolderChild> &children = {},
                       std::optional<quint32> declaredCount = {})
    {
        QByteArray payload = uint32LE(id) + cString(name) + uint32LE(0xABCD) +
                             uint32LE(declaredCount.value_or(quint32(children.size())));
        for (const GfiFolderChild &child : children)
            payload += uint32LE(child.kind) + uint32LE(child.id);
        return record('F', payload);
    }
    GfiBuilder &list(quint32 id, const QByteArray &name, quint32 kind = 0)
    {
        return record('I', uint32LE(id) + cString(name) + uint32LE(kind));
    }
    GfiBuilder &member(char type, quint32 listId, const QByteArray &itemName)
    {
        return record(type, uint32LE(listId) + cString(itemName));
    }
    GfiBuilder &raw(const QByteArray &bytes)
    {
        m_bytes += bytes;
        return *this;
    }

    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

inline GfiFolderChild childFolder(quint32 id)
{
    return {GfiFolderChild::folderKind, id};
}
inline GfiFolderChild childList(quint32 id)
{
    return {GfiFolderChild::listKind, id};
}

} // namespace fq::test
