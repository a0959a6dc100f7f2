// Container decoding and the dataset parsers on arbitrary device bytes: they may refuse, never crash.

#include "mtp/mtptypes.h"
#include "mtp/ptpcontainer.h"

#include <cstddef>
#include <cstdint>

using namespace fq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    auto guarded = [](auto &&f) {
        try {
            f();
        } catch (const MTPError &) {
        }
    };
    guarded([&] { PTPContainer::decode(bytes); });
    guarded([&] { MTPDeviceInfo::parse(bytes); });
    guarded([&] { MTPStorageInfo::parse(bytes, 1); });
    guarded([&] { MTPObjectInfo::parse(bytes, 1); });
    guarded([&] { PTPReader(bytes).readUInt32Array(); });
    guarded([&] { PTPReader(bytes).readUInt16Array(); });
    (void)MTPObjectInfo::traceDump(bytes);
    (void)PTPContainer::responseParameters(bytes);
    return 0;
}
