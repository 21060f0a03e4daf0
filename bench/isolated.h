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
    // The fast solver's report (fast_table.h).
    int64_t iterations = 0;
    double objective = 0;
    double tightObjective = 0;  // the same problem at a tight tolerance
    double labelAgreement = 0;  // test labels equal to the tight model's, a fraction
    double cacheHitRate = 0;
    bool converged = true;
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

// The machine is shared, so one run can be slowed by others: every run is
// repeated until it has been timed three times or has taken a minute, and
// short ones until a quarter of a second has passed; the fastest repetition counts.
// The quick smoke run times every run once.
inline bool& timeOnce() {
    static bool once = false;
    return once;
}

template <typename Run>
double fastestOf(Run run) {
    double best = run(), total = best;
    if (timeOnce()) return best;
    for (int rep = 1; rep < 200 && ((rep < 3 && total < 60) || total < 0.25); ++rep) {
        const double t = run();
        total += t;
        if (t < best) best = t;
    }
    return best;
}

}  // namespace quorvel::bench
