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
#include "kernel_batch.h"
#include "kernel_setup.h"
#include "scratch.h"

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

// The largest and the least cached error of one piece of a block's pass,
// and the samples whose error there breaks the optimality conditions, the
// pair's two samples left out.
struct alignas(64) PieceExtremes {
    static constexpr int32_t mostViolators = 24;
    double most = 0, least = 0;
    int32_t first = 0, last = -1;  // the piece's first and last sample; none when last < first
    bool finite = true;            // every error counted is finite
    int32_t violatorCount = 0;     // more than mostViolators: too many to list
    int32_t violators[mostViolators];
};

// What the block's last pass leaves for the examinations after it. The
// error farthest from E_k is the block's largest or least one, the pair's
// two aside (|E_k - e| rounds monotonically on each side of E_k): with the
// extremes of every piece, the scan for it reads those and then the one
// piece where the farthest gap is first reached, in place of every
// non-bound error of the block, each last written by the thread whose piece
// it was in. Valid until the next step or catch-up: no failed attempt and
// no examination changes a non-bound error. The pass's block and pair,
// whose errors the step set after the pass, are its PassJob's step.
struct PassExtremes {
    bool valid = false;
    int32_t count = 0;       // pieces
    int32_t cursor = 0;      // the piece where the sweep looked last
    int32_t capacity = 0;
    PieceExtremes* pieces = nullptr;  // in storage
    Scratch<PieceExtremes> storage;
};

// A pass's job for the team. What every pass reads besides its step is
// the run's, written at its first pass; the step is written by each pass
// on a line of its own. Workers that read them through the run, or from
// the calling thread's stack, fetched lines that the calling thread had
// written since for other reasons, several misses a piece.
struct PassJob {
    struct alignas(64) Step {
        int32_t p = -1, q = -1;
        double tP = 0, tQ = 0, deltaBias = 0;
        TaskBlock block{0, -1};
        int64_t blockFrom = 0, perPiece = 0;  // list positions; samples per piece
        PieceExtremes* pieces = nullptr;      // or none
    } step;
    struct alignas(64) Setting {
        bool ready = false;
        const double* const* rows = nullptr;
        const double* labels = nullptr;
        int32_t dimension = 0;
        KernelSpec shared, task;
        KernelPlan plan;
        double inverseMu = 0, C = 0;
        const double* alpha = nullptr;
        double* errors = nullptr;
        const int32_t* list = nullptr;  // the non-bound samples and their errors, where the run keeps them
        double* copies = nullptr;
    } setting;
};

// True when the block's last pass left non-bound sample k with an error
// that meets the optimality conditions: its examination would read that
// error and stop there.
bool satisfiedAtPass(SolverRun& run, int32_t k);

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
