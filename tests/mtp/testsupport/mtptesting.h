#pragma once

// Small helpers the MTP tests share: readable MTPError values in failure messages, and the error
// a blocking call throws as a value.

#include "platform/mtperror.h"

#include <functional>
#include <optional>
#include <ostream>

namespace fq {

inline void PrintTo(const MTPError &error, std::ostream *os)
{
    *os << error.plainDescription().toStdString();
}

inline std::optional<MTPError> errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const MTPError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace fq
