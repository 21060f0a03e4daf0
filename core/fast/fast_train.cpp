#include "fast_train.h"

#include <algorithm>
#include <chrono>

#include "fast_solver.h"
#include "thread_count.h"

namespace quorvel {

namespace {

// Updates between two shrinking passes (LIBSVM's counter).
int64_t shrinkingInterval(uint32_t sampleCount) { return std::min<int64_t>(sampleCount, 1000); }

// LIBSVM's main loop: shrink now and then, select a pair, update it; when
// no task violates the tolerance on the active set, rebuild the gradient of
// the shrunk samples and select again over all of them.
FastOutcome solve(FastSolver& solver, const StopCheck& stop, int64_t limit, FastInfo& info) {
    const int64_t interval = shrinkingInterval(solver.set->sampleCount);
    int64_t counter = interval;
    while (true) {
        if (stopAsked(stop)) return FastOutcome::stopped;
        if (--counter == 0) {
            counter = interval;
            if (solver.options.shrinking) shrink(solver);
        }
        WorkingSet pair = selectWorkingSet(solver);
        if (solver.outOfMemory) return FastOutcome::noMemory;
        if (pair.i < 0 && !pair.violated) {
            if (solver.activeCount == static_cast<int32_t>(solver.set->sampleCount)) return FastOutcome::converged;
            reconstructGradient(solver);
            pair = selectWorkingSet(solver);
            if (solver.outOfMemory) return FastOutcome::noMemory;
            if (pair.i < 0 && !pair.violated) return FastOutcome::converged;
            counter = 1;
        }
        // A task that violates the tolerance yet offers no pair has a NaN in
        // its gradients: no update can help, so training ends as at the limit.
        if (pair.i < 0 || info.iterations >= limit) return FastOutcome::iterationLimitReached;
        ++info.iterations;
        updatePair(solver, pair);
        if (solver.outOfMemory) return FastOutcome::noMemory;
    }
}

}  // namespace

int64_t defaultFastIterationLimit(uint32_t sampleCount) {
    return std::max<int64_t>(10000000, 100 * static_cast<int64_t>(sampleCount));
}

FastOutcome trainFast(const SampleSet& set, std::size_t taskCount, const KernelSetup& kernels, double C,
                      const FastOptions& options, const StopCheck& stop, double* alpha, double* taskBias,
                      FastInfo& info) {
    return trainFast(set, taskCount, kernels, C, options, stop, libraryAllocator(), alpha, taskBias, info);
}

FastOutcome trainFast(const SampleSet& set, std::size_t taskCount, const KernelSetup& kernels, double C,
                      const FastOptions& options, const StopCheck& stop, const Allocator& allocator, double* alpha,
                      double* taskBias, FastInfo& info) {
    return trainFast(set, taskCount, kernels, C, options, stop, allocator, libraryAllocator(), alpha, taskBias, info);
}

FastOutcome trainFast(const SampleSet& set, std::size_t taskCount, const KernelSetup& kernels, double C,
                      const FastOptions& options, const StopCheck& stop, const Allocator& allocator,
                      const Allocator& columnMemory, double* alpha, double* taskBias, FastInfo& info) {
    const auto start = std::chrono::steady_clock::now();
    info = FastInfo{};
    for (std::size_t t = 0; t < taskCount; ++t) taskBias[t] = 0.0;
    if (set.sampleCount == 0) return stopAsked(stop) ? FastOutcome::stopped : FastOutcome::converged;
    FastSolver solver;
    if (!obtainSolver(set, kernels, C, options, allocator, columnMemory, alpha, solver)) return FastOutcome::noMemory;
    // Its workers, if any start, end with this call.
    ThreadTeam team(options.threads > 0 ? options.threads : defaultThreadCount(), options.pieceWork);
    solver.team = &team;
    const int64_t limit =
        options.maxIterations > 0 ? options.maxIterations : defaultFastIterationLimit(set.sampleCount);
    const FastOutcome outcome = solve(solver, stop, limit, info);
    if (outcome == FastOutcome::noMemory) {
        releaseSolver(allocator, solver);
        return outcome;
    }
    // The gradient of every sample, for the biases and the objective.
    reconstructGradient(solver);
    if (outcome == FastOutcome::converged) computeBiases(solver, taskCount, taskBias);
    info.objective = dualObjective(solver);
    info.maxViolation = maxViolation(solver);
    info.cacheHitRate = solver.cache.lookups > 0 ? static_cast<double>(solver.cache.hits) /
                                                       static_cast<double>(solver.cache.lookups)
                                                 : 0.0;
    releaseSolver(allocator, solver);
    info.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

}  // namespace quorvel
