/*
 * Solves the requested (C, mu) cells for the requested folds and scores each finished cell on its
 * fold's held-out rows. solveGrid clears the result arrays, has the kernel values kept, builds the
 * fold problems, cuts the grid into units that each walk a chain of cells, then loops over rounds
 * in which the thread team calls runUnit on the units still open. runUnit resumes a unit where its
 * last round ended and passes each finished cell to record. Units share the Grid read-only and
 * write to separate result entries, so they need no locks.
 */
#include "grid_search.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>
#include <vector>

#include "fast_train.h"
#include "fold_problem.h"
#include "grid_cell.h"
#include "kept_kernels.h"
#include "thread_count.h"
#include "thread_team.h"

namespace quorvel {

namespace {

// Positions in Cs and mus as the caller passed them, not ranks by size, so results land in the
// caller's order whatever order a chain visits them in.
struct CellIndex {
    int32_t c, m;
};

// One fold's chain of cells and the state of its solver.
struct Unit {
    int32_t fold = 0;            // 0-based
    // Points into solveGrid's local chain vector, which the units of all folds share; that vector
    // must not be changed while units run.
    const CellIndex* chain = nullptr;
    int32_t chainLength = 0;
    int32_t position = 0;        // the cell under way
    // False between cells, which makes runUnit call startCell next; true lets a new round resume a
    // cell that the last one left half solved.
    bool started = false;
    bool done = false;
    // A failed unit is also done: position stays at the failing cell and the rest of its chain is
    // not tried.
    bool failed = false;         // a cell hit the limit or offered no pair
    CellSolver cell;
    double* bias = nullptr;      // taskCount
    double* values = nullptr;    // the fold's testCount
};

// The whole call's record, for the rounds.
struct Grid {
    const SampleSet* set = nullptr;
    std::size_t taskCount = 0;
    const double* Cs = nullptr;
    const double* mus = nullptr;
    int32_t CCount = 0, muCount = 0, foldCount = 0;
    int64_t limit = 0;
    int64_t roundWork = 0;
    GridResults* results = nullptr;
    const FoldProblem* problems = nullptr;
};

// C varies fastest, then mu, then fold. With 3 Cs and 2 mus, cell (2, 1) of fold 1 is at 2 + 3 *
// (1 + 2 * 1) = 11.
std::size_t cellAt(const Grid& g, int32_t c, int32_t m, int32_t f) {
    return static_cast<std::size_t>(c) + static_cast<std::size_t>(g.CCount) *
                                             (static_cast<std::size_t>(m) + static_cast<std::size_t>(g.muCount) * f);
}

// The finished cell's figures into the results.
void record(const Grid& g, Unit& u, ColumnLane* lane, int64_t& work) {
    const CellIndex at = u.chain[u.position];
    const FoldProblem& problem = g.problems[u.fold];
    // This has to come first, since the loop below reads the held-out decision values from
    // u.values.
    const CellReport report = finishCell(u.cell, lane, g.taskCount, u.bias, u.values, work);
    const std::size_t cell = cellAt(g, at.c, at.m, u.fold);
    GridResults& r = *g.results;
    r.objective[cell] = report.objective;
    r.iterations[cell] = static_cast<double>(u.cell.iterations);
    // One task's block of wrong covers the whole grid. With 3 Cs, 2 mus and 5 folds the stride is
    // 30, so cell 11 of task id 3 counts at 11 + 30 * 2 = 71.
    const std::size_t stride = static_cast<std::size_t>(g.CCount) * g.muCount * g.foldCount;
    for (int32_t q = 0; q < problem.testCount; ++q) {
        const int32_t h = problem.test[q];
        const double y = g.set->labels[h], value = u.values[q];
        // Both comparisons are strict, so a value of zero, or a NaN, counts as correct.
        if ((value > 0.0 && y < 0.0) || (value < 0.0 && y > 0.0)) {
            r.wrong[cell + stride * static_cast<std::size_t>(g.set->taskIds[h] - 1)] += 1.0;
        }
        // Indexed by sample h instead of by fold: a sample is held out in one fold only, so no two
        // units write the same entry.
        if (r.decision != nullptr) {
            r.decision[at.c + static_cast<std::size_t>(g.CCount) *
                                  (at.m + static_cast<std::size_t>(g.muCount) * static_cast<std::size_t>(h))] = value;
        }
    }
}

// Runs unit u until its round's work is spent or its chain is done.
void runUnit(const Grid& g, Unit& u, ColumnLane* lane) {
    int64_t work = 0;
    // The budget is tested only between steps, so a round may overrun it by the last step's work.
    // Leaving the loop loses nothing, because the cell's progress stays in u.cell.
    while (!u.done && work < g.roundWork) {
        const CellIndex at = u.chain[u.position];
        if (!u.started) {
            work += startCell(u.cell, g.Cs[at.c], g.mus[at.m]);
            u.started = true;
            continue;
        }
        const CellStep step = stepCell(u.cell, lane, work, g.roundWork);
        // No pair was updated here, so the iteration limit is not tested; the loop goes on, or
        // ends the round if the work is spent.
        if (step == CellStep::rebuilding) continue;
        if (step == CellStep::stepped) {
            // Tested right after a step, so a cell that reaches the limit fails even if its next
            // step would have found it converged. record is not called, and the cell's figures
            // keep their initial zeros.
            if (u.cell.iterations >= g.limit) u.done = u.failed = true;
            continue;
        }
        if (step == CellStep::stuck) {
            u.done = u.failed = true;
            continue;
        }
        record(g, u, lane, work);
        // u.cell is kept as it stands, so that the next startCell can build on the solution just
        // finished.
        u.started = false;
        if (++u.position == u.chainLength) u.done = true;
    }
}

// The chains: per fold and mu, C ascending; or per fold, mu in order, C
// ascending and descending in turn.
std::vector<CellIndex> chainCells(const double* Cs, int32_t CCount, int32_t muCount, bool alongMu) {
    std::vector<int32_t> ascending(static_cast<std::size_t>(CCount));
    std::iota(ascending.begin(), ascending.end(), 0);
    std::stable_sort(ascending.begin(), ascending.end(), [&](int32_t a, int32_t b) { return Cs[a] < Cs[b]; });
    std::vector<CellIndex> cells;
    for (int32_t m = 0; m < muCount; ++m) {
        const bool down = alongMu && m % 2 == 1;
        for (int32_t k = 0; k < CCount; ++k) cells.push_back({ascending[down ? CCount - 1 - k : k], m});
    }
    return cells;
}

// Owns what solveGrid obtains, so each early return releases it, even with units only partly set
// up. The kernels go last because the lanes and cells were obtained against them.
struct Held {
    const Allocator* allocator;
    KeptKernels kept;
    std::vector<FoldProblem> problems;
    std::vector<Unit> units;
    std::vector<ColumnLane> lanes;
    ~Held() {
        for (ColumnLane& lane : lanes) releaseLane(*allocator, lane);
        for (Unit& u : units) {
            giveBack(*allocator, u.values);
            giveBack(*allocator, u.bias);
            releaseCell(*allocator, u.cell);
        }
        for (FoldProblem& p : problems) releaseFoldProblem(*allocator, p);
        releaseKernels(*allocator, kept);
    }
};

}  // namespace

GridOutcome solveGrid(const SampleSet& set, std::size_t taskCount, const KernelSpec& sharedKernel,
                      const KernelSpec& taskKernel, const double* Cs, int32_t CCount, const double* mus,
                      int32_t muCount, const int32_t* folds, int32_t foldCount, const GridOptions& options,
                      const StopCheck& stop, const GridProgress& progress, const Allocator& allocator,
                      GridResults& results) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t cells = static_cast<std::size_t>(CCount) * muCount * foldCount;
    std::fill(results.wrong, results.wrong + cells * taskCount, 0.0);
    std::fill(results.objective, results.objective + cells, 0.0);
    std::fill(results.iterations, results.iterations + cells, 0.0);
    std::fill(results.tested, results.tested + static_cast<std::size_t>(foldCount) * taskCount, 0.0);
    for (uint32_t k = 0; k < set.sampleCount; ++k) {
        // Samples in fold 0 are skipped. The count covers all folds even when onlyFold limits
        // which are solved.
        if (folds[k] >= 1 && folds[k] <= foldCount) {
            results.tested[folds[k] - 1 + static_cast<std::size_t>(foldCount) * (set.taskIds[k] - 1)] += 1.0;
        }
    }
    if (results.decision != nullptr) {
        std::fill(results.decision, results.decision + static_cast<std::size_t>(CCount) * muCount * set.sampleCount,
                  std::numeric_limits<double>::quiet_NaN());
    }
    // Nothing to solve: the cleared arrays are the answer, and no threads or kernels are set up.
    if (cells == 0 || set.sampleCount == 0) return stopAsked(stop) ? GridOutcome::stopped : GridOutcome::converged;

    const int32_t threads = options.threads > 0 ? options.threads : defaultThreadCount();
    ThreadTeam team(threads);
    Held held{&allocator, {}, {}, {}, {}};
    KernelSetup kernels;
    kernels.sharedKernel = sharedKernel;
    kernels.taskKernel = taskKernel;
    // Computed in double, so a large cacheMB cannot overflow an integer.
    const double budget = options.cacheMB * 1048576.0;
    const auto kernelStart = std::chrono::steady_clock::now();
    const KeepOutcome kept = keepKernels(set, kernels, budget, allocator, &team, stop, held.kept);
    if (kept == KeepOutcome::noMemory) return GridOutcome::noMemory;
    if (kept == KeepOutcome::stopped) return GridOutcome::stopped;
    results.kernelSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - kernelStart).count();
    results.wholeKernels = held.kept.whole;

    held.problems.resize(static_cast<std::size_t>(foldCount));
    for (int32_t f = 0; f < foldCount; ++f) {
        if (!obtainFoldProblem(set, folds, f + 1, allocator, held.problems[f])) return GridOutcome::noMemory;
    }
    const bool alongMu = options.chainAlongMu && !options.cellUnits;
    const std::vector<CellIndex> chain = chainCells(Cs, CCount, muCount, alongMu);
    // With 3 Cs and 4 mus, a fold gets 4 chains of 3 cells by default, 1 chain of 12 along mu, or
    // 12 chains of 1 with cellUnits, which overrides chainAlongMu.
    const int32_t chainsPerFold = options.cellUnits ? CCount * muCount : alongMu ? 1 : muCount;
    const int32_t chainLength = options.cellUnits ? 1 : alongMu ? CCount * muCount : CCount;
    const bool oneFold = options.onlyFold >= 1 && options.onlyFold <= foldCount;
    const int32_t firstFold = oneFold ? options.onlyFold - 1 : 0;
    const int32_t unitFolds = oneFold ? 1 : foldCount;
    // Sized once, before the rounds take pointers to the units; growing it later would leave those
    // pointers dangling.
    held.units.resize(static_cast<std::size_t>(unitFolds) * chainsPerFold);
    for (int32_t f = firstFold; f < firstFold + unitFolds; ++f) {
        for (int32_t k = 0; k < chainsPerFold; ++k) {
            Unit& u = held.units[static_cast<std::size_t>(f - firstFold) * chainsPerFold + k];
            u.fold = f;
            u.chain = chain.data() + static_cast<std::size_t>(k) * chainLength;
            u.chainLength = chainLength;
            const FoldProblem& problem = held.problems[f];
            const bool obtained = obtainCell(held.kept, problem, options.tolerance, allocator, u.cell);
            u.cell.warmStart = options.warmStart;
            if (!obtained ||
                !obtain(allocator, taskCount, u.bias) ||
                !obtain(allocator, static_cast<std::size_t>(problem.testCount), u.values)) {
                return GridOutcome::noMemory;
            }
        }
    }
    const auto unitCount = static_cast<int32_t>(held.units.size());
    // Not whole: a lane of columns per unit running at a time, the budget
    // shared among them.
    const int32_t laneCount = held.kept.whole ? 0 : std::max(1, std::min(threads, unitCount));
    held.lanes.resize(static_cast<std::size_t>(laneCount));
    for (int32_t l = 0; l < laneCount; ++l) {
        // The clamp keeps the cast within int32_t and gives a lane two columns even if the budget
        // is smaller, so a tiny budget can be exceeded. For 1000 MB, 4 lanes and columns of 808000
        // bytes, a lane gets 262144000 / 808000, cut to 324 slots.
        const double slots = budget / laneCount / columnBytes(held.kept);
        const auto slotCount = static_cast<int32_t>(std::max(2.0, std::min(slots, 1e9)));
        if (!obtainLane(held.kept, slotCount, allocator, held.lanes[l])) return GridOutcome::noMemory;
    }

    Grid g;
    g.set = &set;
    g.taskCount = taskCount;
    g.Cs = Cs;
    g.mus = mus;
    g.CCount = CCount;
    g.muCount = muCount;
    g.foldCount = foldCount;
    g.limit = options.maxIterations > 0 ? options.maxIterations : defaultFastIterationLimit(set.sampleCount);
    // At least 1, since with 0 runUnit would never enter its loop and the rounds would go on
    // without end.
    g.roundWork = std::max<int64_t>(1, options.roundWork);
    g.results = &results;
    g.problems = held.problems.data();

    std::vector<Unit*> open;
    while (true) {
        open.clear();
        int64_t done = 0;
        for (Unit& u : held.units) {
            // position counts finished cells only, so after a failed unit the reported count ends
            // below the total.
            done += u.position;
            if (!u.done) open.push_back(&u);
        }
        const auto total = static_cast<int64_t>(held.units.size()) * chainLength;
        if (progress.report != nullptr) progress.report(progress.context, done, total);
        // Tested before the stop check, so a grid whose last unit has just finished is not
        // reported as stopped.
        if (open.empty()) break;
        if (stopAsked(stop)) return GridOutcome::stopped;
        const auto openCount = static_cast<int64_t>(open.size());
        if (laneCount == 0) {
            forEachRange(&team, openCount, 1, [&](int64_t from, int64_t to) {
                for (int64_t q = from; q < to; ++q) runUnit(g, *open[q], nullptr);
            });
        } else {
            // Each lane serves its units one after another on a single thread, so its LRU needs no
            // lock. With 3 lanes and 7 open units, lane 0 runs units 0, 3, 6, lane 1 runs 1, 4 and
            // lane 2 runs 2, 5. A unit may change lanes between rounds as others finish.
            const int64_t lanes = std::min<int64_t>(laneCount, openCount);
            forEachRange(&team, lanes, 1, [&](int64_t from, int64_t to) {
                for (int64_t l = from; l < to; ++l) {
                    for (int64_t q = l; q < openCount; q += lanes) runUnit(g, *open[q], &held.lanes[l]);
                }
            });
        }
    }
    results.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A failure is reported only here, after the other units have run to their end, so their
    // results are complete.
    for (const Unit& u : held.units) {
        if (u.failed) return GridOutcome::iterationLimitReached;
    }
    return GridOutcome::converged;
}

}  // namespace quorvel
