#include "formats/kmlparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    fq::KMLParser::KMLParseError error;
    if (const std::optional<fq::GPXDocument> document = fq::KMLParser::parse(bytes, &error)) {
        // Every track the reader makes has exactly one segment with at least one point.
        for (const fq::GPXTrack &track : document->tracks) {
            if (track.segments.size() != 1 || track.segments[0].points.isEmpty())
                __builtin_trap();
        }
    } else if (error.description().isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
