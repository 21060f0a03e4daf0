// With both kernels linear, a cheap enclosure of a bound sample's error.
//
// In exact arithmetic the decision value of sample k of task t is
//     (w + w_t) . x_k + b_t,
// with w the sum of (y_i * alpha_i) x_i over the samples with a positive
// multiplier and w_t the sum of (((1/mu) * alpha_i) * y_i) x_i over those
// of task t. decisionValue computes the same number as a sum over the
// samples, rounding on the way; its rounding, and that of the vectors here,
// are bounded by a few units in the last place times (W + W_t) . |x_k|,
// where W and W_t sum the same terms in absolute value. So one pass over d
// features gives an interval that surely holds the error that sampleError
// would compute, bit for bit whatever it is.
//
// The solver uses it to skip a fresh decision value only when its outcome
// is settled for every value in the interval: an examined sample that
// surely satisfies the optimality conditions, a partner with which the pair
// step surely fails its minimum-progress test. Those steps do nothing, so
// which value they would have seen does not matter; every step that does
// something still reads the exact error.
//
// A successful step moves the vectors by its two samples' changes, and
// the sizes W, W_t grow by a bound on the rounding this adds; every
// rebuildEvery steps they are summed afresh, which keeps the interval
// tight. They live in scratch of the solver's own (scratch.h), 2 d (T + 2)
// doubles; a training whose scratch cannot be had goes without.
#pragma once

#include <cstdint>

#include "safe_magnitude.h"
#include "scratch.h"
#include "solver_state.h"

namespace quorvel {

// True when no dot product between two rows of the set can overflow, nor
// any partial sum of one: the largest |feature| times the largest sum of
// |features| over a row is below safeMagnitude. Otherwise a kernel value
// may be inf while the primal vectors stay finite (inf times a tiny
// multiplier is still inf), and only the exact sum can say what it gives.
bool dotsCannotOverflow(const SampleSet& set);

struct LinearBound {
    static constexpr int32_t rebuildEvery = 1024;
    bool usable = false;
    bool built = false;
    int32_t stepsSinceBuilt = 0;
    double spreadFactor = 0;  // the interval's half-width per unit of size
    // A bound on the sum of |coefficients| over the samples the vectors
    // hold, for what underflow may take beyond the relative bounds.
    double weightSum = 0;
    // The sums w + w_t and W + W_t of one task, the one asked for last (an
    // examination asks for one task only), until the vectors move.
    int32_t summedTask = 0;
    // w at 0 and W at d; for task t (1-based) w_t at 2 t d and W_t at
    // (2 t + 1) d; the summed pair after the last task.
    double* store = nullptr;
    Scratch<double> storage;
};

// Decides whether the bound can serve this training: both kernels linear,
// 1/mu, the labels and every feature finite, no dot product that can
// overflow, the vectors' scratch at hand.
void prepareLinearBound(LinearBound& bound, const Training& training);

// An interval [lo, hi] that holds sampleError(k) under the current state.
// False when there is none to give (the bound is not usable, or the terms'
// size comes near the double range, or a number on the way is not finite).
bool enclosedError(LinearBound& bound, const Training& training, int32_t k, double& lo, double& hi);

// Before a successful step writes sample k's new multiplier.
void noteNewMultiplier(LinearBound& bound, const Training& training, int32_t k, double newAlpha);

}  // namespace quorvel
