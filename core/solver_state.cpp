/*
 * Evaluates the decision function and its error for one sample from the multipliers, labels and
 * task biases; sampleError falls back on decisionValue when it can't use the cache.
 */
#include "solver_state.h"

namespace quorvel {

Status obtainTaskBias(const Allocator& allocator, std::size_t taskCount, SolverState& state) {
    state.taskCount = taskCount;
    return obtain(allocator, taskCount, state.taskBias) ? Status::ok : Status::noMemoryForErrorCache;
}

double decisionValue(const Training& training, int32_t k) {
    const SampleSet& set = training.set;
    const KernelSetup& kernels = training.kernels;
    const double* alpha = training.state.alpha;
    const double inverseMu = 1.0 / kernels.mu;
    const int32_t task = set.taskIds[k];
    const double* row = set.rows[k];
    double sum = 0.0;
    for (uint32_t i = 0; i < set.sampleCount; ++i) {
        // Written negated so that a NaN multiplier is skipped too.
        if (!(alpha[i] > 0.0)) continue;
        const double* other = set.rows[i];
        sum = sum + kernelValue(other, row, set.dimension, kernels.sharedKernel) * (set.labels[i] * alpha[i]);
        // Same-task pairs add a second term: mu 2, alpha 0.5, label -1 weigh the task kernel by
        // -0.25.
        if (set.taskIds[i] == task) {
            sum = sum + kernelValue(other, row, set.dimension, kernels.taskKernel) *
                            ((inverseMu * alpha[i]) * set.labels[i]);
        }
    }
    // Task ids start at 1: task 1 reads taskBias[0].
    return sum + training.state.taskBias[task - 1];
}

double sampleError(const Training& training, int32_t k) {
    const SolverState& state = training.state;
    // Cached errors must be current for non-bound samples, since they're returned unchecked.
    if (isNonBound(state.alpha[k], state.C)) return state.errorCache[k];
    return decisionValue(training, k) - training.set.labels[k];
}

}  // namespace quorvel
