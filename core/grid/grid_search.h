// A cross-validated grid of (C, mu) for one pair of kernels, solved as a
// whole: the kernel values of every row computed once (kept_kernels.h),
// every cell started from its neighbour's solution (grid_cell.h), the
// cells' chains run side by side on the thread team.
//
// A work unit is one fold's chain of cells: by default one chain per fold
// and mu, C ascending (each cell starts from the last one's multipliers
// moved into the new box, as warmStart says), or with chainAlongMu one chain per fold through
// every mu in the order given, C ascending then descending in turn, so
// that along mu too a cell starts from its neighbour (the same C: the
// multipliers as they were). Each unit runs on one thread at a time, in
// rounds of a bounded amount of work between which the calling thread
// polls the stop check and reports progress; a unit's steps do not depend
// on where the rounds cut them, nor on which thread runs them, so every
// result is the same bits for every thread count.
//
// Memory: the kept values within cacheMB (whole, or the lanes' columns, at
// least two per lane), plus per unit a few arrays of its fold's training
// rows and per fold its row lists: O(N) doubles per unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "allocator.h"
#include "grid_cell.h"
#include "kernel_setup.h"
#include "samples.h"
#include "stop_check.h"

namespace quorvel {

struct GridOptions {
    double tolerance = 1e-3;    // the fast solver's stopping rule, per cell
    double cacheMB = 1000.0;    // budget of the kept kernel values
    int32_t threads = 0;        // 0: defaultThreadCount()
    bool chainAlongMu = false;  // one chain per fold through every mu (see above)
    // Every cell a unit of its own, started from zero: no warm start, but
    // folds x C x mu units to spread over the threads, not folds x mu.
    bool cellUnits = false;
    // 0: every fold; f: only fold f's cells (the others' figures stay 0), so
    // that the folds of one grid can be spread over machines.
    int32_t onlyFold = 0;
    // grid_cell.h. Kept where C grows: on the bench grid (C 0.1, 1, 10)
    // 149172 pair updates against 162922 scaled and 155538 cold.
    WarmStart warmStart = WarmStart::clipped;
    int64_t maxIterations = 0;  // per cell; 0: the fast solver's default limit
    // Entries of Q per unit between two polls (about 20 ms): rounds of a
    // quarter of that were slower on a busy host, where every round waits
    // for its slowest thread (0.59 s against 0.48 s, median of 9).
    int64_t roundWork = int64_t{1} << 25;
};

// Called on the calling thread after every round: cells done of all.
struct GridProgress {
    void (*report)(void* context, int64_t done, int64_t total) = nullptr;
    void* context = nullptr;
};

enum class GridOutcome { converged, stopped, iterationLimitReached, noMemory };

// The grid's results, arrays of the caller's, cell (c, m) of fold f (0-based)
// at c + Cs (m + mus f) and task t (0-based) at c + Cs (m + mus (f + folds t)).
struct GridResults {
    double* wrong = nullptr;       // Cs mus folds T: held-out rows of task t misclassified
    double* tested = nullptr;      // folds T: held-out rows of task t in fold f
    double* objective = nullptr;   // Cs mus folds: the cell's dual objective
    double* iterations = nullptr;  // Cs mus folds: its pair updates
    double* decision = nullptr;    // optional (null: not written): Cs mus N, the decision value of
                                   // every sample under its own fold's cell (NaN for fold 0)
    double kernelSeconds = 0.0;    // computing the kept values
    double seconds = 0.0;
    bool wholeKernels = false;     // the kept values fit the budget whole
};

// The error rate of a cell counts a held-out row whose decision value has
// the sign opposite to its label (a zero value is no error), as the
// toolbox's cross-validation does.
//
// folds[k] is sample k's fold, 1 .. foldCount (0: in no fold, trained on by
// none); Cs and mus are positive (Inf allowed for either). Requires every
// task id of set in 1 .. taskCount and labels -1 or +1.
// Ensures on converged: every cell's multipliers meet the stopping rule.
// On stopped and iterationLimitReached the cells not finished are left as
// zeros (wrong, objective) and the outcome says why.
GridOutcome solveGrid(const SampleSet& set, std::size_t taskCount, const KernelSpec& sharedKernel,
                      const KernelSpec& taskKernel, const double* Cs, int32_t CCount, const double* mus,
                      int32_t muCount, const int32_t* folds, int32_t foldCount, const GridOptions& options,
                      const StopCheck& stop, const GridProgress& progress, const Allocator& allocator,
                      GridResults& results);

}  // namespace quorvel
