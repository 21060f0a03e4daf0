// One measurement in a child process of its own, so that its peak memory
// is its own and a run that takes too long can be abandoned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quorvel::bench {

struct Measurement {
    bool finished = false;   // false: timed out (or failed)
    double trainSeconds = 0;
    double predictSeconds = 0;
    double otherSeconds = 0;  // a second prediction timed in the same run
    uint64_t modelHash = 0;   // bit patterns of every training output
    uint64_t predictionHash = 0;
    uint64_t otherHash = 0;
    int64_t supportCount = 0;
    double errorRate = 0;
    double peakWorkingBytes = 0;  // the most the core's allocator had out at once
    double rssGrowthBytes = 0;    // the run's peak resident size above its start
};

// Runs body in a forked child and returns what it filled in, with the
// child's peak resident growth; gives up after timeoutSeconds.
Measurement runIsolated(const std::function<void(Measurement&)>& body, double timeoutSeconds);

// FNV-1a over the bit patterns of doubles or integers.
struct BitHash {
    uint64_t value = 1469598103934665603ull;
    void add(const void* data, std::size_t bytes);
    void add(double v) { add(&v, sizeof v); }
};

double nowSeconds();

}  // namespace quorvel::bench
