/*
 * Turns PTP containers into little-endian wire bytes and back. A container is a 12-byte header
 * (length, kind, code, transaction ID) followed by its payload, and the length counts the header
 * too. PTPReader walks received bytes with one moving offset; its reads go through need() first,
 * so a short reply throws instead of reading past the end. Strings travel as a count byte and
 * UTF-16 units.
 */
#include "mtp/ptpcontainer.h"

#include <QtEndian>

namespace fq {

QByteArray ptpHeader(quint32 totalLength, PTPContainerKind kind, quint16 code, quint32 transactionID)
{
    // Left uninitialized because the four writes below fill all 12 bytes.
    QByteArray header(12, Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(header.data());
    qToLittleEndian<quint32>(totalLength, p);
    qToLittleEndian<quint16>(quint16(kind), p + 4);
    qToLittleEndian<quint16>(code, p + 6);
    qToLittleEndian<quint32>(transactionID, p + 8);
    return header;
}

// Each parameter takes four bytes, so three of them give a 12-byte payload and an encoded length
// of 24.
PTPContainer PTPContainer::withParameters(PTPContainerKind kind, quint16 code, quint32 transactionID,
                                          const QList<quint32> &parameters)
{
    PTPContainer c{kind, code, transactionID, {}};
    c.payload.resize(parameters.size() * 4);
    for (int i = 0; i < parameters.size(); ++i)
        qToLittleEndian<quint32>(parameters[i], c.payload.data() + 4 * i);
    return c;
}

QByteArray PTPContainer::encode() const
{
    // Must come before the narrowing to quint32 below, which would cut an oversized length without
    // notice.
    if (payload.size() > maxPayloadLength)
        throw MTPError::protocolError(QStringLiteral("Container of %1 bytes is too long to send")
                                          .arg(QString::number(payload.size() + headerLength)));
    QByteArray bytes = ptpHeader(quint32(payload.size() + headerLength), kind, code, transactionID);
    bytes.append(payload);
    return bytes;
}

PTPContainer PTPContainer::decode(QByteArrayView bytes)
{
    PTPReader reader(bytes);
    const quint32 length = reader.readUInt32();
    const quint16 type = reader.readUInt16();
    const quint16 code = reader.readUInt16();
    const quint32 transactionID = reader.readUInt32();
    // Checked before the cast to PTPContainerKind below.
    if (type < 1 || type > 4)
        throw MTPError::protocolError("Unknown container type " + QString::number(type));
    // A length under 12 would make the payload size negative. Bytes beyond the announced length
    // are ignored: length 16 in 20 received bytes gives a 4-byte payload.
    if (length < 12 || qint64(length) > bytes.size())
        throw MTPError::protocolError("Container length " + QString::number(length) + " does not match " +
                                      QString::number(bytes.size()) + " bytes received");
    return PTPContainer{PTPContainerKind(type), code, transactionID,
                        bytes.sliced(12, qint64(length) - 12).toByteArray()};
}

// Waits for a whole header although it reads only the first four bytes. The value is returned
// unchecked; decode() does the range check.
std::optional<quint32> PTPContainer::announcedLength(QByteArrayView bytes)
{
    if (bytes.size() < 12)
        return std::nullopt;
    return qFromLittleEndian<quint32>(bytes.data());
}

QList<quint32> PTPContainer::responseParameters(QByteArrayView payload)
{
    QList<quint32> parameters;
    // Stops at five parameters, the most a PTP response carries. An incomplete last one is
    // ignored: 10 bytes give two parameters.
    for (qint64 at = 0; parameters.size() < 5 && payload.size() - at >= 4; at += 4)
        parameters << qFromLittleEndian<quint32>(payload.data() + at);
    return parameters;
}

void PTPReader::need(quint64 count) const
{
    // 64-bit arithmetic: an element count times its width must not wrap round past the check.
    if (count > quint64(remaining()))
        throw MTPError::protocolError(ptpShortReplyText());
}

quint8 PTPReader::readUInt8()
{
    need(1);
    return quint8(m_bytes[m_offset++]);
}

quint16 PTPReader::readUInt16()
{
    need(2);
    const quint16 v = qFromLittleEndian<quint16>(m_bytes.data() + m_offset);
    m_offset += 2;
    return v;
}

quint32 PTPReader::readUInt32()
{
    need(4);
    const quint32 v = qFromLittleEndian<quint32>(m_bytes.data() + m_offset);
    m_offset += 4;
    return v;
}

quint64 PTPReader::readUInt64()
{
    need(8);
    const quint64 v = qFromLittleEndian<quint64>(m_bytes.data() + m_offset);
    m_offset += 8;
    return v;
}

void PTPReader::skip(qint64 count)
{
    // A negative count becomes a huge unsigned one and is refused, so the offset can't move
    // backwards.
    need(quint64(count));
    m_offset += count;
}

QList<quint16> PTPReader::readUInt16Array()
{
    const quint32 n = readUInt32();
    // Checks the whole array before reserving, so a false count fails here instead of asking for
    // gigabytes. In 32 bits, 0x80000000 elements times 2 would wrap to 0 and pass.
    need(quint64(n) * 2);
    QList<quint16> values;
    values.reserve(n);
    for (quint32 i = 0; i < n; ++i)
        values << readUInt16();
    return values;
}

QList<quint32> PTPReader::readUInt32Array()
{
    const quint32 n = readUInt32();
    need(quint64(n) * 4);
    QList<quint32> values;
    values.reserve(n);
    for (quint32 i = 0; i < n; ++i)
        values << readUInt32();
    return values;
}

QString decodeUTF16Units(const QList<char16_t> &units)
{
    // Checked by hand rather than left to a decoder: an unpaired surrogate must become U+FFFD,
    // whatever the Qt version's decoder would let through.
    QString text;
    text.reserve(units.size());
    for (qsizetype i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (QChar::isHighSurrogate(u)) {
            // D83D DE00 is kept as a pair. In D83D 0041 only the first unit is replaced, and the
            // second is read again as "A".
            if (i + 1 < units.size() && QChar::isLowSurrogate(units[i + 1])) {
                text.append(QChar(u));
                text.append(QChar(units[++i]));
            } else {
                text.append(QChar(QChar::ReplacementCharacter));
            }
        } else if (QChar::isLowSurrogate(u)) {
            text.append(QChar(QChar::ReplacementCharacter));
        } else {
            text.append(QChar(u));
        }
    }
    return text;
}

QString PTPReader::readString()
{
    const quint8 n = readUInt8();
    if (n == 0)
        return {};
    QList<char16_t> units;
    units.reserve(n);
    for (int i = 0; i < n; ++i)
        units << readUInt16();
    // The count includes the closing zero, so "AB" arrives as 3 units. Only one zero is removed,
    // and a string sent without it is accepted. Zero counts returned earlier, so last() has a unit
    // to look at.
    if (units.last() == 0)
        units.removeLast();
    return decodeUTF16Units(units);
}

QByteArray encodePTPString(const QString &text)
{
    // The count byte holds at most 255 and includes the closing zero, which leaves 254 units;
    // longer text is cut.
    const qsizetype units = std::min<qsizetype>(text.size(), 254);
    if (units == 0)
        return QByteArray(1, '\0');
    // Filled with zeros, so the terminator is already in place. "AB" takes 7 bytes: the count 3,
    // two units and the zero.
    QByteArray bytes(1 + 2 * (units + 1), '\0');
    bytes[0] = char(units + 1);
    for (qsizetype i = 0; i < units; ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), bytes.data() + 1 + 2 * i);
    return bytes;
}

} // namespace fq
