#pragma once

// The user's measurement preference (stored under "measurementSystem"). Every distance,
// height and speed text takes one of these as an argument and never reads the preference itself.

namespace fq {

enum class MeasurementSystem { metric, imperial };

} // namespace fq
