#include "linear_bound.h"

#include <cfloat>
#include <cmath>
#include <limits>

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

// w, V and for every task v_t = w + w_t and V_t, in one pass over the
// samples with positive multipliers (the only ones a decision value sums).
void build(LinearBound& bound, const Training& training) {
    const SampleSet& set = training.set;
    const SolverState& state = training.state;
    const std::size_t d = static_cast<std::size_t>(set.dimension);
    const std::size_t tasks = state.taskCount;
    double* store = bound.store;
    for (std::size_t j = 0; j < 2 * d * (tasks + 1); ++j) store[j] = 0.0;
    double* w = store;
    double* W = store + d;
    const double inverseMu = 1.0 / training.kernels.mu;
    for (uint32_t i = 0; i < set.sampleCount; ++i) {
        const double alpha = state.alpha[i];
        if (!(alpha > 0.0)) continue;
        const double shared = set.labels[i] * alpha;
        const double own = (inverseMu * alpha) * set.labels[i];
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
    for (std::size_t t = 1; t <= tasks; ++t) {
        double* vt = store + 2 * d * t;
        double* Vt = vt + d;
        for (std::size_t m = 0; m < d; ++m) {
            vt[m] = w[m] + vt[m];
            Vt[m] = W[m] + Vt[m];
        }
    }
}

}  // namespace

void prepareLinearBound(LinearBound& bound, const Training& training) {
    const SampleSet& set = training.set;
    const KernelSetup& kernels = training.kernels;
    const double vectors = 2.0 * set.dimension * (static_cast<double>(training.state.taskCount) + 1.0);
    bound.builtFor = -1;
    bound.usable = isLinear(kernels.sharedKernel) && isLinear(kernels.taskKernel) &&
                   std::isfinite(1.0 / kernels.mu) && vectors <= LinearBound::capacity && finiteData(set);
}

bool enclosedError(LinearBound& bound, const Training& training, int64_t steps, int32_t k, double& lo,
                   double& hi) {
    if (!bound.usable) return false;
    if (bound.builtFor != steps) {
        build(bound, training);
        bound.builtFor = steps;
    }
    const SampleSet& set = training.set;
    const std::size_t d = static_cast<std::size_t>(set.dimension);
    const int32_t task = set.taskIds[k];
    const double* v = bound.store + 2 * d * static_cast<std::size_t>(task);
    const double* V = v + d;
    const double* x = set.rows[k];
    double value = 0.0, size = 0.0;
    for (std::size_t m = 0; m < d; ++m) {
        value += v[m] * x[m];
        size += V[m] * std::fabs(x[m]);
    }
    const double bias = training.state.taskBias[task - 1];
    const double label = set.labels[k];
    const double error = (value + bias) - label;
    // The exact sum rounds at most 2N + d + 3 times in sequence, this one
    // about N + d + 4 times; each rounding errs by at most unitRoundoff
    // times the size of what it sums, which size, |bias|, |error| and
    // |label| bound. Twice that, and twice again, to spare any doubt.
    const double rounds = 2.0 * static_cast<double>(set.sampleCount) + 2.0 * static_cast<double>(d) + 32.0;
    const double spread = 4.0 * unitRoundoff * rounds * (size + std::fabs(bias) + std::fabs(error) + std::fabs(label)) +
                          16 * DBL_MIN;
    lo = std::nextafter(error - spread, -std::numeric_limits<double>::infinity());
    hi = std::nextafter(error + spread, std::numeric_limits<double>::infinity());
    return std::isfinite(lo) && std::isfinite(hi);
}

}  // namespace quorvel
