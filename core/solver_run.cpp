/*
 * Gives a solver run its kernel plan and constants and supplies the prediction errors that pair
 * steps read. Errors of non-bound samples come from the maintained error cache; those of bound
 * samples are summed over the training set and, with memo on, parked in their otherwise idle cache
 * slots. Such a parked error holds only until multipliers or a bias move, so pairStepInRun calls
 * forgetBoundErrors before it stores the new multipliers.
 */
#include "solver_run.h"

#include <cmath>

namespace quorvel {

namespace {

// One NaN or infinity makes this false; selfKernel then computes a row's distance to itself
// instead of using the constant.
bool everyFeatureFinite(const SampleSet& set) {
    for (uint32_t k = 0; k < set.sampleCount; ++k) {
        for (int32_t m = 0; m < set.dimension; ++m) {
            if (!std::isfinite(set.rows[k][m])) return false;
        }
    }
    return true;
}

// Samples at a time whose kernel values are computed side by side.
constexpr int32_t chunk = 128;

}  // namespace

SolverRun::SolverRun(Training& training, bool memo)
    : training(training),
      plan(planKernels(training.kernels)),
      inverseMu(1.0 / training.kernels.mu),
      twoOverMu(2.0 / training.kernels.mu),
      memo(memo),
      // The check costs a pass over the rows, worth it only for a whole run.
      rowsFinite(memo && everyFeatureFinite(training.set)),
      sharedSelfGaussian(kernelFromRaw(training.kernels.sharedKernel, 0.0, 0.0)),
      taskSelfGaussian(kernelFromRaw(training.kernels.taskKernel, 0.0, 0.0)) {
    if (!memo) return;
    const SolverState& state = training.state;
    // runError takes anything but noMemo() in a bound sample's slot for a known error, so these
    // slots must be marked first.
    for (uint32_t i = 0; i < training.set.sampleCount; ++i) {
        if (!isNonBound(state.alpha[i], state.C)) state.errorCache[i] = noMemo();
    }
}

double runDecisionValue(SolverRun& run, int32_t k) {
    const SampleSet& set = run.training.set;
    const KernelSetup& kernels = run.training.kernels;
    const double* alpha = run.training.state.alpha;
    const int32_t task = set.taskIds[k];
    const double* row = set.rows[k];
    const int32_t n = static_cast<int32_t>(set.sampleCount);
    int32_t indices[chunk];
    double dot[chunk], distance[chunk];
    const RawSums sums{run.plan.needDot ? dot : nullptr, run.plan.needDistance ? distance : nullptr};
    double sum = 0.0;
    int32_t i = 0;
    while (i < n) {
        // The next samples with a positive multiplier: no other contributes.
        int32_t count = 0;
        // Chunks count contributing samples, not indices: 300 positive multipliers go as 128, 128
        // and 44.
        for (; i < n && count < chunk; ++i) {
            if (alpha[i] > 0.0) indices[count++] = i;
        }
        rawSums(FixedRow::second, row, set.rows, indices, count, set.dimension, sums);
        for (int32_t j = 0; j < count; ++j) {
            const int32_t c = indices[j];
            const double shared = kernelAt(kernels.sharedKernel, dot, distance, j);
            sum = sum + shared * (set.labels[c] * alpha[c]);
            if (set.taskIds[c] == task) {
                const double own = run.plan.sameValues ? shared : kernelAt(kernels.taskKernel, dot, distance, j);
                // Products and additions keep this grouping and ascending order; regrouping could
                // change the last bits of the sum.
                sum = sum + own * ((run.inverseMu * alpha[c]) * set.labels[c]);
            }
        }
    }
    return sum + run.training.state.taskBias[task - 1];
}

double runError(SolverRun& run, int32_t k) {
    SolverState& state = run.training.state;
    if (isNonBound(state.alpha[k], state.C)) return state.errorCache[k];
    if (run.memo && !isNoMemo(state.errorCache[k])) return state.errorCache[k];
    const double error = runDecisionValue(run, k) - run.training.set.labels[k];
    if (run.memo) {
        state.errorCache[k] = error;
        if (run.memoCount < SolverRun::memoListSize) run.memoList[run.memoCount] = k;
        // Counts on past the list's capacity, which tells forgetBoundErrors that the list is
        // incomplete.
        ++run.memoCount;
    }
    return error;
}

void forgetBoundErrors(SolverRun& run) {
    if (!run.memo || run.memoCount == 0) return;
    SolverState& state = run.training.state;
    // Listed samples are still bound here, as multipliers change only after this call; otherwise a
    // maintained error would be erased. An overflowed list requires the full scan.
    if (run.memoCount <= SolverRun::memoListSize) {
        for (int32_t j = 0; j < run.memoCount; ++j) state.errorCache[run.memoList[j]] = noMemo();
    } else {
        for (uint32_t i = 0; i < run.training.set.sampleCount; ++i) {
            if (!isNonBound(state.alpha[i], state.C)) state.errorCache[i] = noMemo();
        }
    }
    run.memoCount = 0;
}

TaskBlock runBlock(SolverRun& run, int32_t k) {
    const int32_t task = run.training.set.taskIds[k];
    // Both ends of the block are inclusive; consecutive queries inside it reuse the last lookup.
    if (task != run.blockTask || k < run.block.first || k > run.block.last) {
        run.block = taskBlockOf(run.training.set, k);
        run.blockTask = task;
    }
    return run.block;
}

}  // namespace quorvel
