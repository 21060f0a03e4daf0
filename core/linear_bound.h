// With both kernels linear, a cheap enclosure of a bound sample's error.
//
// In exact arithmetic the decision value of sample k of task t is
//     (w + w_t) . x_k + b_t,
// with w the sum of (y_i * alpha_i) x_i over all samples and w_t the sum of
// (((1/mu) * alpha_i) * y_i) x_i over the samples of task t. decisionValue
// computes the same number as a sum over the samples, rounding on the way;
// both roundings are bounded by a few units in the last place times
// V_t . |x_k|, where V_t sums the same terms in absolute value. So one pass
// over d features gives an interval that surely holds the error that
// sampleError would compute, bit for bit whatever it is.
//
// The solver uses it to skip a fresh decision value only when its outcome
// is settled for every value in the interval: an examined sample that
// surely satisfies the optimality conditions, a partner with which the pair
// step surely fails its minimum-progress test. Those steps do nothing, so
// which value they would have seen does not matter; every step that does
// something still reads the exact error.
//
// The vectors are rebuilt after each successful step, when first needed,
// in one pass over the samples with positive multipliers. They live in a
// fixed buffer: problems whose T + 1 pairs of vectors do not fit go without.
#pragma once

#include <cstdint>

#include "solver_state.h"

namespace quorvel {

struct LinearBound {
    static constexpr int32_t capacity = 8192;  // doubles: 2 d (T + 1) must fit
    bool usable = false;
    int64_t builtFor = -1;  // the step count the vectors belong to
    // For task t (1-based): v_t = w + w_t at (2 t) d, V_t at (2 t + 1) d.
    double store[capacity];
};

// Decides whether the bound can serve this training: both kernels linear,
// mu, the labels and every feature finite, the vectors within capacity.
void prepareLinearBound(LinearBound& bound, const Training& training);

// An interval [lo, hi] that holds sampleError(k) for the state after
// `steps` successful steps. False when there is none to give (the bound
// is not usable, or a number on the way is not finite).
bool enclosedError(LinearBound& bound, const Training& training, int64_t steps, int32_t k, double& lo,
                   double& hi);

}  // namespace quorvel
