#include "platform/volumeserial.h"

#include <blkid/blkid.h>

#include <cstdlib>
#include <memory>
#include <sys/sysmacros.h>

namespace fq {

QString volumeSerialOfDevice(quint64 deviceNumber)
{
    // Major 0 holds the file systems with no device of their own (tmpfs, overlay, FUSE without
    // a block device): there is nothing to read.
    const dev_t device = dev_t(deviceNumber);
    if (major(device) == 0)
        return {};
    const std::unique_ptr<char, decltype(&std::free)> name(blkid_devno_to_devname(device), &std::free);
    if (!name)
        return {};
    const std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)> probe(
        blkid_new_probe_from_filename(name.get()), &blkid_free_probe);
    if (!probe)
        return {};
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    // The safe probe gives up on a device where two file systems claim the superblock, rather than
    // naming one of them at random.
    if (blkid_do_safeprobe(probe.get()) != 0)
        return {};
    for (const char *tag : {"UUID", "SERIAL"}) {
        const char *value = nullptr;
        if (blkid_probe_lookup_value(probe.get(), tag, &value, nullptr) == 0 && value && *value)
            return QString::fromUtf8(value);
    }
    return {};
}

} // namespace fq
