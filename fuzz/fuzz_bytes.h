// Reads a fuzz input as a stream of decisions. Every byte string is a valid
// input: once the bytes run out every read yields 0, which always means the
// plain choice (a well-formed argument), so short inputs are ordinary calls
// and the fuzzer's mutations make them stranger.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::fuzz {

struct Bytes {
    const uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

inline uint8_t takeByte(Bytes& bytes) {
    return bytes.position < bytes.size ? bytes.data[bytes.position++] : 0;
}

// A choice from 0 .. count - 1 (count 1 to 256).
inline std::size_t takeBelow(Bytes& bytes, std::size_t count) { return takeByte(bytes) % count; }

// True with a chance of one in `odds` for random bytes, false once the bytes run out.
inline bool takeRare(Bytes& bytes, std::size_t odds) { return takeBelow(bytes, odds) == odds - 1; }

// Any double: mostly ordinary values on a grid of 1/16 from -8 to 8, else
// one of the values that break arithmetic (signed zeros, the int32 range's
// edges, denormals, huge and tiny, infinities, NaN), else raw bits.
double takeDouble(Bytes& bytes);

}  // namespace quorvel::fuzz
