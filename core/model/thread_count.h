// How many threads a call of the modules uses.
//
// By default every processor the process may run on: the CPUs of its
// affinity mask (so `taskset -c 0,1` or a container's CPU set gives 2), or
// std::thread::hardware_concurrency where there is no affinity mask to ask.
// The environment variable QUORVEL_THREADS overrides that: a whole number
// from 1 to maxThreadCount, in decimal, nothing else (no sign, no spaces);
// 1 keeps every call on the calling thread. Any other value (empty, 0,
// negative, too large, "4x", "two") is ignored and the default holds.
#pragma once

#include <cstdint>

namespace quorvel {

constexpr int32_t maxThreadCount = 1024;

// The thread count QUORVEL_THREADS's text asks for, or 0 when text is null
// or not a valid count (see above).
int32_t parseThreadCount(const char* text);

// The CPUs of the process's affinity mask, at least 1.
int32_t affinityThreadCount();

// parseThreadCount(getenv("QUORVEL_THREADS")) when that is valid, else
// affinityThreadCount(). Reads the environment on every call.
int32_t defaultThreadCount();

}  // namespace quorvel
