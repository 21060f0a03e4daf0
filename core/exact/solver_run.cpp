/*
 * Computes decision values and errors during a solver run and keeps the shared state that makes
 * them cheap. The constructor marks the bound entries of the error cache and feeds the starting
 * multipliers through noteMultiplier, which keeps the bit sets, their counts and the sorted
 * non-bound list in agreement. An error request is answered from the error cache where it can be;
 * otherwise the decision value is summed in chunks over the samples with a positive multiplier and
 * remembered. Because noteMultiplier compares the new multiplier with the one still in the state,
 * it has to be called before alpha is written.
 */
#include "solver_run.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>

#include "library_exp.h"

namespace quorvel {

namespace {

// Stops at the first infinity or NaN. Such a feature minus itself is NaN, so the row's squared
// distance to itself would not be +0.0 and the constant self kernels would not hold for it.
bool everyFeatureFinite(const SampleSet& set) {
    for (uint32_t k = 0; k < set.sampleCount; ++k) {
        for (int32_t m = 0; m < set.dimension; ++m) {
            if (!std::isfinite(set.rows[k][m])) return false;
        }
    }
    return true;
}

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
    linear.usable = false;
    // A run without the memo ends its setup here with haveBits still false, so decision values
    // scan the multipliers and both counts answer with the sample count.
    if (!memo) return;
    prepareLinearBound(linear, training);
    const SolverState& state = training.state;
    for (uint32_t i = 0; i < training.set.sampleCount; ++i) {
        // Non-bound entries keep their errors: runError returns them as they stand, and
        // noteMultiplier copies them into the list below.
        if (!isNonBound(state.alpha[i], state.C)) state.errorCache[i] = noMemo();
    }
    // Rounds up to whole words: 130 samples give 193 / 64 = 3. The 64-bit sum cannot wrap for a
    // large 32-bit sample count.
    bits.words = static_cast<int32_t>((uint64_t{training.set.sampleCount} + 63) / 64);
    // One allocation holds both bit sets, the positive one in the first half and the non-bound one
    // in the second. If any request fails, haveBits stays false and none of the arrays is used.
    haveBits = bits.storage.obtain(2 * static_cast<std::size_t>(bits.words)) &&
               bits.listStorage.obtain(training.set.sampleCount) && bits.errorStorage.obtain(training.set.sampleCount);
    if (!haveBits) return;
    bits.nonBoundList = bits.listStorage.data();
    bits.nonBoundErrors = bits.errorStorage.data();
    bits.positive = bits.storage.data();
    bits.nonBound = bits.positive + bits.words;
    // Scratch comes uninitialized, and noteMultiplier reads a sample's old bits to adjust the
    // counts, so the words must start at zero.
    for (int32_t w = 0; w < 2 * bits.words; ++w) bits.positive[w] = 0;
    // Ascending order makes each new non-bound sample land at the end of the list, so no tail is
    // moved while it is filled.
    for (uint32_t i = 0; i < training.set.sampleCount; ++i) {
        noteMultiplier(*this, static_cast<int32_t>(i), state.alpha[i]);
    }
    prepareGaussianCheck(gaussian, *this);
}

bool worthEnclosing(const SolverRun& run, int32_t k) {
    const SolverState& state = run.training.state;
    return (run.linear.usable || run.gaussian.usable) && !isNonBound(state.alpha[k], state.C) &&
           isNoMemo(state.errorCache[k]);
}

void noteMultiplier(SolverRun& run, int32_t k, double alpha) {
    if (!run.haveBits) return;
    // The state still holds the old multiplier here. A change from 0.3 to 0.5 keeps the sample in
    // the positive set and does not make the list stale; a change from 0 to 0.5 does.
    if ((alpha > 0.0) != (run.training.state.alpha[k] > 0.0)) run.gaussian.listStale = true;
    noteChangedMultiplier(run.gaussian, k);
    const uint64_t bit = uint64_t{1} << (k & 63);
    uint64_t& positive = run.bits.positive[k >> 6];
    uint64_t& nonBound = run.bits.nonBound[k >> 6];
    const uint64_t wasPositive = positive & bit, wasNonBound = nonBound & bit;
    positive = alpha > 0.0 ? positive | bit : positive & ~bit;
    nonBound = isNonBound(alpha, run.training.state.C) ? nonBound | bit : nonBound & ~bit;
    run.bits.positiveCount += static_cast<int64_t>((positive & bit) != 0) - static_cast<int64_t>(wasPositive != 0);
    int32_t* list = run.bits.nonBoundList;
    double* errors = run.bits.nonBoundErrors;
    const double error = run.training.state.errorCache[k];
    // Membership in the non-bound set is unchanged, so the list stays as it is and at most the
    // copied error needs refreshing.
    if (((nonBound & bit) != 0) == (wasNonBound != 0)) {
        if (wasNonBound != 0) errors[firstNonBoundFrom(run, k)] = error;
        return;
    }
    // At most the two samples of a step change: a move of the list's tail,
    // a few hundred bytes to a few kilobytes.
    const auto count = static_cast<int32_t>(run.bits.nonBoundCount);
    // For a leaving sample this is its own position, for an entering one the position of the first
    // larger index. With the list 3, 8, 12, entering 9 gives at = 2 and moves one entry up;
    // leaving 8 gives at = 1 and moves one entry down.
    const int32_t at = firstNonBoundFrom(run, k);
    const auto after = static_cast<std::size_t>(count - at);
    if (wasNonBound != 0) {
        std::memmove(list + at, list + at + 1, sizeof(int32_t) * (after - 1));
        std::memmove(errors + at, errors + at + 1, sizeof(double) * (after - 1));
        run.bits.nonBoundCount = count - 1;
    } else {
        std::memmove(list + at + 1, list + at, sizeof(int32_t) * after);
        std::memmove(errors + at + 1, errors + at, sizeof(double) * after);
        list[at] = k;
        errors[at] = error;
        run.bits.nonBoundCount = count + 1;
    }
}

int32_t nextMembers(const uint64_t* set, int32_t& from, int32_t end, int32_t* out, int32_t max) {
    int32_t count = 0;
    while (from < end) {
        const int32_t w = from >> 6;
        const int32_t base = w << 6;
        // Drops members below from: 70 lies in word 1, whose base is 64, so the lowest 6 bits are
        // cleared.
        uint64_t word = set[w] & (~uint64_t{0} << (from & 63));
        // Drops members at or past end: with end 130 and base 128 two bits stay. The test also
        // avoids a shift by 64, which is undefined.
        if (end - base < 64) word &= (uint64_t{1} << (end - base)) - 1;
        for (; word != 0; word &= word - 1) {
            if (count == max) {
                // Leaves from at the first member not handed out, so the next call resumes there
                // without loss or repetition.
                from = base + std::countr_zero(word);
                return count;
            }
            out[count++] = base + std::countr_zero(word);
        }
        from = base + 64;
    }
    // The last step of base + 64 can overshoot end; callers compare from with their limit and get
    // exactly end.
    from = end;
    return count;
}

int32_t firstNonBoundFrom(const SolverRun& run, int32_t first) {
    const int32_t* list = run.bits.nonBoundList;
    return static_cast<int32_t>(std::lower_bound(list, list + run.bits.nonBoundCount, first) - list);
}

int64_t positiveCount(const SolverRun& run) {
    return run.haveBits ? run.bits.positiveCount : static_cast<int64_t>(run.training.set.sampleCount);
}

int64_t nonBoundCount(const SolverRun& run) {
    return run.haveBits ? run.bits.nonBoundCount : static_cast<int64_t>(run.training.set.sampleCount);
}

void blockRun(const int32_t* indices, int32_t count, const TaskBlock& block, int32_t& from, int32_t& to) {
    // Testing count first keeps indices[0] from being read in an empty list. A list wholly inside
    // the block needs no search.
    if (count == 0 || (indices[0] >= block.first && indices[count - 1] <= block.last)) {
        from = 0;
        to = count;
        return;
    }
    // Lists can hold every sample (the Gaussian check's): halve the range.
    from = static_cast<int32_t>(std::lower_bound(indices, indices + count, block.first) - indices);
    // For a block 10 to 19 and indices 4, 11, 15, 30 this gives from = 1 and to = 3. With no
    // sample in the block, from equals to.
    to = static_cast<int32_t>(std::upper_bound(indices + from, indices + count, block.last) - indices);
}

// Each exp is taken right where the sum needs it: the additions of one
// term wait on the previous one, but the next exp does not, so the
// processor overlaps the two instead of running them one after the other.
// The sum runs in ascending sample order as ever.
double gaussianTermsSum(const SolverRun& run, const int32_t* indices, int32_t count, int32_t from, int32_t to,
                        double* distance, double sum) {
    const double* alpha = run.training.state.alpha;
    const double* labels = run.training.set.labels;
    const double inverseMu = run.inverseMu;
    const double scale = run.training.kernels.sharedKernel.width * run.training.kernels.sharedKernel.width;
    double* args = distance;
    // The exponents overwrite the distances in the same buffer, so the caller cannot use the
    // distances afterwards.
    for (int32_t j = 0; j < count; ++j) args[j] = (distance[j] * gaussianExponentFactor) / scale;
    int32_t j = 0;
    for (; j < from; ++j) {
        const int32_t c = indices[j];
        sum = sum + libraryExp(args[j]) * (labels[c] * alpha[c]);
    }
    // One exp serves both terms of a sample of the same task. They are added separately, since
    // folding them into one factor would round differently and break the bit-for-bit match with
    // addDecisionTerms.
    for (; j < to; ++j) {
        const int32_t c = indices[j];
        const double value = libraryExp(args[j]);
        sum = sum + value * (labels[c] * alpha[c]);
        sum = sum + value * ((inverseMu * alpha[c]) * labels[c]);
    }
    for (; j < count; ++j) {
        const int32_t c = indices[j];
        sum = sum + libraryExp(args[j]) * (labels[c] * alpha[c]);
    }
    return sum;
}

// In ascending sample order: the shared term of each contributor, and the
// task term right after it for k's own task.
double addDecisionTerms(const SolverRun& run, const int32_t* indices, int32_t count, int32_t from, int32_t to,
                        const double* shared, const double* own, double sum) {
    const double* alpha = run.training.state.alpha;
    const double* labels = run.training.set.labels;
    const double inverseMu = run.inverseMu;
    int32_t j = 0;
    for (; j < from; ++j) {
        const int32_t c = indices[j];
        sum = sum + shared[j] * (labels[c] * alpha[c]);
    }
    for (; j < to; ++j) {
        const int32_t c = indices[j];
        sum = sum + shared[j] * (labels[c] * alpha[c]);
        sum = sum + own[j] * ((inverseMu * alpha[c]) * labels[c]);
    }
    for (; j < count; ++j) {
        const int32_t c = indices[j];
        sum = sum + shared[j] * (labels[c] * alpha[c]);
    }
    return sum;
}

// Looking up the block may write the run's remembered block, so it happens here, outside the
// computation that takes the run as const.
double runDecisionValue(SolverRun& run, int32_t k) { return blockDecisionValue(run, k, runBlock(run, k)); }

double blockDecisionValue(const SolverRun& run, int32_t k, const TaskBlock& block) {
    const SampleSet& set = run.training.set;
    const KernelSetup& kernels = run.training.kernels;
    const double* alpha = run.training.state.alpha;
    const double* row = set.rows[k];
    const int32_t n = static_cast<int32_t>(set.sampleCount);
    int32_t indices[chunk];
    double dot[chunk], distance[chunk], sharedValues[chunk], taskValues[chunk];
    const RawSums sums{run.plan.needDot ? dot : nullptr, run.plan.needDistance ? distance : nullptr};
    double sum = 0.0;
    int32_t i = 0;
    while (i < n) {
        // The next samples with a positive multiplier: no other contributes.
        int32_t count = 0;
        if (run.haveBits) {
            count = nextMembers(run.bits.positive, i, n, indices, chunk);
        } else {
            // Writes each index and advances count only for a positive multiplier, so a skipped
            // sample's slot is overwritten by the next. The write stays in range because count is
            // below chunk.
            for (; i < n && count < chunk; ++i) {
                indices[count] = i;
                count += alpha[i] > 0.0 ? 1 : 0;
            }
        }
        rawSums(FixedRow::second, row, set.rows, indices, count, set.dimension, sums);
        int32_t from, to;
        blockRun(indices, count, block, from, to);
        // A linear kernel shared by both terms takes the general path below, where own simply
        // points at the shared values.
        if (run.plan.sameValues && !isLinear(kernels.sharedKernel)) {
            sum = gaussianTermsSum(run, indices, count, from, to, distance, sum);
            continue;
        }
        const double* shared = kernelValues(kernels.sharedKernel, dot, distance, 0, count, sharedValues);
        // Computed kernel values for the task term are needed just for positions from to to - 1,
        // the ones addDecisionTerms reads from own.
        const double* own =
            run.plan.sameValues ? shared : kernelValues(kernels.taskKernel, dot, distance, from, to, taskValues);
        sum = addDecisionTerms(run, indices, count, from, to, shared, own, sum);
    }
    // Task ids count from 1, so task 1 reads taskBias[0].
    return sum + run.training.state.taskBias[set.taskIds[k] - 1];
}

double runError(SolverRun& run, int32_t k) {
    SolverState& state = run.training.state;
    if (isNonBound(state.alpha[k], state.C)) return state.errorCache[k];
    // Without the memo a bound entry is not a current error, so it is read here only when the memo
    // is on and the mark is gone.
    if (run.memo && !isNoMemo(state.errorCache[k])) return state.errorCache[k];
    // On a team, split over its threads: the calling thread waits for this error.
    double parted;
    if (run.memo && exactErrorOnTeam(run, k, parted)) {
        rememberError(run, k, parted);
        return parted;
    }
    const double error = runDecisionValue(run, k) - run.training.set.labels[k];
    if (run.memo) rememberError(run, k, error);
    return error;
}

void rememberError(SolverRun& run, int32_t k, double error) {
    run.training.state.errorCache[k] = error;
    if (run.memoCount < SolverRun::memoListSize) run.memoList[run.memoCount] = k;
    // Counts on past the list's size, which is how forgetBoundErrors learns that the list is
    // incomplete.
    ++run.memoCount;
}

void forgetBoundErrors(SolverRun& run) {
    forgetIntervals(run.gaussian);
    if (!run.memo || run.memoCount == 0) return;
    SolverState& state = run.training.state;
    // With 600 memos written, the list holds only the first 512, so the other branch marks every
    // bound entry instead. Called after a step had stored a new non-bound error, this branch could
    // overwrite it with the mark if that sample was listed.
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
    // The starting block 0 to -1 contains no sample, so the first call always looks its block up.
    if (task != run.blockTask || k < run.block.first || k > run.block.last) {
        run.block = taskBlockOf(run.training.set, k);
        run.blockTask = task;
    }
    return run.block;
}

}  // namespace quorvel
