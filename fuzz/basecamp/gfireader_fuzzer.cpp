#include "formats/gfireader.h"

#include <cstdint>
#include <cstdlib>

// Besides not crashing, a parse must be a pure function of the bytes, and whatever it returns must
// be consistent with what the file can hold.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    fq::GfiError error;
    const std::optional<fq::GfiContents> contents = fq::parseGfi(bytes, &error);
    if (!contents) {
        if (error.description().isEmpty() || error.offset < 0 || error.offset > qint64(size))
            std::abort();
        return 0;
    }
    qsizetype children = 0;
    for (const fq::GfiFolder &folder : contents->folders)
        children += folder.children.size();
    // Records may overlap when their lengths are too short, but the children read over the whole
    // file never outnumber the 8-byte entries it can hold.
    if (children * 8 > qsizetype(size))
        std::abort();
    for (const fq::GfiList &list : contents->lists) {
        if (list.kind == 3 || list.kind == 4)
            std::abort();
    }
    if (fq::parseGfi(bytes) != contents)
        std::abort();
    return 0;
}
