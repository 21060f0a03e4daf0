#include "gaussian_check.h"

#include <cfloat>
#include <cmath>

#include "exp_enclosure.h"
#include "kernel_batch.h"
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

// The contributors (samples with a positive multiplier) in ascending
// order, or -1 when they do not fit. The list (or the fact that it does not
// fit) is kept until a multiplier becomes positive or stops being so
// (noteMultiplier).
int32_t gatherContributors(SolverRun& run, GaussianCheck& check) {
    if (check.contributors != GaussianCheck::unknown) return check.contributors;
    const int32_t n = static_cast<int32_t>(run.training.set.sampleCount);
    int32_t total = 0;
    int32_t i = 0;
    while (i < n) {
        if (total + chunk > GaussianCheck::capacity) {
            check.contributors = GaussianCheck::tooMany;
            return -1;
        }
        total += nextMembers(run.bits.positive, i, n, check.indices + total, chunk);
    }
    check.contributors = total;
    return total;
}

// The approximate sum of the terms of the contributors 0 .. total - 1 for a
// sample whose task block holds contributors from .. to - 1.
TermSums approximateTerms(const SolverRun& run, const int32_t* indices, const double* distance, int32_t total,
                          int32_t from, int32_t to) {
    const double* alpha = run.training.state.alpha;
    const double* labels = run.training.set.labels;
    const double inverseMu = run.inverseMu;
    const double scale = run.training.kernels.sharedKernel.width * run.training.kernels.sharedKernel.width;
    // With 1/mu >= 0 a task term has its shared term's sign, so the two
    // weights add without cancelling and one kernel value serves both.
    const bool combine = inverseMu >= 0;
    TermSums sums;
    double shared[chunk], own[chunk];
    for (int32_t start = 0; start < total; start += chunk) {
        const int32_t n = total - start < chunk ? total - start : chunk;
        // The chunk's contributors of the sample's own task: lo .. hi - 1.
        const int32_t lo = from - start < 0 ? 0 : from - start > n ? n : from - start;
        const int32_t hi = to - start < lo ? lo : to - start > n ? n : to - start;
        const int32_t* chunkIndices = indices + start;
        for (int32_t j = 0; j < n; ++j) shared[j] = labels[chunkIndices[j]] * alpha[chunkIndices[j]];
        if (combine) {
            for (int32_t j = lo; j < hi; ++j) {
                shared[j] = shared[j] + (inverseMu * alpha[chunkIndices[j]]) * labels[chunkIndices[j]];
            }
            addApproxKernelTerms(distance + start, scale, shared, 0, n, sums);
            continue;
        }
        for (int32_t j = lo; j < hi; ++j) own[j] = (inverseMu * alpha[chunkIndices[j]]) * labels[chunkIndices[j]];
        addApproxKernelTerms(distance + start, scale, shared, 0, n, sums);
        addApproxKernelTerms(distance + start, scale, own, lo, hi, sums);
    }
    return sums;
}

}  // namespace

void prepareGaussianCheck(GaussianCheck& check, const SolverRun& run) {
    const Training& training = run.training;
    check.usable = run.memo && run.haveBits && run.plan.sameValues && run.plan.needDistance && run.rowsFinite &&
                   run.sharedSelfGaussian == 1.0 && std::isfinite(run.inverseMu) &&
                   std::isfinite(training.state.C) && finiteLabels(training.set);
    // The exact sum rounds at most 2N + 2 times in sequence (each product,
    // each addition, the bias and the label), the one here about as often,
    // once more for a combined weight; each rounding errs by at most
    // unitRoundoff times the size of what it sums. The kernel values differ
    // by expEnclosureError relative, twice for both directions. Twice all
    // that to spare any doubt; the 2% more cover the interval's ends.
    const double samples = static_cast<double>(training.set.sampleCount);
    const double rounds = 4.0 * samples + 32.0;
    check.spreadFactor = 1.02 * 2.0 * (2.0 * unitRoundoff * rounds + 2.0 * expEnclosureError);
    // The kernel values' floor, times every coefficient: N of them, each at
    // most (1 + |1/mu|) C in size.
    check.spreadFloor =
        1.02 * 2.0 * 2.0 * expEnclosureFloor * (1.0 + std::fabs(run.inverseMu)) * samples * training.state.C +
        16 * DBL_MIN;
    if (!std::isfinite(check.spreadFloor)) check.usable = false;
}

bool surelyMeetsConditionsGaussian(SolverRun& run, int32_t k) {
    GaussianCheck& check = run.gaussian;
    if (!check.usable || !worthEnclosing(run, k)) return false;
    const int32_t total = gatherContributors(run, check);
    if (total < 0) return false;
    const SampleSet& set = run.training.set;
    const SolverState& state = run.training.state;
    const RawSums sums{nullptr, check.distance};
    rawSums(FixedRow::second, set.rows[k], set.rows, check.indices, total, set.dimension, sums);
    int32_t from, to;
    blockRun(check.indices, total, runBlock(run, k), from, to);

    const TermSums approximate = approximateTerms(run, check.indices, check.distance, total, from, to);
    const double bias = state.taskBias[set.taskIds[k] - 1];
    const double label = set.labels[k];
    const double center = (approximate.totalValue() + bias) - label;
    const double spread =
        check.spreadFactor * (approximate.totalSize() + std::fabs(bias) + std::fabs(center) + std::fabs(label)) +
        check.spreadFloor;
    if (meetsConditionsThroughout(center - spread, center + spread, label, state.alpha[k], state.C)) return true;

    // Not sure: the exact error, from the same distances.
    const double value = gaussianTermsSum(run, check.indices, total, from, to, check.distance, 0.0) + bias;
    rememberError(run, k, value - label);
    return false;
}

}  // namespace quorvel
