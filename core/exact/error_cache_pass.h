// The error-cache pass: after each successful pair step, the step's change
// to the cached error of every sample that was non-bound before it.
//
// The change to a sample outside the pair's task block is the shared
// kernel's two terms alone, and while the examinations stay in that block
// nothing reads those errors. So in runs with the list of non-bound samples
// (solver_run.h) the pass updates the block's samples at once and keeps the
// steps for the others: when an examination first reads an error outside
// the block (catchUpErrors), when a step comes from another block, or when
// the run ends, every sample outside the block takes the kept steps one
// after another, each by the pass's own operations. A sample outside the
// block cannot change between (only the pair's multipliers move, and they
// are the block's), so every error is the pass's bit for bit; only when it
// is computed changes. With five or twenty tasks a step's pass was a job of
// a few microseconds for the team, most of it dispatch and waiting; the
// kept steps of a block make one job of dozens of passes.
#pragma once

#include <cstdint>

#include "examine.h"

namespace quorvel {

struct SolverRun;

// The steps of one task block whose change to the errors outside the block
// is still to be made.
struct DeferredSteps {
    // Steps kept at most. Each is a pass's worth of work at the catch-up;
    // the work bound below keeps that job short enough for the host to be
    // polled within a moment.
    static constexpr int32_t capacity = 128;
    static constexpr int64_t mostWork = int64_t{1} << 25;  // about 10 ms on one thread
    TaskBlock block{0, -1};
    int32_t count = 0;
    int64_t work = 0;  // the catch-up's, in the team's units
    int32_t p[capacity], q[capacity];
    double tP[capacity], tQ[capacity];
};

// Adds the step's change (tP, tQ: the pair's multiplier changes times their
// labels; deltaBias: the change of its task's bias) to the cached error of
// every sample that is non-bound before the step's multipliers are noted:
// shared terms for all tasks, task terms and the bias change only for the
// pair's block. In runs with the list of non-bound samples the samples
// outside the block may take it later (see above).
void updateErrorCache(SolverRun& run, int32_t p, int32_t q, double tP, double tQ, double deltaBias);

// Before an examination of sample k reads errors of k's block: where steps
// of another block are kept, the samples outside that block take them.
void catchUpErrors(SolverRun& run, int32_t k);

// Every kept step made: at the end of a run, and before a step from another
// block.
void catchUpAllErrors(SolverRun& run);

}  // namespace quorvel
