// Conversions of host doubles that stand for whole numbers.
#pragma once

#include <cstdint>
#include <limits>

namespace quorvel {

// Truncation toward zero to int32. NaN and values outside the int32 range
// become the most negative int32, so the result is defined for every double.
inline int32_t truncateToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace quorvel
