/*
 * Turns fuzz bytes into doubles: a first byte picks the kind, and further bytes, if needed, give
 * the value.
 */
#include "fuzz_bytes.h"

#include <cstring>
#include <limits>

namespace quorvel::fuzz {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

const double breakers[] = {
    0.0, -0.0, 1.0, -1.0, 2.0, 0.5, -0.7, 0.9, -0.9, 1.5,
    1e-3, 1e-9, 2e-9, 1e-300, 4.9e-324, 2.2250738585072014e-308,
    1e8, 1e9, 1e16, 1e154, 1e300, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
    inf, -inf, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0, 9007199254740993.0, 1e19,
};

}  // namespace

double takeDouble(Bytes& bytes) {
    const uint8_t kind = takeByte(bytes);
    // Byte 0 gives -8, byte 255 gives 7.9375.
    if (kind < 160) return (static_cast<double>(takeByte(bytes)) - 128.0) / 16.0;
    // 80 kinds wrap around the table, so a longer one must stay within 80 entries to be fully
    // reachable.
    if (kind < 240) return breakers[(kind - 160) % (sizeof breakers / sizeof breakers[0])];
    uint64_t bits = 0;
    // Most significant byte first.
    for (int i = 0; i < 8; ++i) bits = bits << 8 | takeByte(bytes);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace quorvel::fuzz
