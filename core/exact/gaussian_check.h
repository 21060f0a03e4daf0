// With one Gaussian kernel serving both terms, the optimality test of an
// examined bound sample through an enclosure of its error first.
//
// A full sweep examines every bound sample, and each needs a fresh
// decision value: one exp per sample with a positive multiplier, which is
// most of a Gaussian training's time. Most of them meet the conditions by
// far. Here the squared distances to every contributor are computed once
// and kept; the same sum formed with approxExps (exp_enclosure.h) in place
// of exp, in any order, lies within a known distance of the exact one (the
// kernel values' difference, at most expEnclosureError times the
// approximate value plus a floor, times each coefficient, and both sums'
// roundings, a few units in the last place times the sum of the terms'
// sizes). If the conditions hold for every error in that interval, the
// examination changes nothing and ends there. Otherwise the exact error is
// summed from the kept distances, bit for bit as runError would, and left
// in the memo for the examination to read.
//
// It serves runs with the memo whose two kernels agree, both Gaussian with
// a kernel value of 1 for a row with itself, with every feature, 1/mu, C
// and the labels finite, and examinations whose contributors fit the
// buffers (GaussianCheck::capacity); everything else takes runError.
#pragma once

#include <cstdint>

namespace quorvel {

struct SolverRun;

struct GaussianCheck {
    static constexpr int32_t capacity = 8192;
    bool usable = false;
    double spreadFactor = 0;  // the half-width per unit of the terms' total size
    double spreadFloor = 0;   // and what the kernel values' floor adds
    // How many contributors indices holds, or one of these two.
    static constexpr int32_t unknown = -1;
    static constexpr int32_t tooMany = -2;
    int32_t contributors = unknown;
    int32_t indices[capacity];
    double distance[capacity];
};

// Decides whether the check can serve the run (see above).
void prepareGaussianCheck(GaussianCheck& check, const SolverRun& run);

// True when the bound sample k, which holds no memo, surely meets the
// optimality conditions; false when that is not sure (the exact error is
// then in k's memo) or the check does not apply (nothing is changed).
bool surelyMeetsConditionsGaussian(SolverRun& run, int32_t k);

}  // namespace quorvel
