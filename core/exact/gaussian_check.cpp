#include "gaussian_check.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "exp_enclosure.h"
#include "kernel_batch.h"
#include "linear_bound.h"
#include "solver_run.h"

namespace quorvel {

namespace {

constexpr double unitRoundoff = DBL_EPSILON / 2;  // 2^-53

bool finiteLabels(const SampleSet& set) {
    for (uint32_t i = 0; i < set.sampleCount; ++i) {
        if (!std::isfinite(set.labels[i])) return false;
    }
    return true;
}

// p + offset, or null for an array the run does not keep.
const double* offsetOf(const double* p, int32_t offset) { return p == nullptr ? nullptr : p + offset; }

// Brings the list up to date with the few multipliers written since it
// was gathered (changed), each of which may have joined or left it; their
// weights move along with the others' and are formed by formWeights.
void updateContributors(const SolverRun& run, GaussianCheck& check) {
    const double* alpha = run.training.state.alpha;
    int32_t total = check.contributors;
    for (int32_t m = 0; m < check.changedCount; ++m) {
        const int32_t k = check.changed[m];
        int32_t* const end = check.indices + total;
        const int32_t j = static_cast<int32_t>(std::lower_bound(check.indices, end, k) - check.indices);
        const bool listed = j < total && check.indices[j] == k;
        double* weights[2] = {check.sharedWeight, check.ownWeight};
        if (alpha[k] > 0.0 && !listed) {
            std::copy_backward(check.indices + j, check.indices + total, check.indices + total + 1);
            for (double* w : weights) std::copy_backward(w + j, w + total, w + total + 1);
            check.indices[j] = k;
            ++total;
        } else if (!(alpha[k] > 0.0) && listed) {
            std::copy(check.indices + j + 1, check.indices + total, check.indices + j);
            for (double* w : weights) std::copy(w + j + 1, w + total, w + j);
            --total;
        }
    }
    check.contributors = total;
}

// The contributors (samples with a positive multiplier) in ascending
// order, or -1 when they do not fit. The list (or the fact that it does not
// fit) is kept, and brought up to date when a multiplier becomes positive
// or stops being so (noteMultiplier): from the few written since where they
// are known, from the bit set where not.
int32_t gatherContributors(SolverRun& run, GaussianCheck& check) {
    if (check.contributors >= 0 && check.listStale && check.changedCount <= GaussianCheck::mostChanged) {
        updateContributors(run, check);
        check.listStale = false;
    }
    if (check.contributors != GaussianCheck::unknown && !check.listStale) return check.contributors;
    check.listStale = false;
    const int32_t n = static_cast<int32_t>(run.training.set.sampleCount);
    int32_t total = 0;
    int32_t i = 0;
    while (i < n) {
        if (total + chunk > check.capacity) {
            check.contributors = GaussianCheck::tooMany;
            return -1;
        }
        total += nextMembers(run.bits.positive, i, n, check.indices + total, chunk);
    }
    check.contributors = total;
    check.weightsEpoch = -1;
    return total;
}

// The squared distances of row k to the contributors that a Gaussian
// kernel needs, into distance: every one for the shared kernel, the
// block's (from .. to - 1) for the task kernel. A linear kernel's term
// comes from primal vectors.
void keptSums(const SolverRun& run, const GaussianCheck& check, int32_t k, int32_t total, int32_t from, int32_t to,
              double* distance) {
    const SampleSet& set = run.training.set;
    const RawSums all{nullptr, distance};
    if (!isLinear(run.training.kernels.sharedKernel)) {
        rawSums(FixedRow::second, set.rows[k], set.rows, check.indices, total, set.dimension, all);
    } else if (to > from) {
        const RawSums own{nullptr, distance + from};
        rawSums(FixedRow::second, set.rows[k], set.rows, check.indices + from, to - from, set.dimension, own);
    }
}

// The dot products of row k with the contributors from .. to - 1 into dot,
// for the exact sum of a linear kernel's terms.
void dotSums(const SolverRun& run, const GaussianCheck& check, int32_t k, int32_t from, int32_t to, double* dot) {
    const SampleSet& set = run.training.set;
    if (to <= from) return;
    const RawSums sums{dot + from, nullptr};
    rawSums(FixedRow::second, set.rows[k], set.rows, check.indices + from, to - from, set.dimension, sums);
}

// The primal vectors of a linear kernel's terms over the contributors
// from .. to - 1 (all of them, or one task's): v = sum of weight_j x_j and
// V = sum of |weight_j| |x_j|, in any order, formed once per state and task.
const double* primalVectors(const SolverRun& run, GaussianCheck& check, const double* weights, int32_t task,
                            int32_t from, int32_t to) {
    if (check.primalEpoch == check.epoch && check.primalTask == task) return check.primal;
    const SampleSet& set = run.training.set;
    const std::size_t d = static_cast<std::size_t>(set.dimension);
    double* v = check.primal;
    double* V = v + d;
    for (std::size_t m = 0; m < 2 * d; ++m) v[m] = 0.0;
    for (int32_t j = from; j < to; ++j) {
        const double* x = set.rows[check.indices[j]];
        const double w = weights[j], size = std::fabs(weights[j]);
        for (std::size_t m = 0; m < d; ++m) {
            v[m] += w * x[m];
            V[m] += size * std::fabs(x[m]);
        }
    }
    check.primalEpoch = check.epoch;
    check.primalTask = task;
    return check.primal;
}

// Forms the primal vectors a linear kernel's terms of sample k need (the
// shared kernel's over all contributors, the task kernel's over k's task's
// from .. to - 1), if either kernel is linear.
void formPrimalVectors(const SolverRun& run, GaussianCheck& check, int32_t k, int32_t total, int32_t from,
                       int32_t to) {
    const KernelSetup& kernels = run.training.kernels;
    if (isLinear(kernels.sharedKernel)) {
        primalVectors(run, check, check.sharedWeight, 0, 0, total);
    } else if (isLinear(kernels.taskKernel)) {
        primalVectors(run, check, check.ownWeight, run.training.set.taskIds[k], from, to);
    }
}

// Adds v . x and V . |x| for row x as one term and its size.
void addPrimalTerm(const double* primal, const double* x, int32_t dimension, TermSums& sums) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    const double* V = primal + d;
    for (std::size_t m = 0; m < d; ++m) {
        sums.value[m & 3] += primal[m] * x[m];
        sums.size[m & 3] += V[m] * std::fabs(x[m]);
    }
}

// Contributor j's coefficients under the current state, as
// runDecisionValue forms them.
void formWeight(const SolverRun& run, GaussianCheck& check, int32_t j) {
    const int32_t c = check.indices[j];
    const double alpha = run.training.state.alpha[c];
    const double label = run.training.set.labels[c];
    check.sharedWeight[j] = label * alpha;
    check.ownWeight[j] = (run.inverseMu * alpha) * label;
}

// Every contributor's coefficients; where the list stands and only a few
// multipliers were written since they were formed, those few.
void formWeights(const SolverRun& run, GaussianCheck& check, int32_t total) {
    if (check.weightsEpoch == check.epoch) return;
    if (check.weightsEpoch >= 0 && check.changedCount <= GaussianCheck::mostChanged) {
        for (int32_t m = 0; m < check.changedCount; ++m) {
            const int32_t* at = std::lower_bound(check.indices, check.indices + total, check.changed[m]);
            if (at != check.indices + total && *at == check.changed[m]) {
                formWeight(run, check, static_cast<int32_t>(at - check.indices));
            }
        }
    } else {
        for (int32_t j = 0; j < total; ++j) formWeight(run, check, j);
    }
    check.changedCount = 0;
    check.weightsEpoch = check.epoch;
}

// The approximate sum of the terms of the contributors 0 .. total - 1 for a
// sample whose task block holds contributors from .. to - 1, from its
// squared distances and the primal vectors formed for it.
TermSums approximateTerms(const SolverRun& run, const GaussianCheck& check, int32_t k, int32_t total, int32_t from,
                          int32_t to, const double* distance) {
    const KernelSetup& kernels = run.training.kernels;
    const SampleSet& set = run.training.set;
    const double sharedScale = kernels.sharedKernel.width * kernels.sharedKernel.width;
    TermSums sums;
    if (isLinear(kernels.sharedKernel)) {
        addPrimalTerm(check.primal, set.rows[k], set.dimension, sums);
    } else if (!run.plan.sameValues || run.inverseMu < 0) {
        addApproxKernelTerms(distance, sharedScale, check.sharedWeight, 0, total, sums);
    } else {
        // With one kernel for both terms and 1/mu >= 0, a task term has its
        // shared term's sign, so the two weights add without cancelling and
        // one kernel value serves both.
        addApproxKernelTerms(distance, sharedScale, check.sharedWeight, 0, from, sums);
        addApproxKernelTerms(distance, sharedScale, check.sharedWeight, to, total, sums);
        double combined[chunk];
        for (int32_t start = from; start < to; start += chunk) {
            const int32_t n = to - start < chunk ? to - start : chunk;
            for (int32_t j = 0; j < n; ++j) combined[j] = check.sharedWeight[start + j] + check.ownWeight[start + j];
            addApproxKernelTerms(distance + start, sharedScale, combined, 0, n, sums);
        }
        return sums;
    }
    if (isLinear(kernels.taskKernel)) {
        addPrimalTerm(check.primal, set.rows[k], set.dimension, sums);
    } else {
        const double scale = kernels.taskKernel.width * kernels.taskKernel.width;
        addApproxKernelTerms(distance, scale, check.ownWeight, from, to, sums);
    }
    return sums;
}

// The positions lo .. hi - 1 of a chunk of n contributors from start on
// that lie in the block's run from .. to - 1.
void blockSpan(int32_t from, int32_t to, int32_t start, int32_t n, int32_t& lo, int32_t& hi) {
    lo = from - start < 0 ? 0 : from - start > n ? n : from - start;
    hi = to - start < lo ? lo : to - start > n ? n : to - start;
}

// The exact sum of the terms, from the raw sums distance and dot, bit for
// bit as runDecisionValue forms it (without the bias); distance may be
// overwritten.
double exactTerms(const SolverRun& run, const GaussianCheck& check, int32_t total, int32_t from, int32_t to,
                  double* distance, const double* dot) {
    const KernelSetup& kernels = run.training.kernels;
    if (run.plan.sameValues) return gaussianTermsSum(run, check.indices, total, from, to, distance, 0.0);
    double sum = 0.0;
    double sharedValues[chunk], taskValues[chunk];
    for (int32_t start = 0; start < total; start += chunk) {
        const int32_t n = total - start < chunk ? total - start : chunk;
        int32_t lo, hi;
        blockSpan(from, to, start, n, lo, hi);
        const double* dots = offsetOf(dot, start);
        const double* distances = offsetOf(distance, start);
        const double* shared = kernelValues(kernels.sharedKernel, dots, distances, 0, n, sharedValues);
        const double* own = kernelValues(kernels.taskKernel, dots, distances, lo, hi, taskValues);
        sum = addDecisionTerms(run, check.indices + start, n, lo, hi, shared, own, sum);
    }
    return sum;
}

// The bound sample k's exact error from its squared distances (the dot
// products a linear kernel needs are formed into dot), bit for bit as
// runError computes it; distance may be overwritten.
double exactError(const SolverRun& run, const GaussianCheck& check, int32_t k, int32_t from, int32_t to,
                  double* distance, double* dot) {
    const SampleSet& set = run.training.set;
    if (isLinear(run.training.kernels.sharedKernel)) dotSums(run, check, k, 0, check.contributors, dot);
    if (isLinear(run.training.kernels.taskKernel)) dotSums(run, check, k, from, to, dot);
    const double bias = run.training.state.taskBias[set.taskIds[k] - 1];
    return (exactTerms(run, check, check.contributors, from, to, distance, dot) + bias) - set.labels[k];
}

// The interval around sample k's error from its squared distances, and a
// bound on the size of its exact terms (intervalSize), or false near the
// double range, where the exact sum may overflow where the approximate one
// does not.
bool formInterval(const SolverRun& run, const GaussianCheck& check, int32_t k, int32_t from, int32_t to,
                  const double* distance, double& lo, double& hi, double& size) {
    const SampleSet& set = run.training.set;
    const TermSums approximate = approximateTerms(run, check, k, check.contributors, from, to, distance);
    if (!(approximate.totalSize() < safeMagnitude)) return false;
    const double bias = run.training.state.taskBias[set.taskIds[k] - 1];
    const double label = set.labels[k];
    const double center = (approximate.totalValue() + bias) - label;
    const double spread =
        check.spreadFactor * (approximate.totalSize() + std::fabs(bias) + std::fabs(center) + std::fabs(label)) +
        check.spreadFloor;
    lo = center - spread;
    hi = center + spread;
    // Each exact term lies within a few units in the last place of its
    // approximation, or below the floor that spreadFloor covers; a quarter
    // more leaves room to spare.
    size = 1.25 * approximate.totalSize() + check.spreadFloor + std::fabs(bias) + std::fabs(label);
    return true;
}

// The change one logged step made to the bound sample k's error terms: the
// terms of contributor c (its shared term, and its task term where c lies
// in k's block), formed as runDecisionValue forms them, under its
// multiplier before and after.
void addTermChange(const SolverRun& run, int32_t k, const TaskBlock& block, int32_t c, double before, double after,
                   double& change, double& size) {
    const SampleSet& set = run.training.set;
    const KernelSetup& kernels = run.training.kernels;
    double dot = 0, distance = 0;
    const RawSums sums{run.plan.needDot ? &dot : nullptr, run.plan.needDistance ? &distance : nullptr};
    rawSums(FixedRow::second, set.rows[k], set.rows, &c, 1, set.dimension, sums);
    const double label = set.labels[c];
    // Only a positive multiplier contributes a term.
    const bool wasTerm = before > 0.0, isTerm = after > 0.0;
    auto add = [&](double newTerm, double oldTerm) {
        newTerm = isTerm ? newTerm : 0.0;
        oldTerm = wasTerm ? oldTerm : 0.0;
        change = change + (newTerm - oldTerm);
        size = size + (std::fabs(newTerm) + std::fabs(oldTerm));
    };
    const double shared = kernelAt(kernels.sharedKernel, &dot, &distance, 0);
    add(shared * (label * after), shared * (label * before));
    if (c < block.first || c > block.last) return;
    const double own = run.plan.sameValues ? shared : kernelAt(kernels.taskKernel, &dot, &distance, 0);
    add(own * ((run.inverseMu * after) * label), own * ((run.inverseMu * before) * label));
}

}  // namespace

void prepareGaussianCheck(GaussianCheck& check, const SolverRun& run) {
    const Training& training = run.training;
    const KernelSetup& kernels = training.kernels;
    const bool sharedGaussian = !isLinear(kernels.sharedKernel);
    const bool taskGaussian = !isLinear(kernels.taskKernel);
    check.usable = run.memo && run.haveBits && (sharedGaussian || taskGaussian) && run.rowsFinite &&
                   (!sharedGaussian || run.sharedSelfGaussian == 1.0) &&
                   (!taskGaussian || run.taskSelfGaussian == 1.0) && std::isfinite(run.inverseMu) &&
                   std::isfinite(training.state.C) && finiteLabels(training.set) &&
                   ((sharedGaussian && taskGaussian) || dotsCannotOverflow(training.set));
    // The exact sum rounds at most 2N + 2 times in sequence (each product,
    // each addition, the bias and the label), the one here about as often,
    // once more for a combined weight; each rounding errs by at most
    // unitRoundoff times the size of what it sums. The Gaussian kernel
    // values differ by expEnclosureError relative, twice for both
    // directions. Twice all that to spare any doubt; the 2% more cover the
    // interval's ends.
    const double samples = static_cast<double>(training.set.sampleCount);
    // A linear kernel's primal vectors add d roundings (the exact dot
    // products), N more (the vectors) and d (their product with the row),
    // of at most the sizes V . |x|.
    const double rounds = 4.0 * samples + 2.0 * static_cast<double>(training.set.dimension) + 32.0;
    // The exact error's sum of at most 2N + 2 roundings errs by at most
    // gamma = (2N + 2) u / (1 - (2N + 2) u) times its size; twice that, and
    // two more roundings.
    const double sumRounds = 2.0 * samples + 4.0;
    check.carryFactor = 2.0 * (sumRounds * unitRoundoff) / (1.0 - sumRounds * unitRoundoff);
    check.spreadFactor = 1.02 * 2.0 * (2.0 * unitRoundoff * rounds + 2.0 * expEnclosureError);
    // The kernel values' floor, times every coefficient: at most 2N of
    // them, each at most (1 + |1/mu|) C in size.
    check.spreadFloor =
        1.02 * 2.0 * 2.0 * expEnclosureFloor * (1.0 + std::fabs(run.inverseMu)) * samples * training.state.C +
        16 * DBL_MIN;
    if (!std::isfinite(check.spreadFloor)) check.usable = false;
    if (!check.usable) return;
    // Room for every sample and one chunk more, which gatherContributors asks for.
    check.capacity = static_cast<int32_t>(training.set.sampleCount) + chunk;
    const std::size_t entries = static_cast<std::size_t>(check.capacity);
    const bool needDot = !sharedGaussian || !taskGaussian;
    const bool needDistance = sharedGaussian || taskGaussian;
    const std::size_t sums = (needDot ? 1 : 0) + (needDistance ? 1 : 0);
    const std::size_t n = training.set.sampleCount;
    const std::size_t d = static_cast<std::size_t>(training.set.dimension);
    check.usable = check.indexStorage.obtain(entries) &&
                   check.sumStorage.obtain((sums + 2) * entries + 3 * n + (needDot ? 2 * d : 0)) &&
                   check.epochStorage.obtain(n);
    if (!check.usable) return;
    check.indices = check.indexStorage.data();
    double* next = check.sumStorage.data();
    check.distance = needDistance ? next : nullptr;
    next += needDistance ? entries : 0;
    check.dot = needDot ? next : nullptr;
    next += needDot ? entries : 0;
    check.sharedWeight = next;
    check.ownWeight = next + entries;
    check.intervalLo = next + 2 * entries;
    check.intervalHi = check.intervalLo + n;
    check.intervalSize = check.intervalHi + n;
    check.primal = needDot ? check.intervalSize + n : nullptr;
    check.primalEpoch = -1;
    check.intervalEpoch = check.epochStorage.data();
    for (std::size_t i = 0; i < n; ++i) check.intervalEpoch[i] = -1;
    for (LoggedStep& step : check.steps) step.into = -1;
}

bool carryInterval(SolverRun& run, int32_t k) {
    GaussianCheck& check = run.gaussian;
    const int64_t formed = check.intervalEpoch[k];
    if (formed == check.epoch) return true;
    // Two kernel values per step against one per contributor for a fresh
    // interval: carried across a few steps at most.
    const int64_t steps = check.epoch - formed;
    if (formed < 0 || steps > GaussianCheck::loggedSteps || steps * 4 > check.contributors) return false;
    const SampleSet& set = run.training.set;
    const TaskBlock block = runBlock(run, k);
    double lo = check.intervalLo[k], hi = check.intervalHi[k], size = check.intervalSize[k];
    for (int64_t e = formed + 1; e <= check.epoch; ++e) {
        const LoggedStep& step = check.steps[e % GaussianCheck::loggedSteps];
        if (step.into != e) return false;
        double change = 0, changeSize = 0;
        addTermChange(run, k, block, step.p, step.oldP, step.newP, change, changeSize);
        addTermChange(run, k, block, step.q, step.oldQ, step.newQ, change, changeSize);
        if (step.task == set.taskIds[k]) {
            change = change + (step.newBias - step.oldBias);
            changeSize = changeSize + (std::fabs(step.newBias) + std::fabs(step.oldBias));
        }
        // The error before lies in [lo, hi] and within carryFactor * size
        // of the real sum of its terms; the real sum after differs from
        // that by the change, formed here in at most 9 roundings, and the
        // error after lies within carryFactor times its size, at most
        // size + changeSize, of the real sum after.
        const double margin = check.carryFactor * (2.0 * size + changeSize) + 16.0 * unitRoundoff * changeSize;
        const double newLo = lo + change, newHi = hi + change;
        // 1% more and the floor cover the roundings of the margin and the
        // shift themselves.
        const double widen =
            1.01 * (margin + 4.0 * unitRoundoff * (std::fabs(newLo) + std::fabs(newHi))) + 4.0 * DBL_MIN;
        lo = newLo - widen;
        hi = newHi + widen;
        size = (size + changeSize) * (1.0 + 8.0 * unitRoundoff);
        if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(size)) return false;
    }
    check.intervalLo[k] = lo;
    check.intervalHi[k] = hi;
    check.intervalSize[k] = size;
    check.intervalEpoch[k] = check.epoch;
    return true;
}

bool readyEnclosure(SolverRun& run, int32_t k) {
    GaussianCheck& check = run.gaussian;
    if (!check.usable || !worthEnclosing(run, k)) return false;
    const int32_t total = gatherContributors(run, check);
    if (total < 0) return false;
    formWeights(run, check, total);
    int32_t from, to;
    blockRun(check.indices, total, runBlock(run, k), from, to);
    formPrimalVectors(run, check, k, total, from, to);
    return true;
}

bool enclosedErrorGaussian(SolverRun& run, int32_t k, double& lo, double& hi) {
    GaussianCheck& check = run.gaussian;
    check.keptFor = -1;
    if (!check.usable || !worthEnclosing(run, k)) return false;
    if (carryInterval(run, k)) {
        lo = check.intervalLo[k];
        hi = check.intervalHi[k];
        return true;
    }
    if (!readyEnclosure(run, k)) return false;
    const int32_t total = check.contributors;
    int32_t from, to;
    blockRun(check.indices, total, runBlock(run, k), from, to);
    keptSums(run, check, k, total, from, to, check.distance);
    check.keptFor = k;
    check.keptFrom = from;
    check.keptTo = to;
    double size;
    if (!formInterval(run, check, k, from, to, check.distance, lo, hi, size)) return false;
    check.intervalLo[k] = lo;
    check.intervalHi[k] = hi;
    check.intervalSize[k] = size;
    check.intervalEpoch[k] = check.epoch;
    return true;
}

void rememberEnclosedError(SolverRun& run, int32_t k) {
    GaussianCheck& check = run.gaussian;
    if (check.keptFor != k) return;
    check.keptFor = -1;  // exactError may overwrite the kept sums
    rememberError(run, k, exactError(run, check, k, check.keptFrom, check.keptTo, check.distance, check.dot));
}

EnclosureAhead encloseAhead(const SolverRun& run, int32_t k, const TaskBlock& block, double* distance) {
    const GaussianCheck& check = run.gaussian;
    int32_t from, to;
    blockRun(check.indices, check.contributors, block, from, to);
    keptSums(run, check, k, check.contributors, from, to, distance);
    EnclosureAhead ahead;
    ahead.enclosed = formInterval(run, check, k, from, to, distance, ahead.lo, ahead.hi, ahead.size);
    if (!ahead.enclosed) return ahead;
    const SolverState& state = run.training.state;
    ahead.sure = meetsConditionsThroughout(ahead.lo, ahead.hi, run.training.set.labels[k], state.alpha[k], state.C);
    return ahead;
}

void keepEnclosureAhead(SolverRun& run, int32_t k, const EnclosureAhead& ahead) {
    if (!ahead.enclosed) return;
    GaussianCheck& check = run.gaussian;
    check.intervalLo[k] = ahead.lo;
    check.intervalHi[k] = ahead.hi;
    check.intervalSize[k] = ahead.size;
    check.intervalEpoch[k] = check.epoch;
}

bool exactErrorOnTeam(SolverRun& run, int32_t k, double& error) {
    GaussianCheck& check = run.gaussian;
    if (!check.usable || run.team == nullptr || run.team->size() <= 1 || !worthEnclosing(run, k)) return false;
    const int32_t total = gatherContributors(run, check);
    if (total < 0) return false;
    const SampleSet& set = run.training.set;
    const KernelSetup& kernels = run.training.kernels;
    const int64_t perValue = set.dimension + (run.plan.needDistance ? expWork : 0) * (run.plan.sameValues ? 1 : 2);
    const int64_t grain = run.team->grainFor(perValue);
    // Pieces of a quarter of the least work: the calling thread waits for
    // this error, so its pieces need only outweigh a dispatch.
    const int64_t perPiece = grain / 4 + 1;
    if (total < 2 * perPiece) return false;
    if (check.teamShared == nullptr) {
        const std::size_t entries = static_cast<std::size_t>(check.capacity);
        if (!check.valueStorage.obtain(2 * entries)) return false;
        check.teamShared = check.valueStorage.data();
        check.teamOwn = check.teamShared + entries;
    }
    int32_t from, to;
    blockRun(check.indices, total, runBlock(run, k), from, to);
    const double* row = set.rows[k];
    double* shared = check.teamShared;
    double* own = check.teamOwn;
    forEachRange(run.team, total, perPiece, [&](int64_t first, int64_t end) {
        double dot[chunk], distance[chunk];
        const RawSums sums{run.plan.needDot ? dot : nullptr, run.plan.needDistance ? distance : nullptr};
        for (auto start = static_cast<int32_t>(first); start < end; start += chunk) {
            const int32_t n = end - start < chunk ? static_cast<int32_t>(end - start) : chunk;
            rawSums(FixedRow::second, row, set.rows, check.indices + start, n, set.dimension, sums);
            const double* s = kernelValues(kernels.sharedKernel, dot, distance, 0, n, shared + start);
            if (s != shared + start) std::copy(s, s + n, shared + start);
            if (run.plan.sameValues) continue;
            int32_t lo, hi;
            blockSpan(from, to, start, n, lo, hi);
            if (lo >= hi) continue;
            double values[chunk];
            const double* t = kernelValues(kernels.taskKernel, dot, distance, lo, hi, values);
            std::copy(t + lo, t + hi, own + start + lo);
        }
    });
    const double sum = addDecisionTerms(run, check.indices, total, from, to, shared,
                                        run.plan.sameValues ? shared : own, 0.0);
    error = (sum + run.training.state.taskBias[set.taskIds[k] - 1]) - set.labels[k];
    return true;
}

bool surelyMeetsConditionsGaussian(SolverRun& run, int32_t k) {
    double lo, hi;
    if (!enclosedErrorGaussian(run, k, lo, hi)) return false;
    const SolverState& state = run.training.state;
    if (meetsConditionsThroughout(lo, hi, run.training.set.labels[k], state.alpha[k], state.C)) return true;
    // Not sure: the exact error, from the same sums.
    rememberEnclosedError(run, k);
    return false;
}

}  // namespace quorvel
