// The GPX reader must never crash or hang, whatever bytes it is given. What it reads must also
// survive the writer: whatever document comes out is written and read back.

#include "formats/gpxcoordinatecheck.h"
#include "formats/gpxparser.h"
#include "formats/gpxwriter.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    fq::GPXParseError error;
    const std::optional<fq::GPXDocument> document = fq::GPXParser::parse(bytes, &error);
    if (!document) {
        (void)error.description();
        return 0;
    }
    (void)fq::GPXCoordinateCheck::problemMessages(*document);
    const QByteArray written = fq::GPXWriter::write(*document, QStringLiteral("Fernquarry"));
    // Everything the writer produces must be readable again.
    if (!fq::GPXParser::parse(written, &error))
        std::abort();
    return 0;
}
