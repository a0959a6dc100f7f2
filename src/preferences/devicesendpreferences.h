#pragma once

// The device-transfer preferences the Settings window edits and the send code reads.

#include <QVariant>

namespace fq {

inline constexpr qint64 defaultDeviceSendMaxPoints = 10'000;

// "deviceSendMaxPoints" as the user set it: a stored 0 means "send every point" (the Settings
// caption promises it); missing, negative or not a whole number means 10,000.
qint64 storedDeviceSendMaxPoints();
// The same rule on a stored value (an invalid QVariant when absent).
qint64 deviceSendMaxPointsValue(const QVariant &stored);

} // namespace fq
