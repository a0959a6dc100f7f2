#include "formats/fitdecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // An even first byte: the input is the data area of a file whose header and checksum are made
    // here, so that the fuzzer reaches the message walk instead of stopping at the CRC.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (size > 0 && (data[0] & 1) == 0) {
        const QByteArray area = bytes.mid(1);
        QByteArray file("\x0c\x20\x08\x08", 4);
        for (int i = 0; i < 4; ++i)
            file.append(char((area.size() >> (8 * i)) & 0xFF));
        file.append(".FIT");
        file.append(area);
        const quint16 crc = fq::FITDecoder::crc16(file);
        file.append(char(crc & 0xFF));
        file.append(char(crc >> 8));
        bytes = file;
    }
    fq::FITError error;
    if (const std::optional<fq::GPXDocument> document =
            fq::FITDecoder::decode(bytes, QStringLiteral("fuzz"), &error)) {
        if (document->tracks.size() != 1 || document->tracks[0].segments.value(0).points.isEmpty())
            __builtin_trap();
    }
    return 0;
}
