// A task's bias at the end of a solve, from where its multipliers stand in
// their box: the fast solver and each grid cell take it by the same rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quorvel {

// What one task's samples say about minus its bias (LIBSVM's rho): the
// interval the bound multipliers leave, and the sum and count of y times the
// gradient over the free ones.
struct BiasTally {
    double upper = std::numeric_limits<double>::infinity();
    double lower = -std::numeric_limits<double>::infinity();
    double freeSum = 0.0;
    int32_t freeCount = 0;
};

// Adds one sample, taken in ascending order: label y, gradient g, multiplier
// a in its box [0, C] (at C counts as upper, then at 0 as lower, else free).
inline void tallyBias(BiasTally& tally, double y, double g, double a, double C) {
    const double yg = y * g;
    if (a >= C) {
        if (y < 0.0) tally.upper = std::min(tally.upper, yg); else tally.lower = std::max(tally.lower, yg);
    } else if (a <= 0.0) {
        if (y > 0.0) tally.upper = std::min(tally.upper, yg); else tally.lower = std::max(tally.lower, yg);
    } else {
        ++tally.freeCount;
        tally.freeSum += yg;
    }
}

// The task's bias: minus the mean over the free multipliers, or without
// any, minus the middle of the interval; an interval open on one side gives
// its finite end, one open on both 0.
inline double biasOf(const BiasTally& tally) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    double r = 0.0;
    if (tally.freeCount > 0) {
        r = tally.freeSum / tally.freeCount;
    } else if (tally.upper < infinity && tally.lower > -infinity) {
        r = (tally.upper + tally.lower) / 2.0;
    } else if (tally.upper < infinity) {
        r = tally.upper;
    } else if (tally.lower > -infinity) {
        r = tally.lower;
    }
    return -r;
}

}  // namespace quorvel
