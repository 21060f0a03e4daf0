// The fast solver's entry: the same dual as the exact module, solved by a
// cached decomposition method (fast_solver.h) instead of the exact module's
// prescribed steps. Its results need not equal the exact module's bit for
// bit, but they are the same bits for the same inputs under every build and
// every thread count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels.h"
#include "samples.h"
#include "stop_check.h"
#include "thread_team.h"

namespace quorvel {

struct FastOptions {
    double tolerance = 1e-3;    // stop when every task's maximal violation is within it
    double cacheMB = 200.0;     // cap of the kernel column cache (scikit-learn's SVC default)
    int32_t threads = 0;        // 0: the default thread count (as the exact module)
    bool shrinking = true;
    int64_t maxIterations = 0;  // 0: the default limit
    int64_t pieceWork = minimumPieceWork;  // the team's least work per piece; tests make it small
    // Null, or one weight per sample in sample order (task by task, each
    // task's rows in order), each > 0 and finite (the caller checks): the
    // box of sample k is C * weights[k]. Read while training, not kept.
    const double* weights = nullptr;
};

struct FastInfo {
    int64_t iterations = 0;
    double objective = 0.0;     // dual objective at the end
    double maxViolation = 0.0;  // final maximal violation over all tasks
    double seconds = 0.0;
    double cacheHitRate = 0.0;  // in [0, 1]
};

enum class FastOutcome { converged, stopped, iterationLimitReached, noMemory };

// The pair updates training may take when options.maxIterations is 0:
// max(10^7, 100 * N), as the exact module's step limit.
int64_t defaultFastIterationLimit(uint32_t sampleCount);

// Trains on set with the two kernels of kernels and box C (C * w_k per
// sample k with options.weights).
// Requires: alpha has set.sampleCount doubles, taskBias taskCount doubles;
// every task id of set lies in 1 .. taskCount; labels are -1 or +1.
// The solver's working arrays (O(N) doubles) and its column cache (within
// options.cacheMB, at least two columns, obtained in slabs as the cache
// fills) come from the C library's calloc; all are given back before it
// returns.
// stop is polled once per pair update, on the calling thread. The kernel
// columns, the gradient updates, the gradient rebuild and the selection's
// scans run on a thread team of options.threads threads (0:
// defaultThreadCount()), started only for pieces worth it and joined before
// the return; the results are the same bits for every count.
// Ensures on converged: alpha (alpha_k in [0, C w_k], each task's sum of
// y * alpha = 0 up to rounding) and taskBias written (0 for a task without
// rows), every task's maximal violation within options.tolerance. On stopped and
// iterationLimitReached alpha and taskBias hold the last state, not an
// optimum; noMemory when a request failed (alpha and taskBias then hold no
// model). info is filled on every outcome but noMemory.
FastOutcome trainFast(const SampleSet& set, std::size_t taskCount, const KernelSetup& kernels, double C,
                      const FastOptions& options, const StopCheck& stop, double* alpha, double* taskBias,
                      FastInfo& info);

// The same with the working arrays from allocator (so a host sees each
// request and can refuse any): first the solver's arrays, then the cache's
// bookkeeping; its columns still come from the C library's calloc. A
// host's zero-filling allocator may clear a whole block as it hands it out,
// as Octave's mxCalloc does, where calloc maps a large block afresh and the
// system zeroes only the pages the cache writes: a training of 5000
// samples in Octave took 0.096 s with one mxCalloc block per column, 0.071 s
// with calloc's slabs (measured).
FastOutcome trainFast(const SampleSet& set, std::size_t taskCount, const KernelSetup& kernels, double C,
                      const FastOptions& options, const StopCheck& stop, const Allocator& allocator, double* alpha,
                      double* taskBias, FastInfo& info);

// The same with the columns from columnMemory: the first two with the
// cache's bookkeeping, the others a slab at a time as the cache fills. Any
// refusal by either allocator ends training with noMemory.
FastOutcome trainFast(const SampleSet& set, std::size_t taskCount, const KernelSetup& kernels, double C,
                      const FastOptions& options, const StopCheck& stop, const Allocator& allocator,
                      const Allocator& columnMemory, double* alpha, double* taskBias, FastInfo& info);

}  // namespace quorvel
