#pragma once

// The name a Garmin USB device is shown and logged by.

#include "platform/usbsummaries.h"

#include <QString>

#include <optional>

namespace fq {

// The first of: the first name and then the second (each trimmed of white space and line
// breaks, when not empty), the model of the known product with the candidate's IDs, the
// candidate's product name trimmed, and "Garmin device 0x%04X" with the product ID.
QString usbGarminCandidateDisplayName(const std::optional<QString> &first,
                                      const std::optional<QString> &second,
                                      const USBGarminCandidate &candidate);

} // namespace fq
