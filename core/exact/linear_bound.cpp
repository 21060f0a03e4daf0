#include "linear_bound.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kernel_batch.h"

namespace quorvel {

namespace {

constexpr double unitRoundoff = DBL_EPSILON / 2;  // 2^-53, the relative error of one rounding

bool finiteData(const SampleSet& set) {
    for (uint32_t i = 0; i < set.sampleCount; ++i) {
        if (!std::isfinite(set.labels[i])) return false;
        for (int32_t m = 0; m < set.dimension; ++m) {
            if (!std::isfinite(set.rows[i][m])) return false;
        }
    }
    return true;
}

// Sample i's two coefficients as decisionValue forms them, 0 when its
// multiplier is not positive (it is not summed then).
void coefficients(const Training& training, int32_t i, double alpha, double& shared, double& own) {
    const double label = training.set.labels[i];
    shared = alpha > 0.0 ? label * alpha : 0.0;
    own = alpha > 0.0 ? ((1.0 / training.kernels.mu) * alpha) * label : 0.0;
}

// w, W and every w_t, W_t summed afresh over the samples with positive
// multipliers.
void build(LinearBound& bound, const Training& training) {
    const SampleSet& set = training.set;
    const std::size_t d = static_cast<std::size_t>(set.dimension);
    double* store = bound.store;
    for (std::size_t j = 0; j < 2 * d * (training.state.taskCount + 1); ++j) store[j] = 0.0;
    bound.weightSum = 0.0;
    for (uint32_t i = 0; i < set.sampleCount; ++i) {
        double shared, own;
        coefficients(training, static_cast<int32_t>(i), training.state.alpha[i], shared, own);
        if (shared == 0.0 && own == 0.0) continue;
        bound.weightSum += std::fabs(shared) + std::fabs(own);
        double* w = store;
        double* W = store + d;
        double* wt = store + 2 * d * static_cast<std::size_t>(set.taskIds[i]);
        double* Wt = wt + d;
        const double* x = set.rows[i];
        for (std::size_t m = 0; m < d; ++m) {
            w[m] += shared * x[m];
            W[m] += std::fabs(shared) * std::fabs(x[m]);
            wt[m] += own * x[m];
            Wt[m] += std::fabs(own) * std::fabs(x[m]);
        }
    }
    bound.built = true;
    bound.stepsSinceBuilt = 0;
    bound.summedTask = 0;
}

// w + w_t and W + W_t for task t, computed once per task and state.
const double* summedVectors(LinearBound& bound, const Training& training, int32_t task) {
    const std::size_t d = static_cast<std::size_t>(training.set.dimension);
    double* summed = bound.store + 2 * d * (training.state.taskCount + 1);
    if (bound.summedTask != task) {
        const double* w = bound.store;
        const double* W = bound.store + d;
        const double* wt = bound.store + 2 * d * static_cast<std::size_t>(task);
        const double* Wt = wt + d;
        for (std::size_t m = 0; m < d; ++m) {
            summed[m] = w[m] + wt[m];
            summed[d + m] = W[m] + Wt[m];
        }
        bound.summedTask = task;
    }
    return summed;
}

// Adds change * x to the vector v and grows the sizes S so that they still
// bound what they must: S gains the growth of |coefficient| * |x| (shrinking
// is not subtracted, which only widens the interval) and the rounding of
// this update, the latter divided by the spread factor that multiplies S.
void moveVector(double* v, double* S, const double* x, std::size_t d, double before, double after,
                double spreadFactor) {
    const double change = after - before;
    const double growth = std::fabs(after) > std::fabs(before) ? std::fabs(after) - std::fabs(before) : 0.0;
    // The change and both coefficients carry a rounding each, the product
    // and the sum one more each; 2u per unit of their sizes covers all.
    const double roundingPerX = 2.0 * unitRoundoff * (std::fabs(change) + std::fabs(before) + std::fabs(after));
    for (std::size_t m = 0; m < d; ++m) {
        v[m] = v[m] + change * x[m];
        const double rounding = roundingPerX * std::fabs(x[m]) + 2.0 * unitRoundoff * std::fabs(v[m]);
        S[m] = S[m] + (growth * std::fabs(x[m]) + rounding / spreadFactor) * (1.0 + 8.0 * unitRoundoff);
    }
}

}  // namespace

bool dotsCannotOverflow(const SampleSet& set) {
    double largestFeature = 0.0, largestRowSum = 0.0;
    for (uint32_t i = 0; i < set.sampleCount; ++i) {
        double rowSum = 0.0;
        for (int32_t m = 0; m < set.dimension; ++m) {
            const double size = std::fabs(set.rows[i][m]);
            rowSum += size;
            largestFeature = size > largestFeature ? size : largestFeature;
        }
        largestRowSum = rowSum > largestRowSum ? rowSum : largestRowSum;
    }
    return largestFeature * largestRowSum < safeMagnitude;
}

void prepareLinearBound(LinearBound& bound, const Training& training) {
    const SampleSet& set = training.set;
    const KernelSetup& kernels = training.kernels;
    const double vectors = 2.0 * set.dimension * (static_cast<double>(training.state.taskCount) + 2.0);
    bound.built = false;
    bound.usable = isLinear(kernels.sharedKernel) && isLinear(kernels.taskKernel) &&
                   std::isfinite(1.0 / kernels.mu) && vectors < 0x1p40 && finiteData(set) && dotsCannotOverflow(set) &&
                   bound.storage.obtain(static_cast<std::size_t>(vectors));
    bound.store = bound.storage.data();
    // The exact sum rounds at most 2N + d + 3 times in sequence, the one
    // here about N + d + 4 times; each rounding errs by at most unitRoundoff
    // times the size of what it sums, which the sizes, |bias|, |error| and
    // |label| bound. Twice that, and twice again, to spare any doubt; the
    // 2% more cover the rounding of the interval's ends.
    const double rounds = 2.0 * static_cast<double>(set.sampleCount) + 2.0 * static_cast<double>(set.dimension) + 32.0;
    bound.spreadFactor = 1.02 * 4.0 * unitRoundoff * rounds;
}

bool enclosedError(LinearBound& bound, const Training& training, int32_t k, double& lo, double& hi) {
    if (!bound.usable) return false;
    if (!bound.built) build(bound, training);
    const SampleSet& set = training.set;
    const std::size_t d = static_cast<std::size_t>(set.dimension);
    const int32_t task = set.taskIds[k];
    const double* v = summedVectors(bound, training, task);
    const double* V = v + d;
    const double* x = set.rows[k];
    // Any order of summation will do here (the bound holds for each), so
    // four running sums side by side.
    double value[4] = {0.0, 0.0, 0.0, 0.0}, size[4] = {0.0, 0.0, 0.0, 0.0}, rowSum[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t m = 0;
    for (; m + 4 <= d; m += 4) {
        for (std::size_t l = 0; l < 4; ++l) {
            value[l] += v[m + l] * x[m + l];
            size[l] += V[m + l] * std::fabs(x[m + l]);
            rowSum[l] += std::fabs(x[m + l]);
        }
    }
    for (; m < d; ++m) {
        value[0] += v[m] * x[m];
        size[0] += V[m] * std::fabs(x[m]);
        rowSum[0] += std::fabs(x[m]);
    }
    const double dot = (value[0] + value[1]) + (value[2] + value[3]);
    const double absolute = (size[0] + size[1]) + (size[2] + size[3]);
    // The terms' partial sums are at most this size: near the double range
    // the exact sum may overflow where the one here does not.
    if (!(absolute < safeMagnitude)) return false;
    const double bias = training.state.taskBias[task - 1];
    const double label = set.labels[k];
    const double error = (dot + bias) - label;
    // The relative bounds hold while no product underflows; one that does
    // errs by up to 2^-1075 however small it is, which a huge weight (1/mu
    // near 1e260) makes far more than 16 DBL_MIN. The exact value forms d
    // products per kernel value, each entry of the vectors here one per
    // sample and step since they were summed, and w . x d more.
    // DBL_TRUE_MIN (2^-1074) per product and twice the total spare any doubt.
    const double d1 = static_cast<double>(d) + 1.0;
    const double products = static_cast<double>(set.sampleCount) + 2.0 * LinearBound::rebuildEvery + 2.0;
    const double xSum = (rowSum[0] + rowSum[1]) + (rowSum[2] + rowSum[3]);
    const double underflow = 2.0 * ((DBL_TRUE_MIN * d1) * (bound.weightSum + 1.0) + (DBL_TRUE_MIN * products) * xSum);
    const double spread = bound.spreadFactor * (absolute + std::fabs(bias) + std::fabs(error) + std::fabs(label)) +
                          16 * DBL_MIN + underflow;
    lo = error - spread;
    hi = error + spread;
    return std::isfinite(lo) && std::isfinite(hi);
}

void noteNewMultiplier(LinearBound& bound, const Training& training, int32_t k, double newAlpha) {
    if (!bound.usable || !bound.built) return;
    if (++bound.stepsSinceBuilt > 2 * LinearBound::rebuildEvery) {
        bound.built = false;  // the next enclosure sums afresh
        return;
    }
    const SampleSet& set = training.set;
    const std::size_t d = static_cast<std::size_t>(set.dimension);
    double sharedBefore, ownBefore, sharedAfter, ownAfter;
    coefficients(training, k, training.state.alpha[k], sharedBefore, ownBefore);
    coefficients(training, k, newAlpha, sharedAfter, ownAfter);
    double* wt = bound.store + 2 * d * static_cast<std::size_t>(set.taskIds[k]);
    bound.summedTask = 0;
    bound.weightSum += std::max(0.0, std::fabs(sharedAfter) - std::fabs(sharedBefore)) +
                       std::max(0.0, std::fabs(ownAfter) - std::fabs(ownBefore));
    moveVector(bound.store, bound.store + d, set.rows[k], d, sharedBefore, sharedAfter, bound.spreadFactor);
    moveVector(wt, wt + d, set.rows[k], d, ownBefore, ownAfter, bound.spreadFactor);
}

}  // namespace quorvel
