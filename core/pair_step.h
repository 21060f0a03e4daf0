// The pair step: the analytic joint update of two multipliers of one task.
#pragma once

#include <cstdint>

#include "solver_run.h"
#include "solver_state.h"

namespace quorvel {

// A multiplier that the constraint's rounding leaves within this relative
// distance of a bound is put on the bound (see pair_step.cpp).
constexpr double boundResidue = 1e-12;

// Moves alpha_p and alpha_q of one task along y_p*alpha_p + y_q*alpha_q =
// const, inside the box [0, C], to the optimum of the dual objective on that
// segment (solved for q), then sets the task's bias and updates the cached
// error of every non-bound sample of every task.
// Requires: p and q are samples of the same task, mu != 0.
// Ensures: returns 1 exactly when alpha_p, alpha_q, the task's bias and the
// error cache changed; 0 means nothing changed (p == q, an empty segment,
// or a move smaller than the minimum progress).
int32_t pairStep(Training& training, int32_t p, int32_t q);

// The first sample of the pair steps of one examination: its error, read
// once (no failed attempt changes it), and its kernels with itself, computed
// when an attempt first needs them.
struct ExaminedSample {
    int32_t index;
    double error;
    bool haveSelf = false;
    double sharedSelf = 0;
    double taskSelf = 0;
};

// pairStep(run.training, p.index, q) within a run: the same result and the
// same state, bit for bit. q's error is read only once the segment is known
// to be non-empty.
int32_t pairStepInRun(SolverRun& run, ExaminedSample& p, int32_t q);

}  // namespace quorvel
