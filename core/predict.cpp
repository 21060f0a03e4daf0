#include "predict.h"

#include "kernel_batch.h"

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

}  // namespace

double predictionValue(const double* row, int32_t task, const KernelSetup& kernels, const Model& model) {
    double value;
    predictionValues(&row, &task, 1, kernels, model, &value);
    return value;
}

double predictLabels(const SampleSet& test, const KernelSetup& kernels, const Model& model,
                     int32_t* predictedLabels) {
    double errors = 0.0;
    double values[rowsAtOnce];
    for (uint32_t first = 0; first < test.sampleCount; first += rowsAtOnce) {
        const uint32_t left = test.sampleCount - first;
        const int32_t count = left < rowsAtOnce ? static_cast<int32_t>(left) : rowsAtOnce;
        predictionValues(test.rows + first, test.taskIds + first, count, kernels, model, values);
        // The error count in ascending sample order, as one running sum.
        for (int32_t r = 0; r < count; ++r) {
            const uint32_t i = first + static_cast<uint32_t>(r);
            const double value = values[r];
            const double label = test.labels[i];
            if ((value > 0 && label < 0) || (value < 0 && label > 0)) errors = errors + 1.0;
            predictedLabels[i] = value > 0 ? 1 : -1;
        }
    }
    return errors / static_cast<double>(test.sampleCount);
}

}  // namespace quorvel
