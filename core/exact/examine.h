// Sample examination: the optimality test of one sample and the search for
// a partner of its own task with which the pair step makes progress.
#pragma once

#include <cstdint>

#include "solver_state.h"

namespace quorvel {

// The index range first..last of the samples of one task.
struct TaskBlock {
    int32_t first;
    int32_t last;
};

// The longest run of indices around k that carry k's task id.
TaskBlock taskBlockOf(const SampleSet& set, int32_t k);

// Whether sample k (label, alpha) meets the KKT conditions within
// kktTolerance for every error in [lo, hi]: the residual is monotone in the
// error, so the smallest and the largest residual decide.
bool meetsConditionsThroughout(double lo, double hi, double label, double alpha, double C);

// If sample k violates the KKT conditions by more than kktTolerance, tries
// partners from k's task block, in ascending index order from the block's
// first sample: the non-bound sample with the largest |E_k - E_i|, then every
// non-bound sample, then every sample.
// Ensures: returns 1 exactly when a pair step changed the state; 0 means
// nothing changed. Never pairs samples of two tasks.
int32_t examineSample(Training& training, int32_t k);

// examineSample within a run of the solver (solver_run.h), which may keep
// the memo of bound errors and, for the errors outside a step's block, the
// steps still to be made (error_cache_pass.h): it makes them before it
// reads an error of k's block.
struct SolverRun;
int32_t examineInRun(SolverRun& run, int32_t k);

}  // namespace quorvel
