#pragma once

// A KMZ archive whose zip directory lies about the size of its KML entry: it claims a few bytes
// while the entry inflates to hundreds of megabytes of blanks. Built in a blink without deflating
// all of that: one mebibyte of blanks is deflated once, closed with a full flush so that the block
// stands on its own, and repeated; an empty final block ends the stream.

#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

namespace fq::kmzfixture {

inline void appendLittleEndian(QByteArray &out, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Raw deflate data of `mebibytes` MiB of blanks; when `brokenAfter` is set, deflate data that no
// inflater takes follows that many mebibytes, so a reader that inflates past them fails there.
inline QByteArray deflatedBlanks(int mebibytes, int brokenAfter = -1)
{
    static const QByteArray block = [] {
        const QByteArray blanks(1 << 20, ' ');
        z_stream stream{};
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        QByteArray out(64 * 1024, '\0');
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(blanks.constData()));
        stream.avail_in = uInt(blanks.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_FULL_FLUSH); // byte-aligned, and no reference to what came before
        out.resize(out.size() - qsizetype(stream.avail_out));
        deflateEnd(&stream);
        return out;
    }();
    QByteArray data;
    data.reserve(block.size() * (mebibytes + 1));
    for (int i = 0; i < mebibytes; ++i) {
        if (i == brokenAfter)
            data.append("\xFF\xFF\xFF\xFF", 4); // a block of the reserved type 3
        data.append(block);
    }
    data.append("\x03\x00", 2); // an empty final block
    return data;
}

// A zip archive with one deflated entry "doc.kml" whose directory entries claim `claimedSize`
// bytes once inflated, with the given checksum of the inflated data.
inline QByteArray lyingKmz(const QByteArray &deflated, quint32 claimedSize = 1000, quint32 crc = 0)
{
    const QByteArray name("doc.kml");
    QByteArray zip;
    appendLittleEndian(zip, 0x04034b50, 4); // local file header
    appendLittleEndian(zip, 20, 2);         // version needed
    appendLittleEndian(zip, 0, 2);          // flags
    appendLittleEndian(zip, 8, 2);          // deflated
    appendLittleEndian(zip, 0, 2);          // time
    appendLittleEndian(zip, 0x21, 2);       // date: 1980-01-01
    appendLittleEndian(zip, crc, 4);        // CRC-32
    appendLittleEndian(zip, quint32(deflated.size()), 4);
    appendLittleEndian(zip, claimedSize, 4);
    appendLittleEndian(zip, quint32(name.size()), 2);
    appendLittleEndian(zip, 0, 2);
    zip.append(name);
    zip.append(deflated);

    const quint32 directoryOffset = quint32(zip.size());
    appendLittleEndian(zip, 0x02014b50, 4); // central directory entry
    appendLittleEndian(zip, 20, 2);         // made by
    appendLittleEndian(zip, 20, 2);         // version needed
    appendLittleEndian(zip, 0, 2);
    appendLittleEndian(zip, 8, 2);
    appendLittleEndian(zip, 0, 2);
    appendLittleEndian(zip, 0x21, 2);
    appendLittleEndian(zip, crc, 4);
    appendLittleEndian(zip, quint32(deflated.size()), 4);
    appendLittleEndian(zip, claimedSize, 4);
    appendLittleEndian(zip, quint32(name.size()), 2);
    appendLittleEndian(zip, 0, 2); // extra field
    appendLittleEndian(zip, 0, 2); // comment
    appendLittleEndian(zip, 0, 2); // disk
    appendLittleEndian(zip, 0, 2); // internal attributes
    appendLittleEndian(zip, 0, 4); // external attributes
    appendLittleEndian(zip, 0, 4); // local header offset
    zip.append(name);
    const quint32 directorySize = quint32(zip.size()) - directoryOffset;

    appendLittleEndian(zip, 0x06054b50, 4); // end of central directory
    appendLittleEndian(zip, 0, 2);
    appendLittleEndian(zip, 0, 2);
    appendLittleEndian(zip, 1, 2);
    appendLittleEndian(zip, 1, 2);
    appendLittleEndian(zip, directorySize, 4);
    appendLittleEndian(zip, directoryOffset, 4);
    appendLittleEndian(zip, 0, 2);
    return zip;
}

} // namespace fq::kmzfixture
