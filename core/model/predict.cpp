#include "predict.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "exp_enclosure.h"
#include "kernel_batch.h"
#include "safe_magnitude.h"
#include "scratch.h"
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

// A label needs only the sign of the decision value. An enclosure of the
// value (the same terms summed another way, and a bound on how far the two
// sums can lie apart) settles that sign at a fraction of the exact sum's
// cost wherever it excludes 0; only the other rows get the exact value.
// Each kernel's terms are enclosed as its kind allows:
// - a Gaussian kernel's from the kernel values of approxExps
//   (exp_enclosure.h), one per support vector the term has;
// - a linear kernel's from primal vectors: the shared term is w . x for
//   w = sum of (alpha_j y_j) z_j, task t's term w_t . x for w_t = sum of
//   (((1/mu) alpha_j) y_j) z_j over task t's support vectors, and W, W_t
//   sum the same terms in absolute value, so that W . |x| bounds the
//   size of what the exact sum adds; one pass over d features.
// Both kinds add into one interval, so two kernels that differ (a Gaussian
// shared and a linear task kernel, or the reverse) are enclosed as one.
struct Enclosure {
    bool usable = false;
    bool sharedLinear = false;
    bool taskLinear = false;
    bool combined = false;      // one Gaussian kernel value serves both terms and 1/mu >= 0
    int32_t tasks = 0;          // the largest support task id
    double spreadFactor = 0;    // the half-width per unit of the terms' total size
    double spreadFloor = 0;     // and what the Gaussian kernel values' floor adds
    double largestRowSum = 0;   // the largest sum of |z_m| over a support row
    // What underflow in the linear terms may take from the exact sum beyond
    // the relative bounds: per row, floorPerRowSum * sum of |x_m| more.
    double linearFloor = 0;
    double floorPerRowSum = 0;
    // With a linear kernel: w at 0 and W at d (zero unless the shared kernel
    // is linear); for task t (1-based) w_t at 2 t d and W_t at (2 t + 1) d
    // (zero unless the task kernel is linear).
    double* primal = nullptr;
    Scratch<double> primalStorage;
    // With a linear shared and a Gaussian task kernel, the support vectors
    // grouped by task (ascending within each): task t's are byTask[taskStart[t]
    // .. taskStart[t + 1] - 1], with their task weights in ownWeight.
    int32_t* byTask = nullptr;
    int32_t* taskStart = nullptr;
    double* ownWeight = nullptr;
    Scratch<int32_t> indexStorage;
    Scratch<double> weightStorage;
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

// The primal vectors of the linear kernels' terms. False when their store
// cannot be had.
bool preparePrimal(Enclosure& e, const KernelSetup& kernels, const Model& model) {
    const double inverseMu = 1.0 / kernels.mu;
    const std::size_t d = static_cast<std::size_t>(model.dimension);
    // Held far below where the count could overflow; a model beyond it
    // (some 10^11 doubles) would not get the memory anyway.
    if (2.0 * static_cast<double>(d) * (static_cast<double>(e.tasks) + 1.0) > 0x1p40) return false;
    const std::size_t entries = 2 * d * (static_cast<std::size_t>(e.tasks) + 1);
    if (!e.primalStorage.obtain(entries)) return false;
    e.primal = e.primalStorage.data();
    for (std::size_t i = 0; i < entries; ++i) e.primal[i] = 0.0;
    for (int32_t j = 0; j < model.supportCount; ++j) {
        const double alpha = model.supportAlpha[j];
        const double label = model.supportLabels[j];
        const double shared = e.sharedLinear ? alpha * label : 0.0;
        const double own = e.taskLinear ? (inverseMu * alpha) * label : 0.0;
        double rowSum = 0.0;
        for (std::size_t m = 0; m < d; ++m) rowSum += std::fabs(model.supportRows[j][m]);
        e.largestRowSum = std::max(e.largestRowSum, rowSum);
        double* w = e.primal;
        double* wt = e.primal + 2 * d * static_cast<std::size_t>(model.supportTaskIds[j]);
        const double* z = model.supportRows[j];
        for (std::size_t m = 0; m < d; ++m) {
            w[m] += shared * z[m];
            w[d + m] += std::fabs(shared) * std::fabs(z[m]);
            wt[m] += own * z[m];
            wt[d + m] += std::fabs(own) * std::fabs(z[m]);
        }
    }
    return true;
}

// The support vectors grouped by task, for a Gaussian task kernel beside a
// linear shared one. False when the memory cannot be had.
bool groupByTask(Enclosure& e, const KernelSetup& kernels, const Model& model) {
    const double inverseMu = 1.0 / kernels.mu;
    const std::size_t n = static_cast<std::size_t>(model.supportCount);
    const std::size_t starts = static_cast<std::size_t>(e.tasks) + 2;
    if (!e.indexStorage.obtain(n + starts) || !e.weightStorage.obtain(n)) return false;
    e.byTask = e.indexStorage.data();
    e.taskStart = e.byTask + n;
    e.ownWeight = e.weightStorage.data();
    for (std::size_t t = 0; t < starts; ++t) e.taskStart[t] = 0;
    for (std::size_t j = 0; j < n; ++j) ++e.taskStart[model.supportTaskIds[j] + 1];
    for (std::size_t t = 1; t < starts; ++t) e.taskStart[t] += e.taskStart[t - 1];
    // taskStart[t] now counts the support vectors of tasks below t: fill
    // each task's group from there, then step the starts back.
    for (std::size_t j = 0; j < n; ++j) {
        const int32_t at = e.taskStart[model.supportTaskIds[j]]++;
        e.byTask[at] = static_cast<int32_t>(j);
        e.ownWeight[at] = (inverseMu * model.supportAlpha[j]) * model.supportLabels[j];
    }
    for (std::size_t t = starts - 1; t > 0; --t) e.taskStart[t] = e.taskStart[t - 1];
    e.taskStart[0] = 0;
    return true;
}

// The relative bounds above hold while no product underflows; one that
// does errs by up to half the smallest subnormal, 2^-1075, however small
// the product, and a tiny dot product times a huge weight (1/mu near
// 1e260) turns that into a term far above the floor of 16 DBL_MIN. Each
// exact linear kernel value forms d products, each primal entry
// nSV of them (z_m times a weight), and w . x d more: d times the linear
// weights plus d, once per row, and nSV times the row's sum of |x_m|.
// DBL_TRUE_MIN (2^-1074) per product and twice that total spare any doubt.
void setLinearFloor(Enclosure& e, const KernelSetup& kernels, const Model& model) {
    const double inverseMu = 1.0 / kernels.mu;
    double weights = 0.0;
    for (int32_t j = 0; j < model.supportCount; ++j) {
        const double shared = e.sharedLinear ? std::fabs(model.supportAlpha[j]) : 0.0;
        const double own = e.taskLinear ? std::fabs(inverseMu * model.supportAlpha[j]) : 0.0;
        weights += (shared + own) * std::fabs(model.supportLabels[j]);
    }
    const double d = static_cast<double>(model.dimension);
    e.linearFloor = 2.0 * (DBL_TRUE_MIN * (d + 1.0)) * (weights + 1.0);
    e.floorPerRowSum = 2.0 * DBL_TRUE_MIN * (static_cast<double>(model.supportCount) + 2.0);
    e.spreadFloor += e.linearFloor;
}

void prepareEnclosure(Enclosure& e, const KernelSetup& kernels, const Model& model, int32_t testDimension) {
    const double inverseMu = 1.0 / kernels.mu;
    e.sharedLinear = isLinear(kernels.sharedKernel);
    e.taskLinear = isLinear(kernels.taskKernel);
    const bool gaussian = !e.sharedLinear || !e.taskLinear;
    const bool linear = e.sharedLinear || e.taskLinear;
    // Without support vectors the exact value is the bias alone and reads
    // no feature of a test row, whose width then need not be the model's.
    e.usable = model.supportCount > 0 && testDimension == model.dimension && std::isfinite(inverseMu) &&
               (!linear || finiteModel(model));
    if (!e.usable) return;
    e.combined = planKernels(kernels).sameValues && inverseMu >= 0;
    for (int32_t j = 0; j < model.supportCount; ++j) e.tasks = std::max(e.tasks, model.supportTaskIds[j]);
    // The exact sum rounds at most 4 nSV + 2 times in sequence (each product
    // and each addition of a term, the bias), the one here as often; a
    // linear kernel's terms add d roundings each (the exact dot products),
    // and their primal vectors nSV more (the vectors' sums) and d (their
    // product with the row). Each rounding errs by at most 2^-53 times the
    // size of what it sums, which the sizes here bound: the Gaussian terms'
    // |K_j weight_j|, the linear ones' W . |x|. The Gaussian kernel values
    // differ by expEnclosureError relative, twice for both directions.
    // Twice all that to spare any doubt; the 2% more cover the interval's
    // ends.
    const double rounds =
        4.0 * static_cast<double>(model.supportCount) + 2.0 * static_cast<double>(model.dimension) + 32.0;
    e.spreadFactor = 1.02 * 2.0 * (2.0 * (DBL_EPSILON / 2) * rounds + (gaussian ? 2.0 * expEnclosureError : 0.0));
    // Every Gaussian kernel value may be off by expEnclosureFloor more,
    // times its weight: at most all weights of both terms.
    double weights = 0.0;
    for (int32_t j = 0; j < model.supportCount; ++j) {
        weights += std::fabs(model.supportAlpha[j]) * (1.0 + std::fabs(inverseMu)) * std::fabs(model.supportLabels[j]);
    }
    e.spreadFloor = (gaussian ? 1.02 * 2.0 * 2.0 * expEnclosureFloor * weights : 0.0) + 16 * DBL_MIN;
    if (linear) setLinearFloor(e, kernels, model);
    e.usable = std::isfinite(e.spreadFloor) && (!linear || preparePrimal(e, kernels, model)) &&
               (!e.sharedLinear || e.taskLinear || groupByTask(e, kernels, model));
}

// Adds the approximate Gaussian terms of count rows over every support
// vector: the shared kernel's, and the task kernel's too where it is
// Gaussian.
void addSharedGaussianTerms(const Enclosure& e, const double* const* rows, const int32_t* tasks, int32_t count,
                            const KernelSetup& kernels, const Model& model, TermSums* sums) {
    const double inverseMu = 1.0 / kernels.mu;
    const double sharedScale = kernels.sharedKernel.width * kernels.sharedKernel.width;
    const double taskScale = kernels.taskKernel.width * kernels.taskKernel.width;
    double distance[rowsAtOnce][chunk];
    double sharedWeight[chunk], ownWeight[rowsAtOnce][chunk];
    RawSums raw[rowsAtOnce];
    for (int32_t r = 0; r < count; ++r) raw[r] = {nullptr, distance[r]};
    for (int32_t start = 0; start < model.supportCount; start += chunk) {
        const int32_t n = model.supportCount - start < chunk ? model.supportCount - start : chunk;
        rawSumsOfRows(FixedRow::first, rows, count, model.supportRows + start, positions.index, n, model.dimension,
                      raw);
        const int32_t* supportTasks = model.supportTaskIds + start;
        for (int32_t j = 0; j < n; ++j) {
            sharedWeight[j] = model.supportAlpha[start + j] * model.supportLabels[start + j];
        }
        if (e.taskLinear) {
            for (int32_t r = 0; r < count; ++r) {
                addApproxKernelTerms(distance[r], sharedScale, sharedWeight, 0, n, sums[r]);
            }
            continue;
        }
        for (int32_t j = 0; j < n; ++j) {
            const double own = (inverseMu * model.supportAlpha[start + j]) * model.supportLabels[start + j];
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
}

// Adds the approximate Gaussian task terms of count rows of one task: its
// support vectors only (the shared kernel being linear), side by side.
void addTaskGaussianTerms(const Enclosure& e, const double* const* rows, int32_t task, int32_t count,
                          const KernelSetup& kernels, const Model& model, TermSums* sums) {
    if (task > e.tasks) return;
    const double taskScale = kernels.taskKernel.width * kernels.taskKernel.width;
    double distance[rowsAtOnce][chunk];
    RawSums raw[rowsAtOnce];
    for (int32_t r = 0; r < count; ++r) raw[r] = {nullptr, distance[r]};
    const int32_t end = e.taskStart[task + 1];
    for (int32_t start = e.taskStart[task]; start < end; start += chunk) {
        const int32_t n = end - start < chunk ? end - start : chunk;
        rawSumsOfRows(FixedRow::first, rows, count, model.supportRows, e.byTask + start, n, model.dimension, raw);
        for (int32_t r = 0; r < count; ++r) {
            addApproxKernelTerms(distance[r], taskScale, e.ownWeight + start, 0, n, sums[r]);
        }
    }
}

// The same for rows of any tasks: the rows of one task (the test rows come
// task by task) side by side, each other row alone.
void addTaskGaussianTermsOfRows(const Enclosure& e, const double* const* rows, const int32_t* tasks, int32_t count,
                                const KernelSetup& kernels, const Model& model, TermSums* sums) {
    bool oneTask = true;
    for (int32_t r = 1; r < count; ++r) oneTask = oneTask && tasks[r] == tasks[0];
    if (oneTask) {
        addTaskGaussianTerms(e, rows, tasks[0], count, kernels, model, sums);
        return;
    }
    for (int32_t r = 0; r < count; ++r) addTaskGaussianTerms(e, rows + r, tasks[r], 1, kernels, model, sums + r);
}

// Adds (w + w_t) . x and (W + W_t) . |x| for row x of task t. False where
// the rounding bound may fail: it holds only while nothing the exact sum
// forms can overflow, and each linear kernel value is at most
// largestFeature * largestRowSum in size. Where that comes near the double
// range the exact sum may be inf or NaN (a huge kernel value times a tiny
// weight), whatever w . x says; it decides then.
// rowFloor gets what underflow may add for this row (setLinearFloor).
bool addPrimalTerms(const Enclosure& e, const double* row, int32_t task, int32_t dimension, TermSums& sums,
                    double& rowFloor) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    const double* w = e.primal;
    const double* wt = task <= e.tasks ? e.primal + 2 * d * static_cast<std::size_t>(task) : nullptr;
    double largestFeature = 0.0, rowSum = 0.0;
    for (std::size_t m = 0; m < d; ++m) {
        const double x = row[m];
        const double v = wt != nullptr ? w[m] + wt[m] : w[m];
        const double V = wt != nullptr ? w[d + m] + wt[d + m] : w[d + m];
        sums.value[m & 3] += v * x;
        sums.size[m & 3] += V * std::fabs(x);
        largestFeature = std::max(largestFeature, std::fabs(x));
        rowSum += std::fabs(x);
    }
    rowFloor = e.floorPerRowSum * rowSum;
    return largestFeature * e.largestRowSum < safeMagnitude;
}

// For each of count rows: +1 or -1 where the enclosure settles the sign of
// the decision value (the label it gets), 0 where it does not.
void enclosedSigns(const Enclosure& e, const double* const* rows, const int32_t* tasks, int32_t count,
                   const KernelSetup& kernels, const Model& model, int32_t* signs) {
    TermSums sums[rowsAtOnce];
    if (!e.sharedLinear) addSharedGaussianTerms(e, rows, tasks, count, kernels, model, sums);
    if (e.sharedLinear && !e.taskLinear) addTaskGaussianTermsOfRows(e, rows, tasks, count, kernels, model, sums);
    for (int32_t r = 0; r < count; ++r) {
        signs[r] = 0;
        double rowFloor = 0.0;
        if (e.primal != nullptr && !addPrimalTerms(e, rows[r], tasks[r], model.dimension, sums[r], rowFloor)) {
            continue;
        }
        // Near the double range the exact sum may overflow where this one does not.
        if (e.primal != nullptr && !(sums[r].totalSize() < safeMagnitude)) continue;
        const double bias = model.taskBias[tasks[r] - 1];
        const double value = sums[r].totalValue() + bias;
        const double spread = e.spreadFactor * (sums[r].totalSize() + std::fabs(bias) + std::fabs(value)) +
                              e.spreadFloor + rowFloor;
        const double lo = value - spread, hi = value + spread;
        signs[r] = !std::isfinite(lo) || !std::isfinite(hi) ? 0 : lo > 0 ? 1 : hi < 0 ? -1 : 0;
    }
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
void valueSigns(const Enclosure& e, const double* const* rows, const int32_t* tasks, int32_t count,
                const KernelSetup& kernels, const Model& model, int32_t* signs) {
    for (int32_t r = 0; r < count; ++r) signs[r] = 0;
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
int64_t labelRows(const Enclosure& enclosure, const SampleSet& test,
                  const KernelSetup& kernels, const Model& model, uint32_t first, uint32_t last,
                  int32_t* predictedLabels) {
    int64_t errors = 0;
    int32_t signs[rowsAtOnce];
    for (; first < last; first += rowsAtOnce) {
        const uint32_t left = last - first;
        const int32_t count = left < rowsAtOnce ? static_cast<int32_t>(left) : rowsAtOnce;
        valueSigns(enclosure, test.rows + first, test.taskIds + first, count, kernels, model, signs);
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
    Enclosure enclosure;
    prepareEnclosure(enclosure, kernels, model, test.dimension);
    // Every row's label stands alone: groups of rows go side by side, and
    // each piece counts its errors. The count is a whole number below 2^32,
    // so its sum is the running sum of ones in ascending order, exactly.
    const int64_t groups = (static_cast<int64_t>(test.sampleCount) + rowsAtOnce - 1) / rowsAtOnce;
    // Work of one row; held far below where four rows' would overflow.
    const int64_t d = model.dimension;
    const bool primalOnly = enclosure.usable && enclosure.sharedLinear && enclosure.taskLinear;
    const int64_t perRow = std::min(primalOnly ? 2 * d : model.supportCount * (d + 8), int64_t{1} << 40);
    ThreadTeam team(threads, pieceWork);
    std::atomic<int64_t> errors{0};
    const int64_t rows = test.sampleCount;
    // A prediction is one job, so a worker started for it must earn its
    // start (two pieces' work): pieces of four times the least, which keeps
    // a small prediction on the calling thread.
    forEachRange(&team, groups, team.grainFor(rowsAtOnce * perRow) * 4, [&](int64_t from, int64_t to) {
        const auto first = static_cast<uint32_t>(from * rowsAtOnce);
        const auto last = static_cast<uint32_t>(to * rowsAtOnce < rows ? to * rowsAtOnce : rows);
        errors.fetch_add(labelRows(enclosure, test, kernels, model, first, last, predictedLabels),
                         std::memory_order_relaxed);
    });
    return static_cast<double>(errors.load()) / static_cast<double>(test.sampleCount);
}

double labelsOfValues(const SampleSet& test, const double* values, int32_t* predictedLabels) {
    int64_t errors = 0;
    for (uint32_t i = 0; i < test.sampleCount; ++i) {
        const double label = test.labels[i];
        if ((values[i] > 0 && label < 0) || (values[i] < 0 && label > 0)) ++errors;
        predictedLabels[i] = values[i] > 0 ? 1 : -1;
    }
    return static_cast<double>(errors) / static_cast<double>(test.sampleCount);
}

void decisionValuesOfRows(const double* const* rows, const int32_t* tasks, int64_t count, const KernelSetup& kernels,
                          const Model& model, double* values, int32_t threads, int64_t pieceWork) {
    // Each row's value is its own running sum: groups of rows go side by
    // side, none reordered, so every thread count gives the same bits.
    const int64_t groups = (count + rowsAtOnce - 1) / rowsAtOnce;
    const int64_t perRow = std::min<int64_t>(model.supportCount * (int64_t{model.dimension} + 8), int64_t{1} << 40);
    ThreadTeam team(threads, pieceWork);
    forEachRange(&team, groups, team.grainFor(rowsAtOnce * perRow) * 4, [&](int64_t from, int64_t to) {
        for (int64_t first = from * rowsAtOnce; first < std::min(to * rowsAtOnce, count); first += rowsAtOnce) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - first, rowsAtOnce));
            predictionValues(rows + first, tasks + first, n, kernels, model, values + first);
        }
    });
}

void decisionValues(const SampleSet& test, const KernelSetup& kernels, const Model& model, double* values,
                    int32_t threads, int64_t pieceWork) {
    decisionValuesOfRows(test.rows, test.taskIds, test.sampleCount, kernels, model, values, threads, pieceWork);
}

}  // namespace quorvel
