/*
 * Runs a grid of C and mu values over cross-validation folds, using the single fit's checks and
 * task grouping. The call is checked while its columns are copied, the copies are regrouped by
 * task, and one solveGrid call fills buffers sized here in advance. Folds are carried from the
 * caller's row order into sample order before solving, and decision values are carried back
 * afterwards, both through grouped.order. An outcome other than convergence empties the output
 * again.
 */
#include "grid_entry.h"

#include <cmath>
#include <limits>

#include "grouped_samples.h"
#include "thread_count.h"

namespace quorvel::python {

namespace {

// An empty list is refused like one with a zero, a negative value or a NaN, so the grid has at
// least one point on each axis.
bool allAboveZero(const std::vector<double>& values) {
    for (double v : values) {
        if (!(v > 0.0)) return false;
    }
    return !values.empty();
}

// The labels, task ids and folds of a call, each read once from the
// caller's arrays, as fit reads them: the copies checked are the copies
// used, whatever another thread writes into the arrays meanwhile.
struct GridColumns {
    FitColumns fit;
    std::vector<int32_t> folds;
    // The highest fold number met, not how many differ: folds 0, 1 and 3 give 3.
    int32_t foldCount = 0;
};

// checkGridCall's sentence, having copied what it checked into columns.
const char* readGridCall(const GridCall& call, GridColumns& columns) {
    FitCall fit;
    fit.X = call.X;
    fit.labels = call.labels;
    fit.taskIds = call.taskIds;
    fit.taskCount = call.taskCount;
    fit.kernels.sharedKernel = call.sharedKernel;
    fit.kernels.taskKernel = call.taskKernel;
    // With Solver::exact the tolerance would go unchecked. C and mu are not set in this FitCall,
    // since the grid's own lists are checked below.
    fit.solver = Solver::fast;
    fit.tolerance = call.options.tolerance;
    fit.threads = call.options.threads;
    if (const char* message = readFitCall(fit, columns.fit)) return message;
    if (call.folds.length != call.X.rows) return "The folds must be one per row of X.";
    columns.folds.resize(static_cast<std::size_t>(call.folds.length));
    for (int64_t i = 0; i < call.folds.length; ++i) {
        const int32_t f = columns.folds[static_cast<std::size_t>(i)] = call.folds.at(i);
        if (f < 0) return "Every fold must be 0 (in no fold) or more.";
        if (f > columns.foldCount) columns.foldCount = f;
    }
    if (columns.foldCount < 1) return "No row is in a fold: give folds from 1 up.";
    if (!allAboveZero(call.Cs)) return "Give at least one C, every one above 0.";
    if (!allAboveZero(call.mus)) return "Give at least one mu, every one above 0.";
    if (call.options.onlyFold < 0 || call.options.onlyFold > columns.foldCount) {
        return "only_fold must be 0 (every fold) or one of the folds.";
    }
    // The negated test catches NaN, and isfinite the infinity that passes it.
    if (!(call.options.cacheMB >= 0.0) || !std::isfinite(call.options.cacheMB)) {
        return "The cache size must be a finite number of megabytes, 0 or more.";
    }
    return nullptr;
}

}  // namespace

const char* checkGridCall(const GridCall& call) {
    GridColumns columns;
    return readGridCall(call, columns);
}

FitResult solveGridCall(const GridCall& call, const StopCheck& stop, GridOutput& output) {
    output = GridOutput{};
    GridColumns columns;
    if (const char* message = readGridCall(call, columns)) return {FitOutcome::badCall, message};
    GroupedSamples grouped;
    const auto taskCount = static_cast<int32_t>(call.taskCount);
    const int64_t rows = call.X.rows;
    groupByTask(call.X, {columns.fit.labels.data(), rows, 1}, {columns.fit.taskIds.data(), rows, 1}, taskCount,
                grouped);
    BuiltSamples built;
    if (buildSamples(grouped, BuildFor::prediction, built) != Status::ok) {
        return {FitOutcome::noMemory, "Not enough memory."};
    }
    const auto n = static_cast<std::size_t>(rows);
    // The folds in the samples' order (grouped by task).
    std::vector<int32_t> folds(n);
    // order[k] is the caller's row of sample k: with order {1, 0, 2}, sample 0 takes the fold of
    // row 1.
    for (std::size_t k = 0; k < n; ++k) folds[k] = columns.folds[static_cast<std::size_t>(grouped.order[k])];
    const int32_t foldCount = columns.foldCount;
    const std::size_t C = call.Cs.size(), M = call.mus.size(), K = static_cast<std::size_t>(foldCount);
    const auto T = static_cast<std::size_t>(taskCount);
    output.foldCount = foldCount;
    // With 2 Cs, 3 mus, 5 folds and 4 tasks these four hold 120, 20, 30 and 30 values; tested
    // varies only by fold and task.
    output.wrong.resize(C * M * K * T);
    output.tested.resize(K * T);
    output.objective.resize(C * M * K);
    output.iterations.resize(C * M * K);
    std::vector<double> decision(call.decision ? C * M * n : 0);
    GridResults results;
    results.wrong = output.wrong.data();
    results.tested = output.tested.data();
    results.objective = output.objective.data();
    results.iterations = output.iterations.data();
    // The null is set explicitly because data() of the empty staging vector need not be null.
    results.decision = call.decision ? decision.data() : nullptr;
    const GridOutcome outcome = solveGrid(built.set, T, call.sharedKernel, call.taskKernel, call.Cs.data(),
                                          static_cast<int32_t>(C), call.mus.data(), static_cast<int32_t>(M),
                                          folds.data(), foldCount, call.options, stop, GridProgress{},
                                          built.allocator, results);
    switch (outcome) {
        case GridOutcome::converged: break;
        case GridOutcome::stopped: output = GridOutput{}; return {FitOutcome::stopped, "Training was interrupted."};
        case GridOutcome::noMemory: output = GridOutput{}; return {FitOutcome::noMemory, "Not enough memory."};
        case GridOutcome::iterationLimitReached:
            output = GridOutput{};
            return {FitOutcome::notConverged, "Training did not converge."};
    }
    if (call.decision) {
        // Back to the caller's rows.
        output.decision.resize(C * M * n);
        for (std::size_t k = 0; k < n; ++k) {
            const auto row = static_cast<std::size_t>(grouped.order[k]);
            // Each sample's C * M values are contiguous. With 2 Cs and 3 mus, sample 4 from row 1
            // moves from 24..29 to 6..11.
            for (std::size_t q = 0; q < C * M; ++q) output.decision[q + C * M * row] = decision[q + C * M * k];
        }
    }
    // The vectors were filled through pointers, but these three sit in results itself and must be
    // copied.
    output.seconds = results.seconds;
    output.kernelSeconds = results.kernelSeconds;
    output.wholeKernels = results.wholeKernels;
    return {FitOutcome::trained, nullptr};
}

}  // namespace quorvel::python
