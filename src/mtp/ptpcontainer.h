#pragma once

// The PTP container byte layer: containers to and from wire bytes, and a checked little-endian
// reader for the values, arrays and strings that PTP datasets are made of. Every read checks that
// the bytes are there before it uses them; every failure is MTPError::protocolError.

#include "platform/mtperror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace fq {

enum class PTPContainerKind : quint16 { command = 1, data = 2, response = 3, event = 4 };

struct PTPContainer
{
    static constexpr qint64 headerLength = 12;
    // The largest payload whose container length still fits in 32 bits.
    static constexpr qint64 maxPayloadLength = 0xFFFFFFFFLL - headerLength;

    PTPContainerKind kind = PTPContainerKind::command;
    quint16 code = 0;
    quint32 transactionID = 0;
    QByteArray payload;

    bool operator==(const PTPContainer &) const = default;

    // Command and response payloads: up to five UInt32 parameters.
    static PTPContainer withParameters(PTPContainerKind kind, quint16 code, quint32 transactionID,
                                       const QList<quint32> &parameters);

    // Throws protocolError for a payload whose length would not fit in 32 bits.
    QByteArray encode() const;
    static PTPContainer decode(QByteArrayView bytes);
    static std::optional<quint32> announcedLength(QByteArrayView bytes);
    static QList<quint32> responseParameters(QByteArrayView payload);
};

// The 12-byte header of a container of `totalLength` bytes.
QByteArray ptpHeader(quint32 totalLength, PTPContainerKind kind, quint16 code, quint32 transactionID);

class PTPReader
{
public:
    explicit PTPReader(QByteArrayView bytes) : m_bytes(bytes) {}

    quint8 readUInt8();
    quint16 readUInt16();
    quint32 readUInt32();
    quint64 readUInt64();
    QList<quint16> readUInt16Array();
    QList<quint32> readUInt32Array();
    QString readString();
    // Skips bytes (as a read of that many bytes would).
    void skip(qint64 count);

    qint64 offset() const { return m_offset; }
    qint64 remaining() const { return m_bytes.size() - m_offset; }

private:
    void need(quint64 count) const;

    QByteArrayView m_bytes;
    qint64 m_offset = 0;
};

// A PTP string: a count byte (units + terminating zero), then UTF-16LE units. Cut to 254 units.
QByteArray encodePTPString(const QString &text);

// UTF-16 units as text, every unpaired surrogate replaced by U+FFFD.
QString decodeUTF16Units(const QList<char16_t> &units);

// The text every reader failure carries.
inline QString ptpShortReplyText()
{
    return QStringLiteral("Device sent a shorter reply than expected");
}

} // namespace fq
