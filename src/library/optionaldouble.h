#pragma once

// An optional 64-bit float that is only 8 bytes wide: NaN stands for "absent", exactly as in the
// packed point records. This keeps an unpacked track point as small as its packed record (32 bytes),
// so a long track costs no more memory unpacked than packed.
//
// An infinity is no height and no time either: stores written by earlier builds may hold one, and
// it reads as absent wherever the value is read (and is written back as the absent pattern).

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace fq {

class OptionalDouble
{
public:
    // The one NaN pattern written for an absent value (bytes 00 00 00 00 00 00 F8 7F in file order).
    static constexpr std::uint64_t absentBits = 0x7FF8000000000000ull;
    static double absentValue() { return std::bit_cast<double>(absentBits); }

    OptionalDouble() = default;
    OptionalDouble(std::nullopt_t) {}
    OptionalDouble(double value) : m_value(std::isfinite(value) ? value : absentValue()) {}
    OptionalDouble(const std::optional<double> &value) : OptionalDouble(value ? *value : absentValue()) {}

    bool has_value() const { return std::isfinite(m_value); }
    explicit operator bool() const { return has_value(); }
    // Only meaningful when a value is present (NaN or an infinity otherwise).
    double value() const { return m_value; }
    double operator*() const { return m_value; }
    double value_or(double fallback) const { return has_value() ? m_value : fallback; }
    std::optional<double> toOptional() const
    {
        return has_value() ? std::optional<double>(m_value) : std::nullopt;
    }
    operator std::optional<double>() const { return toOptional(); }
    void reset() { m_value = absentValue(); }

    // The stored double itself: NaN or an infinity when absent.
    double raw() const { return m_value; }

    friend bool operator==(OptionalDouble a, OptionalDouble b)
    {
        return a.has_value() ? (b.has_value() && a.m_value == b.m_value) : !b.has_value();
    }

private:
    double m_value = std::bit_cast<double>(absentBits);
};

} // namespace fq
