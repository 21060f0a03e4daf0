#include "predict.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "exp_enclosure.h"
#include "kernel_batch.h"
#include "thread_team.h"

namespace quorvel {

namespace {

// Support vectors at a time whose kernel values are computed side by side.
constexpr int32_t chunk = 128;

struct Positions {
    int32_t index[chunk];
    Positions() {
        for (int32_t j = 0; j < chunk; ++j) index[j] = j;
    }
};
const Positions positions;

// The decision values of up to rowsAtOnce test rows at once: the kernel
// values of all of them against a chunk of support vectors side by side
// (each support vector's row loaded once for all), then the sums
// of the rows interleaved, so that one row's additions wait on another's.
// Each row's sum still runs over the support vectors in ascending order.
constexpr int32_t rowsAtOnce = 4;
static_assert(rowsAtOnce <= maxFixedRows);

void predictionValues(const double* const* rows, const int32_t* tasks, int32_t count, const KernelSetup& kernels,
                      const Model& model, double* values) {
    const KernelPlan plan = planKernels(kernels);
    const double inverseMu = 1.0 / kernels.mu;
    double dot[rowsAtOnce][chunk], distance[rowsAtOnce][chunk], sharedValues[rowsAtOnce][chunk];
    const double* shared[rowsAtOnce];
    double sharedWeight[chunk], ownWeight[chunk];
    double sum[rowsAtOnce] = {0.0, 0.0, 0.0, 0.0};
    for (int32_t start = 0; start < model.supportCount; start += chunk) {
        const int32_t n = model.supportCount - start < chunk ? model.supportCount - start : chunk;
        RawSums sums[rowsAtOnce];
        for (int32_t r = 0; r < count; ++r) {
            sums[r] = {plan.needDot ? dot[r] : nullptr, plan.needDistance ? distance[r] : nullptr};
        }
        rawSumsOfRows(FixedRow::first, rows, count, model.supportRows + start, positions.index, n, model.dimension,
                      sums);
        for (int32_t r = 0; r < count; ++r) {
            shared[r] = kernelValues(kernels.sharedKernel, dot[r], distance[r], 0, n, sharedValues[r]);
        }
        for (int32_t j = 0; j < n; ++j) {
            const double alpha = model.supportAlpha[start + j];
            const double label = model.supportLabels[start + j];
            sharedWeight[j] = alpha * label;
            ownWeight[j] = (inverseMu * alpha) * label;
        }
        const int32_t* supportTasks = model.supportTaskIds + start;
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t r = 0; r < count; ++r) {
                sum[r] = sum[r] + shared[r][j] * sharedWeight[j];
                if (tasks[r] == supportTasks[j]) {
                    const double own =
                        plan.sameValues ? shared[r][j] : kernelAt(kernels.taskKernel, dot[r], distance[r], j);
                    sum[r] = sum[r] + own * ownWeight[j];
                }
            }
        }
    }
    for (int32_t r = 0; r < count; ++r) values[r] = sum[r] + model.taskBias[tasks[r] - 1];
}

// With Gaussian kernels a label needs only the sign of the decision value.
// An enclosure of the value (the same sum with the kernel values of
// approxExps, exp_enclosure.h, in any order, and a bound on how far the two
// sums can lie apart) settles the sign at a fraction of the exps' cost
// wherever it excludes 0; only the other rows get the exact value.
struct SignEnclosure {
    bool usable = false;
    bool combined = false;      // the task kernel is the shared one and 1/mu >= 0
    double spreadFactor = 0;    // the half-width per unit of the terms' total size
    double spreadFloor = 0;     // and what the kernel values' floor adds
};

SignEnclosure prepareSignEnclosure(const KernelSetup& kernels, const Model& model) {
    SignEnclosure e;
    const double inverseMu = 1.0 / kernels.mu;
    e.usable = !isLinear(kernels.sharedKernel) && !isLinear(kernels.taskKernel) && std::isfinite(inverseMu);
    if (!e.usable) return e;
    e.combined = planKernels(kernels).sameValues && inverseMu >= 0;
    // The exact sum rounds at most 4 nSV + 2 times in sequence (products
    // and additions, the bias), the one here as often; each rounding errs
    // by at most 2^-53 times the size of what it sums, and the kernel values
    // differ by expEnclosureError relative, twice for both directions. Twice
    // all that to spare any doubt; the 2% more cover the interval's ends.
    const double rounds = 4.0 * static_cast<double>(model.supportCount) + 32.0;
    e.spreadFactor = 1.02 * 2.0 * (2.0 * (DBL_EPSILON / 2) * rounds + 2.0 * expEnclosureError);
    double weights = 0.0;
    for (int32_t j = 0; j < model.supportCount; ++j) {
        weights += std::fabs(model.supportAlpha[j]) * (1.0 + std::fabs(inverseMu)) * std::fabs(model.supportLabels[j]);
    }
    e.spreadFloor = 1.02 * 2.0 * 2.0 * expEnclosureFloor * weights + 16 * DBL_MIN;
    e.usable = std::isfinite(e.spreadFloor);
    return e;
}

// For each of count rows: +1 or -1 where the enclosure settles the sign of
// the decision value (the label it gets), 0 where it does not.
void enclosedSigns(const SignEnclosure& e, const double* const* rows, const int32_t* tasks, int32_t count,
                   const KernelSetup& kernels, const Model& model, int32_t* signs) {
    const double inverseMu = 1.0 / kernels.mu;
    const double sharedScale = kernels.sharedKernel.width * kernels.sharedKernel.width;
    const double taskScale = kernels.taskKernel.width * kernels.taskKernel.width;
    double distance[rowsAtOnce][chunk];
    double sharedWeight[chunk], ownWeight[rowsAtOnce][chunk];
    TermSums sums[rowsAtOnce];
    RawSums raw[rowsAtOnce];
    for (int32_t r = 0; r < count; ++r) raw[r] = {nullptr, distance[r]};
    for (int32_t start = 0; start < model.supportCount; start += chunk) {
        const int32_t n = model.supportCount - start < chunk ? model.supportCount - start : chunk;
        rawSumsOfRows(FixedRow::first, rows, count, model.supportRows + start, positions.index, n, model.dimension,
                      raw);
        const int32_t* supportTasks = model.supportTaskIds + start;
        for (int32_t j = 0; j < n; ++j) {
            const double alpha = model.supportAlpha[start + j];
            const double label = model.supportLabels[start + j];
            sharedWeight[j] = alpha * label;
            const double own = (inverseMu * alpha) * label;
            for (int32_t r = 0; r < count; ++r) ownWeight[r][j] = tasks[r] == supportTasks[j] ? own : 0.0;
        }
        for (int32_t r = 0; r < count; ++r) {
            if (e.combined) {
                // One kernel value for both terms: same signs, so the sizes add.
                for (int32_t j = 0; j < n; ++j) ownWeight[r][j] = sharedWeight[j] + ownWeight[r][j];
                addApproxKernelTerms(distance[r], sharedScale, ownWeight[r], 0, n, sums[r]);
            } else {
                addApproxKernelTerms(distance[r], sharedScale, sharedWeight, 0, n, sums[r]);
                addApproxKernelTerms(distance[r], taskScale, ownWeight[r], 0, n, sums[r]);
            }
        }
    }
    for (int32_t r = 0; r < count; ++r) {
        const double bias = model.taskBias[tasks[r] - 1];
        const double value = sums[r].totalValue() + bias;
        const double spread = e.spreadFactor * (sums[r].totalSize() + std::fabs(bias) + std::fabs(value)) +
                              e.spreadFloor;
        const double lo = value - spread, hi = value + spread;
        signs[r] = !std::isfinite(lo) || !std::isfinite(hi) ? 0 : lo > 0 ? 1 : hi < 0 ? -1 : 0;
    }
}

// With linear kernels the decision value is also (w + w_t) . x + b_t for the
// primal vectors w = sum of (alpha_j y_j) z_j and w_t = sum of
// (((1/mu) alpha_j) y_j) z_j over task t's support vectors. Both sums round
// by at most a few units in the last place times (W + W_t) . |x|, where W
// and W_t sum the same terms in absolute value; so one pass over d
// features settles the sign wherever that interval excludes 0.
struct PrimalEnclosure {
    static constexpr int32_t capacity = 8192;  // doubles: 2 d (T + 1) must fit
    bool usable = false;
    int32_t tasks = 0;  // the largest support task id
    int32_t dimension = 0;
    double spreadFactor = 0;
    double largestRowSum = 0;  // the largest sum of |z_m| over a support row
    // w at 0 and W at d; for task t (1-based) w_t at 2 t d and W_t at
    // (2 t + 1) d.
    double store[capacity];
};

bool finiteModel(const Model& model) {
    for (int32_t j = 0; j < model.supportCount; ++j) {
        if (!std::isfinite(model.supportAlpha[j]) || !std::isfinite(model.supportLabels[j])) return false;
        for (int32_t m = 0; m < model.dimension; ++m) {
            if (!std::isfinite(model.supportRows[j][m])) return false;
        }
    }
    return true;
}

void preparePrimal(PrimalEnclosure& e, const KernelSetup& kernels, const Model& model, int32_t testDimension) {
    const double inverseMu = 1.0 / kernels.mu;
    const std::size_t d = static_cast<std::size_t>(model.dimension);
    e.dimension = model.dimension;
    e.tasks = 0;
    for (int32_t j = 0; j < model.supportCount; ++j) {
        if (model.supportTaskIds[j] > e.tasks) e.tasks = model.supportTaskIds[j];
    }
    // Without support vectors the exact value reads no feature of a test
    // row, whose width then need not be the model's; neither does this.
    e.usable = model.supportCount > 0 && testDimension == model.dimension && isLinear(kernels.sharedKernel) &&
               isLinear(kernels.taskKernel) && std::isfinite(inverseMu) &&
               2.0 * static_cast<double>(d) * (static_cast<double>(e.tasks) + 1.0) <= PrimalEnclosure::capacity &&
               finiteModel(model);
    if (!e.usable) return;
    for (std::size_t i = 0; i < 2 * d * (static_cast<std::size_t>(e.tasks) + 1); ++i) e.store[i] = 0.0;
    e.largestRowSum = 0.0;
    for (int32_t j = 0; j < model.supportCount; ++j) {
        const double alpha = model.supportAlpha[j];
        const double label = model.supportLabels[j];
        const double shared = alpha * label;
        double rowSum = 0.0;
        for (std::size_t m = 0; m < d; ++m) rowSum += std::fabs(model.supportRows[j][m]);
        e.largestRowSum = std::max(e.largestRowSum, rowSum);
        const double own = (inverseMu * alpha) * label;
        double* w = e.store;
        double* wt = e.store + 2 * d * static_cast<std::size_t>(model.supportTaskIds[j]);
        const double* z = model.supportRows[j];
        for (std::size_t m = 0; m < d; ++m) {
            w[m] += shared * z[m];
            w[d + m] += std::fabs(shared) * std::fabs(z[m]);
            wt[m] += own * z[m];
            wt[d + m] += std::fabs(own) * std::fabs(z[m]);
        }
    }
    // The exact value rounds at most 2 nSV + d + 3 times in sequence, the
    // one here about nSV + d + 4 times; each rounding errs by at most 2^-53
    // times the size of what it sums. Twice that, and twice again; the 2%
    // more cover the rounding of the interval's ends.
    const double rounds = 2.0 * static_cast<double>(model.supportCount) + 2.0 * static_cast<double>(d) + 32.0;
    e.spreadFactor = 1.02 * 4.0 * (DBL_EPSILON / 2) * rounds;
}

// +1 or -1 where the primal interval settles the sign of row's value, else 0.
int32_t primalSign(const PrimalEnclosure& e, const double* row, int32_t task, const Model& model) {
    const std::size_t d = static_cast<std::size_t>(e.dimension);
    const double* w = e.store;
    const double* wt = task <= e.tasks ? e.store + 2 * d * static_cast<std::size_t>(task) : nullptr;
    double value = 0.0, size = 0.0, largestFeature = 0.0;
    for (std::size_t m = 0; m < d; ++m) {
        const double x = row[m];
        const double v = wt != nullptr ? w[m] + wt[m] : w[m];
        const double V = wt != nullptr ? w[d + m] + wt[d + m] : w[d + m];
        value += v * x;
        size += V * std::fabs(x);
        largestFeature = std::max(largestFeature, std::fabs(x));
    }
    // The rounding bound holds only while nothing the exact sum forms can
    // overflow: each kernel value is at most largestFeature * largestRowSum
    // in size, each partial sum of the terms at most size. Where either comes
    // near the double range the exact sum may be inf or NaN (a huge kernel
    // value times a tiny weight), whatever w . x says; it decides then.
    constexpr double safeMagnitude = DBL_MAX / 64;
    if (!(largestFeature * e.largestRowSum < safeMagnitude) || !(size < safeMagnitude)) return 0;
    const double bias = model.taskBias[task - 1];
    const double center = value + bias;
    const double spread = e.spreadFactor * (size + std::fabs(bias) + std::fabs(center)) + 16 * DBL_MIN;
    const double lo = center - spread, hi = center + spread;
    if (!std::isfinite(lo) || !std::isfinite(hi)) return 0;
    return lo > 0 ? 1 : hi < 0 ? -1 : 0;
}

}  // namespace

double predictionValue(const double* row, int32_t task, const KernelSetup& kernels, const Model& model) {
    double value;
    predictionValues(&row, &task, 1, kernels, model, &value);
    return value;
}

namespace {

// The signs of count rows' decision values: +1 positive, -1 negative, 0
// zero (or NaN), settled by the enclosure where it can, else exactly.
void valueSigns(const PrimalEnclosure& primal, const SignEnclosure& e, const double* const* rows,
                const int32_t* tasks, int32_t count, const KernelSetup& kernels, const Model& model,
                int32_t* signs) {
    for (int32_t r = 0; r < count; ++r) signs[r] = primal.usable ? primalSign(primal, rows[r], tasks[r], model) : 0;
    if (e.usable) enclosedSigns(e, rows, tasks, count, kernels, model, signs);
    const double* open[rowsAtOnce];
    int32_t openTasks[rowsAtOnce], where[rowsAtOnce];
    int32_t left = 0;
    for (int32_t r = 0; r < count; ++r) {
        if (signs[r] != 0) continue;
        open[left] = rows[r];
        openTasks[left] = tasks[r];
        where[left++] = r;
    }
    if (left == 0) return;
    double values[rowsAtOnce];
    predictionValues(open, openTasks, left, kernels, model, values);
    for (int32_t j = 0; j < left; ++j) signs[where[j]] = values[j] > 0 ? 1 : values[j] < 0 ? -1 : 0;
}

// The labels of the rows first .. last - 1, in groups of rowsAtOnce from
// first on. Returns how many have the sign opposite to their label.
int64_t labelRows(const PrimalEnclosure& primal, const SignEnclosure& enclosure, const SampleSet& test,
                  const KernelSetup& kernels, const Model& model, uint32_t first, uint32_t last,
                  int32_t* predictedLabels) {
    int64_t errors = 0;
    int32_t signs[rowsAtOnce];
    for (; first < last; first += rowsAtOnce) {
        const uint32_t left = last - first;
        const int32_t count = left < rowsAtOnce ? static_cast<int32_t>(left) : rowsAtOnce;
        valueSigns(primal, enclosure, test.rows + first, test.taskIds + first, count, kernels, model, signs);
        for (int32_t r = 0; r < count; ++r) {
            const uint32_t i = first + static_cast<uint32_t>(r);
            const double label = test.labels[i];
            if ((signs[r] > 0 && label < 0) || (signs[r] < 0 && label > 0)) ++errors;
            predictedLabels[i] = signs[r] > 0 ? 1 : -1;
        }
    }
    return errors;
}

}  // namespace

double predictLabels(const SampleSet& test, const KernelSetup& kernels, const Model& model,
                     int32_t* predictedLabels, int32_t threads, int64_t pieceWork) {
    const SignEnclosure enclosure = prepareSignEnclosure(kernels, model);
    PrimalEnclosure primal;
    preparePrimal(primal, kernels, model, test.dimension);
    // Every row's label stands alone: groups of rows go side by side, and
    // each piece counts its errors. The count is a whole number below 2^32,
    // so its sum is the running sum of ones in ascending order, exactly.
    const int64_t groups = (static_cast<int64_t>(test.sampleCount) + rowsAtOnce - 1) / rowsAtOnce;
    // Work of one row; held far below where four rows' would overflow.
    const int64_t d = model.dimension;
    const int64_t perRow = std::min(primal.usable ? 2 * d : model.supportCount * (d + 8), int64_t{1} << 40);
    ThreadTeam team(threads, pieceWork);
    std::atomic<int64_t> errors{0};
    const int64_t rows = test.sampleCount;
    forEachRange(&team, groups, team.grainFor(rowsAtOnce * perRow), [&](int64_t from, int64_t to) {
        const auto first = static_cast<uint32_t>(from * rowsAtOnce);
        const auto last = static_cast<uint32_t>(to * rowsAtOnce < rows ? to * rowsAtOnce : rows);
        errors.fetch_add(labelRows(primal, enclosure, test, kernels, model, first, last, predictedLabels),
                         std::memory_order_relaxed);
    });
    return static_cast<double>(errors.load()) / static_cast<double>(test.sampleCount);
}

void decisionValues(const SampleSet& test, const KernelSetup& kernels, const Model& model, double* values) {
    for (uint32_t first = 0; first < test.sampleCount; first += rowsAtOnce) {
        const uint32_t left = test.sampleCount - first;
        const int32_t count = left < rowsAtOnce ? static_cast<int32_t>(left) : rowsAtOnce;
        predictionValues(test.rows + first, test.taskIds + first, count, kernels, model, values + first);
    }
}

}  // namespace quorvel
