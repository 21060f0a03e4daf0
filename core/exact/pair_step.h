// The pair step: the analytic joint update of two multipliers of one task.
#pragma once

#include <cstdint>

#include "examine.h"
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

// Kernel values of the examined sample with the partners a scan will try
// next, computed several at a time: they depend on the rows alone, so the
// values computed ahead stay right for the whole examination, and at most
// the window's unused rest is wasted when a step succeeds. A window grows
// while the scan goes on failing.
struct PartnerWindow {
    static constexpr int32_t largest = 32;
    int32_t count = 0;
    int32_t cursor = 0;
    int32_t next = 4;  // entries the next fill computes
    int32_t index[largest];
    double ksPQ[largest], ktPQ[largest], ksQQ[largest], ktQQ[largest];
};

// Which partners the examination is trying: one chosen partner, the
// block's non-bound samples in ascending order, or all of its samples.
enum class PartnerScan { single, nonBound, block };

// The first sample of the pair steps of one examination: its error, read
// once (no failed attempt changes it), its kernels with itself, computed
// when an attempt first needs them, and the partner scan under way.
struct ExaminedSample {
    ExaminedSample(int32_t index, double error) : index(index), error(error) {}

    int32_t index;
    double error;
    bool haveSelf = false;
    double sharedSelf = 0;
    double taskSelf = 0;
    PartnerScan scan = PartnerScan::single;
    TaskBlock block{0, -1};  // where a scan's partners come from
    PartnerWindow window;
};

// Starts a scan over the block: later attempts' kernels come in windows.
void startScan(ExaminedSample& examined, PartnerScan scan, const TaskBlock& block);

// pairStep(run.training, p.index, q) within a run: the same result and the
// same state, bit for bit, once the run's kept steps are made (the errors
// outside the pair's block may wait for them: error_cache_pass.h). q's
// error is read only once the segment is known to be non-empty.
int32_t pairStepInRun(SolverRun& run, ExaminedSample& p, int32_t q);

// In a non-bound scan of a run with the list of non-bound samples: the
// first partner from q on, at most the block's last, whose attempt may
// succeed, or the block's last + 1. The partners passed over surely fail,
// by the attempt's own tests on the same values, and a failed attempt
// changes nothing: so the scan takes the same step, without each
// attempt's path through pairStepInRun. With C = 10, 12.2 million of 13.2
// million attempts were refused for too little progress.
int32_t firstHopefulPartner(SolverRun& run, ExaminedSample& examined, int32_t q);

}  // namespace quorvel
