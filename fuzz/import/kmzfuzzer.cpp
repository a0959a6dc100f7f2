#include "formats/kmlparser.h"
#include "formats/kmzimporter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    fq::KMZImporter::KMZError error;
    if (const std::optional<QByteArray> kml = fq::KMZImporter::extractFromData(bytes, &error)) {
        if (kml->size() > fq::KMZImporter::maxKMLSize)
            __builtin_trap();
        (void)fq::KMLParser::parse(*kml);
    }
    return 0;
}
