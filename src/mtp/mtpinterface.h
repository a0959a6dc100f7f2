#pragma once

// Which USB devices are Garmin candidates and which of a candidate's interfaces speaks MTP: by
// its class, its name, or the compatible ID the device reports in its Microsoft OS descriptors.

#include "platform/usbhostmtppipe.h"
#include "platform/usbsummaries.h"

#include <functional>
#include <optional>

namespace fq {

constexpr qint64 garminVendorID = 0x091E;

struct MTPInterfaceVerdict
{
    bool accepted = false;
    QString reason;
    bool operator==(const MTPInterfaceVerdict &) const = default;
};

MTPInterfaceVerdict classifyMTPInterface(const USBInterfaceSummary &interface);

// The first interface, in list order, that the test accepts.
std::optional<USBInterfaceSummary> mtpInterface(const USBGarminCandidate &candidate);

// Asks a device (by registry ID) for its compatible IDs; readMSOSCompatibleID in the application.
using MSOSDescriptorProbe = std::function<std::variant<MSCompatibleIDs, QString>(quint64 registryID)>;

// The Garmin devices among the summaries, in scan order; the descriptor probe is asked only
// for a device none of whose interfaces passes the test by its descriptors.
QList<USBGarminCandidate> findGarminCandidates(const QList<USBDeviceSummary> &summaries,
                                               const MSOSDescriptorProbe &probe);

} // namespace fq
