// The container codec and the dataset reader: every byte from the device is checked before use.

#include "mtp/mtptypes.h"
#include "mtp/ptpcontainer.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Returns the error's text so a test can compare it. If f() throws nothing, the "(no error)" text
// fails the comparison; an exception of another type passes through and fails the test.
QString protocolErrorText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const MTPError &e) {
        EXPECT_EQ(e.kind(), MTPError::Kind::protocolError);
        return e.text();
    }
    return QStringLiteral("(no error)");
}

} // namespace

TEST(PTPContainer, EncodesAndDecodes)
{
    const PTPContainer empty{PTPContainerKind::command, 0x1002, 0, {}};
    // The header is 12 little-endian bytes: length 0c000000, kind 0100, code 0210 and transaction
    // ID 00000000. The length counts the header itself, so an empty container announces 12.
    EXPECT_EQ(empty.encode(), hex("0c0000000100021000000000"));
    EXPECT_EQ(PTPContainer::decode(hex("0c0000000300012007000000")),
              (PTPContainer{PTPContainerKind::response, 0x2001, 7, {}}));

    const auto cmd =
        PTPContainer::withParameters(PTPContainerKind::command, 0x1007, 5, {0x10001, 0, 0xFFFFFFFF});
    // Three parameters of four bytes after the header give 12 + 12 = 24, the 0x18 in front.
    EXPECT_EQ(cmd.encode(), hex("18000000010007100500000001000100 00000000 ffffffff").replace(' ', ""));
    EXPECT_EQ(PTPContainer::decode(cmd.encode()), cmd);

    // Surplus bytes beyond the announced length are dropped.
    EXPECT_EQ(PTPContainer::decode(hex("0e0000000200091001000000aabbccdd")).payload, hex("aabb"));
}

TEST(PTPContainer, RefusesBadLengthsAndTypes)
{
    // The rows cover input shorter than a header (10 bytes), the kinds just outside 1 to 4, a
    // length smaller than the header, and a length of 40 with only 30 bytes there.
    struct Case
    {
        const char *bytes;
        const char *text;
    } cases[] = {
        {"0c000000000001200100", "Device sent a shorter reply than expected"},
        {"0c0000000000012001000000", "Unknown container type 0"},
        {"0c0000000500012001000000", "Unknown container type 5"},
        {"0b0000000300012001000000", "Container length 11 does not match 12 bytes received"},
        {"280000000200091001000000"
         "000000000000000000000000000000000000",
         "Container length 40 does not match 30 bytes received"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(protocolErrorText([&] { PTPContainer::decode(hex(c.bytes)); }), c.text) << c.bytes;
}

TEST(PTPContainer, AnnouncedLengthAndResponseParameters)
{
    // Eleven bytes are one short of a header, so no length is given even though the length field
    // itself is complete.
    EXPECT_FALSE(PTPContainer::announcedLength(QByteArray(11, '\x01')));
    // The announced length is returned as it stands, however large; holding it against a limit is
    // left to the caller.
    EXPECT_EQ(PTPContainer::announcedLength(hex("ffffffff0200091001000000")), 0xFFFFFFFFu);
    // Ten bytes hold two whole parameters and two spare bytes, which are dropped. Below, 24 bytes
    // would make six parameters, but only five are returned.
    EXPECT_EQ(PTPContainer::responseParameters(hex("01000000020000000300")), (QList<quint32>{1, 2}));
    EXPECT_EQ(PTPContainer::responseParameters(QByteArray(24, '\x01')).size(), 5);
}

TEST(PTPReader, StringsAndArrays)
{
    EXPECT_EQ(PTPReader(hex("00")).readString(), "");
    // A count of 1 with just the terminator reads as empty, the same as a count of 0.
    EXPECT_EQ(PTPReader(hex("010000")).readString(), "");
    EXPECT_EQ(PTPReader(hex("03410042000000")).readString(), "AB");
    // A lone surrogate becomes the replacement character; a pair stays.
    EXPECT_EQ(PTPReader(hex("0400d8410000000000")).readString(), QString(QChar(0xFFFD)) + "A" + QChar(0));
    EXPECT_EQ(PTPReader(hex("033dd800de0000")).readString(), QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(PTPReader(hex("0300dc41000000")).readString(), QString(QChar(0xFFFD)) + "A");
}

TEST(PTPReader, ShortReadsFailBeforeUse)
{
    const QString shortText = ptpShortReplyText();
    // The count promises three units, six bytes, but only two bytes follow.
    EXPECT_EQ(protocolErrorText([] { PTPReader(hex("034100")).readString(); }), shortText);
    // 1,000 elements announced, 10 bytes there.
    EXPECT_EQ(protocolErrorText(
                  [] { PTPReader(QByteArray(hex("e8030000") + QByteArray(10, 0))).readUInt16Array(); }),
              shortText);
    // 0x40000001 × 4 wraps to 4 in 32 bits and would slip past a 32-bit check.
    EXPECT_EQ(protocolErrorText(
                  [] { PTPReader(QByteArray(hex("01000040") + QByteArray(8, 0))).readUInt32Array(); }),
              shortText);
    // The same with 16-bit elements: 0x80000001 × 2 is 0x100000002, which wraps to 2 in 32 bits.
    EXPECT_EQ(protocolErrorText(
                  [] { PTPReader(QByteArray(hex("01000080") + QByteArray(8, 0))).readUInt16Array(); }),
              shortText);
    EXPECT_TRUE(PTPReader(hex("00000000")).readUInt32Array().isEmpty());

    // The reader views the bytes: they must outlive it.
    const QByteArray three = hex("010203");
    PTPReader r(three);
    EXPECT_THROW(r.readUInt32(), MTPError);
    EXPECT_EQ(r.offset(), 0); // a failed scalar read consumes nothing
    // The failed read left the position at 0, so the first two bytes are still there and give
    // 0x0201 in little-endian order.
    EXPECT_EQ(r.readUInt16(), 0x0201);
}

TEST(PTPString, Encoding)
{
    EXPECT_EQ(encodePTPString(""), hex("00"));
    EXPECT_EQ(encodePTPString("ab"), hex("03610062000000"));
    // The count byte holds at most 255 units including the terminator, so 300 letters are cut to
    // 254. That gives 1 + 2 × 255 = 511 bytes, and the text still ends in a null.
    const QByteArray longText = encodePTPString(QString(300, QLatin1Char('x')));
    EXPECT_EQ(quint8(longText[0]), 0xFF);
    EXPECT_EQ(longText.size(), 1 + 2 * 255);
    EXPECT_EQ(PTPReader(longText).readString(), QString(254, QLatin1Char('x')));
}
